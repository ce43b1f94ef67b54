#include <QFile>
#include <QWidget>

#include <filesystem>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/url_scheme_handler.h"
#include "host_fixture.h"
#include "qt_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

class PluginHostTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        for (const char* p : {TEST_PLUGIN, BROKEN_PLUGIN, MSGBUS_PROGRAM})
            fs::copy_file(p, m_programs.file(fs::path(p).filename()), fs::copy_options::overwrite_existing);
        hosttest::captureQtMessages();
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
    }
    void TearDown() override {
        m_host.reset();
        qInstallMessageHandler(nullptr);
        HostEnv::TearDown();
    }
    void load(std::vector<std::string> args) {
        args.insert(args.begin(), "KavexZuno");
        auto argv = argvOf(args);
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), int(args.size()), argv.data());
    }
    kztest::TempDir m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
};

TEST_F(PluginHostTest, EveryPluginIsLoadedWithTheHostAndPortAndOneWithoutFactoryIsReported) {
    ASSERT_EQ(m_host->loadLauncher(), 0);
    load({});
    ASSERT_EQ(m_host->plugins().size(), 1u);
    KavexPlugin* plugin = m_host->getPlugin("KavexTestPlugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_GT(m_host->brokerPort(), 0);
    EXPECT_EQ(plugin->msgbus_port, m_host->brokerPort());
    EXPECT_EQ(hosttest::capturedMessages().filter("plugin error : ").size(), 1) << hosttest::capturedMessages().join("\n").toStdString();
    EXPECT_EQ(m_host->getPlugin("KavexBrokenPlugin"), nullptr);
    EXPECT_EQ(m_host->pluginWidgetConfigurationJSONSchema("KavexTestPlugin"), "{\"type\":\"object\"}");
    EXPECT_EQ(m_host->pluginPreferences("nosuch"), "");
    EXPECT_EQ(m_host->setPluginPreferences("nosuch", "{}"), 1);
    EXPECT_NE(m_host->openGLContext(), nullptr);
}

TEST_F(PluginHostTest, OptionTable) {
    struct Row {
        std::vector<std::string> args;
        int interval;
        std::string mediaRoot;
        bool webDebug;
    } rows[] = {
        {{}, 3000, "qrc:", false},
        {{"-testinterval", "50"}, 100, "qrc:", false},
        {{"-testinterval", "abc"}, 100, "qrc:", false},
        {{"-testinterval", "2500", "-webdebug"}, 2500, "qrc:", true},
        {{"-qrc-media", "/srv/media pages"}, 3000, "/srv/media pages", false},
        {{"-testinterval"}, 3000, "qrc:", false},
    };
    for (const auto& row : rows) {
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        m_host = std::make_unique<KavexHostImpl>(options);
        load(row.args);
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        EXPECT_EQ(m_host->testInterval(), row.interval);
        EXPECT_EQ(m_host->qrc("qrc-media").toStdString(), row.mediaRoot);
        EXPECT_EQ(m_host->qrc("qrc-login"), "qrc:");
        EXPECT_EQ(m_host->qrc("qrc-unregistered"), "qrc:");
        EXPECT_EQ(m_host->webDebug(), row.webDebug);
        EXPECT_EQ(m_host->resourceRoots().size(), 9);
    }
}

TEST_F(PluginHostTest, UnloadedPageIsShownOnlyAfterItReportsReady) {
    ASSERT_EQ(m_host->loadLauncher(), 0);
    load({});
    KavexPlugin* plugin = m_host->getPlugin("KavexTestPlugin");
    ASSERT_NE(plugin, nullptr);
    QWidget* page = plugin->getWidget();

    // Not signed in and forced: the log-in start is taken, which this build does not have.
    EXPECT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", true), 1);
    EXPECT_EQ(m_host->currentPlugin(), nullptr);
    EXPECT_EQ(m_host->showPluginWidget("KavexNoSuchPlugin", "{}", false), 1);

    EXPECT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{\"start\":1}", false), 0);
    EXPECT_EQ(m_host->currentPlugin(), plugin);
    EXPECT_EQ(page->property("loadUICalls").toInt(), 1);
    EXPECT_EQ(page->property("showCalls").toInt(), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return page->property("showCalls").toInt() == 1; }));
    EXPECT_EQ(page->property("shownWith").toString(), "{\"start\":1}");
    EXPECT_EQ(page->property("busPort").toInt(), m_host->brokerPort());

    // Showing it again changes nothing.
    EXPECT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    hosttest::processUntil([] { return false; }, 100);
    EXPECT_EQ(page->property("showCalls").toInt(), 1);
    EXPECT_EQ(page->property("hideCalls").toInt(), 0);

    m_host->shutDown();
    EXPECT_EQ(page->property("shutdownCalls").toInt(), 1);
}

TEST_F(PluginHostTest, ReadFileServesOnlyPagesUnderTheirRootsWithPlainLineEnds) {
    kztest::TempDir pages, outside;
    ASSERT_TRUE(kztest::writeFile(pages.file("page.txt"), "one\r\ntwo\n"));
    ASSERT_TRUE(kztest::writeFile(outside.file("secret.txt"), "secret"));
    fs::create_symlink(outside.file("secret.txt"), pages.file("link.txt"));
    load({"-qrc-media", pages.path()});
    QStringList results;
    QObject::connect(m_host.get(), &KavexHostImpl::readFileResult, [&results](QString json) { results << json; });

    struct Row {
        std::string path;
        QString contents;
    } rows[] = {
        {pages.file("page.txt"), "one\ntwo\n"},
        {pages.path() + "/../" + fs::path(pages.path()).filename().string() + "/page.txt", "one\ntwo\n"},
        {outside.file("secret.txt"), ""},
        {pages.file("link.txt"), ""},
        {pages.file("missing.txt"), ""},
        {"/etc/passwd", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(m_host->readFile(QString::fromStdString(row.path), "r1"), row.contents) << row.path;
    ASSERT_EQ(results.size(), int(std::size(rows)));
    EXPECT_EQ(results.at(0),
              QString("{\"file_path\":\"%1\",\"contents\":\"one\\ntwo\\n\",\"request_id\":\"r1\"}")
                  .arg(QString::fromStdString(pages.file("page.txt"))));
}

TEST_F(PluginHostTest, ResourceKeysAndQuoting) {
    KavexUrlSchemeHandler handler;
    handler.addMapping("qrc-login", ":/");
    kztest::TempDir folder;
    ASSERT_TRUE(kztest::writeFile(folder.file("a.html"), "<p>a</p>"));
    handler.addMapping("qrc-dev", QString::fromStdString(folder.path()));
    EXPECT_EQ(handler.root("qrc-login"), "qrc:");
    EXPECT_EQ(handler.redirect(QUrl("qrc-login:/index.html")).toString(), "qrc:/index.html");
    EXPECT_EQ(handler.redirect(QUrl("other:/x")).toString(), "other:/x");
    QFile viaKey("qrc-dev:a.html");
    ASSERT_TRUE(viaKey.open(QIODevice::ReadOnly));
    EXPECT_EQ(viaKey.readAll(), "<p>a</p>");

    std::string out;
    m_host->quoteJSON("{'a':'b'}", out, '\'');
    EXPECT_EQ(out, "{\"a\":\"b\"}");
    m_host->quoteJSON("{\"plain\":1}", out, '\'');
    EXPECT_EQ(out, "{\"plain\":1}");
    m_host->pluginPreferencesSchema(out);
    EXPECT_NE(out.find("\"title\":\"KavexDestopApp Plugin Preferences Schema\""), std::string::npos) << out;
    EXPECT_EQ(out.find('\''), std::string::npos);
}

}  // namespace
