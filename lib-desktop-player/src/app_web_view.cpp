#include "app_web_view.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "app_overlay_web_view.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/app_touch_mediator.h"
#include "plugin/kavex_host.h"
#include "plugin/qt_media_proxy.h"
#include "sdk-core/msgbus/msgbus.h"

namespace {
const KavexPagePluginRow kPlayerRow{
    "KavexPlayerPlugin", "player", "player", "/kavex/html/player-win.html", "qrc-player",
    {PageBridge::Alert, PageBridge::Media, PageBridge::Share, PageBridge::IdentityPaired, PageBridge::Export},
    false};

constexpr const char* kSchema =
    "{'$schema': 'http://json-schema.org/draft-04/schema#', "
    "'title': 'KavexDesktopApp Player Plugin Configuration', 'type': 'object', "
    "'properties': {'playlist': {'type': 'string', "
    "'description': 'playlist json of same format as passed to KavexEditQtPlayer::SetPlayList()'}}}";
}  // namespace

AppWebView::AppWebView(KavexHost* host, QWidget* parent) : KavexEnginePlugin(host, parent, kPlayerRow) {
    setFastGpuCheck(false);
}

AppWebView::~AppWebView() { m_overlay.reset(); }

void AppWebView::parseCommandLine(int argc, char** argv) {
    QString root = ":/";
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "-gil-fast") {
            setFastGpuCheck(true);
            continue;
        }
        // Only the first of the two valued options counts.
        if (a == "-qrc-player" || a == "-json-player") {
            if (i + 1 < argc) {
                const QString value = QString::fromLocal8Bit(argv[i + 1]);
                if (a == "-qrc-player") root = value;
                else setPlayListFile(value);
            }
            break;
        }
    }
    if (host()) host()->addResourceMapping(resourceKey(), root);
}

void AppWebView::showPlugin(QString configurationJson) {
    if (KavexEditQtPlayer* player = playerBridge()) {
        if (configurationJson != "{}") {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(configurationJson.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) {
                qDebug() << "PlayerPlugin::showPlugin" << "parse error on passed json string";
                return;
            }
            if (!doc.isObject() || doc.object().isEmpty()) {
                qDebug() << "PlayerPlugin::showPlugin" << "malformed json string arg";
                return;
            }
            const QJsonObject config = doc.object();
            if (config.contains("file_path")) player->SetVideoEntryFilePath(config.value("file_path").toString());
        } else if (!playListFile().isEmpty()) {
            player->SetPlayList(playListFile());
        }
    }
    showOutput();
    emit onPluginShow(configurationJson);
}

void AppWebView::configurationSchema(QString& schemaOut) {
    std::string quoted;
    if (host()) host()->quoteJSON(kSchema, quoted, '\'');
    else quoted = kSchema;
    schemaOut = QString::fromStdString(quoted);
}

void AppWebView::refreshOutput() {
    KavexEditQtPlayer* player = playerBridge();
    if (player && player->GetPlaySpeed() == 0) player->RefreshVideo();
}

QObject* AppWebView::touch() { return outputWidget() ? outputWidget()->touchMediator() : nullptr; }

void AppWebView::showOverlay() {
    if (!m_overlay) m_overlay = std::make_unique<AppOverlayWebView>(this);
    m_overlay->show();
    emit m_overlay->showOverlay();
}

void AppWebView::hideOverlay() {
    if (!m_overlay) return;
    m_overlay->hide();
    emit m_overlay->hideOverlay();
}

void AppWebView::UpdateMediaURL(QString zemi) {
    if (QtMediaServiceMsgBusProxy* media = mediaBridge()) media->UpdateMediaURL(zemi);
}

void AppWebView::reportHardwareFailure(const QString& renderer) {
    if (renderer.isEmpty() || !bus()) return;
    if (!bus()->isConnected()) {
        bus()->setPort(msgbus_port);
        bus()->connect();
    }
    if (!bus()->isConnected()) return;
    ensureAnalytics()->reportStartOpenGlError(renderer.toStdString());
    // The event must reach the broker before the process ends.
    bus()->disconnect();
}

void AppWebView::afterConnect(bool) {
    if (!playerBridge() || !analytics()) return;
    const int path = renderPath();
    if (path == 1 || path == 3) analytics()->reportPlayerInitialize("CPU");
    else if (path == 2) analytics()->reportPlayerInitialize("GPU");
}

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return new AppWebView(host, nullptr);
}
