// The page object's choosers, cursor, pop-overs, view preload and token
// refresh, on a host with its broker and the test plug-in.
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QWidget>

#include <filesystem>

#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "sdk-core/platform/debug_setting.h"
#include "testsupport/log_capture.h"
#include "qt_fixture.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"

namespace {

namespace fs = std::filesystem;

// Answers the choosers from a list, "" meaning cancel; counts what was asked.
struct ScriptedChooser : HostChooser {
    QStringList answers;
    QStringList asked;
    // Takes answers from the front, one for each question. An exhausted list gives an empty
    // string, which the host sees as a cancel, so a test that queues too few answers does not
    // hang.
    QString next() { return answers.isEmpty() ? QString() : answers.takeFirst(); }
    QString chooseFile(const QString& caption, const QString& filter) override {
        // Records the kind of question and its arguments joined by spaces, the exact text the
        // tests compare with.
        asked << "file " + caption + " " + filter;
        return next();
    }
    QString chooseFolder(const QString& start) override {
        asked << "folder " + start;
        return next();
    }
};

// Gives each test a new host over temporary folders. SetUp() only builds the host; startHost()
// adds the broker, the plug-in and its shown page, and tests that need another order make those
// calls themselves.
class PageObjectTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        // The plug-in and the broker program share one folder, the one handed to
        // loadPluginLibraries() as the program folder.
        for (const char* p : {TEST_PLUGIN, MSGBUS_PROGRAM})
            fs::copy_file(p, m_programs.file(fs::path(p).filename()), fs::copy_options::overwrite_existing);
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.picturesFolder = QString::fromStdString(m_pictures.path());
        options.startMonitors = false;
        options.identityWaitMs = 50;
        m_host = std::make_unique<KavexHostImpl>(options);
        auto chooser = std::make_unique<ScriptedChooser>();
        // The raw pointer is taken before the move, since the host owns the chooser afterwards. It
        // is valid only until m_host is reset.
        m_chooser = chooser.get();
        m_host->setChooser(std::move(chooser));
    }
    void TearDown() override {
        // The host goes before the environment that HostEnv set up for it.
        m_host.reset();
        HostEnv::TearDown();
    }
    // Broker, plug-in (shown, page loaded) and the settings object.
    void startHost(std::vector<std::string> args = {}, const QString& plugin = "KavexTestPlugin") {
        // A failed ASSERT_ leaves startHost() only, not the test that called it.
        ASSERT_EQ(m_host->loadLauncher(), 0);
        // Callers pass switches alone; the program name is put in front as argv[0].
        args.insert(args.begin(), "KavexZuno");
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so they are collected after the insertion
        // above, which moves the strings. The closing null is not counted in args.size().
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), int(args.size()), argv.data());
        m_host->requestServices();
        ASSERT_NE(m_host->getPlugin(plugin), nullptr);
        m_page = m_host->getPlugin(plugin)->getWidget();
        ASSERT_EQ(m_host->showPluginWidget(plugin, "{}", false), 0);
        // The page loads asynchronously, so a 0 from showPluginWidget() does not yet mean that the
        // plug-in was shown. The test plug-in publishes its calls as widget properties, and the
        // tests read them from m_page.
        ASSERT_TRUE(hosttest::processUntil([&] { return m_page->property("showCalls").toInt() == 1; }));
    }
    // Opens the settings by folder at every call, so that a test compares what the host stored and
    // not an object it has held since earlier.
    std::string stored(const char* key) { return newUserSettings(m_settings.path())->ValueForKeyString(key); }

    // Declared before m_host, so the folders are destroyed after it.
    kztest::TempDir m_settings, m_pictures, m_folders;
    std::unique_ptr<KavexHostImpl> m_host;
    ScriptedChooser* m_chooser = nullptr;
    QWidget* m_page = nullptr;
};

// One host goes through cancel, accept, refuse and test mode in turn. The order matters: the
// folder accepted first is the value that the later refusals must leave in place.
TEST_F(PageObjectTest, ChosenFoldersReachThePluginTheSettingsAndThePagesAndCancelChangesNothing) {
    startHost();
    QStringList watchSignals;
    // Stays connected for the whole test, so the list also shows which steps emitted nothing.
    QObject::connect(m_host.get(), &KavexHostImpl::SetWatchFolder, [&](QString f) { watchSignals << f; });
    const QString offload = QString::fromStdString(m_folders.path() + "/offload");
    const QString watched = QString::fromStdString(m_folders.path() + "/watched");

    m_chooser->answers = QStringList{""};
    EXPECT_EQ(m_host->getOffloadFolder(), "");
    EXPECT_TRUE(watchSignals.isEmpty());
    // A dynamic property that was never set is an invalid QVariant, which tells "not called" from
    // "called with an empty folder".
    EXPECT_FALSE(m_page->property("offloadFolder").isValid());
    // The chooser starts at the offload folder the settings hold.
    EXPECT_EQ(m_chooser->asked.value(0), "folder " + QString::fromStdString(m_pictures.path()) + "/Kavex");

    m_chooser->answers = QStringList{offload};
    EXPECT_EQ(m_host->getOffloadFolder(), offload);
    EXPECT_EQ(m_page->property("offloadFolder").toString(), offload);
    // Accepting an offload folder also makes it the watched folder, here with indexing on.
    EXPECT_EQ(m_page->property("watchFolder").toString(), offload);
    EXPECT_TRUE(m_page->property("watchIndex").toBool());
    EXPECT_EQ(stored("OffloadDirectoryURI"), offload.toStdString());
    EXPECT_EQ(m_host->getSettingsOffloadFolder(), offload);
    // The home and a hidden folder are no offload folders: nothing changes and the page hears why.
    QStringList refusals;
    QObject::connect(m_host.get(), &KavexHostImpl::OffloadFolderRefused,
                     [&](QString folder, QString why) { refusals << folder + " " + why; });
    const QString home = QDir::homePath();
    ASSERT_TRUE(QDir().mkpath(home + "/.ssh"));
    // Two answers for the two calls below, each of which takes one.
    m_chooser->answers = QStringList{home, home + "/.ssh"};
    EXPECT_EQ(m_host->getOffloadFolder(), "");
    EXPECT_EQ(m_host->getOffloadFolder(), "");
    EXPECT_EQ(refusals, (QStringList{home + " home_folder", home + "/.ssh hidden_folder"}));
    EXPECT_EQ(stored("OffloadDirectoryURI"), offload.toStdString());
    EXPECT_EQ(m_page->property("offloadFolder").toString(), offload);

    m_chooser->answers = QStringList{watched};
    // The argument reaches the plug-in as watchIndex; false here, where the offload folder gave
    // true.
    EXPECT_EQ(m_host->getWatchFolder(false), watched);
    EXPECT_EQ(m_page->property("watchFolder").toString(), watched);
    EXPECT_FALSE(m_page->property("watchIndex").toBool());
    // One entry for each accepted folder: the cancel and the two refusals added none.
    EXPECT_EQ(watchSignals, (QStringList{offload, watched}));
    // The watch chooser starts at the home folder, unlike the offload chooser, which starts at the
    // stored folder.
    EXPECT_EQ(m_chooser->asked.last(), "folder " + QDir::homePath());

    m_chooser->answers = QStringList{""};
    EXPECT_EQ(m_host->getSourceFile(), "");
    m_chooser->answers = QStringList{watched + "/clip.mp4"};
    EXPECT_EQ(m_host->getSourceFile(), watched + "/clip.mp4");
    EXPECT_EQ(m_chooser->asked.last(), "file Source File *.mov *.MOV *.wmv *.mp4 *.MP4");

    // Test mode answers from its paths and asks nobody.
    const int askedBefore = m_chooser->asked.size();
    // The flag turns test mode on; the paths are the source file, the offload folder and the watch
    // folder, in that order.
    m_host->testPaths() = {true, "/media/test.mp4", offload + "2", watched + "2"};
    EXPECT_EQ(m_host->getSourceFile(), "/media/test.mp4");
    EXPECT_EQ(m_host->getOffloadFolder(), offload + "2");
    EXPECT_EQ(m_host->getWatchFolder(true), watched + "2");
    EXPECT_EQ(m_chooser->asked.size(), askedBefore);
    EXPECT_FALSE(newUserSettings(m_settings.path())->ValueExistsForKey("LaunchCounter"))
        << "counted only when the library is shown";
}

TEST_F(PageObjectTest, FirstShowOfTheLibraryEndsTheFirstRunAndWatchesTheOffloadFolder) {
    // The variable has to be set before startHost() loads the library, and is removed right after
    // so that later tests in this process get the plug-in under its usual name.
    setenv("KAVEX_TEST_PLUGIN_NAME", "KavexCatalogPlugin", 1);
    startHost({}, "KavexCatalogPlugin");
    unsetenv("KAVEX_TEST_PLUGIN_NAME");
    KXUserSettings s = newUserSettings(m_settings.path());
    EXPECT_FALSE(m_host->firstRun());
    EXPECT_TRUE(s->ValueExistsForKey("FirstRun"));
    EXPECT_FALSE(s->ValueForKeyBool("FirstRun"));
    EXPECT_TRUE(s->ValueForKeyBool("AutoDownloadUpdates"));
    // No folder was chosen in this test, so the default below the pictures folder is watched,
    // without indexing.
    EXPECT_EQ(m_page->property("watchFolder").toString(), QString::fromStdString(m_pictures.path()) + "/Kavex");
    EXPECT_FALSE(m_page->property("watchIndex").toBool());
    EXPECT_EQ(s->ValueForKeyInt("LaunchCounter"), 1);
}

// The start plug-in's choice sets "AutoLaunchZMR" when it is missing.
TEST_F(PageObjectTest, StartPluginSetsAMissingAutoLaunch) {
    startHost();
    // The key is taken out after the start, so that showStartPlugin() is what puts it back.
    ASSERT_TRUE(newUserSettings(m_settings.path())->RemoveValueForKey("AutoLaunchZMR"));
    m_host->showStartPlugin();
    KXUserSettings s = newUserSettings(m_settings.path());
    EXPECT_TRUE(s->ValueExistsForKey("AutoLaunchZMR"));
    EXPECT_TRUE(s->ValueForKeyBool("AutoLaunchZMR"));
}

// With the logging configuration file present, the broker's executor logs its launch steps;
// a program that has no log file (no logger set up) is not configured for logging.
TEST_F(PageObjectTest, LoggingConfigurationMakesTheBrokerLaunchVerbose) {
    const std::string config = loggingConfigurationPath();
    fs::create_directories(fs::path(config).parent_path());
    // An empty object is enough, as the presence of the file is what counts here.
    ASSERT_TRUE(kztest::writeFile(config, "{}"));
    KavexHostImpl::Options options;
    options.settingsFolder = QString::fromStdString(m_settings.path());
    options.startMonitors = false;
    // The round without a logger must come first: setUpProgramLogging() acts on the whole process
    // and would still hold in a later round.
    for (bool logged : {false, true}) {
        if (logged) ASSERT_FALSE(setUpProgramLogging(*programLogSetup("KavexDesktopApp")).empty());
        // Starts each round without the old log, so that lines from one round cannot count in the
        // next.
        fs::remove(logFilePathFor("KXProcess"));
        {
            // A host of its own for each round, destroyed at the end of the block and so before
            // the log is read.
            KavexHostImpl host(options);
            ASSERT_EQ(host.loadLauncher(), 0);
        }
        // The executor writes its steps to the framework's debug log.
        const std::string steps = kztest::readFile(logFilePathFor("KXProcess"));
        // Comparing with the flag makes one check do for both rounds: the line must be absent in
        // the first and present in the second.
        EXPECT_EQ(steps.find("KavexMsgBus: exec arg[1] -p") != std::string::npos, logged) << "logged=" << logged;
        EXPECT_EQ(steps.find("KavexMsgBus: exec launchForkExec()") != std::string::npos, logged);
    }
    // The logger is global to the process and would otherwise keep this set-up for later tests.
    gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
    fs::remove(config);
}

TEST_F(PageObjectTest, JsonPlayerSourceIsEmptyWithoutAsking) {
    startHost({"-json-player"});
    // The literal word "Empty", which a caller can tell from the empty string of a cancel.
    EXPECT_EQ(m_host->getSourceFile(), "Empty");
    EXPECT_TRUE(m_chooser->asked.isEmpty());
}

TEST_F(PageObjectTest, WebDebugOpensAnInspectorForTheShownPage) {
    EXPECT_EQ(m_host->inspectorFor("KavexTestPlugin"), nullptr);
    startHost({"-webdebug"});
    QWidget* inspector = m_host->inspectorFor("KavexTestPlugin");
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_TRUE(qobject_cast<QWebView*>(m_page)->page()->settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
    EXPECT_EQ(m_host->engineDebugView(), nullptr) << "a WebKit page needs no view of the engine's port";
}

// A web-engine page shown with "-webdebug" gets a view of the engine's debugging port.
TEST_F(PageObjectTest, WebDebugShowsTheEngineDebuggingPortForAWebEnginePage) {
    // Read while the library loads, so it is set before loadPluginLibraries() and removed after
    // it. The test loads the library itself because it needs no broker or services.
    setenv("KAVEX_TEST_PLUGIN_WEBENGINE", "1", 1);
    std::vector<std::string> args = {"KavexZuno", "-webdebug"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), int(args.size()), argv.data());
    unsetenv("KAVEX_TEST_PLUGIN_WEBENGINE");
    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    auto* view = qobject_cast<QWebEngineView*>(m_host->engineDebugView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(hosttest::processUntil([&] {
        // Compares the address that was asked for, so the check does not depend on the page
        // loading.
        return view->page()->requestedUrl() == QUrl("http://127.0.0.1:9000/");
    })) << view->page()->requestedUrl().toString().toStdString();
    EXPECT_EQ(m_host->inspectorFor("KavexTestPlugin"), nullptr);
}

TEST_F(PageObjectTest, CursorsStackAndUnknownShapesPushNothing) {
    m_host->SetCursor("OpenHand");
    // Had this pushed anything, the first RestoreCursor() below would uncover it in place of the
    // open hand.
    m_host->SetCursor("NoSuchShape");
    m_host->SetCursor("ClosedHand");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    m_host->RestoreCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    m_host->RestoreCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PageObjectTest, PopOversModalResultTitleAndGeometryRules) {
    startHost();
    EXPECT_EQ(m_host->showPopOverPluginWidget("KavexNoSuchPlugin", true, 0, 0, 10, 10), -1);
    // Without an open pop-over these do nothing.
    m_host->setPopOverDialogTitle("none");
    // This 3 must not be kept for later: the modal call below has to return its own 7.
    m_host->setPopOverDialogDone(3);

    // A quit left over from an earlier test in this process would end every
    // nested loop at once; one run of the application loop clears it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // Answers once the dialog runs its own loop.
    QString title;
    // The modal call blocks until the dialog is done, so the answer has to come from a timer that
    // fires inside the dialog's loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(m_page->parentWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped first, so that no further tick answers the dialog again.
        poll.stop();
        m_host->setPopOverDialogTitle("Share");
        // Read while the dialog is open, because the page has no parent to ask once the call
        // returns.
        title = dialog->windowTitle();
        m_host->setPopOverDialogDone(7);
    });
    poll.start(10);
    EXPECT_EQ(m_host->showPopOverPluginWidget("KavexTestPlugin", true, 10, 20, 300, 200, "{\"pop\":1}"), 7);
    EXPECT_EQ(title, "Share");
    EXPECT_EQ(m_page->property("shownWith").toString(), "{\"pop\":1}");
    // The page is taken out of the dialog and lives on, so the next call can show the same widget.
    EXPECT_EQ(m_page->parentWidget(), nullptr);

    // A pop-over that is not modal returns 0 at once and stays open.
    EXPECT_EQ(m_host->showPopOverPluginWidget("KavexTestPlugin", false, 5, 6, 320, 240), 0);
    EXPECT_TRUE(m_page->isVisible());
    m_host->setGeometryPopOverPluginWidget("KavexTestPlugin", 7, 8, 330, 250);
    EXPECT_EQ(m_page->geometry().size(), QSize(330, 250));
    m_host->hidePopOverPluginWidget("KavexTestPlugin");
    EXPECT_FALSE(m_page->isVisible());
    // Ignored for a hidden pop-over, so the size stays 330 by 250.
    m_host->setGeometryPopOverPluginWidget("KavexTestPlugin", 0, 0, 100, 100);
    EXPECT_EQ(m_page->geometry().size(), QSize(330, 250));
}

// Does without startHost(), which would show the page and request the services; both the load
// count and the first refresh need the state before that.
TEST_F(PageObjectTest, ViewsArePreloadedOnceAndTokenRefreshAsksTheIdentityService) {
    ASSERT_EQ(m_host->loadLauncher(), 0);
    std::vector<std::string> args = {"KavexZuno"};
    char* argv[] = {args[0].data(), nullptr};
    m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), 1, argv);
    QWidget* page = m_host->getPlugin("KavexTestPlugin")->getWidget();
    // Before the services are requested there is nobody to ask.
    m_host->refreshAuthTokens();

    emit m_host->preloadViews();
    EXPECT_EQ(page->property("loadUICalls").toInt(), 0);  // queued
    ASSERT_TRUE(hosttest::processUntil([&] { return page->property("loadUICalls").toInt() == 1; }));
    emit m_host->preloadViews();
    // The condition is never true, so events run for the full wait and a second queued load would
    // have time to show.
    hosttest::processUntil([] { return false; }, 100);
    EXPECT_EQ(page->property("loadUICalls").toInt(), 1);

    m_host->requestServices();
    // Subscribes before the refresh is asked for, so that the command cannot pass unseen. The
    // wildcard takes in every identity command.
    kztest::MqttObserver observer(m_host->brokerPort(), {"kavex/identity/command/#"}, hosttest::kUser,
                                  hosttest::kPassword);
    ASSERT_TRUE(observer.ok());
    m_host->refreshAuthTokens();
    kztest::ObservedMessage refresh;
    ASSERT_TRUE(observer.waitForTopic("kavex/identity/command/refreshToken", &refresh));
    EXPECT_NE(refresh.bytes.find("\"NOTATOKEN\""), std::string::npos) << refresh.bytes;
    // With the wildcard above, a count of one means that no other identity command had come with
    // the refresh.
    EXPECT_EQ(observer.messages().size(), 1u);
}

TEST_F(PageObjectTest, InstallCountsAreTakenOnceAndAddedToTheirTotals) {
    {
        // The block releases this settings object before the host reads and changes the same
        // values.
        KXUserSettings s = newUserSettings(m_settings.path());
        s->SetValueForKey("NewInstall", int32_t(2));
        s->SetValueForKey("TotalNewInstall", int32_t(5));
        s->SetValueForKey("Reinstall", int32_t(0));
    }
    // The pair holds new installs first, then reinstalls.
    EXPECT_EQ(m_host->checkInstallMetrics(), std::make_pair(2, 0));
    KXUserSettings s = newUserSettings(m_settings.path());
    EXPECT_EQ(s->ValueForKeyInt("NewInstall"), 0);
    // The count is added to the total and then cleared: 5 + 2 = 7. The zero count for reinstalls
    // creates no total at all.
    EXPECT_EQ(s->ValueForKeyInt("TotalNewInstall"), 7);
    EXPECT_FALSE(s->ValueExistsForKey("TotalReinstall"));
    // The first call cleared the counts, so asking again reports nothing twice.
    EXPECT_EQ(m_host->checkInstallMetrics(), std::make_pair(0, 0));
}

}  // namespace
