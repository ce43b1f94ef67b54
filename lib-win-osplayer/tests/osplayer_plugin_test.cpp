// The OS player plug-in module as a host loads it, offscreen: its name,
// schema and command line, the page objects its page gets, the session it
// makes again on every show, full screen by the window's state and its keys.
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWebSettings>
#include <QWindowStateChangeEvent>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>

#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/log_files.h"
#include "osplayer_plugin_fixture.h"

namespace {

class OSPlayerPlugin : public ::testing::Test, public osptest::PluginFixture {
protected:
    void SetUp() override {
        hosttest::qtApp();
        hosttest::captureQtMessages();
        ASSERT_TRUE(brokerRunning());
    }
    void TearDown() override {
        unload();
        qInstallMessageHandler(nullptr);
    }
};

TEST_F(OSPlayerPlugin, ModuleNamesItselfAndCarriesThePlayersSchema) {
    ASSERT_NE(load(), nullptr);
    EXPECT_STREQ(m_plugin->name(), "KavexOSPlayerPlugin");
    ASSERT_NE(shell(), nullptr);
    EXPECT_EQ(shell()->pagePath(), "/kavex/html/osplayer.html");
    EXPECT_EQ(shell()->resourceKey(), "qrc-osplayer");
    EXPECT_NE(m_plugin->getWidget()->qt_metacast("AnalyticsServiceCallbackInterface"), nullptr);
    QString config;
    m_plugin->defaultConfiguration(config);
    EXPECT_EQ(config, "{}");
    EXPECT_EQ(m_plugin->setPluginPreferences("{}"), 0);
    QString schema;
    m_plugin->configurationSchema(schema);
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("schema.json"), schema.toStdString()));
    auto jq = kztest::runCommand({"jq", "-e", ".properties.playlist.type == \"string\" and (.[\"$schema\"] | test(\"draft-04\"))",
                                  dir.file("schema.json")});
    EXPECT_EQ(jq.exitCode, 0) << schema.toStdString() << jq.output;
}

TEST_F(OSPlayerPlugin, CommandLineTakesTheFirstValuedOptionOnly) {
    struct Case {
        std::vector<std::string> args;
        QString mapping;
        QString json;
    };
    const std::vector<Case> cases = {
        {{}, "qrc-osplayer=:/", ""},
        {{"-qrc-osplayer", "/pages"}, "qrc-osplayer=/pages", ""},
        {{"-gil-fast", "-qrc-osplayer", "/pages"}, "qrc-osplayer=/pages", ""},
        {{"-qrc-osplayer", "/pages", "-json-osplayer", "/doc.json"}, "qrc-osplayer=/pages", ""},
        {{"-json-osplayer", "/doc.json", "-qrc-osplayer", "/pages"}, "qrc-osplayer=:/", "/doc.json"},
        {{"-json-osplayer"}, "qrc-osplayer=:/", ""},
        {{"-qrc-player", "/other"}, "qrc-osplayer=:/", ""},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += " " + a;
        SCOPED_TRACE(trace);
        m_host.mappings.clear();
        ASSERT_NE(load(c.args), nullptr);
        EXPECT_EQ(m_host.mappings, QStringList{c.mapping});
        EXPECT_EQ(shell()->jsonOption(), c.json);
        unload();
    }
}

TEST_F(OSPlayerPlugin, PageSeesExactlyItsObjectsAndNoNetwork) {
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(showPage()) << hosttest::capturedMessages().join("\n").toStdString();
    EXPECT_EQ(osptest::strings(eval("objectsOf(window)")),
              osptest::strings(QStringList{"KavexOSPlayerPlugin", "qkavexapp", "ZMRSettings", "KavexOSPlayer",
                                           "KavexHandleVideo", "KavexMediaService", "KavexAlertService"}));
    EXPECT_EQ(eval("typeof KavexHandleVideo.setWindowPos").toString(), "function");
    EXPECT_EQ(eval("typeof KavexOSPlayer.OpenUrl").toString(), "function");
    EXPECT_EQ(eval("typeof KavexOSPlayerPlugin.toggleFullScreenPlayer").toString(), "function");
    EXPECT_NE(shell()->analytics(), nullptr);
    auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
    EXPECT_FALSE(view->settings()->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls));

    // A second page start makes nothing new.
    AppWidget* video = shell()->videoWidget();
    auto* media = shell()->mediaBridge();
    auto* analytics = shell()->analytics();
    shell()->createJSObjects();
    EXPECT_EQ(shell()->mediaBridge(), media);
    EXPECT_EQ(shell()->analytics(), analytics);
    QMetaObject::invokeMethod(m_plugin->getWidget(), "startWidget");
    QCoreApplication::processEvents();
    EXPECT_EQ(shell()->videoWidget(), video);
}

TEST_F(OSPlayerPlugin, EveryShowMakesTheSessionThePageShutDown) {
    // The logging configuration file makes the module's log take its information lines.
    const std::string verbose = DebugSettingFile("com.kavex.logging.json").getPath();
    std::filesystem::create_directories(std::filesystem::path(verbose).parent_path());
    ASSERT_TRUE(kztest::writeFile(verbose, "{}"));
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove(path); }
    } remove{verbose};
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(showPage());
    EXPECT_TRUE(eval("KavexOSPlayer.playerExist").toBool()) << "made on the video widget before the page was shown";
    EXPECT_EQ(eval("KavexOSPlayer.Shutdown()").toInt(), KavexSimpleMFQtPlayer::kSuccess);
    EXPECT_FALSE(eval("KavexOSPlayer.playerExist").toBool());
    m_plugin->showPlugin("{\"zemi\": \"z\"}");
    EXPECT_TRUE(eval("KavexOSPlayer.playerExist").toBool());
    EXPECT_EQ(eval("window.shownWith[1]").toString(), "{\"zemi\": \"z\"}") << "the configuration reaches the page as given";

    // The module's own program log: its start line and each session request on the widget's window.
    const std::string log = kztest::readFile(logFilePathFor("KavexOSPlayerPlugin"));
    EXPECT_NE(log.find("********** OS PLAYER PLUGIN START **********"), std::string::npos) << log;
    EXPECT_NE(log.find("   [INFO]: AppWebView::showPlugin -- CreatePlayer on video handle 0"), std::string::npos) << log;

    // Shut down by the host: the session goes with the bus and the widget.
    m_plugin->shutdown();
    EXPECT_FALSE(eval("KavexOSPlayer.playerExist").toBool());
    EXPECT_EQ(shell()->videoWidget(), nullptr);
}

TEST_F(OSPlayerPlugin, FullScreenFollowsTheWindow) {
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(showPage());
    QWidget* window = m_plugin->getWidget()->window();
    AppWidget* video = shell()->videoWidget();
    QSignalSpy entered(m_plugin->getWidget(), SIGNAL(enterFullScreenMode()));
    QSignalSpy left(m_plugin->getWidget(), SIGNAL(exitFullScreenMode()));

    // The page's full-screen button calls the toggle.
    EXPECT_TRUE(eval("KavexOSPlayerPlugin.toggleFullScreenPlayer(); KavexOSPlayerPlugin.isFullScreenPlayer()").toBool());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(video->isFullScreen());
    ASSERT_TRUE(invoke("enterFullScreenPlayer"));
    EXPECT_EQ(entered.count(), 1) << "already full screen";
    ASSERT_TRUE(invoke("toggleFullScreenPlayer"));
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(video->isFullScreen());
    EXPECT_EQ(left.count(), 1);
    ASSERT_TRUE(invoke("exitFullScreenPlayer"));
    EXPECT_EQ(left.count(), 1) << "not full screen";

    // The window left full screen by other means: the host tells the plug-in.
    ASSERT_TRUE(invoke("enterFullScreenPlayer"));
    window->showNormal();
    QWindowStateChangeEvent change(Qt::WindowFullScreen);
    m_plugin->exitFullScreen(&change);
    EXPECT_FALSE(video->isFullScreen());
    EXPECT_EQ(left.count(), 2);
}

TEST_F(OSPlayerPlugin, EscapeAndSpaceActOnlyInFullScreenAndTheArrowsStep) {
    struct Case {
        bool fullScreen;
        int key;
        QEvent::Type type;
        std::vector<std::string> items;
        bool fullScreenAfter;
    };
    const std::vector<Case> cases = {
        {false, Qt::Key_Space, QEvent::KeyPress, {}, false},
        {true, Qt::Key_Space, QEvent::KeyPress, {"playPauseMenuItem"}, true},
        {false, Qt::Key_Escape, QEvent::KeyRelease, {}, false},
        {true, Qt::Key_Escape, QEvent::KeyRelease, {}, false},
        {false, Qt::Key_Left, QEvent::KeyPress, {"stepBackwardMenuItem"}, false},
        {true, Qt::Key_Right, QEvent::KeyPress, {"stepForwardMenuItem"}, true},
        {false, Qt::Key_Up, QEvent::KeyPress, {}, false},
    };
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(showPage());
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + (c.fullScreen ? " in full screen" : ""));
        if (c.fullScreen) {
            ASSERT_TRUE(invoke("enterFullScreenPlayer"));
        }
        m_host.menuItems.clear();
        QKeyEvent event(c.type, c.key, Qt::NoModifier);
        QApplication::sendEvent(m_plugin->getWidget(), &event);
        EXPECT_EQ(m_host.menuItems, c.items);
        EXPECT_EQ(shell()->isFullScreenPlayer(), c.fullScreenAfter);
        ASSERT_TRUE(invoke("exitFullScreenPlayer"));
    }
}

// Space outside full screen is taken from the page, not from a focused text field.
TEST_F(OSPlayerPlugin, SpaceIsTakenFromThePageButNotFromItsTextFields) {
    ASSERT_NE(load(), nullptr);
    ASSERT_TRUE(showPage());
    eval("window.kzSpaces = 0; document.addEventListener('keydown', function (e) {"
         " if (e.keyCode === 32) kzSpaces++; }, true);");
    QKeyEvent onPage(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(m_plugin->getWidget(), &onPage);
    EXPECT_EQ(0, eval("kzSpaces").toInt());
    eval("var f = document.createElement('input'); f.type = 'text'; document.body.appendChild(f); f.focus();");
    QKeyEvent inField(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(m_plugin->getWidget(), &inField);
    EXPECT_EQ(1, eval("kzSpaces").toInt());
}

}  // namespace

// Event times of the plug-in's analytics: UTC to the microsecond, read once.
TEST(OSPlayerTimestamp, IsoUtcWithMicroseconds) {
    using namespace std::chrono;
    const auto before = time_point_cast<microseconds>(system_clock::now());
    const std::string text = formatTimestampIso8601();
    const auto after = time_point_cast<microseconds>(system_clock::now());
    ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"))) << text;
    std::tm utc{};
    ASSERT_NE(nullptr, strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc));
    const auto at = system_clock::from_time_t(timegm(&utc)) + microseconds(std::stoi(text.substr(20, 6)));
    EXPECT_LE(before, at);
    EXPECT_LE(at, after);
}
