// The main window's own state: version text, style, feature flags, the
// connectivity answers pages ask for, and a first window that fits the screen.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>

#include <filesystem>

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

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override { hosttest::qtApp(); }
    KavexHostImpl::Options options() {
        KavexHostImpl::Options o;
        o.settingsFolder = QString::fromStdString(m_settings.path());
        o.startMonitors = false;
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

// Records what reaches the desktop's URL handlers.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

public:
    std::vector<std::string> opened;
};

TEST_F(HostWindowTest, PagesOpenOnlyWebAddressesInTheBrowser) {
    UrlSink sink;
    const char* schemes[] = {"http", "https", "file", "ftp", "javascript", "mailto", "smb"};
    for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &sink, "open");
    KavexHostImpl host(options());
    for (const char* url : {"https://kavex.com/support", "http://kavex.com/", "file:///etc/passwd", "ftp://x.example/",
                            "javascript:alert(1)", "mailto:a@b.example", "smb://server/share", "not a url"})
        host.openUrl(url);
    for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(sink.opened, (std::vector<std::string>{"https://kavex.com/support", "http://kavex.com/"}));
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

#include "host_window_test.moc"
