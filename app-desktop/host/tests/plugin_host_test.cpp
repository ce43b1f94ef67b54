/*
 * Drives a KavexHostImpl inside the test process, with plug-in libraries and a broker program
 * copied into a program folder. The fixture builds the host over a settings folder of its own;
 * tests that need a broker call loadLauncher first, and load then hands the host its plug-ins
 * together with a command line. Pages, focus and broker restarts move forward only while Qt events
 * run, so tests wait with processUntil instead of sleeping. Results are read from return values,
 * signals, captured Qt messages and counters that the test page keeps as widget properties.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QWebPage>
#include <QWebView>
#include <QWidget>

#include <filesystem>

#include "app-desktop/host/host_tray.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/url_scheme_handler.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/log_capture.h"
#include "testsupport/mqtt_observer.h"

namespace {

namespace fs = std::filesystem;

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is used. The closing null makes the vector one longer than the argument count: one
// argument gives two entries.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Looks up to 3000 times, a millisecond apart, so it gives up after roughly three seconds. The
// last look decides the answer. It sleeps without running Qt events, so no handler on this thread
// can act in the meantime.
bool waitUntilPortIsFree(int port) {
    for (int i = 0; i < 3000 && kztest::portAccepts(port); ++i) usleep(1000);
    return !kztest::portAccepts(port);
}

// Returns a listening descriptor that the caller must close, or -1 when the port cannot be taken.
int listenOn(int port) {
    // Close-on-exec matters because the host may start a broker while this socket is open: a child
    // that inherited it would keep the port busy after the test closes its own copy.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Connections of a broker that was just killed can linger on the port; without this option
    // they could make bind fail although nobody listens any more.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives each test a new host over an empty settings folder. Tests that need other options assign a
// new host to m_host, and TearDown then destroys that one.
class PluginHostTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        // The QApplication must exist before the host is built, since the host is a widget and Qt
        // aborts when a widget is made without an application.
        hosttest::qtApp();
        // Working on copies lets a test replace a program, as the broker test does, without
        // touching the built one.
        for (const char* p : {TEST_PLUGIN, BROKEN_PLUGIN, MSGBUS_PROGRAM})
            fs::copy_file(p, m_programs.file(fs::path(p).filename()), fs::copy_options::overwrite_existing);
        // Empties the message list and starts capturing before the host is made, so messages from
        // its construction count for this test and those of earlier tests do not.
        hosttest::captureQtMessages();
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
    }
    void TearDown() override {
        // The host goes first, while message capture and the environment are still in place;
        // passing null afterwards gives Qt its default handler back.
        m_host.reset();
        qInstallMessageHandler(nullptr);
        HostEnv::TearDown();
    }
    // Puts the program's name in front, as on a real command line, so load({}) passes a count of
    // 1. The count leaves out the closing null that argvOf adds.
    void load(std::vector<std::string> args) {
        args.insert(args.begin(), "KavexZuno");
        auto argv = argvOf(args);
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), int(args.size()), argv.data());
    }
    kztest::TempDir m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
};

TEST_F(PluginHostTest, EveryPluginIsLoadedWithTheHostAndPortAndOneWithoutFactoryIsReported) {
    // The broker comes before the plug-ins, because its port is handed to each plug-in as it is
    // loaded.
    ASSERT_EQ(m_host->loadLauncher(), 0);
    load({});
    ASSERT_EQ(m_host->plugins().size(), 1u);
    KavexPlugin* plugin = m_host->getPlugin("KavexTestPlugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_GT(m_host->brokerPort(), 0);
    EXPECT_EQ(plugin->msgbus_port, m_host->brokerPort());
    // The count covers the whole folder: the good library and the broker program, which lies
    // beside the plug-ins, must not add an error line of their own.
    EXPECT_EQ(hosttest::capturedMessages().filter("plugin error : ").size(), 1) << hosttest::capturedMessages().join("\n").toStdString();
    EXPECT_EQ(m_host->getPlugin("KavexBrokenPlugin"), nullptr);
    EXPECT_EQ(m_host->pluginWidgetConfigurationJSONSchema("KavexTestPlugin"), "{\"type\":\"object\"}");
    // An unknown plug-in name is answered, not fatal: reading gives an empty string and writing
    // returns 1.
    EXPECT_EQ(m_host->pluginPreferences("nosuch"), "");
    EXPECT_EQ(m_host->setPluginPreferences("nosuch", "{}"), 1);
    EXPECT_NE(m_host->openGLContext(), nullptr);
}

// The interval has a floor of 100: 50 is raised to it, and the unreadable "abc" ends there too
// instead of at the default 3000. An option that comes last without its value changes nothing. The
// media path holds a space to show that an argument is taken whole.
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
        // Options stay with a host, so each row gets a new one. The new host is built before the
        // assignment destroys the old one, so two exist for a moment.
        m_host = std::make_unique<KavexHostImpl>(options);
        load(row.args);
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        EXPECT_EQ(m_host->testInterval(), row.interval);
        EXPECT_EQ(m_host->qrc("qrc-media").toStdString(), row.mediaRoot);
        EXPECT_EQ(m_host->qrc("qrc-login"), "qrc:");
        // An unknown key gives the same root as a known key without an override, so this value
        // alone does not tell whether a key is registered.
        EXPECT_EQ(m_host->qrc("qrc-unregistered"), "qrc:");
        EXPECT_EQ(m_host->webDebug(), row.webDebug);
        // Overriding a root replaces its entry and adds none, so the count is the same for each
        // row.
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
    // The call has only started the load. The page can report ready only once events run, so no
    // show may have happened yet.
    EXPECT_EQ(page->property("loadUICalls").toInt(), 1);
    EXPECT_EQ(page->property("showCalls").toInt(), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return page->property("showCalls").toInt() == 1; }));
    // The arguments given with the request must be kept until the page is ready, and only then
    // handed to it.
    EXPECT_EQ(page->property("shownWith").toString(), "{\"start\":1}");
    EXPECT_EQ(page->property("busPort").toInt(), m_host->brokerPort());

    // Showing it again changes nothing.
    EXPECT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    // The condition is never true, so this simply runs events for 100 ms, giving an unwanted
    // second show time to turn up in the counters.
    hosttest::processUntil([] { return false; }, 100);
    EXPECT_EQ(page->property("showCalls").toInt(), 1);
    EXPECT_EQ(page->property("hideCalls").toInt(), 0);

    // The bus exists but was never connected: the services are still watched as they go.
    LogCapture log;
    // The log capture has to be in place before this call, because the line looked for below is
    // written during it. The page widget must survive the shutdown, as its counter is read
    // afterwards.
    m_host->shutDown();
    EXPECT_EQ(page->property("shutdownCalls").toInt(), 1);
    EXPECT_TRUE(log.contains("KavexHostImpl::shutDown: media has exited.")) << "the shutdown stopped at the bus";
}

TEST_F(PluginHostTest, EditItemsFollowTheShownPageAndEditCommandsActOnIt) {
    ASSERT_EQ(m_host->loadLauncher(), 0);
    load({});
    auto* view = qobject_cast<QWebView*>(m_host->getPlugin("KavexTestPlugin")->getWidget());
    ASSERT_NE(view, nullptr);
    QList<QPair<QString, bool>> enables;
    QObject::connect(m_host.get(), &KavexHostImpl::EnableMenuItem,
                     [&](QString id, bool on) { enables.append({id, on}); });
    m_host->handleMenuItem(QWebPage::SelectAll);
    EXPECT_TRUE(enables.isEmpty()) << "no plug-in shown: no page to act on";

    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return view->property("showCalls").toInt() == 1; }));
    m_host->show();
    // No user or window manager activates an offscreen window, and a widget gets focus only in an
    // active one, so the order is show, activate, focus.
    QApplication::setActiveWindow(m_host.get());
    view->setFocus();
    ASSERT_TRUE(hosttest::processUntil([&] { return !enables.isEmpty(); })) << "focus moves report the edit items";
    // Nothing is selected yet, so the first report turns cutting off.
    EXPECT_EQ(enables.first(), qMakePair(QString("cutMenuItem"), false));

    // Select all goes to the focused page; its selection change re-reports the items.
    enables.clear();
    m_host->handleMenuItem(QWebPage::SelectAll);
    ASSERT_TRUE(hosttest::processUntil([&] { return enables.contains(qMakePair(QString("copyMenuItem"), true)); }));
    EXPECT_TRUE(view->selectedText().contains("Kavex test page"));
    EXPECT_TRUE(enables.contains(qMakePair(QString("deleteMenuItem"), true)));
}

TEST_F(PluginHostTest, DebugMenuOnlyWhenTheDebugFileSaysExactlyTrue) {
    kztest::TempDir data;
    // setenv may invalidate the pointer that getenv returned, so the text is copied first; later
    // the pointer only tells whether the variable was set.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    fs::create_directories(data.path() + "/Kavex/Debug");
    const std::string file = data.path() + "/Kavex/Debug/com.kavex.menu.json";
    // The folder already exists here, so this is the case where just the file is missing. These
    // checks use EXPECT because a failed ASSERT would leave the test before the variable is
    // restored.
    EXPECT_FALSE(m_host->useDebugMenu()) << "no file";
    // The key matches in either case, but the value must be the string "true": a JSON boolean true
    // does not count, and text that does not parse means no.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {R"({"useDebugMenu":"true"})", true},
             {R"({"USEDEBUGMENU":"true"})", true},
             {R"({"useDebugMenu":true})", false},
             {R"({"useDebugMenu":"yes"})", false},
             {"not json", false}}) {
        // The file changes under one and the same host, so the answer must be read anew on each
        // call and not remembered.
        kztest::writeFile(file, text);
        EXPECT_EQ(m_host->useDebugMenu(), expected) << text;
    }
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

TEST_F(PluginHostTest, ReadFileServesOnlyPagesUnderTheirRootsWithPlainLineEnds) {
    kztest::TempDir pages, outside;
    ASSERT_TRUE(kztest::writeFile(pages.file("page.txt"), "one\r\ntwo\n"));
    ASSERT_TRUE(kztest::writeFile(outside.file("secret.txt"), "secret"));
    // The link lies under the root by name but leads out of it, so a check of the path's text
    // alone would let it through.
    fs::create_symlink(outside.file("secret.txt"), pages.file("link.txt"));
    load({"-qrc-media", pages.path()});
    QStringList results;
    QObject::connect(m_host.get(), &KavexHostImpl::readFileResult, [&results](QString json) { results << json; });

    // The second path leaves the root and comes back to the same file, so it is served: what
    // counts is where a path ends up, not how it is spelled. Refused and missing files look alike
    // to the caller, both giving empty contents.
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
        {"qrc:/missing.txt", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(m_host->readFile(QString::fromStdString(row.path), "r1"), row.contents) << row.path;
    // Each call sends one result, refused ones included, and sends it before readFile returns,
    // since no events have run.
    ASSERT_EQ(results.size(), int(std::size(rows)));
    EXPECT_EQ(results.at(0),
              QString("{\"file_path\":\"%1\",\"contents\":\"one\\ntwo\\n\",\"request_id\":\"r1\"}")
                  .arg(QString::fromStdString(pages.file("page.txt"))));
    // The answer names the path as the page passed it, not as it resolved (":/missing.txt").
    EXPECT_TRUE(results.back().startsWith("{\"file_path\":\"qrc:/missing.txt\"")) << results.back().toStdString();
}

TEST_F(PluginHostTest, PageNamedTrayIconsComeOnlyFromTheResourcesOrThePagesRoots) {
    kztest::TempDir pages, elsewhere;
    ASSERT_TRUE(kztest::writeFile(pages.file("tray.png"), "png"));
    ASSERT_TRUE(kztest::writeFile(elsewhere.file("tray.png"), "png"));
    load({"-qrc-media", pages.path()});
    const QString inRoot = QString::fromStdString(pages.file("tray.png"));
    // This path begins with the root's own text but steps out to the neighbouring folder, which a
    // plain prefix comparison would accept.
    const QString escape = QString::fromStdString(pages.path() + "/../" + fs::path(elsewhere.path()).filename().string() +
                                                  "/tray.png");
    QMenu menu;
    // Each call names an icon; a refused one keeps the icon shown before, and the menu is set either way.
    const std::vector<std::pair<QString, QString>> cases = {
        {"qrc:/icons/tray.png", ":/icons/tray.png"},
        {QString::fromStdString(elsewhere.file("tray.png")), ":/icons/tray.png"},
        {inRoot, inRoot},
        {escape, inRoot},
        {"/etc/passwd", inRoot},
        {":/icons/other.png", ":/icons/other.png"},
    };
    // The rows depend on their order. The third sets the icon to inRoot, so the two refused names
    // after it must still show inRoot, until the last row names a resource.
    for (const auto& [name, shown] : cases) {
        m_host->setTrayMenu(name, &menu);
        EXPECT_EQ(m_host->tray()->iconName().toStdString(), shown.toStdString()) << name.toStdString();
        EXPECT_EQ(m_host->tray()->menu(), &menu);
    }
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
    // The key also works as a prefix in a file name: qrc-dev:a.html opens a.html in the mapped
    // folder.
    QFile viaKey("qrc-dev:a.html");
    ASSERT_TRUE(viaKey.open(QIODevice::ReadOnly));
    EXPECT_EQ(viaKey.readAll(), "<p>a</p>");

    std::string out;
    // The given quote character becomes a double quote, and the output is replaced, not appended
    // to, so out can be used again.
    m_host->quoteJSON("{'a':'b'}", out, '\'');
    EXPECT_EQ(out, "{\"a\":\"b\"}");
    m_host->quoteJSON("{\"plain\":1}", out, '\'');
    EXPECT_EQ(out, "{\"plain\":1}");
    m_host->pluginPreferencesSchema(out);
    EXPECT_NE(out.find("\"title\":\"KavexDestopApp Plugin Preferences Schema\""), std::string::npos) << out;
    EXPECT_EQ(out.find('\''), std::string::npos);
    // The document itself parses, down to the quoted example inside the value_set description.
    QJsonParseError error;
    const QJsonDocument schema = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " at " << error.offset;
    // A missing key on this way gives an undefined value and then an empty object, so a changed
    // schema fails the checks below instead of crashing. The angle brackets are part of the key
    // itself.
    const QJsonObject property = schema["properties"]["<preference_property>"]["properties"].toObject();
    EXPECT_TRUE(property["value_set"]["description"].toString().endsWith("[\"low\", \"medium\", \"high\"]"));
    EXPECT_EQ(schema["required"].toArray(), QJsonArray{"version"});
}

// The run's broker is watched: a broker that dies is started again on its port and
// the host's connection comes back; when that cannot be done the window says so.
TEST_F(PluginHostTest, BrokerThatDiesIsStartedAgainOnItsPortOrTheWindowSaysItIsGone) {
    // A port of its own: the other host tests that run beside this one all ask for the
    // default port and could take it while this broker is down.
    KavexHostImpl::Options options;
    options.settingsFolder = QString::fromStdString(m_settings.path());
    options.startMonitors = false;
    options.brokerPort = kztest::freeTcpPort();
    m_host = std::make_unique<KavexHostImpl>(options);
    KavexHostImpl& host = *m_host;
    ASSERT_EQ(host.loadLauncher(), 0);
    ASSERT_EQ(host.bus()->connect(), 0);
    const int port = host.brokerPort();
    const int first = host.brokerPid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(port, options.brokerPort);
    // A connect that returns 0 has only begun; the connection itself is waited for here.
    ASSERT_TRUE(hosttest::processUntil([&] { return host.bus()->isConnected(); }));

    // One look at the pid: the old broker's end lands between two looks.
    const auto restarted = [&] {
        const int pid = host.brokerPid();
        return pid > 0 && pid != first;
    };
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    {
        // The dead adapter's broker may still hold the port for a moment (here: a listener of
        // the test's own, taken before the host hears of the death): the host waits for it.
        ASSERT_TRUE(waitUntilPortIsFree(port));
        const int holder = listenOn(port);
        ASSERT_GE(holder, 0);
        // While the test holds the port, 300 ms of events must bring no new broker. The descriptor
        // is closed after this check, which frees the port for the restart.
        EXPECT_FALSE(hosttest::processUntil(restarted, 300));
        ::close(holder);
    }
    ASSERT_TRUE(hosttest::processUntil(restarted, 30000));
    EXPECT_EQ(host.brokerPort(), port);
    {
        // The host is back on the bus by itself: its presence comes anew on the same port.
        kztest::MqttObserver observer(port, {"kavex/zmr/status/presence"}, hosttest::kUser, hosttest::kPassword);
        ASSERT_TRUE(observer.ok());
        kztest::ObservedMessage presence;
        // The observer blocks while it waits, and the host needs this thread's events to
        // reconnect, so each look is short and events run in between.
        ASSERT_TRUE(hosttest::processUntil([&] { return observer.waitForTopic("kavex/zmr/status/presence", &presence, 50); }, 30000));
        EXPECT_NE(presence.bytes.find("\"present\":true"), std::string::npos) << presence.bytes;
    }
    // A loss that was repaired must leave no message behind.
    EXPECT_EQ(host.brokerLostMessage(), nullptr);

    // Now the broker's program is broken: the next loss cannot be repaired.
    fs::remove(m_programs.file("KavexMsgBus"));
    // /bin/false starts but ends at once with a failure, so no broker comes up. The old file is
    // removed first because copy_file refuses an existing target, and because a program that is
    // running cannot be overwritten in place.
    fs::copy_file("/bin/false", m_programs.file("KavexMsgBus"));
    // Asks for the pid again, since the one in first belongs to the broker that is already dead.
    ASSERT_EQ(::kill(host.brokerPid(), SIGKILL), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return host.brokerLostMessage() != nullptr; }, 30000));
    EXPECT_TRUE(host.brokerLostMessage()->isVisible());
}

}  // namespace
