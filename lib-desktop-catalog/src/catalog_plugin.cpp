/*
 * Connects the media library page to its host. The constructor hands the base class a fixed row
 * that describes the page, and the overrides add to the base's steps: bridge setup, connecting,
 * showing and key presses. Host settings drive most of these additions and are looked up again on
 * each call, so a missing settings object skips the step or leaves its list empty.
 */
#include "catalog_plugin.h"

#include <QKeyEvent>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/kavex_host.h"
#include "plugin/qt_media_proxy.h"
#include "plugin/settings_proxy_qt.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/file_manager.h"

namespace {
const KavexPagePluginRow kCatalogRow{
    "KavexCatalogPlugin", "catalog", "catalog", "/kavex/html/catalog.html", "qrc-media",
    {PageBridge::Alert, PageBridge::Media, PageBridge::Device, PageBridge::Share, PageBridge::Identity,
     PageBridge::MediaFolder},
    true};
constexpr const char* kAccountNoticeSetting = "ShowCreateAccountEmailNotification";
// Comma-separated host names of the cloud's pictures.
constexpr const char* kCloudImageHostsSetting = "CloudImageHosts";
}  // namespace

CatalogPlugin::CatalogPlugin(KavexHost* host, QWidget* parent) : KavexPagePlugin(host, parent, kCatalogRow) {
    addMediaThumbnailRoot();
    // After the base has set up logging: nothing differs, as the proxy logs nothing when made.
    m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus(), "catalog", this);
}

// Drops the proxy, which was given this object's pointer, while the object is still a complete
// CatalogPlugin and no base destructor has run.
CatalogPlugin::~CatalogPlugin() { m_analytics.reset(); }

void CatalogPlugin::createJSObjects() {
    // The base runs first, as the media bridge is asked for only afterwards.
    KavexPagePlugin::createJSObjects();
    QtMediaServiceMsgBusProxy* media = mediaBridge();
    if (!media) return;
    QStringList hosts;
    if (SettingsProxyQt* settings = hostSettings())
        for (const QString& h : QString::fromStdString(settings->stringSetting(kCloudImageHostsSetting)).split(',', Qt::SkipEmptyParts))
            hosts << h.trimmed();
    // Both calls get the same list: "one, two," yields "one" and "two", and without settings it is
    // empty.
    media->setCloudImageHosts(hosts);
    setCloudImageAccess(media->cloudImageAccess(), hosts);
}

void CatalogPlugin::afterConnect(bool) { watchOffloadDirectory(); }

void CatalogPlugin::watchOffloadDirectory() {
    SettingsProxyQt* settings = hostSettings();
    if (!settings) return;
    if (KavexFileURI folder = settings->GetOffloadDirectoryURI()) addWatchFolder(folder, false);
}

// The account notice is raised once per true value of the setting.
void CatalogPlugin::afterShow() {
    SettingsProxyQt* settings = hostSettings();
    if (!settings || !settings->boolSetting(kAccountNoticeSetting)) return;
    KXMessageBus::KXMsgAlertNewRequest request;
    request.alert().setUpStyle2Alert("I124");
    request.alert().setResponseRequired(false);
    request.alert().setResolved(true);
    bus()->publish(request.getDefaultTopic(), KXMsgBusMessage(request.serialize(), 0, 0));
    // Cleared after publishing, so the next show stops at the check above.
    settings->setBoolSetting(kAccountNoticeSetting, false);
}

void CatalogPlugin::keyPressEvent(QKeyEvent* event) {
    // Tests only the Control bit, so Ctrl+Shift+A matches too. The key is accepted even without a
    // host and then never reaches the base class.
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        if (host()) host()->triggerMenuItem("selectAllMenuItem");
        event->accept();
        return;
    }
    KavexPagePlugin::keyPressEvent(event);
}

// C linkage and default visibility keep the symbol's plain name exported for lookup by name.
extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return makePluginOrNull("KavexCatalogPlugin", [host]() -> KavexPlugin* { return new CatalogPlugin(host, nullptr); });
}
