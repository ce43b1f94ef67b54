#include "plugin/kavex_page_plugin.h"

#include <QWebFrame>
#include <QWebPage>

#include "plugin/kavex_host.h"
#include "plugin/proxies/identity_proxy.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/proxies/share_proxy.h"
#include "plugin/qt_alert_proxy.h"
#include "plugin/qt_device_proxy.h"
#include "plugin/qt_export_proxy.h"
#include "plugin/qt_identity_proxy.h"
#include "plugin/qt_media_folder_proxy.h"
#include "plugin/qt_media_proxy.h"
#include "plugin/qt_music_proxy.h"
#include "plugin/qt_share_proxy.h"
#include "plugin/settings_proxy_qt.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

namespace {

// A page bridge; nothing when it exists.
template <typename Bridge>
void makeBridge(QWebFrame* frame, KXMsgBus* bus, std::unique_ptr<Bridge>* bridge) {
    if (!*bridge) *bridge = std::make_unique<Bridge>(frame, bus);
}

// A page bridge and the bus client that serves it, each told of the other; nothing when the bridge exists.
template <typename Bridge, typename Client>
void makeBridgePair(QWebFrame* frame, KXMsgBus* bus, std::unique_ptr<Bridge>* bridge, std::unique_ptr<Client>* client) {
    if (*bridge) return;
    *bridge = std::make_unique<Bridge>(frame, bus);
    *client = std::make_unique<Client>(bus, bridge->get());
    (*bridge)->setServiceInterface(client->get());
}

// The plug-in library's own log file and start banner, by its row's program.
void setUpPluginLogging(const char* program) {
    if (const LogSetup* setup = programLogSetup(program))
        setUpProgramLogging(*setup);
}

}  // namespace

KavexPagePlugin::KavexPagePlugin(KavexHost* host, QWidget* parent, const KavexPagePluginRow& row)
    : KavexWebView(host, parent, QString::fromUtf8(row.name)), m_row(row) {
    // The real port is set by connectMessageBus before connecting.
    m_bus = std::make_unique<KXMsgBus>(m_row.clientId, "127.0.0.1", 1883);
    if (m_row.logProgram)
        setUpPluginLogging(m_row.logProgram);
}

KavexPagePlugin::~KavexPagePlugin() {
    // Service proxies call into their bridges from their event threads: they go first.
    if (m_media) m_media->setServiceInterface(nullptr);
    if (m_share) m_share->setServiceInterface(nullptr);
    m_mediaProxy.reset();
    m_shareProxy.reset();
    m_identityProxy.reset();
    m_alert.reset();
    m_media.reset();
    m_device.reset();
    m_share.reset();
    m_identity.reset();
    m_mediaFolder.reset();
    m_music.reset();
    m_export.reset();
    m_bus.reset();
}

void KavexPagePlugin::deleteAlertBridge() { m_alert.reset(); }

void KavexPagePlugin::deleteMediaAndShareBridges() {
    // The clients call into their bridges from their event threads: they go first.
    if (m_media) m_media->setServiceInterface(nullptr);
    if (m_share) m_share->setServiceInterface(nullptr);
    m_mediaProxy.reset();
    m_media.reset();
    m_shareProxy.reset();
    m_share.reset();
}

void KavexPagePlugin::deleteIdentityAndMusicBridges() {
    m_music.reset();
    // The client before its bridge, as above.
    m_identityProxy.reset();
    m_identity.reset();
}

void KavexPagePlugin::scheduleExportBridgeDeletion() {
    if (m_export) m_export.release()->deleteLater();
}

SettingsProxyQt* KavexPagePlugin::hostSettings() const {
    QObject* object = host() ? host()->settingsObject() : nullptr;
    // Each plug-in library carries its own copy of the class's meta-object, so
    // qobject_cast cannot match the host's object: the class name decides.
    return object && object->inherits("SettingsProxyQt") ? static_cast<SettingsProxyQt*>(object) : nullptr;
}

void KavexPagePlugin::parseCommandLine(int argc, char** argv) {
    if (host()) host()->addResourceMapping(resourceKey(), rootFromCommandLine(argc, argv, resourceKey()));
}

void KavexPagePlugin::showPlugin(QString configurationJson) {
    emit onPluginShow(configurationJson);
    afterShow();
}

void KavexPagePlugin::connectMessageBus() {
    bool justConnected = false;
    if (m_bus && !m_bus->isConnected()) {
        m_bus->setPort(msgbus_port);
        // A failed connect is not retried here; the next call tries again. The bus logs it.
        if (m_bus->connect() == 0) justConnected = true;
    }
    afterConnect(justConnected);
}

void KavexPagePlugin::addWatchFolder(KavexFileURI folder, bool index) {
    if (!m_row.watchFolders || !folder) return;
    if (!m_mediaFolder) {
        m_pendingFolders.emplace_back(folder, index);
        return;
    }
    sendWatchFolder(folder, index);
}

void KavexPagePlugin::sendWatchFolder(const KavexFileURI& folder, bool index) {
    m_mediaFolder->AddWatchFolder(folder);
    if (index) m_mediaFolder->IndexWatchFolder(QString::fromStdString(folder->getAbsolutePath()));
}

void KavexPagePlugin::shutdown() {
    // A page never shown never connected.
    if (m_bus && m_bus->isConnected()) m_bus->disconnect();
}

void KavexPagePlugin::createRowBridge(PageBridge bridge) {
    QWebFrame* frame = page()->mainFrame();
    KXMsgBus* bus = m_bus.get();
    switch (bridge) {
    case PageBridge::Alert:
        makeBridge(frame, bus, &m_alert);
        break;
    case PageBridge::Media:
        makeBridgePair(frame, bus, &m_media, &m_mediaProxy);
        break;
    case PageBridge::Device:
        makeBridge(frame, bus, &m_device);
        break;
    case PageBridge::Share:
        makeBridgePair(frame, bus, &m_share, &m_shareProxy);
        break;
    case PageBridge::Identity:
    case PageBridge::IdentityPaired:
        if (!m_identity) {
            m_identity = std::make_unique<QtIdentityMsgBusProxy>(frame, bus);
            if (bridge == PageBridge::IdentityPaired)
                m_identityProxy = std::make_unique<IdentityMsgBusProxy>(bus, m_identity.get());
        }
        break;
    case PageBridge::MediaFolder:
        makeBridge(frame, bus, &m_mediaFolder);
        break;
    case PageBridge::Music:
        makeBridge(frame, bus, &m_music);
        break;
    case PageBridge::Export:
        makeBridge(frame, bus, &m_export);
        break;
    case PageBridge::ClipnShare:
    case PageBridge::Analytics:
        break;
    }
}

void KavexPagePlugin::createJSObjects() {
    if (!m_bus) return;
    for (PageBridge bridge : m_row.bridges) createRowBridge(bridge);
    if (m_mediaFolder && !m_pendingFolders.empty()) {
        auto pending = std::move(m_pendingFolders);
        m_pendingFolders.clear();
        for (const auto& [folder, index] : pending) sendWatchFolder(folder, index);
    }
}
