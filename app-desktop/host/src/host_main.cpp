#include <cstdlib>
#include "app-desktop/host/host_main.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "app-desktop/host/crash_upload.h"
#include "app-desktop/host/host_config.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/kx_application.h"
#include "app-desktop/host/single_instance.h"
#include "cloudsdk/cloud_config.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/service/launch_channel.h"
#include "sdk-core/service/process_executor.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    char c = 1;
    ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
}

const char* argAfter(int argc, char** argv, const char* option, bool* seen) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            if (seen) *seen = true;
            return i + 1 < argc ? argv[i + 1] : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

int kavexHostMain(int argc, char** argv) {
    const std::string runtime = kx::launchRuntimeFolder();
    // Before any Qt object, so a crash while Qt starts still leaves a dump.
    installHostCrashHandler();
    QLoggingCategory::setFilterRules("qt.network.ssl.warning=false");
    // Qt::AA_UseOpenGLES stays off: it chooses the GLES form of a GL library that Qt
    // loads at run time, which only the other platform has. Here Qt uses the
    // system's GL, whose contexts the web engine shares, and the render engine
    // makes its own EGL/GLES contexts.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // The web pop-ups' engine shares the application's GL contexts; it must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Port 9000 with its address named: the debugging port never listens beyond this computer.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-webdebug") == 0) setenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9000", 1);
    KXApplication app(argc, argv);
    app.setOrganizationName("Kavex");
    app.setOrganizationDomain("kavex.local");
    app.setApplicationName("Kavex");

    if (runtime.empty()) {
        // Without a private runtime folder the lock, sockets and broker files would land where others
        // can reach them (and stay there): better not to start at all.
        std::string logPath;
        if (const LogSetup* setup = programLogSetup("KavexDesktopApp")) logPath = setUpProgramLogging(*setup);
        KX_LOG_ERROR("KavexZuno: no private runtime folder (XDG_RUNTIME_DIR=%s); not starting\n",
                     std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "");
        // Also on standard error: a start that ends at once says why where it was started
        // (the host program test reads it), and names the log file.
        std::fprintf(stderr,
                     "KavexZuno: the runtime folder is not private to this user, so Kavex Zuno does not start; "
                     "see %s\n",
                     logPath.empty() ? "the program log" : logPath.c_str());
        return 1;
    }
    // The single-instance check comes right after the application object, not before it: the
    // activation socket that restores the first window needs the event dispatcher the
    // application makes. A second instance still makes nothing else and ends with -1.
    SingleInstance single(QString::fromStdString(runtime));
    if (!single.acquire()) {
        single.activateFirst();
        return -1;
    }
    if (const LogSetup* setup = programLogSetup("KavexDesktopApp")) setUpProgramLogging(*setup);
    {
        // The cloud's CA, when the installation names one, for every SDK handle of this process.
        KXSDKMorvane::CloudConfig cloud;
        std::string error;
        if (cloud.load(&error)) cloud.applyCaDefault();
        else KX_LOG_INFO("KavexZuno: %s; cloud calls will fail\n", error.c_str());
    }

    // SIGTERM and SIGINT (a session's end, Ctrl-C in a terminal) end the event loop like a
    // quit, so the shutdown below still stops the services and the broker.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [] {
        char c;
        ssize_t n = ::read(g_signalPipe[0], &c, 1);
        (void)n;
        QCoreApplication::quit();
    });

    const QString programFolder = QCoreApplication::applicationDirPath();
    KXProcessExecutor::setProgramFolder(programFolder.toStdString());

    KavexHostImpl::Options options;
    // The connectivity check follows the system's online state and network configuration changes.
    options.watchNetwork = true;
    // Over the setting "CloudApiHost": a local listener in tests.
    if (const char* h = std::getenv("KAVEX_API_HOST")) options.apiHost = QString::fromLocal8Bit(h);
    if (const char* p = std::getenv("KAVEX_API_PORT")) {
        const int port = std::atoi(p);
        if (port > 0 && port < 65536) options.apiPort = port;
    }
    // The pages are laid out for 1280 x 720 at 96 dpi.
    float scaleX = 1.0f, scaleY = 1.0f;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        scaleX = float(screen->logicalDotsPerInchX() / 96.0);
        scaleY = float(screen->logicalDotsPerInchY() / 96.0);
    }
    const int minimumWidth = int(scaleX * 1280), minimumHeight = int(scaleY * 720);
    qDebug().nospace() << "dpi scaling: " << scaleX << "x" << scaleY;
    qDebug().nospace() << "minimum window size: " << minimumWidth << "x" << minimumHeight;
    auto host = std::make_unique<KavexHostImpl>(options);
    startCrashDumpUpload(host.get());
    QObject::connect(&single, &SingleInstance::activateRequested, host.get(),
                     [&host] { SingleInstance::restoreIfMinimised(host.get()); });
    // Exporters drop their markers here; each change is taken in off the UI thread.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(dataFolder + "/Kavex/exports");
    QFileSystemWatcher exportsWatcher;
    exportsWatcher.addPath(dataFolder + "/Kavex/exports/");
    QObject::connect(&exportsWatcher, &QFileSystemWatcher::directoryChanged, host.get(),
                     &KavexHostImpl::ParseExportsDirectory);
    app.setMediaIntake(host.get());
    qRegisterMetaType<uint32_t>("uint32_t");

    const char* desktopRoot = argAfter(argc, argv, "-qrc-desktop", nullptr);
    host->addResourceMapping("qrc-desktop", desktopRoot ? QString::fromLocal8Bit(desktopRoot) : QStringLiteral(":/"));

    // Without a broker nothing of the suite works: after its second try the start ends
    // with 1 instead of showing pages that can never load, and says so on standard error
    // (the host program test reads it), since the window that would have told never shows.
    if (host->loadLauncher() != 0) {
        std::fprintf(stderr, "KavexZuno: the message broker could not be started; see the program log\n");
        app.setMediaIntake(nullptr);
        host.reset();
        return 1;
    }
    host->loadPluginLibraries(programFolder, argc, argv);
    host->killServices();
    host->requestServices();

    bool startGiven = false;
    const char* start = argAfter(argc, argv, "-start-plugin", &startGiven);
    const QString startPlugin = start ? QString::fromLocal8Bit(start) : QStringLiteral("KavexLoginPlugin");
    const bool forceToLogIn = !startGiven;
    if (startPlugin == "KavexLoginPlugin") host->showStartPlugin();
    else host->showPluginWidget(startPlugin, "{}", forceToLogIn);

    host->setMinimumSize(minimumWidth, minimumHeight);
    host->restoreWindowPositionSettings();
    host->show();
    // The run script, the scripts' bus helpers and the host program tests take the broker's
    // port from this line, and its coming as the sign that the host runs.
    std::fprintf(stderr, "KavexZuno: running; broker on 127.0.0.1:%d\n", host->brokerPort());
    int rc = app.exec();
    // A last test result that failed ends the program with -1.
    if (host->testExitCode() != 0) rc = -1;

    host->saveWindowPositionSettings();
    host->shutDown();
    app.setMediaIntake(nullptr);
    exportsWatcher.disconnect();
    host.reset();
    // A share service or export worker still running 500 ms after the services were
    // stopped is terminated. The pause ends early once neither runs (nothing is left to
    // wait for), and every one of this run's is ended, not only the first found: another
    // run's are not ours, and a second one left running would outlive the suite.
    const char* const lingering[] = {"KavexShareService", "KavexExportWorker"};
    auto anyLingering = [&] {
        for (const char* program : lingering)
            if (!listRunProcesses(program).empty()) return true;
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (anyLingering() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const char* program : lingering)
        for (int pid : listRunProcesses(program)) terminateProcessById(pid);
    return rc;
}
