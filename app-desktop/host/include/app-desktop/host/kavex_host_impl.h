#pragma once
// The host's main window: shows one plug-in page at a time, is the host
// interface every plug-in gets and the page object "qkavexapp", and owns the
// broker's executor, the host's bus connection, the launcher and the job
// dispatcher. Main thread only, except the bus callbacks named below.
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/kavex_host.h"
#include "plugin/kavex_plugin.h"
#include "plugin/proxies/identity_proxy.h"
#include "plugin/analytics/analytics_interface.h"
#include "app-desktop/host/analytics_relay.h"
#include "app-desktop/host/connectivity_check.h"
#include "app-desktop/host/location.h"
#include "app-desktop/host/media_intake.h"
#include "app-desktop/host/page_choosers.h"
#include "app-desktop/host/shutdown_worker.h"
#include "app-desktop/host/system_state.h"

class QDialog;
class QTabWidget;
class QTextEdit;
class KXMsgBus;
class KXMsgBusMessage;
class HostBroker;
class KXModalWebPopup;
class LauncherMsgBusClient;
class DispatcherMsgBusClient;
class KavexUrlSchemeHandler;
class HostBusClient;
class SetAsideFileAlerts;
class SettingsProxyQt;
class SystemStateMonitors;
class AnalyticsProxyReports;
class ConnectivityCheck;
class MenuBuilder;
class QAction;
class QNetworkConfiguration;
class FolderReveal;
class QListWidget;
class QTimer;
class NotificationWindow;
class HostTray;
namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

class KavexHostImpl : public QMainWindow,
                      public KavexHost,
                      public IdentityServiceCallbackInterface,
                      public KXMediaIntake,
                      public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface,
                      public KavexLocationUtil::KXLocationCallback,
                      public KavexSystemStateUtility::KXNetworkReachabilityCallback,
                      public KavexSystemStateUtility::KXPowerCallback,
                      public KavexSystemStateUtility::KXSleepCallback {
    Q_OBJECT
    Q_PROPERTY(float dpiScalingX READ dpiScalingX WRITE setDpiScalingX NOTIFY dpiScalingChanged)
    Q_PROPERTY(float dpiScalingY READ dpiScalingY WRITE setDpiScalingY NOTIFY dpiScalingChanged)
    Q_PROPERTY(bool debug MEMBER m_debug)

public:
    struct Options {
        int identityWaitMs = 5000;
        QString settingsFolder;   // "" = the suite's settings folder
        QString picturesFolder;   // "" = the user's Pictures folder
        bool startMonitors = true;
        int shutdownPollMs = 250;
        // The cloud API host the connectivity probe connects to; "" = the built-in one.
        QString apiHost;
        int apiPort = 80;
        bool watchNetwork = false;  // follow the system's network configuration changes
        int testMessageMs = 2000;   // how long a test script's message blocks the window
        // The older editor's install folder; a null text = the configured one.
        QString vestraFolder;
        // How long the analytics proxy waits for the service's reply to the
        // application's finish and to its quit request.
        int analyticsWaitMs = 5000;
        // The port the run's broker asks for first (another one is taken when it is busy).
        int brokerPort = 4776;
        // Starts the browser or file manager (xdg-open); null: startOutsideProgram.
        std::function<bool(const QString& program, const QStringList& arguments, std::function<void()> failed)>
            startOutside;
    };
    // Services asked to quit at shutdown, in order, with their programs.
    static const std::vector<std::pair<std::string, std::string>>& shutdownServices();

    explicit KavexHostImpl(const Options& options);
    KavexHostImpl() : KavexHostImpl(Options()) {}
    // Stops the launched services through their channels, then the broker.
    ~KavexHostImpl() override;

    // KavexHost
    QObject* appObject() override { return this; }
    QObject* settingsObject() override;
    // The shared GL context made at construction; null when none could be made.
    void* openGLContext() override { return m_glContext; }
    void quoteJSON(const std::string& input, std::string& output, char quote) override;
    void pluginPreferencesSchema(std::string& output) override;
    void triggerMenuItem(const std::string& menuItemId) override;
    void addResourceMapping(QString key, QString root) override;

    // The analytics service announced its status (the host client's and the
    // proxy's event threads): the application start is reported once per process.
    void analyticsStatusReceived() override;
    // A connectivity report: the location look-up follows it (main thread).
    void networkReachabilityChanged(bool reachable) override;
    // Media handed in (KXApplication's exported-file lists): queued for the media service.
    bool addExportedMedia(QString path) override;
    // The monitors' reports (the power and sleep monitors' threads, the look-up's result on
    // the main thread), handed to the system-state helper, which publishes them.
    void locationChanged(KavexLocationUtil::KXLocationInfo info) override;
    void powerSourceChanged(int state) override;
    void willSleep() override;
    void didWake() override;
    // The application's analytics session; empty before the services are requested.
    std::string appSessionId() const { return m_analyticsRelay.sessionId(); }

    // Start-up steps. loadLauncher: 0, or -1 when the broker did not start
    // (start-up must stop then).
    int loadLauncher();
    void loadPluginLibraries(const QString& programFolder, int argc, char** argv);
    void killServices();
    // Loads the settings file first (the settings step), then asks for the services.
    void requestServices();
    // First-run state, launch count, version texts and default preferences.
    void loadSettingsFile();
    void showStartPlugin();
    friend void startCrashDumpUpload(KavexHostImpl* host);

    // Identity answer (any thread): wakes the start-up wait.
    void identityAnswered(bool credentialsStored);
    // The identity proxy's answer (its event thread): stored, and the start-up's wait woken.
    void onCredentialsStored(const KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored& status) override;
    bool credentialsStored();

    const KavexResourceMap& resourceRoots() const { return m_resourceRoots; }
    const std::map<std::string, KavexPlugin*>& plugins() const { return m_plugins; }
    KavexPlugin* currentPlugin() const { return m_currentPlugin; }
    int brokerPort() const { return msgbus_port; }
    // The broker adapter's pid while it runs, else -1.
    int brokerPid() const;
    // The window's note that the bus is gone for good; null until then.
    QWidget* brokerLostMessage() const { return m_brokerLostMessage.data(); }
    // The last "could not be opened" message, while it is shown.
    QWidget* outsideProgramMessage() const { return m_outsideMessage.data(); }
    KXMsgBus* bus() const { return m_bus.get(); }
    LauncherMsgBusClient* launcher() const { return m_launcher.get(); }
    int testInterval() const { return m_testInterval; }
    bool webDebug() const { return m_webDebug; }
    bool firstRun() const { return m_firstRun; }
    int launchCount() const { return m_launchCount; }
    // Answers the folder and file choosers (tests: without a modal loop).
    void setChooser(std::unique_ptr<HostChooser> chooser);
    // Test mode and its paths (test scripts).
    HostTestPaths& testPaths() { return m_testPaths; }
    // Install counts the installer left in the settings since the last look,
    // each reset to 0 and added to its total: {new installs, reinstalls}.
    std::pair<int, int> checkInstallMetrics();
    // The web inspector opened for a plug-in's page with "-webdebug", or null.
    QWidget* inspectorFor(const QString& pluginName) const;
    // The view of the web engine's debugging port, made with "-webdebug" for the first web-engine page shown.
    QWidget* engineDebugView() const;
    // The window's place: the saved geometry (null: none saved, the first window in the middle of
    // the screen at 1000 x 720), no smaller than the minimum and whole inside the available area.
    static QRect placedWindowGeometry(const QRect* saved, const QRect& screen, const QRect& available,
                                      const QSize& minimum);
    // Where exporters drop their markers: "Kavex/exports/" under the generic data location.
    static QString exportsFolder();
    // Allowed roots of readFile (canonical folders).
    QStringList readableRoots() const;

    // "-testscript" was given (or the test paths were switched on): the choosers answer with the test paths.
    bool testMode() const;
    // A test script's step timer runs (from the first page shown until its last line).
    bool testScriptRunning() const;
    // The "-testlog" window listing the script, current line marked; null without the option.
    QListWidget* testLogWindow() const { return m_testLogWindow; }
    // The program's exit code after a test script: -1 when its last result failed.
    int testExitCode() const;
    KXModalWebPopup* popup() const;
    // Made on first use.
    HostTray* tray();
    NotificationWindow* notifications();
    // Pop-ups open https, the built-in resources and files under the pages' resource roots.
    bool popupUrlAllowed(const QUrl& url) const;

    float dpiScalingX() const { return m_dpiX; }
    float dpiScalingY() const { return m_dpiY; }
    void setDpiScalingX(float v);
    void setDpiScalingY(float v);

public slots:
    KavexPlugin* getPlugin(const QString& name) const;
    int showPluginWidget(QString pluginName, QString pluginConfigurationJSON, bool forceToLogInPluginIfNotLoggedIn);
    int showPluginWidget(QString pluginName, QString pluginConfigurationJSON);
    int showPluginWidget(QString pluginName);
    QString pluginWidgetConfigurationJSONSchema(QString pluginName);
    QString pluginPreferences(QString pluginName);
    int setPluginPreferences(QString pluginName, QString pluginPreferencesJSON);
    void uiReady(QString message);
    QString qrc(QString key);
    void logMessage(QString message);
    void flushLog();
    void flushLog(bool) { flushLog(); }
    void showInFolder(QString filePath);
    QString getSourceFile();
    QString getOffloadFolder();
    QString getSettingsOffloadFolder();
    QString getWatchFolder(bool bIndexIt);
    void setWatchFolder(KavexFileURI watchFolderURI, bool bIndexIt);
    void toggleFullscreen();
    void SetCursor(QString shape);
    void RestoreCursor();
    // Asks the identity service to refresh the account's tokens.
    void refreshAuthTokens();

    // A plug-in shown in a window of its own over the main window.
    int showPopOverPluginWidget(QString pluginName, bool modal, int x, int y, int width, int height,
                                QString pluginConfigurationJSON);
    int showPopOverPluginWidget(QString pluginName, bool modal, int x, int y, int width, int height);
    void hidePopOverPluginWidget(QString pluginName);
    void setGeometryPopOverPluginWidget(QString pluginName, int x, int y, int width, int height);
    void setPopOverDialogTitle(QString title);
    void setPopOverDialogDone(int value);
    QString readFile(QString filePath, QString requestId);
    void openUrl(QString url);
    QString getAppVersion();
    QString osName();
    int toggleFullScreenMode();
    void minimizeWindow();
    void windowMinimize() { minimizeWindow(); }
    void zoomWindow();
    void windowMaximize() { zoomWindow(); }
    void closeWindow();
    void quitApp();
    void saveWindowPositionSettings();
    void restoreWindowPositionSettings();
    void shutDown();
    void teardownShareService();

    // Page analytics.
    void sendAnalytic(QString analyticId, QString payload);
    void sendAnalytic2(QString payload);
    QString getAnalyticSessionID();
    void requestAnalyticSessionIdAsync();
    // Whether the cloud service answered the last connectivity test.
    bool isOnline();
    // Emits networkAvailabilityChanged with that state, then returns it.
    bool isNetworkAvailable();
    // The launcher's services that are not running as a JSON object, name to
    // "restarting" or "stopped" (serviceStateChanged tells each change).
    QString serviceStates();

    // Takes in the exports folder's marker files (on a worker thread).
    void ParseExportsDirectory(QString path);

    // The pages' menu bar.
    void createMenus(QString menuCatalogStr, QString requestId);
    void updateMenus(QString itemCatalogStr);
    void removeMenuShortcut(QString id);
    void restoreMenuShortcut(QString id, QString shortcut);
    void triggerMenuItem(QString idStr) { triggerMenuItem(idStr.toStdString()); }
    // Edit commands (the web page action numbers) on the focused page of the shown plug-in.
    void handleMenuItem(int menuItemNum);
    // The debug file "com.kavex.menu.json" says "useDebugMenu": "true".
    bool useDebugMenu();
    void restartNewSession();

    // Test scripts ("-testscript"): the script's lines call these.
    void waitTest(int msecs);
    void pauseTest(bool b);
    void gotoTestLabel(QString label);
    void setTestTimerInterval(int msecs);
    void showTestMessage(QString message);
    void testResult(bool result, QString passMessage, QString failMessage);
    // Refused (-1, nothing run) outside test mode.
    int executeTestProcess(QString cmd, QStringList args);
    void executeTestProgram(QString programName);
    void setTestMediaSourceFile(QString string);
    void setTestWatchFolder(QString string);
    void setTestOffloadFolder(QString string);

    // Notifications, the tray and the taskbar alert. The notify window shows text only.
    void showNotifyMessage(float timeInSecs, QString html, int x, int y, int width, int height, int xDelta, int yDelta);
    QString getNotifyHtmlContents();
    void systemTrayMessage(QString title, QString message, int msec);
    void setTrayMenu(QString iconName, QObject* pMenu);
    void alert(int msec);
    // For the dock of another desktop: accepted and ignored here.
    void setBadgeLabelText(QString) {}
    void setDockMenu(QObject*) {}

    // The modal web pop-up (sign-in pages of outside services).
    void openPopup(QString url, int w, int h, bool showTitlebar);
    void openPopup(QString url, int w, int h) { openPopup(url, w, h, true); }
    void openPopup(QString url, int w) { openPopup(url, w, 0, true); }
    void openPopup(QString url) { openPopup(url, 0, 0, true); }
    void closePopup();

    // Hands a media list (JSON array) to the older editor.
    void openVestra(QString media);

signals:
    void dpiScalingChanged();
    void delayedShowPlugin();
    void readFileResult(QString jsonResult);
    void analyticSessionIdResponse(QString sessionId);
    void networkAvailabilityChanged(bool isOnline);
    // A service the launcher started is "running", "restarting" or "stopped" (given up).
    void serviceStateChanged(QString service, QString state);
    void MenusCreated(QString jsonResult);
    void MenuSelected(QString jsonResult);
    void EnableMenuItem(QString menuID, bool bEnable);
    void SetWatchFolder(QString folderName);
    // The folder the user chose for offloads is no media folder; reason names the rule
    // (mediaFolderVerdictName: "home_folder", "hidden_folder", "system_folder" ...).
    void OffloadFolderRefused(QString folder, QString reason);
    // Loads every page not loaded yet, once per run (queued).
    void preloadViews();
    void popupLinkClicked(QUrl url);
    void popupUrlChanged(QUrl url);
    void popupLoadError(int code, QString err);
    void popupClosed();

protected:
    void changeEvent(QEvent* event) override;
    // Application activation becomes foreground/background reports.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void handlePreloadViews();
    // The broker ended and could not be started again: the window says so.
    void brokerLost();
    // The edit items follow what the focused page can cut, copy, paste and undo.
    void onWebSelectionChanged();
    void onFocusChanged(QWidget* fromWidget, QWidget* toWidget);
    // One step of the test script: runs the current line in the shown page.
    void readNextTestScriptLine();
    // These hand on to the window's helpers (MenuBuilder, NotificationWindow, ConnectivityCheck),
    // which hold their bodies. The notify window shows plain text, so it has no addJSObject.
    void emitMenuSelectedSignal(QAction* action);
    void updateNotifyMessage();
    void startNotifyTimer();
    void onlineStateListener(bool isOnline);
    void doConnectionTest();
    void testConnectionConnected();
    void testConnectionError(QAbstractSocket::SocketError socketError);
    void networkConfigurationAdded(const QNetworkConfiguration& config);
    void networkConfigurationChanged(const QNetworkConfiguration& config);
    void networkConfigurationRemoved(const QNetworkConfiguration& config);

private:
    static constexpr int kExportMarkerRetries = 40;
    static constexpr int kExportMarkerRetryMs = 250;
    void parseExportsDirectoryAgain(QString path, int attempt);
    // The debug file "com.kavex.features.json" becomes the setting "FeatureFlags"
    // (its lines joined); without the file, or when it is not JSON, "{}".
    void configureFeatureFlags();
    void updateSettingsFile();
    // The offload folder joins the current plug-in's watched folders.
    void AddOffloadDirectoryToWatchFolderList();
    void showInspector(const std::string& name, QWidget* widget);
    void publishRaw(const std::string& topic, const std::string& text, bool retain = false);
    void startTestScript();
    // In the test logging window: the current line green, the others white.
    void markTestScriptLine();
    void followSelection(QWidget* widget);
    // A page-named file the host may open: under ":/" ("qrc:" is read as ":"),
    // or below a readable root. resolved: the path to open.
    bool pageFileAllowed(const QString& filePath, QString* resolved) const;
    void teardown();
    void stopMonitors();

    // The host connection's connect callback: subscribes the host topics with their
    // handlers, again on every connection. The handlers run on the host client's
    // event thread.
    void subscribeHostTopics();
    // A "true" announcement of the media, the media folder or the exporter service;
    // the last of the three indexes the offload folder once.
    void onMediaReady(const std::string& topic, KXMsgBusMessage* message);
    void onMediaFolderReady(const std::string& topic, KXMsgBusMessage* message);
    void onExporterReady(const std::string& topic, KXMsgBusMessage* message);
    // Publishes the index request when all three services are ready, at most once per run.
    void indexOffloadFolder();

    Options m_options;
    QTabWidget* m_tabWidget = nullptr;
    QWidget* m_logWindow = nullptr;
    QTextEdit* m_logText = nullptr;
    KavexUrlSchemeHandler* m_urlSchemeHandler = nullptr;
    std::map<std::string, KavexPlugin*> m_plugins;
    KavexResourceMap m_resourceRoots;
    KavexPlugin* m_currentPlugin = nullptr;
    QString m_appVersion;
    void* m_glContext = nullptr;  // gil_context, owned
    float m_dpiX = 1.0f, m_dpiY = 1.0f;
    bool m_debug = false;
    bool m_webDebug = false;
    bool m_jsonPlayer = false;
    int m_testInterval = 3000;
    QString m_testScriptPath;
    // The running test script: its lines, the next line to run, the step timer (made when
    // the script starts, child of the window), a one-off wait, the hold of the current
    // line and the last result.
    QStringList m_testScriptLines;
    int m_testScriptLine = 0;
    QTimer* m_testTimer = nullptr;
    int m_testWait = 0;
    bool m_testHold = false;
    bool m_testLastResult = true;
    QListWidget* m_testLogWindow = nullptr;  // "-testlog" only; parentless, owned
    bool m_loggingConfigured = false;  // the logging configuration file exists
    bool m_firstRun = false;
    int m_launchCount = 0;
    // A first run's offload folder that existed already: indexed once the services are ready.
    // Found by the settings step on the main thread, read and cleared on the bus thread.
    std::mutex m_indexLock;  // guards m_offloadFolderToIndex
    std::string m_offloadFolderToIndex;
    // The services' readiness announcements; never cleared while the program runs.
    std::atomic<bool> m_mediaReady{false}, m_mediaFolderReady{false}, m_exporterReady{false};
    bool m_shutDownDone = false;
    bool m_viewsPreloaded = false;
    QDialog* m_popOverDialog = nullptr;  // only while a modal pop-over runs
    std::unique_ptr<HostChooser> m_chooser;
    HostTestPaths m_testPaths;
    std::unique_ptr<FolderReveal> m_reveal;
    std::map<std::string, QWidget*> m_inspectors;  // "-webdebug" only; owned, parentless
    QWidget* m_engineDebugView = nullptr;          // "-webdebug" only; owned, parentless
    bool m_engineDebugViewMade = false;            // at most one per run

    // The broker goes last: declared first, destroyed after everything else.
    // HostBroker holds the broker's executor (m_brokerExecutor) together with its
    // watch, which starts a broker that ended unexpectedly again; the watch needs
    // the executor's exit report, so both live apart from the window.
    std::unique_ptr<HostBroker> m_broker;
    QPointer<QWidget> m_brokerLostMessage;
    QPointer<QWidget> m_outsideMessage;
    // Starts an outside program; failure shows the user why nothing opened.
    void startOutside(const QString& program, const QStringList& arguments, const QString& failureText);
    void showOutsideFailure(const QString& text);
    QMap<QString, QString> m_serviceStates;  // UI thread; services not running
    int msgbus_port = 0;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<LauncherMsgBusClient> m_launcher;
    std::unique_ptr<DispatcherMsgBusClient> m_dispatcher;
    std::unique_ptr<SetAsideFileAlerts> m_setAside;
    std::unique_ptr<HostBusClient> m_hostClient;
    std::unique_ptr<IdentityMsgBusProxy> m_identityProxy;
    // "ZMRSettings": the plug-in framework's settings object on the host's bus connection,
    // with the framework's names (sendSystemLanguage sends the UI language after the
    // identity wait).
    std::unique_ptr<SettingsProxyQt> m_pSettings;
    // Holds m_location, m_powerMonitor, m_lastPowerState and m_sleepMonitor: the
    // monitors' threads and the country look-up's retries live there, and it is
    // tested without a window.
    std::unique_ptr<SystemStateMonitors> m_monitors;
    // The monitors the window hands their reports back to, cleared before they go (their threads).
    std::atomic<SystemStateMonitors*> m_stateReports{nullptr};
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
    std::unique_ptr<AnalyticsProxyReports> m_analyticsReports;
    // One thread and one worker per service while the shutdown asks them to quit; empty otherwise.
    ShutdownThreads m_shutdownThreads;
    ShutdownWorkers m_shutdownWorkers;
    // Holds m_appSessionId with the pages' analytics calls that use it, under a
    // lock of its own (bus threads read the session); tested without a window.
    AnalyticsRelay m_analyticsRelay;
    ConnectivityCheck* m_connectivity = nullptr;  // child of the window
    MenuBuilder* m_menus = nullptr;                // child of the window
    std::shared_ptr<ExportIntake> m_intake;          // shared with the marker scans still running
    NotificationWindow* m_notify = nullptr;        // child of the window, made on first use
    // Holds m_trayIcon, made on first use; the tray is tested without a window.
    HostTray* m_tray = nullptr;                    // child of the window, made on first use
    QPointer<KXModalWebPopup> m_popup;             // child of the window while one exists
    std::mutex m_analyticsStatusLock;  // one analytics status handled at a time
    std::atomic<bool> m_startNotReported{true};
    std::atomic<bool> m_stopUploads{false};  // set by teardown; the upload task reads it

    QMutex m_identityLock;  // guards the two identity flags
    QWaitCondition m_identityWait;
    bool m_identityAnswered = false;
    bool m_credentialsStored = false;
};

// Sends the dumps of earlier crashes on a pool thread, with the user's analytics
// consent only; nobody waits for it, and the host's teardown cuts it short. The
// version is read here, on the caller's thread: the page slot belongs to the window.
void startCrashDumpUpload(KavexHostImpl* host);

// Per-run bus credential: user "kavex-<hex>", a 128-bit random password.
// Set in this process's environment so every child inherits it.
bool makeRunCredential(std::string* user, std::string* password);
