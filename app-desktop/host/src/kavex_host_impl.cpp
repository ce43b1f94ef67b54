#include "app-desktop/host/kavex_host_impl.h"

#include <sys/random.h>
#include <unistd.h>

#include <QApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTextStream>
#include <QWebFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMessageBox>
#include <QPalette>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebInspector>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QWindowStateChangeEvent>
#include <QX11Info>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app-desktop/host/analytics_proxy_reports.h"
#include "app-desktop/host/crash_upload.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/platform/user_folders.h"
#include "app-desktop/host/host_tray.h"
#include "app-desktop/host/modal_web_popup.h"
#include "app-desktop/host/notifications.h"
#include "app-desktop/host/vestra_handoff.h"
#include <QSystemTrayIcon>
#include "app-desktop/host/connectivity_check.h"
#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/folder_reveal.h"
#include "plugin/proxies/identity_proxy.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "app-desktop/host/menus.h"
#include "app-desktop/host/media_intake.h"
#include <QThreadPool>
#include <QTimer>
#include <QMenuBar>
#include <QMenu>
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "app-desktop/host/host_config.h"
#include "app-desktop/host/launcher.h"
#include "sdk-core/service/process_executor.h"
#include "app-desktop/host/settings_proxy.h"
#include "app-desktop/host/shutdown_worker.h"
#include "app-desktop/host/system_state.h"
#include "app-desktop/host/url_scheme_handler.h"
#include "engine/gil/gil_opengl.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/platform/file_uri.h"
#include "app-desktop/host/host_bus_client.h"
#include "app-desktop/host/host_broker.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"

namespace {

const char* kLoginPlugin = "KavexLoginPlugin";
const QColor kPageGround(2, 2, 2);
const char* kCatalogPlugin = "KavexCatalogPlugin";
const char* kHlsPlugin = "KavexHlsPlayerPlugin";
// Not a token: the identity service refreshes with the one it keeps.
const char* kRefreshPlaceholder = "NOTATOKEN";

const char* kCleanupPrograms[] = {"KavexAnalyticsService", "KavexMediaService",  "KavexMediaFolderService",
                                  "KavexAlertService",     "KavexDeviceService", "KavexIDService",
                                  "KavexUpdateService",    "KavexShareService",  "KavexMusicService",
                                  "KavexPushNotificationService", "KavexExporterService"};

// JSON text of one string value (QJsonObject would sort the members).
QString jsonString(const QString& text) {
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool underRoot(const QString& canonical, const QString& root) {
    if (root.isEmpty()) return false;
    return canonical == root || canonical.startsWith(root.endsWith('/') ? root : root + "/");
}

}  // namespace

bool makeRunCredential(std::string* user, std::string* password) {
    unsigned char bytes[20];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    static const char* hex = "0123456789abcdef";
    std::string u = "kavex-", p;
    for (int i = 0; i < 4; ++i) u += {hex[bytes[i] >> 4], hex[bytes[i] & 15]};
    for (int i = 4; i < 20; ++i) p += {hex[bytes[i] >> 4], hex[bytes[i] & 15]};
    setenv("KAVEX_BUS_USER", u.c_str(), 1);
    setenv("KAVEX_BUS_PASSWORD", p.c_str(), 1);
    if (user) *user = u;
    if (password) *password = p;
    return true;
}

const std::vector<std::pair<std::string, std::string>>& KavexHostImpl::shutdownServices() {
    static const std::vector<std::pair<std::string, std::string>> services = {
        {"analytics", "KavexAnalyticsService"}, {"media", "KavexMediaService"},
        {"mediafolder", "KavexMediaFolderService"}, {"alert", "KavexAlertService"},
        {"device", "KavexDeviceService"},       {"identity", "KavexIDService"},
        {"update", "KavexUpdateService"},       {"share", "KavexShareService"},
        {"music", "KavexMusicService"},         {"pushnotification", "KavexPushNotificationService"},
    };
    return services;
}

KavexHostImpl::KavexHostImpl(const Options& options) : m_options(options) {
    // The program's logger is set up in main, before the window exists: main logs before it is
    // made (the cloud certificate set-up's failure), and the tests that make windows route the
    // global logger to their own capture, which a set-up here would replace. The flag follows the log path it took,
    // and also makes the broker's executor verbose.
    const gcore::Logger* logger = gcore::Logger::getInstance();
    m_loggingConfigured = logger && !logger->path().empty() && loggingConfigurationPresent();
    configureFeatureFlags();
    m_urlSchemeHandler = new KavexUrlSchemeHandler(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_dpiX = float(screen->logicalDotsPerInchX() / 96.0);
        m_dpiY = float(screen->logicalDotsPerInchY() / 96.0);
    }
    emit dpiScalingChanged();
    setWindowTitle("Kavex Zuno");
    // The pages' icon-only buttons name themselves on hover also while another window has the focus (or
    // no window manager makes this one active).
    setAttribute(Qt::WA_AlwaysShowToolTips);
    m_appVersion = QString::fromStdString(hostAppVersion());
    // Plug-ins' output windows draw with contexts sharing this one, so on X11 it lives on the
    // EGL display of Qt's own connection; offscreen it stays surfaceless.
    if (QX11Info::isPlatformX11()) {
        m_glContext = gil_opengl_create_shared_context_on_display(QX11Info::display());
        if (!m_glContext)
            KX_LOG_WARNING("KavexHostImpl: no shared OpenGL context on the X11 display; output windows stay empty\n");
    }
    if (!m_glContext) m_glContext = gil_opengl_create_shared_context(nullptr);
    if (!m_glContext) KX_LOG_WARNING("KavexHostImpl: no shared OpenGL context; plug-ins make their own\n");
    m_menus = new MenuBuilder(menuBar(), this);
    m_menus->setSelectionReceiver(this);
    connect(m_menus, &MenuBuilder::MenusCreated, this, &KavexHostImpl::MenusCreated);
    connect(m_menus, &MenuBuilder::MenuSelected, this, &KavexHostImpl::MenuSelected);
    connect(m_menus, &MenuBuilder::EnableMenuItem, this, &KavexHostImpl::EnableMenuItem);
    // The builder is the receiver, so these end with it (first thing in the destructor).
    connect(qApp, &QApplication::focusChanged, m_menus, &MenuBuilder::onFocusChanged);
    qApp->installEventFilter(this);
    connect(this, &KavexHostImpl::preloadViews, this, &KavexHostImpl::handlePreloadViews, Qt::QueuedConnection);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->tabBar()->hide();
    // The pages' dark ground comes from the palette, never from a Qt style sheet (neither the
    // window's "QWebView" one nor the tab widget's): with one, every web view draws its form
    // controls and scroll bars through the style-sheet style, which dereferences the null
    // widget the engine passes when it paints a control into an off-screen layer (the host
    // died in the sign-in page's paint after a Skip).
    QPalette ground = m_tabWidget->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) ground.setColor(role, kPageGround);
    m_tabWidget->setPalette(ground);
    setCentralWidget(m_tabWidget);
    // The connectivity check is made when the services are requested (requestServices): its
    // first probe goes to the cloud host at once, and a window that never starts its services
    // (the tests' windows, a start that stops before the broker) sends none. Until then
    // isOnline and isNetworkAvailable answer false.
    m_chooser = std::make_unique<DialogChooser>();
    // The intake lives from here on, so the application can hand it exported media before the bus exists;
    // nothing reaches it before the event loop runs.
    m_intake = std::make_shared<ExportIntake>([this](const std::string& topic, const std::string& payload) {
        return m_bus && m_bus->isConnected() && m_bus->publish(topic, KXMsgBusMessage(payload, 2, 0)) == 0;
    });
}

void KavexHostImpl::configureFeatureFlags() {
    static const char* fn = "KavexHostImpl::configureFeatureFlags";
    const DebugSettingFile file("com.kavex.features.json");
    bool exists = file.fileExists();
    if (exists) {
        // A file that is not JSON counts as missing.
        std::unique_ptr<DebugSetting> parsed = loadDebugSetting(file);
        exists = parsed && parsed->hasDocument();
    }
    KX_LOG_INFO("%s: %s exists = %d\n", fn, file.name().c_str(), int(exists));
    const std::string value = exists ? file.ReadFileContents() : std::string("{}");
    if (KXUserSettings store = newUserSettings(m_options.settingsFolder.toStdString()))
        store->SetValueForKey("FeatureFlags", value);
    KX_LOG_INFO("%s: %s.%s = %s\n", fn, file.name().c_str(), "FeatureFlags", value.c_str());
}

KavexHostImpl::~KavexHostImpl() {
    // Focus and selection changes while the window's children go must not reach a half-destroyed host.
    delete m_menus;
    m_menus = nullptr;
    teardown();
    for (auto& [name, inspector] : m_inspectors) delete inspector;
    delete m_engineDebugView;
    if (m_glContext) gil_opengl_delete_context(static_cast<gil_context*>(m_glContext));
}

void KavexHostImpl::teardown() {
    m_stopUploads = true;
    // Marker scans publish on the bus: they end before it does.
    QThreadPool::globalInstance()->waitForDone();
    // The probe (and its timers) publishes on the bus: it goes before the bus does.
    delete m_connectivity;
    m_connectivity = nullptr;
    // The test-script timer and the "Test Logging" window go here rather than after the broker:
    // no script step may run in a half-torn-down window, and nothing outside sees the order.
    delete m_testTimer;
    m_testTimer = nullptr;
    delete m_testLogWindow;  // parentless
    m_testLogWindow = nullptr;
    delete m_tray;
    m_tray = nullptr;
    delete m_logWindow;  // parentless
    m_logWindow = nullptr;
    m_logText = nullptr;
    delete m_notify;
    m_notify = nullptr;
    stopMonitors();
    // Services first (through their channels), then the dispatcher, the bus, and the broker last.
    if (m_launcher && m_launcher->watchdog()) m_launcher->watchdog()->stop();
    m_launcher.reset();
    m_dispatcher.reset();
    m_setAside.reset();
    m_analyticsRelay.setSink(nullptr);
    m_analytics.reset();
    m_analyticsReports.reset();
    m_pSettings.reset();
    m_identityProxy.reset();
    // Its handlers reach the client through m_hostClient: they end before the pointer goes.
    if (m_hostClient) m_hostClient->detach();
    m_hostClient.reset();
    m_bus.reset();
    m_broker.reset();
}

QObject* KavexHostImpl::settingsObject() { return m_pSettings.get(); }

KXModalWebPopup* KavexHostImpl::popup() const { return m_popup.data(); }

int KavexHostImpl::brokerPid() const { return m_broker ? m_broker->pid() : -1; }

void KavexHostImpl::brokerLost() {
    KX_LOG_ERROR("KavexHostImpl: the message bus has stopped and could not be started again\n");
    if (m_brokerLostMessage) return;
    auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(),
                                tr("The message bus of Kavex Zuno has stopped and could not be started again. "
                                   "Imports, exports and sharing do not work until Kavex Zuno is restarted."),
                                QMessageBox::Ok, this);
    box->setObjectName("brokerLostMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_brokerLostMessage = box;
    box->open();
}

void KavexHostImpl::quoteJSON(const std::string& input, std::string& output, char quote) {
    output = input;
    std::replace(output.begin(), output.end(), quote, '"');
}

void KavexHostImpl::pluginPreferencesSchema(std::string& output) {
    static const char* schema =
        "{'$schema':'http://json-schema.org/draft-04/schema#',"
        "'title':'KavexDestopApp Plugin Preferences Schema','type':'object',"
        "'properties':{'version':{'description':'object describing version of preferences (and so, plugin)',"
        "'type':'object','properties':{'major':{'description':'major number of plugin version','type':'integer'},"
        "'minor':{'description':'minor number of plugin version','type':'integer'},"
        "'revision':{'description':'revision number of plugin version','type':'integer'}}},"
        "'<preference_property>':{'description':'a given property of the preferences. There can exist any number "
        "of properties, following one after another','type':'object','properties':{"
        "'value':{'description':'the value of the given property'},"
        "'type':{'description':'the described type of the above value','type':'string'},"
        "'value_range':{'description':'range of possible values in the form of an array, number of implicit set "
        "members within the range derived by given range and <value type>. e.g. for normed values array would be "
        "[0.0, 1.0], and the number of members would be infinite','type':'array','items':{'type':'number'},"
        "'minItems':2,'maxItems':2,'uniqueItems':true},"
        "'value_set':{'description':'set of possible values explicitly listed in the form of an array. e.g. "
        "[0, 1, 3, 5, 7] or [\\'low\\', \\'medium\\', \\'high\\']','type':'array','minItems':1,"
        "'uniqueItems':true}},'required':['value','type']}},'required':['version']}";
    quoteJSON(schema, output, '\'');
}

void KavexHostImpl::triggerMenuItem(const std::string& menuItemId) {
    if (m_menus) m_menus->triggerMenuItem(QString::fromStdString(menuItemId));
}

void KavexHostImpl::addResourceMapping(QString key, QString root) {
    if (m_urlSchemeHandler) m_urlSchemeHandler->addMapping(key, root);
}

int KavexHostImpl::loadLauncher() {
    qDebug() << "loadLauncher()";
    if (m_launcher) return 0;
    if (!std::getenv("KAVEX_BUS_PASSWORD") && !makeRunCredential(nullptr, nullptr)) {
        // The broker's "msgbus launch ret" debug line does not reach the program log: this line and
        // the one below are the log's only trace of a host that runs without services.
        KX_LOG_ERROR("KavexHostImpl::loadLauncher failed: no random source for the bus credential\n");
        return -1;
    }
    m_broker = std::make_unique<HostBroker>();
    m_broker->setVerbose(m_loggingConfigured);
    if (m_broker->start(m_options.brokerPort) != 0) {
        KX_LOG_ERROR("KavexHostImpl::loadLauncher failed: the broker did not start\n");
        m_broker.reset();
        return -1;
    }
    const int port = m_broker->port();
    connect(m_broker.get(), &HostBroker::restarted, this, [](int p) {
        KX_LOG_WARNING("KavexHostImpl: the message bus was started again on port %d; the services reconnect\n", p);
    });
    connect(m_broker.get(), &HostBroker::lost, this, &KavexHostImpl::brokerLost);
    msgbus_port = port;
    m_bus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", port);
    m_launcher = std::make_unique<LauncherMsgBusClient>(m_bus.get());
    m_launcher->setChildPort(port);
    // Pages learn on the window's thread which service is down; queued calls to a gone window are dropped.
    m_launcher->setServiceStateHandler([this](const std::string& service, const std::string& state) {
        QMetaObject::invokeMethod(this, [this, name = QString::fromStdString(service), now = QString::fromStdString(state)] {
            if (now == "running") m_serviceStates.remove(name); else m_serviceStates[name] = now;
            emit serviceStateChanged(name, now);
        }, Qt::QueuedConnection);
    });
    m_launcher->startWatchdog();
    // The local cloud the run started is supervised like a service: started again, given up, shown.
    if (const char* cloud = std::getenv("KAVEX_LOCAL_CLOUD")) {
        LauncherOutsideService service;
        if (LauncherOutsideService::read("cloud", cloud, &service))
            m_launcher->superviseStarted(service);
        else
            KX_LOG_ERROR("KavexHostImpl: KAVEX_LOCAL_CLOUD does not describe the local cloud; it is not supervised\n");
    }
    m_dispatcher = std::make_unique<DispatcherMsgBusClient>(m_bus.get());
    m_dispatcher->startThread();
    // A damaged settings file moved aside at start is told to the user once the alert service is ready.
    m_setAside = std::make_unique<SetAsideFileAlerts>(m_bus.get());
    return 0;
}

QString KavexHostImpl::serviceStates() {
    QJsonObject states;
    for (auto it = m_serviceStates.begin(); it != m_serviceStates.end(); ++it) states[it.key()] = it.value();
    return QString::fromUtf8(QJsonDocument(states).toJson(QJsonDocument::Compact));
}

void KavexHostImpl::killServices() {
    // Only what an earlier run of this runtime folder left: another host's services are not ours.
    // Every left-over of a program goes, not only the first: a second media service would
    // keep writing the library's database beside the new one.
    for (const char* program : kCleanupPrograms) {
        for (int pid : listRunProcesses(program)) {
            qDebug() << program << "is still running.";
            KX_LOG_INFO("KavexHostImpl::killServices: %s is still running\n", program);
            terminateProcessById(pid);
            qDebug() << program << "has been killed.";
            KX_LOG_INFO("KavexHostImpl::killServices: %s has been killed\n", program);
        }
    }
}

void KavexHostImpl::onCredentialsStored(const KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored& status) {
    identityAnswered(status.getCredentialsStored());
}

void KavexHostImpl::identityAnswered(bool stored) {
    QMutexLocker g(&m_identityLock);
    m_credentialsStored = stored;
    m_identityAnswered = true;
    m_identityWait.wakeAll();
}

bool KavexHostImpl::credentialsStored() {
    QMutexLocker g(&m_identityLock);
    return m_credentialsStored;
}

void KavexHostImpl::loadSettingsFile() {
    static const char* fn = "KavexHostImpl::loadSettingsFile";
    if (m_bus && !m_pSettings) {
        m_pSettings = std::make_unique<HostSettingsProxyQt>(m_bus.get(), m_options.settingsFolder.toStdString());
        KX_LOG_INFO("%s: Created SettingsProxyQt\n", fn);
    }
    if (!m_pSettings) {
        KX_LOG_ERROR("%s: ERROR: Unable to access SettingsProxyQt\n", fn);
        return;
    }
    KXUserSettings store = newUserSettings(m_options.settingsFolder.toStdString());
    if (!store) return;
    HostSettingsInput input;
    input.appVersion = m_appVersion.toStdString();
    const std::string settingsFolder = m_options.settingsFolder.toStdString();
    input.userAgent = [settingsFolder] { return KXUserAgent(settingsFolder).userAgentString(); };
    input.picturesFolder = m_options.picturesFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString()
                               : m_options.picturesFolder.toStdString();
    input.vestraInstalled = VestraHandOff::installed(m_options.vestraFolder);
    HostSettingsState st = runHostSettingsStep(*store, *m_pSettings, input);
    m_firstRun = st.firstRun;
    m_launchCount = st.launchCount;
    std::lock_guard<std::mutex> g(m_indexLock);
    m_offloadFolderToIndex = st.indexOffloadFolderOnce ? st.offloadFolder : std::string();
}

void KavexHostImpl::requestServices() {
    loadSettingsFile();
    if (!m_connectivity) {
        ConnectivityCheck::Options probe;
        if (!m_options.apiHost.isEmpty()) {
            probe.host = m_options.apiHost;
        } else if (KXUserSettings store = newUserSettings(m_options.settingsFolder.toStdString())) {
            probe.host = QString::fromStdString(connectivityApiHost(*store));
        }
        probe.port = quint16(m_options.apiPort);
        probe.watchSystem = m_options.watchNetwork;
        // Made first: its online flag, the system's until a test has answered, goes out as the host
        // connects. It publishes only while the bus is up.
        m_connectivity = new ConnectivityCheck(m_bus.get(), probe, ConnectivityCheck::systemOnline(), this);
        connect(m_connectivity, &ConnectivityCheck::networkAvailabilityChanged, this,
                &KavexHostImpl::networkAvailabilityChanged);
    }
    if (!m_bus) {
        // Without this line the log would not say why no service runs (the broker's failure is logged above).
        KX_LOG_ERROR("KavexHostImpl::requestServices: no bus connection; no services are requested\n");
    } else {
        m_hostClient = std::make_unique<HostBusClient>(m_bus.get(), [this] { subscribeHostTopics(); });
        // The identity answer comes through the proxy, to onCredentialsStored.
        m_identityProxy = std::make_unique<IdentityMsgBusProxy>(m_bus.get(), this);
        m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(
            m_bus.get(), "applicationanalytics", this);
        m_analytics->setRequestWaitMs(m_options.analyticsWaitMs);
        m_analyticsReports = std::make_unique<AnalyticsProxyReports>(m_analytics.get());
        m_analyticsRelay.setSessionId(m_analytics->newUuidText());
        m_analyticsRelay.setSink(m_analyticsReports.get());
        m_bus->setPort(msgbus_port);
        if (m_bus->connect() != 0) {
            // An unconnected bus delivers none of the requests below, and the identity wait would hold
            // the window 5 s for an answer that cannot come; the line says why no service runs.
            KX_LOG_ERROR("KavexHostImpl::requestServices: the host could not connect to its broker\n");
        } else {
            KXMessageBus::KXMsgInternetConnected online;
            online.setInternetConnected(m_connectivity->isOnline());
            m_hostClient->publishMessage(&online, true, 0);

            KXMessageBus::Launcher::KXMsgLaunchServices request;
            request.setSender("zmr");
            request.addService("identity");
            {
                QMutexLocker g(&m_identityLock);
                m_bus->publish(LauncherMsgBusClient::kRequiredTopic, KXMsgBusMessage(request.serialize(), 2, 0));
                QDeadlineTimer until(m_options.identityWaitMs);
                while (!m_identityAnswered && !until.hasExpired()) m_identityWait.wait(&m_identityLock, until);
            }
            m_pSettings->sendLocaleToServices();
            for (const char* s : {"alert", "device", "analytics", "update", "music", "pushnotification"})
                request.addService(s);
            m_bus->publish(LauncherMsgBusClient::kRequiredTopic, KXMsgBusMessage(request.serialize(), 2, 0));
        }
    }
    if (m_options.startMonitors) {
        // The monitors and the look-up report to the window, which hands the reports back to them.
        SystemStateReporters reporters;
        reporters.power = this;
        reporters.sleep = this;
        reporters.location = this;
        m_monitors = std::make_unique<SystemStateMonitors>(m_bus.get(), QDBusConnection::systemBus(), reporters);
        m_stateReports = m_monitors.get();
        // Online: the country is looked up now. The answer comes back later on this thread, so
        // starting it after the monitors changes nothing anybody sees.
        if (m_connectivity->isOnline()) m_monitors->startLocation(KavexLocationUtil::makeGeoIpLookup());
        // Later reports refresh it, or make it when the host was offline until then.
        m_connectivity->setReachabilityCallback(this);
    }
}

namespace {
const char* const kRequestAppQuit = "kavex/zmr/command/requestappquit";
const char* const kMediaReady = "kavex/media/command/ready";
const char* const kMediaFolderReady = "kavex/mediafolder/status/ready";
const char* const kExporterReady = "kavex/exporter/status/ready";
const char* const kAnalyticsStatus = "kavex/analytics/status/status";

// "true" at the start of the payload counts; "false", JSON or nothing do not.
bool announcesReady(const std::string& topic, const char* expected, KXMsgBusMessage* message) {
    return topic == expected && message && message->getLength() >= 4 && std::string(message->data(), 4) == "true";
}
}  // namespace

void KavexHostImpl::subscribeHostTopics() {
    if (!m_hostClient) return;
    m_hostClient->subscribeTopic(kRequestAppQuit, [](const std::string&, KXMsgBusMessage*) {
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    });
    m_hostClient->subscribeTopic(kMediaReady, [this](const std::string& t, KXMsgBusMessage* m) { onMediaReady(t, m); });
    m_hostClient->subscribeTopic(kMediaFolderReady,
                                 [this](const std::string& t, KXMsgBusMessage* m) { onMediaFolderReady(t, m); });
    m_hostClient->subscribeTopic(kExporterReady,
                                 [this](const std::string& t, KXMsgBusMessage* m) { onExporterReady(t, m); });
    m_hostClient->subscribeTopic(kAnalyticsStatus, [this](const std::string& t, KXMsgBusMessage*) {
        if (t == kAnalyticsStatus) analyticsStatusReceived();
    });
}

void KavexHostImpl::onMediaReady(const std::string& topic, KXMsgBusMessage* message) {
    if (!announcesReady(topic, kMediaReady, message)) return;
    m_mediaReady = true;
    // Markers left while the media service was not ready go out now; they are read on a
    // pool thread, as for any folder change.
    if (m_intake) m_intake->setMediaServiceReady(true);
    QMetaObject::invokeMethod(this, [this] { ParseExportsDirectory(exportsFolder()); }, Qt::QueuedConnection);
    if (m_mediaFolderReady && m_exporterReady) indexOffloadFolder();
}

void KavexHostImpl::onMediaFolderReady(const std::string& topic, KXMsgBusMessage* message) {
    if (!announcesReady(topic, kMediaFolderReady, message)) return;
    m_mediaFolderReady = true;
    if (m_mediaReady && m_exporterReady) indexOffloadFolder();
}

void KavexHostImpl::onExporterReady(const std::string& topic, KXMsgBusMessage* message) {
    if (!announcesReady(topic, kExporterReady, message)) return;
    m_exporterReady = true;
    QMetaObject::invokeMethod(this, [this] { ParseExportsDirectory(exportsFolder()); }, Qt::QueuedConnection);
    if (m_mediaReady && m_mediaFolderReady) indexOffloadFolder();
}

// The folder is the one the settings step found on the first run, taken before the
// connection: this runs on the bus thread, and the settings object belongs to the main thread.
void KavexHostImpl::indexOffloadFolder() {
    if (!m_mediaFolderReady || !m_exporterReady || !m_mediaReady) return;
    std::string folder;
    {
        std::lock_guard<std::mutex> g(m_indexLock);
        folder.swap(m_offloadFolderToIndex);
    }
    if (folder.empty() || !m_hostClient) return;
    KXMessageBus::MediaFolderService::KXIndexFolderMsg index;
    index.setFolder(makeFileURI(folder));
    index.setPreventZeroAlert(true);
    m_hostClient->publishMessage(&index, false, 2);
}

void KavexHostImpl::networkReachabilityChanged(bool reachable) {
    if (m_monitors) m_monitors->connectivityChanged(reachable, KavexLocationUtil::makeGeoIpLookup());
}

// The location look-up and the monitors; their reports come back through the window until then.
void KavexHostImpl::stopMonitors() {
    m_stateReports = nullptr;
    m_monitors.reset();
}

void KavexHostImpl::locationChanged(KavexLocationUtil::KXLocationInfo info) {
    if (SystemStateMonitors* monitors = m_stateReports) monitors->locationChanged(std::move(info));
}

void KavexHostImpl::powerSourceChanged(int state) {
    if (SystemStateMonitors* monitors = m_stateReports) monitors->powerSourceChanged(state);
}

void KavexHostImpl::willSleep() {
    if (SystemStateMonitors* monitors = m_stateReports) monitors->willSleep();
}

void KavexHostImpl::didWake() {
    if (SystemStateMonitors* monitors = m_stateReports) monitors->didWake();
}

bool KavexHostImpl::addExportedMedia(QString path) {
    if (m_intake) m_intake->addExportedMedia(path.toStdString());
    return true;
}

void KavexHostImpl::loadPluginLibraries(const QString& programFolder, int argc, char** argv) {
    m_testScriptPath.clear();
    for (const char* key : {"qrc-desktop", "qrc-login", "qrc-media", "qrc-player", "qrc-devices", "qrc-settings",
                            "qrc-storyteller", "qrc-hlsplayer", "qrc-osplayer"})
        m_resourceRoots[key] = "qrc:";
    bool wantLog = false, wantTestLog = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "-webdebug") {
            m_webDebug = true;
        } else if (a == "-log") {
            wantLog = true;
        } else if (a == "-testlog") {
            wantTestLog = true;
        } else if (a == "-testscript") {
            if (i + 1 < argc) {
                m_testScriptPath = QString::fromLocal8Bit(argv[++i]);
                // For the whole run: the choosers answer with the test paths.
                m_testPaths.testMode = true;
            } else {
                qDebug() << "Missing test script file";
            }
        } else if (a == "-testinterval") {
            if (i + 1 < argc) m_testInterval = std::max(100, QString::fromLocal8Bit(argv[++i]).toInt());
            else qDebug() << "Missing test interval";
        } else if (a == "-json-player") {
            m_jsonPlayer = true;
        } else if (a.startsWith("-qrc-")) {
            const QString key = a.mid(1);
            const QString root = i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString();
            qDebug().noquote() << "Resource Mapping: " + key + " to " + root;
            m_resourceRoots[key] = root;
        }
    }
    if (wantLog) {
        m_logWindow = new QWidget(nullptr);
        m_logWindow->setWindowTitle("Logging");
        auto* layout = new QVBoxLayout(m_logWindow);
        auto* clear = new QPushButton("Clear", m_logWindow);
        m_logText = new QTextEdit(m_logWindow);
        m_logText->setReadOnly(true);
        layout->addWidget(clear);
        layout->addWidget(m_logText);
        connect(clear, &QPushButton::clicked, this, [this] { flushLog(); });
    }
    if (wantTestLog) {
        m_testLogWindow = new QListWidget(nullptr);
        m_testLogWindow->setWindowTitle("Test Logging");
        m_testLogWindow->setWindowFlags(m_testLogWindow->windowFlags() | Qt::WindowStaysOnTopHint);
        m_testLogWindow->setSelectionMode(QAbstractItemView::NoSelection);
    }
    const QDir dir(programFolder);
    // In the directory's own order: entryList would otherwise sort by name.
    for (const QString& file : dir.entryList({"*.kavex"}, QDir::Files, QDir::Unsorted)) {
        const QString path = dir.absoluteFilePath(file);
        qDebug().noquote() << "loading plugin: " + path;
        QLibrary lib(path);
        auto factory = reinterpret_cast<MakePluginWidgetFunction>(lib.resolve("makePluginWidget"));
        KavexPlugin* plugin = factory ? factory(this) : nullptr;
        if (!plugin) {
            qDebug().noquote() << "plugin error : " + lib.errorString();
            // Also in the program log: the debug output is kept nowhere in a normal run, so a
            // page that never appears would leave no trace in a user's report.
            KX_LOG_ERROR("KavexHostImpl::loadPluginLibraries: plugin error : %s\n", lib.errorString().toUtf8().constData());
            continue;
        }
        plugin->msgbus_port = msgbus_port;
        plugin->parseCommandLine(argc, argv);
        const std::string name = plugin->name() ? plugin->name() : "";
        if (name == kHlsPlugin && plugin->getWidget()) m_tabWidget->addTab(plugin->getWidget(), "HLS");
        m_plugins[name] = plugin;
    }
}

KavexPlugin* KavexHostImpl::getPlugin(const QString& name) const {
    auto it = m_plugins.find(name.toStdString());
    return it == m_plugins.end() ? nullptr : it->second;
}

void KavexHostImpl::showStartPlugin() {
    if (m_pSettings) {
        KXUserSettings store = newUserSettings(m_options.settingsFolder.toStdString());
        if (store && !store->ValueExistsForKey("AutoLaunchZMR")) m_pSettings->SetAutoLaunch(true);
    }
    if (credentialsStored()) {
        showPluginWidget(kCatalogPlugin, "{}", true);
        return;
    }
    QJsonObject cfg{{"first_run", m_firstRun}, {"launch_count", m_launchCount != 0}};
    showPluginWidget(kLoginPlugin, QString::fromUtf8(QJsonDocument(cfg).toJson(QJsonDocument::Compact)), true);
}

int KavexHostImpl::showPluginWidget(QString pluginName) { return showPluginWidget(pluginName, "{}", true); }
int KavexHostImpl::showPluginWidget(QString pluginName, QString config) { return showPluginWidget(pluginName, config, true); }

int KavexHostImpl::showPluginWidget(QString pluginName, QString config, bool force) {
    const std::string name = pluginName.toStdString();
    KX_LOG_INFO("KavexHostImpl::showPluginWidget: (%s) m_firstRun=%d\n", name.c_str(), int(m_firstRun));
    qDebug().noquote() << "**** showPluginWidget **** : " + pluginName;
    KavexPlugin* plugin = getPlugin(pluginName);
    if (!plugin) {
        KX_LOG_ERROR("KavexHostImpl::showPluginWidget: (%s) err=cannot show plugin because getPlugin() returned null\n",
                     name.c_str());
        qDebug() << "ERROR: cannot show plugin because getPlugin() returned null ";
        return 1;
    }
    bool loginShowing = m_currentPlugin && std::string(m_currentPlugin->name()) == kLoginPlugin;
    if (force && !credentialsStored() && name != kLoginPlugin && !loginShowing) {
        showStartPlugin();
        return 1;
    }
    if (plugin == m_currentPlugin) {
        KX_LOG_WARNING("KavexHostImpl::showPluginWidget: (%s) warn=plugin is already showing\n", name.c_str());
        qDebug().noquote() << "plugin " + pluginName + " is already showing ";
        return 0;
    }
    if (m_currentPlugin) {
        qDebug() << "hiding current plugin ";
        m_currentPlugin->hidePlugin();
        if (QWidget* w = m_currentPlugin->getWidget()) w->hide();
    }
    QWidget* widget = plugin->getWidget();
    if (!widget) {
        qDebug() << "ERROR: cannot show plugin because getWidget() returned null ";
        return 1;
    }
    m_currentPlugin = plugin;
    // Edit commands follow the shown plug-in's focused page.
    if (m_menus) m_menus->setPluginWidget(widget);
    if (m_tabWidget->count() > 1) {
        qDebug() << "setting central widget parent to null ";
        m_tabWidget->removeTab(1);
    }
    if (name != kHlsPlugin) {
        m_tabWidget->addTab(widget, pluginName);
        // While only page 0 exists (no streaming player) this changes nothing: page 0 shows.
        m_tabWidget->setCurrentIndex(1);
        widget->raise();
    } else {
        m_tabWidget->setCurrentIndex(0);
    }
    const QString cfg = config;
    if (plugin->isUILoaded()) {
        qDebug() << "all is well, calling showPlugin() ";
        plugin->showPlugin(cfg);
        widget->show();
        qDebug() << "set focus ";
        widget->setFocus(Qt::OtherFocusReason);
        followSelection(widget);
    } else {
        qDebug() << "HEADS UP! loading UI for current plugin ";
        plugin->loadUI(m_resourceRoots);
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(this, &KavexHostImpl::delayedShowPlugin, this, [this, plugin, cfg, conn] {
            // Disconnected before it acts: a page whose show reports ready again at once would
            // otherwise run this handler inside itself, without end.
            QObject::disconnect(*conn);
            // A plug-in replaced before its page became ready is never shown.
            if (plugin != m_currentPlugin) return;
            plugin->showPlugin(cfg);
            qDebug() << "set focus ";
            if (QWidget* w = plugin->getWidget()) {
                w->setFocus(Qt::OtherFocusReason);
                followSelection(w);
            }
        });
    }
    if (m_webDebug) showInspector(name, widget);
    KX_LOG_INFO("KavexHostImpl::showPluginWidget: -- m_firstRun=%d\n", int(m_firstRun));
    if (name == kCatalogPlugin) {
        if (m_firstRun) updateSettingsFile();
        // Counted when the library is shown, not at every start; "SAVED" only when the store took it.
        KXUserSettings store = newUserSettings(m_options.settingsFolder.toStdString());
        if (store && store->SetValueForKey("LaunchCounter", int32_t(m_launchCount)))
            KX_LOG_INFO("KavexHostImpl::showPluginWidget: -- m_launchCount=%d -- SAVED/updated\n", m_launchCount);
    }
    startTestScript();
    return 0;
}

// The edit items follow the selection of the widget's page (the widget itself, or the
// views it holds). The menu builder receives it, not the window: it goes first when
// the window closes, so a closing window's children cannot call into a half-destroyed host.
void KavexHostImpl::followSelection(QWidget* widget) {
    if (!m_menus) return;
    QList<QWebView*> views = widget->findChildren<QWebView*>();
    if (auto* view = qobject_cast<QWebView*>(widget)) views.prepend(view);
    for (QWebView* view : views)
        connect(view, &QWebView::selectionChanged, m_menus, &MenuBuilder::onWebSelectionChanged, Qt::UniqueConnection);
}

void KavexHostImpl::startTestScript() {
    if (m_testScriptPath.isEmpty()) return;
    const QString path = m_testScriptPath;
    // Started once per run, whether or not the file could be read.
    m_testScriptPath.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << "ERROR: Cannot find test script" << path;
        qDebug().noquote() << "Cannot open test file:" << path;
        return;
    }
    m_testScriptLines = QTextStream(&f).readAll().split('\n');
    m_testScriptLine = 0;
    m_testTimer = new QTimer(this);
    connect(m_testTimer, &QTimer::timeout, this, &KavexHostImpl::readNextTestScriptLine);
    m_testTimer->start(m_testInterval);
    if (m_testLogWindow) {
        m_testLogWindow->addItems(m_testScriptLines);
        m_testLogWindow->show();
        markTestScriptLine();
    }
}

void KavexHostImpl::markTestScriptLine() {
    if (!m_testLogWindow) return;
    for (int i = 0; i < m_testLogWindow->count(); ++i)
        m_testLogWindow->item(i)->setBackground(i == m_testScriptLine ? QColor(0, 255, 0) : QColor(Qt::white));
}

void KavexHostImpl::readNextTestScriptLine() {
    if (!m_testTimer || !m_currentPlugin || m_testScriptLine >= m_testScriptLines.size()) return;
    if (m_testWait) {
        m_testWait = 0;
        m_testTimer->start(m_testInterval);
    }
    // Lines also wait while the shown page has not loaded yet: the script starts while an
    // unloaded page is still loading, and a line run then would find neither the page's
    // elements nor "qkavexapp" and be dropped.
    auto* view = m_currentPlugin->isUILoaded() ? qobject_cast<QWebView*>(m_currentPlugin->getWidget()) : nullptr;
    if (!view) return;
    m_testHold = false;
    const QString line = m_testScriptLines.at(m_testScriptLine);
    qDebug().noquote() << "Execute Test Script:" << line;
    // A line that throws or does not parse is dropped like any other result.
    view->page()->mainFrame()->evaluateJavaScript(line);
    if (m_testHold) return;
    ++m_testScriptLine;
    markTestScriptLine();
    if (m_testScriptLine >= m_testScriptLines.size()) m_testTimer->stop();
}

bool KavexHostImpl::testMode() const { return m_testPaths.testMode; }
int KavexHostImpl::testExitCode() const { return m_testLastResult ? 0 : -1; }
bool KavexHostImpl::testScriptRunning() const { return m_testTimer && m_testTimer->isActive(); }

void KavexHostImpl::waitTest(int msecs) {
    m_testWait = msecs;
    if (!m_testTimer) return;
    m_testTimer->stop();
    m_testTimer->start(msecs);
}

void KavexHostImpl::pauseTest(bool b) { m_testHold = b; }

void KavexHostImpl::gotoTestLabel(QString label) {
    const QString marker = label + ":";
    for (int i = 0; i < m_testScriptLines.size(); ++i) {
        if (m_testScriptLines.at(i).contains(marker)) {
            qDebug().noquote() << "Jumping to test label - " + label;
            // The step that ran this call advances past the label line: its own
            // statements are not run again by the jump.
            m_testScriptLine = i;
            return;
        }
    }
    qDebug().noquote() << "ERROR - Test cannot jump to label - " + label;
}

void KavexHostImpl::setTestTimerInterval(int msecs) {
    if (!m_testTimer) return;
    m_testInterval = msecs;
    m_testTimer->stop();
    m_testTimer->start(m_testInterval);
}

void KavexHostImpl::showTestMessage(QString message) {
    logMessage(message);
    if (m_options.testMessageMs <= 0) return;
    QLabel label(message);
    label.setFont(QFont("Arial", 30, QFont::Bold));
    label.setStyleSheet(m_testLastResult ? "QLabel { background-color : black; color : green; }"
                                         : "QLabel { background-color : black; color : red; }");
    label.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::NoDropShadowWindowHint);
    label.setWindowOpacity(0.5);
    label.show();
    QCoreApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(m_options.testMessageMs));
    label.hide();
}

void KavexHostImpl::testResult(bool result, QString passMessage, QString failMessage) {
    m_testLastResult = result;
    showTestMessage(result ? "Test pass: " + passMessage : "Test failed: " + failMessage);
}

// Programs and script files run only in test mode: every page, and whatever it shows
// from outside, reaches these slots through "qkavexapp".
int KavexHostImpl::executeTestProcess(QString cmd, QStringList args) {
    if (!testMode()) {
        KX_LOG_ERROR("KavexHostImpl::executeTestProcess refused: not in test mode\n");
        return -1;
    }
    QProcess process(this);
    process.start(cmd, args, QIODevice::ReadWrite);
    // -1 for a program that never ran or crashed: its exit code would otherwise read as 0, a pass.
    if (!process.waitForStarted()) return -1;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void KavexHostImpl::executeTestProgram(QString programName) {
    if (!testMode()) {
        KX_LOG_ERROR("KavexHostImpl::executeTestProgram refused: not in test mode\n");
        return;
    }
    QFile f(programName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << "ERROR: Cannot find test program" << programName;
        return;
    }
    if (auto* view = m_currentPlugin ? qobject_cast<QWebView*>(m_currentPlugin->getWidget()) : nullptr)
        view->page()->mainFrame()->evaluateJavaScript(QTextStream(&f).readAll());
}

void KavexHostImpl::setTestMediaSourceFile(QString string) { m_testPaths.mediaSourceFile = string; }
void KavexHostImpl::setTestOffloadFolder(QString string) { m_testPaths.offloadFolder = string; }

void KavexHostImpl::setTestWatchFolder(QString string) {
    qDebug().noquote() << "setTestWatchFolder" << string;
    m_testPaths.watchFolder = string;
}

NotificationWindow* KavexHostImpl::notifications() {
    if (!m_notify) m_notify = new NotificationWindow(this);
    return m_notify;
}

void KavexHostImpl::showNotifyMessage(float timeInSecs, QString html, int x, int y, int width, int height, int xDelta,
                                      int yDelta) {
    notifications()->showNotifyMessage(timeInSecs, html, x, y, width, height, xDelta, yDelta);
}

QString KavexHostImpl::getNotifyHtmlContents() { return m_notify ? m_notify->getNotifyHtmlContents() : QString(); }

HostTray* KavexHostImpl::tray() {
    if (!m_tray) m_tray = new HostTray(QSystemTrayIcon::isSystemTrayAvailable(), this);
    return m_tray;
}

void KavexHostImpl::systemTrayMessage(QString title, QString message, int msec) { tray()->systemTrayMessage(title, message, msec); }
void KavexHostImpl::setTrayMenu(QString iconName, QObject* pMenu) {
    // A page names its icon; only the host's resources and the pages' own files may be shown.
    QString icon;
    if (!iconName.isEmpty() && !pageFileAllowed(iconName, &icon)) {
        KX_LOG_WARNING("KavexHostImpl::setTrayMenu refused an icon outside the host's resources and page roots\n");
        icon.clear();
    }
    tray()->setTrayMenu(icon, pMenu);
}
void KavexHostImpl::alert(int msec) { QApplication::alert(this, msec); }

bool KavexHostImpl::popupUrlAllowed(const QUrl& url) const {
    QStringList fileRoots;
    for (const QString& root : m_resourceRoots) {
        if (root.isEmpty() || root.startsWith("qrc:") || root.startsWith(":/")) continue;
        const QString canonical = QFileInfo(root).canonicalFilePath();
        if (!canonical.isEmpty()) fileRoots << canonical;
    }
    return ::popupUrlAllowed(url, fileRoots);
}

void KavexHostImpl::openPopup(QString url, int w, int h, bool showTitlebar) {
    QUrl target(url, QUrl::TolerantMode);
    // A resource key ("qrc-login:/page.html") stands for its root.
    if (m_urlSchemeHandler && !m_urlSchemeHandler->root(target.scheme()).isEmpty()) {
        target = m_urlSchemeHandler->redirect(target);
        if (target.scheme().isEmpty()) target = QUrl::fromLocalFile(target.path());
    }
    if (!popupUrlAllowed(target)) {
        KX_LOG_WARNING("KavexHostImpl::openPopup refused a page that is not https or the host's own\n");
        emit popupLoadError(KXModalWebPopup::kRefusedError, "The page was refused: pop-ups open only https pages");
        return;
    }
    // Run as root, the engine refuses to start its sandbox and ends the whole program.
    if (!m_popup && popupSandboxUnavailable(geteuid(), std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))) {
        KX_LOG_ERROR("KavexHostImpl::openPopup: the sign-in page cannot open while the program runs as root\n");
        emit popupLoadError(KXModalWebPopup::kRefusedError,
                            "The page cannot open while Kavex Zuno runs as root: start it as your own user");
        return;
    }
    if (!m_popup) {
        m_popup = new KXModalWebPopup(this, [this](const QUrl& u) { return popupUrlAllowed(u); });
        m_popup->setGeometry(0, 0, width(), height());
        m_popup->hide();
        connect(m_popup, &KXModalWebPopup::closeClicked, this, &KavexHostImpl::closePopup);
        connect(m_popup, &KXModalWebPopup::pageLinkClicked, this, &KavexHostImpl::popupLinkClicked);
        connect(m_popup, &KXModalWebPopup::pageLoadError, this, &KavexHostImpl::popupLoadError);
        connect(m_popup, &KXModalWebPopup::pageLocationChanged, this, &KavexHostImpl::popupUrlChanged);
    }
    if (!m_popup->isVisible() && !m_popup->property("showPending").toBool()) {
        // Shown at the end of its first successful load, over a disabled window. One pending
        // action is enough: another, added by a call before that load, would only show the
        // shown pop-up again.
        m_popup->setProperty("showPending", true);
        auto conn = std::make_shared<QMetaObject::Connection>();
        KXModalWebPopup* popup = m_popup;
        *conn = connect(popup, &KXModalWebPopup::pageLoadFinished, this, [this, popup, conn] {
            QObject::disconnect(*conn);
            popup->setProperty("showPending", false);
            popup->show();
            if (centralWidget()) centralWidget()->setEnabled(false);
        });
    }
    m_popup->loadPage(target, w, h, showTitlebar);
}

void KavexHostImpl::closePopup() {
    if (!m_popup) return;
    KXModalWebPopup* popup = m_popup;
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(popup, &KXModalWebPopup::closed, this, [this, popup, conn] {
        QObject::disconnect(*conn);
        if (QWidget* central = centralWidget()) {
            central->setEnabled(true);
            central->setFocus(Qt::OtherFocusReason);
        }
        emit popupClosed();
        popup->deleteLater();
        if (m_popup == popup) m_popup = nullptr;
    });
    if (popup->isHidden()) {
        // Never shown (no successful load yet): closing it is still a close.
        popup->profile()->cookieStore()->deleteAllCookies();
        emit popup->closed();
        return;
    }
    popup->hide();
}

void KavexHostImpl::openVestra(QString media) {
    AnalyticsProxyReports* reports = m_analyticsReports.get();
    VestraHandOff::Options options;
    options.installFolder = m_options.vestraFolder;
    VestraHandOff handOff(
        options,
        [reports](const std::string& phase, const std::string& sequence, int count) {
            if (!reports) return;
            if (phase == "start") reports->reportOpenInVestraStart("nav_bar_menu", sequence, count);
            else reports->reportOpenInVestraFinish(sequence);
        },
        [reports] { return reports ? reports->newUuidText() : std::string(); });
    handOff.openVestra(media);
}

QString KavexHostImpl::pluginWidgetConfigurationJSONSchema(QString pluginName) {
    KavexPlugin* p = getPlugin(pluginName);
    if (!p) return QString();
    QString out;
    p->configurationSchema(out);
    return out;
}

QString KavexHostImpl::pluginPreferences(QString pluginName) {
    KavexPlugin* p = getPlugin(pluginName);
    if (!p) return QString();
    QString out;
    p->defaultConfiguration(out);
    return out;
}

// The plug-in interface names its preferences call setPluginPreferences.
int KavexHostImpl::setPluginPreferences(QString pluginName, QString json) {
    KavexPlugin* p = getPlugin(pluginName);
    return p ? p->setPluginPreferences(json) : 1;
}

void KavexHostImpl::uiReady(QString message) {
    KavexPlugin* p = getPlugin(message);
    if (!p) {
        qDebug() << "uiReady from an unknown plug-in" << message;
        return;
    }
    p->connectMessageBus();
    emit delayedShowPlugin();
}

QString KavexHostImpl::qrc(QString key) {
    auto it = m_resourceRoots.constFind(key);
    return it == m_resourceRoots.constEnd() ? QStringLiteral("qrc:") : it.value();
}

void KavexHostImpl::logMessage(QString message) {
    qWarning().noquote() << message;
    if (m_logWindow) {
        if (!m_logWindow->isVisible()) m_logWindow->show();
        m_logText->append(message);
    }
}

void KavexHostImpl::flushLog() {
    if (m_logText) m_logText->clear();
}

QStringList KavexHostImpl::readableRoots() const {
    QStringList roots;
    auto add = [&roots](const QString& folder) {
        QString c = QFileInfo(folder).canonicalFilePath();
        if (!c.isEmpty()) roots << c;
    };
    for (const QString& root : m_resourceRoots)
        if (!root.isEmpty() && !root.startsWith("qrc:") && !root.startsWith(":/")) add(root);
    add(QCoreApplication::applicationDirPath() + "/translations");
    add(QCoreApplication::applicationDirPath() + "/web");
    add(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kavex");
    return roots;
}

bool KavexHostImpl::pageFileAllowed(const QString& filePath, QString* resolved) const {
    *resolved = filePath;
    if (filePath.startsWith(":/") || filePath.startsWith("qrc:")) {
        if (filePath.startsWith("qrc:")) *resolved = filePath.mid(3);
        return true;
    }
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    for (const QString& root : readableRoots())
        if (underRoot(canonical, root)) return true;
    return false;
}

QString KavexHostImpl::readFile(QString filePath, QString requestId) {
    QString contents;
    QString resolved;
    // Pages show outside content: a page reads the host's resources and the pages' roots only,
    // never the user's other files. The answer names the path as the page passed it, whatever it
    // resolved to.
    const bool allowed = pageFileAllowed(filePath, &resolved);
    if (!allowed) {
        // A refused page request would otherwise be silent (the answer reads like an unreadable file).
        KX_LOG_WARNING("KavexHostImpl::readFile refused a path outside the page roots\n");
    } else {
        QFile f(resolved);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) contents = QString::fromUtf8(f.readAll());
    }
    emit readFileResult("{\"file_path\":" + jsonString(filePath) + ",\"contents\":" + jsonString(contents) +
                        ",\"request_id\":" + jsonString(requestId) + "}");
    return contents;
}

// Pages show outside content, so only web addresses reach the desktop's opener (never files,
// scripts or other handlers); when nothing could open one the user is told why nothing happened.
void KavexHostImpl::openUrl(QString url) {
    QUrl u(url, QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "https" && scheme != "http")) {
        // A refused page request, which would otherwise leave no trace.
        KX_LOG_WARNING("KavexHostImpl::openUrl refused a URL that is not http(s)\n");
        return;
    }
    startOutside("xdg-open", {u.toString(QUrl::FullyEncoded)},
                 tr("No web browser could be opened for %1. Copy the address into a browser to see the page.")
                     .arg(u.toString()));
}

QString KavexHostImpl::getAppVersion() { return m_appVersion; }
// This platform's own name: the pages' menus end File with Quit on it.
QString KavexHostImpl::osName() { return QStringLiteral("Linux"); }

void KavexHostImpl::setDpiScalingX(float v) {
    if (v == m_dpiX) return;
    m_dpiX = v;
    emit dpiScalingChanged();
}

void KavexHostImpl::setDpiScalingY(float v) {
    if (v == m_dpiY) return;
    m_dpiY = v;
    emit dpiScalingChanged();
}

int KavexHostImpl::toggleFullScreenMode() {
    if (windowState() == Qt::WindowFullScreen) {
        showNormal();
        return 0;
    }
    showFullScreen();
    return 1;
}

void KavexHostImpl::minimizeWindow() { showMinimized(); }
void KavexHostImpl::zoomWindow() { showMaximized(); }
void KavexHostImpl::closeWindow() { QCoreApplication::quit(); }
void KavexHostImpl::quitApp() { QCoreApplication::quit(); }

void KavexHostImpl::saveWindowPositionSettings() {
    QSettings s;
    s.beginGroup("mainwindow");
    s.setValue("geometry", saveGeometry());
    s.setValue("savestate", saveState());
    s.setValue("maximized", isMaximized());
    if (!isMaximized()) {
        s.setValue("pos", pos());
        s.setValue("size", size());
    }
    s.endGroup();
}

QRect KavexHostImpl::placedWindowGeometry(const QRect* saved, const QRect& screen, const QRect& available,
                                          const QSize& minimum) {
    // A first window sits in the middle of the screen at 1000 x 720 (no smaller than the minimum size);
    // it, or one saved on a screen that is gone or smaller, is then kept whole on this screen.
    QRect g = saved ? *saved : QRect((screen.width() - 1000) / 2, (screen.height() - 720) / 2, 1000, 720);
    g.setSize(g.size().boundedTo(available.size()).expandedTo(minimum));
    if (!available.contains(g)) g.moveCenter(available.center());
    if (!available.contains(g)) g.moveTopLeft(available.topLeft());
    return g;
}

void KavexHostImpl::restoreWindowPositionSettings() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    // The pages are laid out for 1280 x 720 logical pixels; a smaller screen gets what it has.
    const QSize wanted(int(m_dpiX * 1280), int(m_dpiY * 720));
    setMinimumSize(wanted.boundedTo(available.size()));
    QSettings s;
    s.beginGroup("mainwindow");
    if (s.contains("size")) {
        restoreGeometry(s.value("geometry", saveGeometry()).toByteArray());
        restoreState(s.value("savestate", saveState()).toByteArray());
        move(s.value("pos", pos()).toPoint());
        resize(s.value("size", size()).toSize());
        if (s.value("maximized", false).toBool()) showMaximized();
    }
    s.endGroup();
    if (isMaximized()) return;
    const QRect saved = geometry();
    QRect g = placedWindowGeometry(s.contains("mainwindow/size") ? &saved : nullptr,
                                   screen ? screen->geometry() : available, available, minimumSize());
    setGeometry(g);
}

void KavexHostImpl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && m_currentPlugin)
        m_currentPlugin->exitFullScreen(static_cast<QWindowStateChangeEvent*>(event));
    QMainWindow::changeEvent(event);
}

void KavexHostImpl::resizeEvent(QResizeEvent* event) {
    if (m_currentPlugin) m_currentPlugin->hostResized(event);
    // The pop-up keeps covering the whole window; the base handling is left out meanwhile.
    if (m_popup) {
        m_popup->setGeometry(0, 0, width(), height());
        return;
    }
    QMainWindow::resizeEvent(event);
}

void KavexHostImpl::publishRaw(const std::string& topic, const std::string& text, bool retain) {
    if (m_bus) m_bus->publish(topic, KXMsgBusMessage(text, 2, retain ? 1 : 0));
}

void KavexHostImpl::teardownShareService() {
    if (!m_dispatcher) return;
    KXMessageBus::ShareService::TeardownMsg teardownRequest;
    // The answer, or its absence within 2000 ms, changes nothing.
    delete m_dispatcher->request(&teardownRequest, 2000);
}

void KavexHostImpl::shutDown() {
    // main calls it after the event loop also when a page already did: the plug-ins are shut down
    // and the services told to quit once, not again over a bus that the first pass disconnected.
    if (m_shutDownDone) return;
    m_shutDownDone = true;
    // From here on a service that ends has quit with the app: none is started again.
    if (m_launcher) m_launcher->beginAppQuit();
    // From here on the broker is stopped on purpose.
    if (m_broker) m_broker->stopWatching();
    const std::string session = appSessionId();
    if (m_analyticsReports && !session.empty()) {
        if (KavexPlugin* catalog = getPlugin(kCatalogPlugin)) catalog->startShutdown();
        m_analyticsReports->reportApplicationFinish(session);
    }
    for (auto& [name, plugin] : m_plugins) plugin->shutdown();
    if (!m_bus) return;
    // Answered or given up within the proxy's wait (Options::analyticsWaitMs).
    if (m_analytics) m_analytics->sendQuit();
    runServiceShutdown(m_bus.get(), shutdownServices(), m_options.shutdownPollMs, m_shutdownThreads, m_shutdownWorkers);
    publishRaw(m_bus->getQuitTopic(), "quit");
    publishRaw(LauncherMsgBusClient::kAppQuitTopic, "quit");
    // The launcher of this process takes the application quit in directly; the
    // disconnect itself waits until the broker holds what was published, so neither
    // 100 ms pause around the two quit messages is needed (quitting ends as soon as
    // everything has gone).
    if (m_launcher) m_launcher->appQuit();
    m_bus->disconnect();
}

void KavexHostImpl::analyticsStatusReceived() {
    // Entered from the host's own client and from the analytics proxy: one
    // announcement reads and resets the install counters before the next.
    std::lock_guard<std::mutex> g(m_analyticsStatusLock);
    if (!m_analyticsReports) return;
    const std::string session = appSessionId();
    if (session.empty()) return;
    if (m_startNotReported.exchange(false)) m_analyticsReports->reportApplicationStart(session);
    const std::pair<int, int> installs = checkInstallMetrics();
    for (int i = 0; i < installs.first; ++i) m_analyticsReports->reportNewInstall(std::string());
    for (int i = 0; i < installs.second; ++i) m_analyticsReports->reportReinstall(std::string());
}

void KavexHostImpl::sendAnalytic(QString analyticId, QString payload) {
    m_analyticsRelay.sendAnalytic(analyticId.toStdString(), payload.toStdString());
}

void KavexHostImpl::sendAnalytic2(QString payload) {
    m_analyticsRelay.sendAnalytic2(payload.toStdString(), payload.isNull());
}

QString KavexHostImpl::getAnalyticSessionID() {
    return QString::fromStdString(m_analyticsRelay.getAnalyticSessionID());
}

// Under the analytics callback's lock: a status handled meanwhile reports its start with
// either the old session or the new one, never a session replaced half-way.
void KavexHostImpl::restartNewSession() {
    std::lock_guard<std::mutex> g(m_analyticsStatusLock);
    m_analyticsRelay.restartNewSession();
}

void KavexHostImpl::requestAnalyticSessionIdAsync() { emit analyticSessionIdResponse(getAnalyticSessionID()); }

bool KavexHostImpl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationActivate) m_analyticsRelay.applicationActive(true);
    else if (event->type() == QEvent::ApplicationDeactivate) m_analyticsRelay.applicationActive(false);
    return QMainWindow::eventFilter(watched, event);
}

bool KavexHostImpl::isNetworkAvailable() { return m_connectivity && m_connectivity->isNetworkAvailable(); }
bool KavexHostImpl::isOnline() { return m_connectivity && m_connectivity->isOnline(); }

void KavexHostImpl::createMenus(QString menuCatalogStr, QString requestId) {
    if (m_menus) m_menus->createMenus(menuCatalogStr, requestId);
}
void KavexHostImpl::updateMenus(QString itemCatalogStr) {
    if (m_menus) m_menus->updateMenus(itemCatalogStr);
}
void KavexHostImpl::removeMenuShortcut(QString id) {
    if (m_menus) m_menus->removeMenuShortcut(id);
}
void KavexHostImpl::handleMenuItem(int menuItemNum) {
    if (m_menus) m_menus->handleMenuItem(menuItemNum);
}
void KavexHostImpl::onWebSelectionChanged() {
    if (m_menus) m_menus->onWebSelectionChanged();
}
void KavexHostImpl::onFocusChanged(QWidget*, QWidget*) { onWebSelectionChanged(); }

void KavexHostImpl::emitMenuSelectedSignal(QAction* action) {
    if (m_menus) m_menus->reportSelected(qobject_cast<QMenu*>(sender()), action);
}
void KavexHostImpl::updateNotifyMessage() { notifications()->updateNotifyMessage(); }
void KavexHostImpl::startNotifyTimer() { notifications()->startNotifyTimer(); }
void KavexHostImpl::onlineStateListener(bool isOnline) {
    if (m_connectivity) m_connectivity->onlineStateListener(isOnline);
}
void KavexHostImpl::doConnectionTest() {
    if (m_connectivity) m_connectivity->doConnectionTest();
}
void KavexHostImpl::testConnectionConnected() {
    if (m_connectivity) m_connectivity->testConnectionConnected();
}
void KavexHostImpl::testConnectionError(QAbstractSocket::SocketError socketError) {
    if (m_connectivity) m_connectivity->testConnectionError(socketError);
}
void KavexHostImpl::networkConfigurationAdded(const QNetworkConfiguration& config) {
    if (m_connectivity) m_connectivity->networkConfigurationAdded(config);
}
void KavexHostImpl::networkConfigurationChanged(const QNetworkConfiguration& config) {
    if (m_connectivity) m_connectivity->networkConfigurationChanged(config);
}
void KavexHostImpl::networkConfigurationRemoved(const QNetworkConfiguration& config) {
    if (m_connectivity) m_connectivity->networkConfigurationRemoved(config);
}

bool KavexHostImpl::useDebugMenu() {
    DebugSettingFile file("com.kavex.menu.json");
    if (!file.fileExists()) return false;
    std::unique_ptr<DebugSetting> setting = loadDebugSetting(file);
    return setting && setting->getString("useDebugMenu") == "true";
}

void startCrashDumpUpload(KavexHostImpl* host) {
    if (!host) return;
    CrashUploadOptions options = hostCrashUploadOptions(host->getAppVersion().toStdString());
    options.cancel = &host->m_stopUploads;
    const std::string settingsFolder = host->m_options.settingsFolder.toStdString();
    options.settingsFolder = settingsFolder;
    QThreadPool::globalInstance()->start([options, settingsFolder] {
        // A dump holds the crashed process's memory: it goes out only when the user
        // agreed to send analytics.
        KXUserSettings store = newUserSettings(settingsFolder);
        const bool consent = store && store->ValueForKeyBool("AllowSendAnalytics");
        CrashDumpUploader(options).uploadAll(consent);
    });
}
void KavexHostImpl::restoreMenuShortcut(QString id, QString shortcut) {
    if (m_menus) m_menus->restoreMenuShortcut(id, shortcut);
}

QString KavexHostImpl::exportsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kavex/exports/";
}

void KavexHostImpl::ParseExportsDirectory(QString path) {
    parseExportsDirectoryAgain(path, 0);
}

// The folder changes when a marker is created, often before its writer has filled it; a
// filled marker changes no folder, so an empty one is looked at again a little later.
void KavexHostImpl::parseExportsDirectoryAgain(QString path, int attempt) {
    std::shared_ptr<ExportIntake> intake = m_intake;
    if (!intake) return;
    const std::string folder = path.toStdString();
    QPointer<KavexHostImpl> self(this);
    QThreadPool::globalInstance()->start([intake, folder, self, path, attempt] {
        int unfinished = 0;
        intake->parseExportsDirectory(folder, &unfinished);
        if (unfinished == 0 || attempt >= kExportMarkerRetries) return;
        QMetaObject::invokeMethod(qApp, [self, path, attempt] {
            if (self) QTimer::singleShot(kExportMarkerRetryMs, self, [self, path, attempt] {
                if (self) self->parseExportsDirectoryAgain(path, attempt + 1);
            });
        }, Qt::QueuedConnection);
    });
}

// The installer's counters are user settings here (there is no registry): a missing one is an
// install that counted nothing, so it reads as 0 without the error lines of a failed read.
std::pair<int, int> KavexHostImpl::checkInstallMetrics() {
    int counts[2] = {0, 0};
    KXUserSettings store = newUserSettings(m_options.settingsFolder.toStdString());
    if (!store) return {0, 0};
    const char* names[2] = {"NewInstall", "Reinstall"};
    for (int i = 0; i < 2; ++i) {
        const std::string total = std::string("Total") + names[i];
        const int value = store->ValueForKeyInt(names[i]);
        // A negative count is no install; it is cleared like any other.
        counts[i] = std::max(0, value);
        if (value == 0) continue;
        // The store answers a failed write as false: its result code is 1.
        const int failed = store->SetValueForKey(names[i], int32_t(0)) &&
                                   store->SetValueForKey(total, int32_t(store->ValueForKeyInt(total) + counts[i]))
                               ? 0
                               : 1;
        if (failed)
            KX_LOG_ERROR("%s: Error resetting install metrics value, error [%d]\n", "KavexHostImpl::checkInstallMetrics",
                         failed);
    }
    return {counts[0], counts[1]};
}

void KavexHostImpl::updateSettingsFile() {
    KX_LOG_INFO("KavexHostImpl::updateSettingsFile: m_firstRun=%d, m_pSettings=%d\n", int(m_firstRun), int(bool(m_pSettings)));
    if (!m_firstRun) return;
    m_firstRun = false;
    if (!m_pSettings) return;
    m_pSettings->setBoolSetting("FirstRun", false);
    m_pSettings->SetAutoDownUpdates(true);
    AddOffloadDirectoryToWatchFolderList();
}

void KavexHostImpl::AddOffloadDirectoryToWatchFolderList() {
    KavexFileURI folder = m_pSettings ? m_pSettings->GetOffloadDirectoryURI() : KavexFileURI();
    if (!folder) return;
    KX_LOG_INFO("KavexHostImpl::AddOffloadDirectoryToWatchFolderList: adding OffloadDirectoryPath(%s) to index "
                "folders (currPlugin = %d)\n",
                folder->getAbsolutePath().c_str(), int(m_currentPlugin != nullptr));
    // Not indexed here, and the once-only index is not taken over: the host's bus client
    // indexes a first run's existing folder once the media, media-folder and exporter
    // services are all ready. The library is shown before they are, and an index request
    // published before the media folder service has subscribed would be lost.
    if (m_currentPlugin) setWatchFolder(folder, false);
}

void KavexHostImpl::setChooser(std::unique_ptr<HostChooser> chooser) {
    m_chooser = chooser ? std::move(chooser) : std::make_unique<DialogChooser>();
}

void KavexHostImpl::showInFolder(QString filePath) {
    // The session bus is joined only when a page first asks.
    if (!m_reveal) {
        FolderReveal::Starter starter;
        if (m_options.startOutside) {
            auto start = m_options.startOutside;
            QPointer<KavexHostImpl> self(this);
            starter = [start, self](const QString& program, const QStringList& args) {
                const QString folder = args.value(0);
                return start(program, args, [self, folder] {
                    if (self) self->showOutsideFailure(tr("No file manager could be opened to show the folder %1.").arg(folder));
                });
            };
        }
        m_reveal = std::make_unique<FolderReveal>(QDBusConnection::sessionBus(), starter);
        QPointer<KavexHostImpl> self(this);
        m_reveal->setFailureHandler([self](const QString& folder) {
            if (self) self->showOutsideFailure(tr("No file manager could be opened to show the folder %1.").arg(folder));
        });
    }
    if (!m_reveal->showInFolder(filePath))
        showOutsideFailure(tr("The file %1 cannot be found: it may have been moved or deleted.").arg(filePath));
}

void KavexHostImpl::startOutside(const QString& program, const QStringList& arguments, const QString& failureText) {
    QPointer<KavexHostImpl> self(this);
    auto failed = [self, failureText] {
        if (self) self->showOutsideFailure(failureText);
    };
    if (m_options.startOutside) m_options.startOutside(program, arguments, failed);
    else startOutsideProgram(program, arguments, failed);
}

void KavexHostImpl::showOutsideFailure(const QString& text) {
    KX_LOG_WARNING("KavexHostImpl: %s\n", text.toUtf8().constData());
    // One message at a time: a newer one replaces the last.
    if (m_outsideMessage) m_outsideMessage->close();
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName("outsideProgramMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_outsideMessage = box;
    box->open();
}

QString KavexHostImpl::getSourceFile() {
    if (m_jsonPlayer) return QStringLiteral("Empty");
    if (m_testPaths.testMode) {
        qDebug().noquote() << "Loading Test Media:" << m_testPaths.mediaSourceFile;
        if (m_testPaths.mediaSourceFile.isEmpty()) return QString();
        return QString::fromStdString(makeFileURI(m_testPaths.mediaSourceFile.toStdString())->getAbsolutePath());
    }
    const QString chosen = m_chooser->chooseFile("Source File", "*.mov *.MOV *.wmv *.mp4 *.MP4");
    return chosen.isEmpty() ? QString() : QString::fromStdString(makeFileURI(chosen.toStdString())->getAbsolutePath());
}

QString KavexHostImpl::getSettingsOffloadFolder() { return m_pSettings ? m_pSettings->GetOffloadDirectory() : QString(); }

QString KavexHostImpl::getOffloadFolder() {
    KX_LOG_INFO("%s\n", "KavexHostImpl::getOffloadFolder");
    QString chosen;
    if (m_testPaths.testMode) {
        qDebug().noquote() << "Loading Test Offload Folder:" << m_testPaths.offloadFolder;
        chosen = m_testPaths.offloadFolder;
    } else {
        KavexFileURI start = m_pSettings ? m_pSettings->GetOffloadDirectoryURI() : KavexFileURI();
        chosen = m_chooser->chooseFolder(start ? QString::fromStdString(start->getAbsolutePath()) : QString());
        if (!chosen.isEmpty())
            KX_LOG_INFO("%s: Got offload directory '%s'\n", "KavexHostImpl::getOffloadFolder", chosen.toUtf8().constData());
    }
    if (chosen.isEmpty()) {
        KX_LOG_INFO("%s Got empty offload directory \n", "KavexHostImpl::getOffloadFolder");
        return QString();
    }
    KavexFileURI folder = makeFileURI(chosen.toStdString());
    const QString path = QString::fromStdString(folder->getAbsolutePath());
    // The offload folder is written into by imports and exports: like a
    // watched folder it must be one the user keeps media in, never the home,
    // a hidden or a system folder. The page is told why it was refused.
    const MediaFolderVerdict verdict = userMediaFolderVerdict(folder->getAbsolutePath());
    if (isRefusedMediaFolder(verdict)) {
        KX_LOG_ERROR("%s: offload directory '%s' refused: %s\n", "KavexHostImpl::getOffloadFolder",
                     path.toUtf8().constData(), mediaFolderVerdictName(verdict));
        emit OffloadFolderRefused(path, QString::fromLatin1(mediaFolderVerdictName(verdict)));
        return QString();
    }
    // The plug-in interface's name for the new offload folder's notice.
    if (m_currentPlugin) m_currentPlugin->offloadDirectoryChanged(folder);
    if (m_pSettings) m_pSettings->SetOffloadDirectory(folder);
    if (!m_testPaths.testMode)
        KX_LOG_INFO("%s: Setting offload directory as Watch Folder\n", "KavexHostImpl::getOffloadFolder");
    setWatchFolder(folder, true);
    return path;
}

QString KavexHostImpl::getWatchFolder(bool bIndexIt) {
    QString chosen;
    if (m_testPaths.testMode) {
        qDebug().noquote() << "Loading Test Watch Folder:" << m_testPaths.watchFolder;
        chosen = m_testPaths.watchFolder;
    } else {
        std::unique_ptr<KavexFileManager> files(newFileManager());
        KavexFileURI profile = files ? files->userProfileDirectory() : KavexFileURI();
        chosen = m_chooser->chooseFolder(profile ? QString::fromStdString(profile->getAbsolutePath()) : QString());
    }
    if (chosen.isEmpty()) return QString();
    KavexFileURI folder = makeFileURI(chosen.toStdString());
    setWatchFolder(folder, bIndexIt);
    return QString::fromStdString(folder->getAbsolutePath());
}

void KavexHostImpl::setWatchFolder(KavexFileURI watchFolderURI, bool bIndexIt) {
    if (!watchFolderURI) return;
    if (m_currentPlugin) m_currentPlugin->addWatchFolder(watchFolderURI, bIndexIt);
    emit SetWatchFolder(QString::fromStdString(watchFolderURI->getAbsolutePath()));
}

void KavexHostImpl::toggleFullscreen() {
    if (isFullScreen()) {
        showNormal();
        return;
    }
    showFullScreen();
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

void KavexHostImpl::SetCursor(QString shape) {
    static const std::map<QString, Qt::CursorShape> shapes = {
        {"OpenHand", Qt::OpenHandCursor}, {"ClosedHand", Qt::ClosedHandCursor}, {"DragMove", Qt::DragMoveCursor}};
    auto it = shapes.find(shape);
    if (it == shapes.end()) return;
    QApplication::setOverrideCursor(QCursor(it->second));
    QCoreApplication::processEvents();
}

void KavexHostImpl::RestoreCursor() {
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

void KavexHostImpl::refreshAuthTokens() {
    if (m_identityProxy) m_identityProxy->refreshToken(kRefreshPlaceholder);
}

int KavexHostImpl::showPopOverPluginWidget(QString pluginName, bool modal, int x, int y, int width, int height) {
    return showPopOverPluginWidget(pluginName, modal, x, y, width, height, "{}");
}

int KavexHostImpl::showPopOverPluginWidget(QString pluginName, bool modal, int x, int y, int width, int height,
                                           QString config) {
    KavexPlugin* plugin = getPlugin(pluginName);
    QWidget* widget = plugin ? plugin->getWidget() : nullptr;
    if (!widget) return -1;
    plugin->showPlugin(config);
    const QRect rect(x, y, width, height);
    if (!modal) {
        widget->setGeometry(rect);
        widget->setParent(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
        widget->setGeometry(rect);
        widget->show();
        return 0;
    }
    // One modal pop-over at a time: a second one would take the dialog slot, and the first
    // could then never be ended with setPopOverDialogDone.
    if (m_popOverDialog) return -1;
    auto* dialog = new QDialog(this, Qt::Tool | Qt::FramelessWindowHint);
    m_popOverDialog = dialog;
    widget->setGeometry(rect);
    dialog->setGeometry(rect);
    auto* layout = new QGridLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 0, 0);
    widget->show();
    const int result = dialog->exec();
    layout->removeWidget(widget);
    widget->setParent(nullptr);
    m_popOverDialog = nullptr;
    delete dialog;
    return result;
}

void KavexHostImpl::hidePopOverPluginWidget(QString pluginName) {
    KavexPlugin* plugin = getPlugin(pluginName);
    if (QWidget* widget = plugin ? plugin->getWidget() : nullptr) widget->hide();
}

void KavexHostImpl::setGeometryPopOverPluginWidget(QString pluginName, int x, int y, int width, int height) {
    KavexPlugin* plugin = getPlugin(pluginName);
    QWidget* widget = plugin ? plugin->getWidget() : nullptr;
    if (widget && widget->isVisible()) widget->setGeometry(x, y, width, height);
}

void KavexHostImpl::setPopOverDialogTitle(QString title) {
    if (m_popOverDialog) m_popOverDialog->setWindowTitle(title);
}

void KavexHostImpl::setPopOverDialogDone(int value) {
    if (m_popOverDialog) m_popOverDialog->done(value);
}

void KavexHostImpl::handlePreloadViews() {
    if (m_viewsPreloaded) return;
    m_viewsPreloaded = true;
    for (auto& [name, plugin] : m_plugins)
        if (!plugin->isUILoaded()) plugin->loadUI(m_resourceRoots);
}

QWidget* KavexHostImpl::inspectorFor(const QString& pluginName) const {
    auto it = m_inspectors.find(pluginName.toStdString());
    return it == m_inspectors.end() ? nullptr : it->second;
}

QWidget* KavexHostImpl::engineDebugView() const { return m_engineDebugView; }

// Web debugging: a WebKit page gets an inspector of its own inside this process; a web-engine
// page gets the one view of the engine's debugging port (opened at start with "-webdebug") per run.
void KavexHostImpl::showInspector(const std::string& name, QWidget* widget) {
    auto* view = qobject_cast<QWebView*>(widget);
    if (!view) {
        if (qobject_cast<QWebEngineView*>(widget) && !m_engineDebugViewMade) {
            m_engineDebugViewMade = true;
            auto* debugView = new QWebEngineView();
            debugView->load(QUrl("http://127.0.0.1:9000"));
            debugView->show();
            m_engineDebugView = debugView;
        }
        return;
    }
    QWidget*& inspector = m_inspectors[name];
    if (!inspector) {
        view->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
        view->page()->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
        auto* made = new QWebInspector();
        made->setWindowTitle(QString::fromStdString(name));
        made->setPage(view->page());
        inspector = made;
    }
    inspector->show();
}
