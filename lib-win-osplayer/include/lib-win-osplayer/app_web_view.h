#pragma once
// The OS player plug-in ("KavexOSPlayerPlugin"): the page "osplayer.html"
// plays one cloud video through the page object "KavexOSPlayer" into the
// native video widget "KavexHandleVideo", which it keeps over its video area;
// beside them the page gets "KavexMediaService" and "KavexAlertService", and
// the plug-in keeps an analytics client of category "cloudosplayeranalytics".
// Links no render engine. Full screen follows the top-level window's state.
//
// The OS player is made when the page starts loading; its session is made on
// the video widget's window one event-loop turn after loadUI, and again on
// every show (a page that shut it down gets a new one).
// https addresses are checked against the cloud configuration's CA file when
// it names one, else the system's store.
//
// GUI thread only.
#include <QString>
#include <memory>

#include "plugin/analytics_callback_qt.h"
#include "plugin/kavex_page_plugin.h"

class AppWidget;
class KavexSimpleMFQtPlayer;
struct OSPlayerOptions;
namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

// The plug-in's analytics event times: UTC "%Y-%m-%dT%H:%M:%S", then ".%06d"
// microseconds, then "Z".
std::string formatTimestampIso8601();

// The bus (client "osplayer"), the alert proxy and the media proxy pair are
// this view's; they are held by KavexPagePlugin, the KavexWebView shell that
// every page plug-in shares, which makes, connects and tears them down in the
// same order for all of them.
class AppWebView : public KavexPagePlugin, public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
    Q_OBJECT
    Q_INTERFACES(Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface)
public:
    AppWebView(KavexHost* host, QWidget* parent);
    ~AppWebView() override;

    void parseCommandLine(int argc, char** argv) override;
    void loadUI(const KavexResourceMap& resourceMap) override;
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override;
    void shutdown() override;
    // The window left full screen without the plug-in (the window manager):
    // the video widget follows it back.
    void exitFullScreen(QWindowStateChangeEvent* event) override;
    void refreshOutput() override;
    void createJSObjects() override;

    AppWidget* videoWidget() const { return m_video; }
    KavexSimpleMFQtPlayer* osPlayer() const { return m_player.get(); }
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* analytics() const { return m_analytics.get(); }
    // The value of "-json-osplayer": kept, not used.
    const QString& jsonOption() const { return m_jsonOption; }
    // The settings of the sessions made from now on (also before the OS player
    // exists); tests put fake sinks here.
    void setPlayerOptions(const OSPlayerOptions& options);

signals:
    // Declared for the page; the plug-in never emits it.
    void UpdateMedia(QString jsonMedia);
    void exitFullScreenMode();
    void enterFullScreenMode();
    // Emitted by loadUI; makes the video widget one event-loop turn later.
    void startWidget();

public slots:
    QObject* touch();
    KavexSimpleMFQtPlayer* getQtPlayer() { return m_player.get(); }
    bool isFullScreenPlayer();
    void enterFullScreenPlayer();
    void exitFullScreenPlayer();
    void toggleFullScreenPlayer();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void startVideoWidget();

private:
    // Space, Escape, Left and Right of the player; true when the key was handled.
    bool handleKeyEvent(QKeyEvent* event);
    void createPlayerOnVideoWidget(const char* caller);

    AppWidget* m_video = nullptr;  // deleted later: the session may still draw into it
    std::unique_ptr<KavexSimpleMFQtPlayer> m_player;  // made by createJSObjects
    std::unique_ptr<OSPlayerOptions> m_playerOptions;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
    QString m_jsonOption;
};
