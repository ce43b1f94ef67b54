/*
 * Turns the host's calls and the page's requests into work for the inherited engine shell.
 * showPlugin checks the configuration and gives its file, or else the play list named on the
 * command line, to the player bridge before it signals the page. Photo files become readable
 * through the configuration or the media service's announcements; both ways pass localJpeg and end
 * in addFile. The overlay and the more menu are built at first use and kept. The host, the bus and
 * the bridges may be null and are tested before use.
 */
#include "app_web_view.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <string>

#include "app_overlay_web_view.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/app_touch_mediator.h"
#include "plugin/kavex_host.h"
#include "plugin/page_addresses.h"
#include "plugin/qt_media_proxy.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

namespace {
// The player sets up its logging in makePluginWidget, before the class is built.
const KavexPagePluginRow kPlayerRow{
    "KavexPlayerPlugin", "player", nullptr, "/kavex/html/player-win.html", "qrc-player",
    {PageBridge::Alert, PageBridge::Media, PageBridge::Share, PageBridge::ClipnShare, PageBridge::Analytics,
     PageBridge::IdentityPaired, PageBridge::Export},
    false};

// Written with single quotes to stay readable in C++; configurationSchema passes it through the
// host's quoteJSON when there is a host.
constexpr const char* kSchema =
    "{'$schema': 'http://json-schema.org/draft-04/schema#', "
    "'title': 'KavexDesktopApp Player Plugin Configuration', 'type': 'object', "
    "'properties': {'playlist': {'type': 'string', "
    "'description': 'playlist json of same format as passed to KavexEditQtPlayer::SetPlayList()'}}}";

constexpr int kDownloaded = 2;  // a cloud medium's sync status once its file is local

// The local JPEG file a media record names, or "" (the library's photos are JPEGs).
QString localJpeg(const QString& filePath) {
    QString path = filePath;
    if (path.startsWith("file://", Qt::CaseInsensitive)) path = QUrl(path).toLocalFile();
    if (!QDir::isAbsolutePath(path)) return QString();
    const QString lower = path.toLower();
    return lower.endsWith(".jpg") || lower.endsWith(".jpeg") ? path : QString();
}

// A list of records, a map of them by identifier, an answer with "media", or one record.
QJsonArray recordsOf(const QJsonValue& v) {
    // The order of the tests matters. A single record must be recognised by "zemi" or "guid"
    // before the last step, which would take its members for records. {"a": {...}, "b": {...}} has
    // neither and gives two records. A value that is no array or object becomes an empty object
    // and gives an empty list.
    if (v.isArray()) return v.toArray();
    const QJsonObject o = v.toObject();
    if (o.value("media").isArray()) return o.value("media").toArray();
    if (o.contains("zemi") || o.contains("guid")) return QJsonArray{o};
    QJsonArray out;
    for (const QJsonValue& r : o) out.append(r);
    return out;
}
}  // namespace

AppWebView::AppWebView(KavexHost* host, QWidget* parent) : KavexEnginePlugin(host, parent, kPlayerRow) {
    setFastGpuCheck(false);
    // The share and info dialogs show the media service's thumbnails.
    addMediaThumbnailRoot();
}

// The overlay is a window without a Qt parent and holds a plain pointer to this view, so it goes
// here, while the view is still whole.
AppWebView::~AppWebView() {
    deleteAlertBridge();
    m_overlay.reset();
}

// "-gil-fast" may stand before a valued option, but the loop ends at the first of those, so
// nothing after it is read. A valued option at the very end has no value and changes nothing. The
// resource mapping is added in either case, with ":/" unless "-qrc-player" named another root.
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

// A text that does not parse, or is no object with members, returns before the output is shown and
// the signal sent. Exactly "{}" means no configuration and selects the play-list file, if one was
// named; "{ }" is compared as text, so it counts as malformed. Without a player bridge the text is
// not checked, and the page still gets it.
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
            // The photos are made readable before onPluginShow gives the page the configuration
            // that names them.
            allowPhotoFiles(config.value("current_context_metadata"));
            if (config.contains("file_path")) player->SetVideoEntryFilePath(config.value("file_path").toString());
        } else if (!playListFile().isEmpty()) {
            player->SetPlayList(playListFile());
        }
    }
    showOutput();
    emit onPluginShow(configurationJson);
}

// The engine's objects come first, as the media bridge is asked for after them. UniqueConnection
// lets this run again without a second connection, which would handle an announcement twice.
void AppWebView::createJSObjects() {
    createEngineObjects();
    if (QtMediaServiceMsgBusProxy* media = mediaBridge()) {
        // Queued from the bus thread, and connected before the page's own handlers.
        connect(media, &QtMediaServiceMsgBusProxy::AddMedia, this, &AppWebView::allowAnnouncedPhotos,
                Qt::UniqueConnection);
        connect(media, &QtMediaServiceMsgBusProxy::MediaSyncStatus, this, &AppWebView::allowAnnouncedPhotos,
                Qt::UniqueConnection);
    }
}

// Takes two shapes of announcement. One with "download_status" names its file under "path" and
// counts only at status 2; others are treated as photo records, which use "file_path". Text that
// is not a JSON object becomes an empty one and allows nothing.
void AppWebView::allowAnnouncedPhotos(QString json) {
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    if (o.contains("download_status")) {
        if (o.value("download_status").toInt() != kDownloaded) return;
        const QString path = localJpeg(o.value("path").toString());
        if (!path.isEmpty()) addFile(path);
        return;
    }
    allowPhotoFiles(o);
}

// Records of another type, or whose name localJpeg refuses, are passed over without stopping the
// rest.
void AppWebView::allowPhotoFiles(const QJsonValue& records) {
    for (const QJsonValue& v : recordsOf(records)) {
        const QJsonObject r = v.toObject();
        if (r.value("type").toString() != "photo") continue;
        const QString path = localJpeg(r.value("file_path").toString());
        if (!path.isEmpty()) addFile(path);
    }
}

void AppWebView::configurationSchema(QString& schemaOut) {
    std::string quoted;
    if (host()) host()->quoteJSON(kSchema, quoted, '\'');
    else quoted = kSchema;
    schemaOut = QString::fromStdString(quoted);
}

// Redraws only at play speed 0; a playing medium brings its own next frame.
void AppWebView::refreshOutput() {
    KavexEditQtPlayer* player = playerBridge();
    if (player && player->GetPlaySpeed() == 0) player->RefreshVideo();
}

QObject* AppWebView::opengl() { return outputWidget(); }

QObject* AppWebView::thumbnailGenerator() { return thumbnailThread(); }

// The signal is sent only if the output did enter full screen, so the page does not switch for
// nothing.
void AppWebView::enterFullScreenPlayer() {
    if (enterOutputFullScreen()) emit enterFullScreenMode();
}

void AppWebView::toggleFullScreenPlayer() {
    if (outputInFullScreen()) exitFullScreenPlayer();
    else enterFullScreenPlayer();
}

QObject* AppWebView::touch() { return outputWidget() ? outputWidget()->touchMediator() : nullptr; }

// The overlay is made at the first call and reused after hideOverlay. The window is shown before
// its page is told, so the page's handler runs with a visible window.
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

// An address that is missing or not a string gives an empty text.
QString AppWebView::hardwareHelpAddress() const {
    // Only https addresses come out of the page addresses.
    const QJsonObject addresses = QJsonDocument::fromJson(
        QByteArray::fromStdString(PageAddresses::pageJson(PageAddresses::defaultPath(), "players"))).object();
    return addresses.value("hardware_help").toString();
}

// Does nothing without a renderer name or a bus, and gives up if one connection attempt fails. On
// success it leaves the bus disconnected, so nothing else can be sent on it afterwards without
// connecting again.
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

// Render paths 1 and 3 are reported as "CPU" and 2 as "GPU"; with another value no report is made.
void AppWebView::afterConnect(bool) {
    if (!playerBridge() || !analytics()) return;
    const int path = renderPath();
    if (path == 1 || path == 3) analytics()->reportPlayerInitialize("CPU");
    else if (path == 2) analytics()->reportPlayerInitialize("GPU");
}

// C linkage and default visibility keep the name plain and exported, so it can be looked up in the
// loaded library.
extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    if (const LogSetup* setup = programLogSetup("player")) setUpProgramLogging(*setup);
    return makePluginOrNull("KavexPlayerPlugin",
                                  [host]() -> KavexPlugin* { return new AppWebView(host, nullptr); });
}

void AppWebView::showMoreMenu(QString itemsJson, int x, int y) {
    // Built once, so its signals are connected once; only the entries change from one showing to
    // the next.
    if (!m_moreMenu) {
        m_moreMenu = new QMenu(this);
        m_moreMenu->setObjectName("playerMoreMenu");
        // The click that closes the menu (on "…" too) closes it only: passed on, it would open it again.
        m_moreMenu->setAttribute(Qt::WA_NoMouseReplay);
        // The pages' dark surfaces, text and accent (their design system's colours).
        m_moreMenu->setStyleSheet(
            "QMenu { background: #26262a; color: #f2f2f5; border: 1px solid #46464e; padding: 4px 0; }"
            "QMenu::item { padding: 6px 24px; } QMenu::item:selected { background: #0b63ce; color: #ffffff; }");
        connect(m_moreMenu, &QMenu::triggered, this, [this](QAction* a) { emit moreMenuChosen(a->data().toString()); });
        connect(m_moreMenu, &QMenu::aboutToHide, this, &AppWebView::moreMenuClosed);
    }
    // Also deletes the previous entries' actions, which the menu owns, so no pointer to one may be
    // kept between showings.
    m_moreMenu->clear();
    const QJsonArray items = QJsonDocument::fromJson(itemsJson.toUtf8()).array();
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const QString id = item.value("id").toString();
        // The id is what moreMenuChosen reports, so an item without one could not be told apart
        // and is left out.
        if (id.isEmpty()) continue;
        m_moreMenu->addAction(item.value("text").toString())->setData(id);
    }
    // With no usable item, or with text that is no JSON array, no menu opens and aboutToHide never
    // comes. The page is told here instead, so that it does not wait for the closing.
    if (m_moreMenu->isEmpty()) {
        emit moreMenuClosed();
        return;
    }
    const QSize size = m_moreMenu->sizeHint();
    // popup() takes the top-left corner in screen coordinates, so the size is subtracted: for the
    // screen point (800, 600) and a menu of 120 by 90 it is (680, 510). The size is asked for
    // after the items are in.
    m_moreMenu->popup(mapToGlobal(QPoint(x, y)) - QPoint(size.width(), size.height()));
}
