// The four page plug-in libraries as a host loads them: by QLibrary, in a
// recording test host, each with a page that only reports ready, on a real
// broker watched by an outside client.
#include <QApplication>
#include <QKeyEvent>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/kavex_host.h"
#include "plugin/kavex_page_plugin.h"
#include "plugin/kavex_plugin.h"
#include "plugin/qt_media_proxy.h"
#include "plugin/settings_proxy_qt.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"
#include "recording_host.h"

namespace {

using hosttest::RecordingHost;

// Loads each page plug-in library into a recording host and checks what it does to the host,
// inside its page and on the message bus. A table gives the expected names, keys, log and bridges
// of each plug-in. The fixture holds the broker, a host-side bus, the settings and the host, and
// its helpers share m_plugin: load sets it, showPage brings up the ready page, and eval and
// pagePlugin look into it. So load comes first in a test, and a test that loads several plug-ins
// deletes each before loading the next.
struct Row {
    const char* file;
    const char* name;
    // The middle part of the presence topic: "catalog" is awaited as
    // kavex/catalog/status/presence.
    const char* clientId;
    // Serves three times: as the resource key the plug-in must report, as the left side of the
    // mapping it registers, and as the key under which showPage supplies the ready page.
    const char* key;
    const char* page;
    const char* logName;  // null: no log set-up
    // Null skips the log search, as in the login row.
    const char* banner;
    std::vector<std::string> bridges;
};

// The order matters: tests take the catalog as rows()[0] and the devices page as rows()[2], so a
// new row belongs at the end.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {CATALOG_PLUGIN, "KavexCatalogPlugin", "catalog", "qrc-media", "/kavex/html/catalog.html",
         "KavexDesktopApp-Catalog", "   [INFO]: \n\n*** START CATALOG ***\n\n",
         {"KavexAlertService", "KavexMediaService", "KavexDeviceService", "KavexShareService", "KavexIdentityService",
          "KavexMediaFolderService"}},
        {SETTINGS_PLUGIN, "KavexSettingsPlugin", "settings", "qrc-settings", "/kavex/html/settings.html",
         "KavexDesktopApp-Settings", "   [INFO]: \n\n*** START SETTINGS PLUGIN ***\n\n",
         {"KavexAlertService", "KavexMediaService", "KavexDeviceService", "KavexShareService", "KavexIdentityService",
          "KavexMediaFolderService"}},
        {DEVICES_PLUGIN, "KavexDevicesPlugin", "deviceplugin", "qrc-devices", "/kavex/html/devices.html",
         "KavexDesktopApp-Device", "   [INFO]: \n\n*** START DEVICE PLUGIN ***\n\n",
         {"KavexAlertService", "KavexDeviceService", "KavexIdentityService", "KavexMediaFolderService"}},
        {LOGIN_PLUGIN, "KavexLoginPlugin", "login", "qrc-login", "/kavex/html/login.html", nullptr, nullptr,
         {"KavexAlertService", "KavexIdentityService"}},
    };
    return table;
}

class PagePluginTest : public ::testing::Test {
protected:
    // Bus credentials from the caller's environment are dropped first, so they cannot change how
    // the clients connect. The broker must be running before its port is used.
    void SetUp() override {
        hosttest::qtApp();
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        ASSERT_TRUE(m_broker.running());
        m_hostBus = std::make_unique<KXMsgBus>("testhost", "127.0.0.1", m_broker.port());
        m_host.settings = std::make_unique<SettingsProxyQt>(m_hostBus.get(), m_settingsFolder.path());
    }
    // Also right after a test that deleted the plug-in itself: such tests set the pointer to null,
    // and deleting null does nothing.
    void TearDown() override {
        // Plug-ins go before the host they were given.
        delete m_plugin;
        m_plugin = nullptr;
    }

    // Overwrites m_plugin without deleting the old one, so the caller has to do that first. A
    // failure is only recorded here, because ASSERT cannot be used in a function that returns a
    // value; callers assert on the result.
    KavexPlugin* load(const char* file, std::vector<std::string> args = {}) {
        QString error;
        m_plugin = m_host.load(file, m_broker.port(), std::move(args), &error);
        EXPECT_NE(nullptr, m_plugin) << error.toStdString();
        return m_plugin;
    }
    // Loads the ready page and waits until the host connected and showed it.
    bool showPage(const Row& row) {
        m_plugin->loadUI({{"qrc-desktop", "qrc:"}, {row.key, READY_PAGES}});
        // Waits for both sides: the host has noted the plug-in as ready, and the page has seen
        // exactly one show. A second show before the check would make the length 2 and the wait
        // fail.
        return hosttest::processUntil([&] { return m_host.ready.contains(row.name) && eval("window.shownWith.length").toInt() == 1; });
    }
    // Gives an invalid QVariant when the widget is no web view. That reads as 0, false or an empty
    // string, so a polling caller just keeps waiting until its timeout.
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
        return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
    }
    KavexPagePlugin* pagePlugin() {
        // The library's own copy of the class's meta-object: matched by name.
        QWidget* w = m_plugin->getWidget();
        return w && w->inherits("KavexPagePlugin") ? static_cast<KavexPagePlugin*>(w) : nullptr;
    }

    // Members are destroyed from the last to the first, so the order counts: the host and its
    // settings proxy go before the bus that the proxy points to, and the broker outlives them all.
    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_settingsFolder;
    std::unique_ptr<KXMsgBus> m_hostBus;
    RecordingHost m_host;
    KavexPlugin* m_plugin = nullptr;
};

TEST_F(PagePluginTest, EveryPluginFollowsItsRow) {
    std::filesystem::create_directories(debugFolderPath());
    ASSERT_TRUE(kztest::writeFile(loggingConfigurationPath(), "{}"));
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Subscribed before the plug-in is loaded, so its presence message cannot be missed. The +
        // matches any client id; the row's own is picked out below.
        kztest::MqttObserver observer(m_broker.port(), {"kavex/+/status/presence"});
        ASSERT_TRUE(observer.ok());
        // The host is shared by all rows, and the comparison below expects this plug-in's mapping
        // alone.
        m_host.mappings.clear();
        ASSERT_NE(load(row.file), nullptr);
        EXPECT_STREQ(m_plugin->name(), row.name);
        // With no command-line root the key maps to the built-in resources: qrc-media gives
        // "qrc-media=:/".
        EXPECT_EQ(m_host.mappings, QStringList{QString(row.key) + "=:/"});
        KavexPagePlugin* page = pagePlugin();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->pagePath(), row.page);
        EXPECT_EQ(page->resourceKey(), row.key);
        QString preferences;
        m_plugin->defaultConfiguration(preferences);
        EXPECT_EQ(preferences, "{}");

        ASSERT_TRUE(showPage(row));
        // The page has exactly the row's bridges, and the bus announced the row's client id.
        QStringList seen = eval("window.bridgesSeen").toStringList();
        // Both lists are sorted because the order of the bridges is not part of the check. A
        // missing, extra or doubled bridge still makes them differ.
        std::vector<std::string> bridges;
        for (const QString& s : seen) bridges.push_back(s.toStdString());
        std::vector<std::string> expected = row.bridges;
        std::sort(bridges.begin(), bridges.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(bridges, expected);
        EXPECT_TRUE(observer.waitForTopic(std::string("kavex/") + row.clientId + "/status/presence"));

        const std::string log = row.logName ? kztest::readFile(logFilePathFor(row.logName)) : std::string();
        if (row.banner) {
            EXPECT_NE(log.find(row.banner), std::string::npos) << log;
        }

        // Pages that do not watch folders ignore them.
        if (std::string(row.name) == "KavexDevicesPlugin" || std::string(row.name) == "KavexLoginPlugin") {
            kztest::MqttObserver folders(m_broker.port(), {"kavex/mediafolder/command/#"});
            m_plugin->addWatchFolder(std::make_shared<KavexFileURI_WinObj>("/tmp"), true);
            m_plugin->startShutdown();
            // Absence can only be shown by waiting: half a second without an addWatch command
            // counts as ignored.
            EXPECT_FALSE(folders.waitForTopic("kavex/mediafolder/command/addWatch", nullptr, 500));
        }
        delete m_plugin;
        m_plugin = nullptr;
        // The host lives on into the next row, so its own pointer and its ready list are reset. A
        // name left in the list would satisfy half of showPage's condition too early.
        m_host.plugin = nullptr;
        m_host.ready.clear();
    }
    // TearDown does not remove this file, so the test does it.
    std::remove(loggingConfigurationPath().c_str());
}

TEST_F(PagePluginTest, CommandLineRootsAndConfigurationSchema) {
    struct Case {
        const char* file;
        std::vector<std::string> args;
        QString mapping;
    };
    // An option without a value falls back to ":/", and another plug-in's option is ignored. When
    // an option is repeated the first value wins, so /first is mapped and /second is not.
    const std::vector<Case> cases = {
        {SETTINGS_PLUGIN, {"-qrc-media", "/a", "-qrc-settings"}, "qrc-settings=:/"},
        {CATALOG_PLUGIN, {"-qrc-media", "/first", "-qrc-media", "/second"}, "qrc-media=/first"},
        {LOGIN_PLUGIN, {"-qrc-login", "/pages/login"}, "qrc-login=/pages/login"},
    };
    for (const Case& c : cases) {
        m_host.mappings.clear();
        ASSERT_NE(load(c.file, c.args), nullptr);
        EXPECT_EQ(m_host.mappings, QStringList{c.mapping});
        delete m_plugin;
        m_plugin = nullptr;
    }
    ASSERT_NE(load(DEVICES_PLUGIN), nullptr);
    QString schema;
    m_plugin->configurationSchema(schema);
    EXPECT_TRUE(schema.contains("\"title\": \"KavexApp Devices Plugin Configuration\"")) << schema.toStdString();
    EXPECT_TRUE(schema.contains("draft-04")) << schema.toStdString();
    // The plug-in writes its schema with single quotes; once the host has requoted it, none may
    // remain.
    EXPECT_FALSE(schema.contains('\''));
}

TEST_F(PagePluginTest, BridgesAreMadeOnceAndASecondConnectOnlyRewatchesTheOffloadFolder) {
    kztest::TempDir offload;
    // Stored before the plug-in is loaded, so that its first connect already finds the offload
    // folder.
    newUserSettings(m_settingsFolder.path())->SetValueForKey("OffloadDirectoryURI", offload.path());
    kztest::MqttObserver observer(m_broker.port(), {"kavex/catalog/status/presence", "kavex/mediafolder/command/#"});
    ASSERT_TRUE(observer.ok());
    ASSERT_NE(load(CATALOG_PLUGIN), nullptr);
    // A folder handed over before the page exists waits for the media-folder bridge.
    m_plugin->addWatchFolder(std::make_shared<KavexFileURI_WinObj>("/media/card"), true);
    ASSERT_TRUE(showPage(rows()[0]));
    KavexPagePlugin* page = pagePlugin();
    ASSERT_NE(page, nullptr);
    auto* media = page->mediaBridge();
    auto* folder = page->mediaFolderBridge();
    // A second call must keep the existing bridges; the same pointers afterwards show that none
    // was replaced.
    page->createJSObjects();
    EXPECT_EQ(page->mediaBridge(), media);
    EXPECT_EQ(page->mediaFolderBridge(), folder);

    auto count = [&](const std::string& topic) {
        // Kept in a local so that begin and end belong to the same list.
        auto all = observer.messages();
        return std::count_if(all.begin(), all.end(), [&](const kztest::ObservedMessage& m) { return m.topic == topic; });
    };
    // Two watches: the folder handed over early and the offload folder. Only one of them also
    // leads to an indexFolder command.
    ASSERT_TRUE(hosttest::processUntil([&] { return count("kavex/mediafolder/command/addWatch") == 2; }));
    EXPECT_EQ(count("kavex/mediafolder/command/indexFolder"), 1);
    m_plugin->connectMessageBus();
    ASSERT_TRUE(hosttest::processUntil([&] { return count("kavex/mediafolder/command/addWatch") == 3; }));
    // One presence: the second call did not connect again.
    EXPECT_EQ(count("kavex/catalog/status/presence"), 1);
    auto all = observer.messages();
    int offloadWatches = 0;
    for (const auto& m : all)
        if (m.topic == "kavex/mediafolder/command/addWatch" && m.bytes.find(offload.path()) != std::string::npos)
            ++offloadWatches;
    // Of the three watches, two name the offload folder, one for each connect. The card folder was
    // therefore not sent again.
    EXPECT_EQ(offloadWatches, 2);

    // First the page is told, which needs the event loop to run, and then shutdown takes the
    // client off the bus. The order lets the page still be asked for shutdownSeen.
    m_plugin->startShutdown();
    EXPECT_TRUE(hosttest::processUntil([&] { return eval("window.shutdownSeen === true").toBool(); }));
    m_plugin->shutdown();
    EXPECT_TRUE(hosttest::processUntil([&] {
        auto msgs = observer.messages();
        return !msgs.empty() && msgs.back().topic == "kavex/catalog/status/presence" &&
               msgs.back().bytes.find("false") != std::string::npos;
    }));
}

TEST_F(PagePluginTest, DevicesPageAnnouncesItselfRetained) {
    ASSERT_NE(load(DEVICES_PLUGIN), nullptr);
    ASSERT_TRUE(showPage(rows()[2]));
    if (!kztest::haveProgram("mosquitto_sub")) {
        kztest::reportMissingTool("mosquitto_sub");
        return;
    }
    // The announcement is published as the page connects; once the broker holds it,
    // a late subscriber is handed it as retained.
    {
        kztest::MqttObserver first(m_broker.port(), {"kavex/device/command/uiready"});
        ASSERT_TRUE(first.waitForTopic("kavex/device/command/uiready", nullptr, 10000));
    }
    // --retained-only skips messages that are not retained, -C 1 ends after one message and -W 10
    // gives up after ten seconds, so a missing retained copy fails instead of hanging.
    const kztest::CommandResult r = kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p",
        std::to_string(m_broker.port()), "-t", "kavex/device/command/uiready", "--retained-only", "-C", "1", "-W", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The payload is the bare text with its NUL, as every raw text message of the bus.
    EXPECT_EQ(r.output, std::string("deviceplugin\0\n", 14));
}

TEST_F(PagePluginTest, AccountNoticeIsRaisedOncePerSettingAndCtrlAIsSelectAll) {
    newUserSettings(m_settingsFolder.path())->SetValueForKey("ShowCreateAccountEmailNotification", true);
    kztest::MqttObserver observer(m_broker.port(), {"kavex/alert/command/alertrequest"});
    ASSERT_TRUE(observer.ok());
    ASSERT_NE(load(CATALOG_PLUGIN), nullptr);
    ASSERT_TRUE(showPage(rows()[0]));
    // showPage has already shown the page, so this is the second show, while the setting allows
    // one alert.
    m_plugin->showPlugin("{}");
    kztest::ObservedMessage alert;
    ASSERT_TRUE(observer.waitForTopic("kavex/alert/command/alertrequest", &alert));
    EXPECT_NE(alert.bytes.find("\"I124\""), std::string::npos) << alert.bytes;
    // The prepared message goes as it is: no sender is set on it.
    EXPECT_EQ(alert.bytes.find("\"sender\""), std::string::npos) << alert.bytes;
    EXPECT_EQ(alert.qos, 0);
    EXPECT_FALSE(alert.retain);
    EXPECT_FALSE(newUserSettings(m_settingsFolder.path())->ValueForKeyBool("ShowCreateAccountEmailNotification"));
    // The key is still in the file: the setting is turned off, not removed.
    EXPECT_NE(kztest::readFile(m_settingsFolder.file("kavexapp.json")).find("ShowCreateAccountEmailNotification"),
              std::string::npos);
    // The second show raised nothing.
    EXPECT_FALSE(observer.waitForTopic("kavex/alert/command/alertrequest", nullptr, 300) &&
                 observer.messages().size() > 1);
    EXPECT_EQ(observer.messages().size(), 1u);

    QWidget* widget = m_plugin->getWidget();
    eval("document.getElementById('typing').focus()");
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                       Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, mods, "a");
        QApplication::sendEvent(widget, &press);
    }
    // sendEvent delivers at once, so no wait is needed. Ctrl+A and Ctrl+Shift+A each reach the
    // host as a menu item.
    EXPECT_EQ(m_host.menuItems, (std::vector<std::string>{"selectAllMenuItem", "selectAllMenuItem"}));
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(widget, &plain);
    // Exactly one "a" shows that the plain key reached the page and that the two shortcuts typed
    // nothing.
    EXPECT_TRUE(hosttest::processUntil([&] { return eval("document.getElementById('typing').value").toString() == "a"; }));
    EXPECT_EQ(m_host.menuItems.size(), 2u);
}

TEST_F(PagePluginTest, TheCatalogAnswersItsAnalyticsCallbackBaseByItsShortName) {
    ASSERT_NE(load(CATALOG_PLUGIN), nullptr);
    QWidget* widget = m_plugin->getWidget();
    ASSERT_NE(widget, nullptr);
    // qt_metacast compares class names and returns null for a name it does not know.
    EXPECT_NE(widget->qt_metacast("AnalyticsServiceCallbackInterface"), nullptr);
}

TEST_F(PagePluginTest, CloudPicturesGoThroughTheTokenAddingAccessOnly) {
    // The space after the comma is deliberate: the second host matches only if it is trimmed.
    newUserSettings(m_settingsFolder.path())->SetValueForKey("CloudImageHosts", std::string("img.cloud.example, cdn.cloud.example"));
    ASSERT_NE(load(CATALOG_PLUGIN), nullptr);
    ASSERT_TRUE(showPage(rows()[0]));
    KavexPagePlugin* page = pagePlugin();
    ASSERT_NE(page, nullptr);
    page->mediaBridge()->setAccessToken("T1");
    QNetworkAccessManager* network = page->page()->networkAccessManager();
    struct Case {
        const char* url;
        // True expects the bearer token on the request; false expects no token and the address
        // replaced by kavex-refused:.
        bool routed;
    };
    // Host names match without regard to case, but only over https and only as a whole: a name
    // that merely begins with a listed host is refused.
    for (const Case& c : {Case{"https://img.cloud.example/a.jpg", true}, Case{"https://CDN.cloud.example/b.jpg", true},
                          Case{"http://img.cloud.example/a.jpg", false}, Case{"https://elsewhere.example/a.jpg", false},
                          Case{"https://img.cloud.example.evil/a.jpg", false}}) {
        std::unique_ptr<QNetworkReply> reply(network->get(QNetworkRequest(QUrl(c.url))));
        // Reads the request from the reply, since that is the one the manager really used, not the
        // one passed in.
        EXPECT_EQ(reply->request().rawHeader("Authorization"), c.routed ? QByteArray("Bearer T1") : QByteArray()) << c.url;
        EXPECT_EQ(reply->request().url() == QUrl("kavex-refused:"), !c.routed) << c.url;
        reply->abort();
    }
}

}  // namespace

