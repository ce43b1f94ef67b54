// The main window's own state: version text, style, feature flags, the
// connectivity answers pages ask for, and a first window that fits the screen.
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>

#include <filesystem>

#include "app-desktop/host/folder_reveal.h"
#include "app-desktop/host/host_config.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/system_state.h"
#include "host_fixture.h"
#include "plugin/settings_proxy_qt.h"
#include "qt_fixture.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/user_settings.h"

namespace {

namespace fs = std::filesystem;

class HostWindowTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        // The settings step needs the host's bus connection, so some tests start the run's broker.
        fs::copy_file(MSGBUS_PROGRAM, m_programs.file("KavexMsgBus"), fs::copy_options::overwrite_existing);
    }
    KavexHostImpl::Options options() {
        KavexHostImpl::Options o;
        o.settingsFolder = QString::fromStdString(m_settings.path());
        o.startMonitors = false;
        o.identityWaitMs = 100;
        return o;
    }
    std::string stored(const char* key) { return newUserSettings(m_settings.path())->ValueForKeyString(key); }
    kztest::TempDir m_settings;
};

TEST_F(HostWindowTest, VersionStyleAndUserAgentComeFromTheBuild) {
    EXPECT_EQ(hostAppVersion(), "2.6.1.780");
    KavexHostImpl host(options());
    EXPECT_EQ(host.windowTitle(), "Kavex Zuno");
    EXPECT_EQ(host.getAppVersion(), "2.6.1.780");
    // No Qt style sheet: the pages' controls would be drawn through the style-sheet style.
    EXPECT_EQ(host.styleSheet(), "");
    EXPECT_EQ(host.centralWidget()->palette().color(QPalette::Base), QColor(2, 2, 2));
    // The settings step writes through the settings object, made on the host's bus connection.
    ASSERT_EQ(host.loadLauncher(), 0);
    host.requestServices();
    EXPECT_EQ(stored("AppVersion"), "2.6.1.780");
    EXPECT_EQ(stored("KavexUserAgentString").rfind("Kavex Desktop App/2.6.1.780 (", 0), 0u) << stored("KavexUserAgentString");
}

// The pages offer "Open in Vestra" only when the settings step found the older editor's program.
TEST_F(HostWindowTest, OlderEditorIsOfferedOnlyWhenItsProgramIsInstalled) {
    kztest::TempDir editor;
    const std::string program = editor.file("Kavex Vestra");
    struct Row {
        const char* what;
        QString folder;  // null: the configured one (none here)
        bool makeProgram, installed;
    } rows[] = {
        {"nothing configured", QString(), false, false},
        {"a folder without the program", QString::fromStdString(editor.path()), false, false},
        {"the program in a relative folder", "relative/folder", true, false},
        {"the program in its folder", QString::fromStdString(editor.path() + "/"), true, true},
    };
    for (const Row& r : rows) {
        if (r.makeProgram) {
            ASSERT_TRUE(kztest::writeFile(program, "#!/bin/sh\n"));
            fs::permissions(program, fs::perms::owner_all);
        }
        KavexHostImpl::Options o = options();
        o.vestraFolder = r.folder;
        KavexHostImpl host(o);
        ASSERT_EQ(host.loadLauncher(), 0);
        host.requestServices();
        EXPECT_EQ(newUserSettings(m_settings.path())->ValueForKeyBool("KavexVestraInstalled"), r.installed) << r.what;
        SettingsProxyQt pageSettings(nullptr, m_settings.path(), nullptr);
        EXPECT_EQ(pageSettings.GetVestraInstalled(), r.installed) << r.what;
    }
}

// What the debug file holds reaches the pages as features_json; a broken or
// deleted file resets the flags at the next start.
TEST_F(HostWindowTest, FeatureFlagsFollowTheDebugFileAtEveryStart) {
    const std::string file = DebugSettingFile("com.kavex.features.json").getPath();
    fs::create_directories(fs::path(file).parent_path());
    struct Row {
        const char* content;  // null: no file
        const char* flags;
    } rows[] = {
        {"{\"manualEdit\": true,\n \"beta\": 2}\n", "{\"manualEdit\": true, \"beta\": 2}"},
        {"{not json", "{}"},
        {nullptr, "{}"},
    };
    for (const Row& r : rows) {
        if (r.content) ASSERT_TRUE(kztest::writeFile(file, r.content));
        else fs::remove(file);
        KavexHostImpl host(options());
        EXPECT_EQ(stored("FeatureFlags"), r.flags) << (r.content ? r.content : "(none)");
        SettingsProxyQt pageSettings(nullptr, m_settings.path(), nullptr);
        EXPECT_EQ(pageSettings.get_features_json().toStdString(), r.flags);
    }
}

TEST_F(HostWindowTest, OnlineStateForPagesAndTheProbeHostFromTheSettings) {
    EXPECT_EQ(connectivityApiHost(*newUserSettings(m_settings.path())), kProductionApiHost);
    QTcpServer api;
    ASSERT_TRUE(api.listen(QHostAddress::LocalHost));
    newUserSettings(m_settings.path())->SetValueForKey("CloudApiHost", std::string("127.0.0.1"));
    KavexHostImpl::Options o = options();
    o.apiPort = api.serverPort();
    KavexHostImpl host(o);
    EXPECT_FALSE(host.isOnline());
    host.requestServices();  // no broker here: the probe runs all the same
    ASSERT_TRUE(hosttest::processUntil([&] { return host.isOnline(); }, 15000)) << "the probe did not use the setting";
    std::vector<bool> told;
    QObject::connect(&host, &KavexHostImpl::networkAvailabilityChanged, [&told](bool online) { told.push_back(online); });
    EXPECT_TRUE(host.isNetworkAvailable());
    EXPECT_EQ(told, std::vector<bool>{true});
}

// Pages open only web addresses, through the desktop's opener; when it cannot open them
// (no browser, no file manager, a file gone), the user is told instead of nothing happening.
TEST_F(HostWindowTest, PagesOpenOnlyWebAddressesAndAreToldWhenNothingCouldOpenThem) {
    std::vector<std::string> started;
    bool opens = true;
    KavexHostImpl::Options o = options();
    o.startOutside = [&](const QString& program, const QStringList& args, std::function<void()> failed) {
        started.push_back((program + " " + args.join(" ")).toStdString());
        if (!opens) failed();
        return true;
    };
    KavexHostImpl host(o);
    for (const char* url : {"https://kavex.com/support", "http://kavex.com/", "file:///etc/passwd", "ftp://x.example/",
                            "javascript:alert(1)", "mailto:a@b.example", "smb://server/share", "not a url"})
        host.openUrl(url);
    EXPECT_EQ(started, (std::vector<std::string>{"xdg-open https://kavex.com/support", "xdg-open http://kavex.com/"}));
    EXPECT_EQ(host.outsideProgramMessage(), nullptr);

    opens = false;
    host.openUrl("https://kavex.com/tutorials");
    auto* box = qobject_cast<QMessageBox*>(host.outsideProgramMessage());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("No web browser could be opened for https://kavex.com/tutorials")) << box->text().toStdString();

    kztest::TempDir folder;
    ASSERT_TRUE(kztest::writeFile(folder.file("KAVX0001.MP4"), "x"));
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.file("no-bus")).c_str(), 1);
    // No file manager on a session bus here: the folder goes to xdg-open, which fails.
    host.showInFolder(QString::fromStdString(folder.file("KAVX0001.MP4")));
    ASSERT_TRUE(hosttest::processUntil([&] {
        auto* b = qobject_cast<QMessageBox*>(host.outsideProgramMessage());
        return b && b->text().contains("No file manager could be opened to show the folder " +
                                       QString::fromStdString(folder.path()));
    }));
    EXPECT_EQ(started.back(), "xdg-open " + folder.path());
    host.showInFolder(QString::fromStdString(folder.file("gone.MP4")));
    ASSERT_TRUE(hosttest::processUntil([&] {
        auto* b = qobject_cast<QMessageBox*>(host.outsideProgramMessage());
        return b && b->text().contains("cannot be found");
    }));
}

// The outside program itself: one that cannot start, or ends with an error, is reported once.
TEST_F(HostWindowTest, OutsideProgramFailuresAreReported) {
    struct Row {
        const char* program;
        QStringList args;
    } rows[] = {{"/nonexistent/xdg-open", {}}, {"/bin/sh", {"-c", "exit 3"}}};
    for (const Row& r : rows) {
        int failures = 0;
        ASSERT_TRUE(startOutsideProgram(r.program, r.args, [&] { ++failures; }));
        EXPECT_TRUE(hosttest::processUntil([&] { return failures > 0; }, 10000)) << r.program;
        hosttest::processUntil([] { return false; }, 50);
        EXPECT_EQ(failures, 1) << r.program;
    }
}

// The first window goes to the middle of the screen at 1000 x 720; the minimum size and the
// available area have the last word, for a first window and a saved one alike.
TEST(HostWindowPlace, FirstWindowInTheMiddleThenKeptWholeOnTheScreen) {
    const QRect saved(300, 900, 1500, 700);
    struct Row {
        const char* what;
        const QRect* saved;
        QRect screen, available;
        QSize minimum;
        QRect placed;
    } rows[] = {
        {"large screen", nullptr, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {900, 600}, {460, 180, 1000, 720}},
        {"minimum wider", nullptr, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {1280, 720}, {460, 180, 1280, 720}},
        {"small screen", nullptr, {0, 0, 1280, 800}, {0, 30, 1280, 770}, {1280, 720}, {0, 55, 1280, 720}},
        {"saved below the screen", &saved, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1280, 720}, {210, 180, 1500, 720}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KavexHostImpl::placedWindowGeometry(r.saved, r.screen, r.available, r.minimum), r.placed) << r.what;
}

TEST_F(HostWindowTest, FirstWindowFitsTheAvailableScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    KavexHostImpl host(options());
    host.restoreWindowPositionSettings();
    EXPECT_TRUE(available.contains(host.geometry())) << available.width() << "x" << available.height() << " holds "
                                                     << host.width() << "x" << host.height() << " at " << host.x()
                                                     << "," << host.y();
    EXPECT_LE(host.minimumWidth(), available.width());
    EXPECT_LE(host.minimumHeight(), available.height());
}

}  // namespace

