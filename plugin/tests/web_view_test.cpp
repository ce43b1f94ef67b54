/*
 * Checks the web view at two levels: KavexWebView's static path functions and makePluginOrNull are
 * called directly, while the PluginLibrary tests load a built plug-in from a folder beside the
 * test executable. There the fixture resolves the factory, passes it a fake host and keeps each
 * plug-in it makes. A test creates a plug-in, loads its page, then looks at it from inside by
 * evaluating JavaScript and from outside through the view's URL, signals and scroll state. Page
 * loads finish asynchronously, so the event loop has to be run between starting one and checking
 * its result.
 */
#include <gtest/gtest.h>

#include <QLibrary>
#include <QTcpServer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QWheelEvent>
#include <QScrollBar>
#include <unistd.h>

#include <stdexcept>

#include "plugin/kavex_host.h"
#include "plugin/kavex_web_view.h"
#include "plugin_test_support.h"

namespace {

// Records each resource mapping, so a test can read back what parseCommandLine registered; a
// repeated key replaces the earlier root. quoteJSON passes its text through with no quotes or
// escapes.
struct FakeHost : KavexHost {
    QObject app;
    QObject settings;
    KavexResourceMap mappings;
    QObject* appObject() override { return &app; }
    QObject* settingsObject() override { return &settings; }
    void* openGLContext() override { return nullptr; }
    void quoteJSON(const std::string& in, std::string& out, char) override { out = in; }
    void pluginPreferencesSchema(std::string& out) override { out = "{}"; }
    void triggerMenuItem(const std::string&) override {}
    void addResourceMapping(QString key, QString root) override { mappings[key] = root; }
};

std::string exeFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the length is passed explicitly. When it fails the
    // path is empty, rfind finds nothing and the folder is "" as well; otherwise "/opt/t/web_test"
    // gives "/opt/t".
    std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

class PluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        lib.setFileName(QString::fromStdString(exeFolder() + "/plugins/testplugin.kavex"));
        // resolve loads the library on demand and gives null if either the file or the symbol is
        // missing. The fatal assertion then keeps the test body from running, so create() never
        // calls a null factory.
        make = reinterpret_cast<MakePluginWidgetFunction>(lib.resolve("makePluginWidget"));
        ASSERT_TRUE(make) << lib.errorString().toStdString();
    }
    // A fresh plug-in; the view it returns is owned by the caller.
    KavexPlugin* create() {
        // The fixture owns the plug-in; the raw pointer handed back stays valid until the fixture
        // is destroyed.
        KavexPlugin* p = make(&host);
        plugins.emplace_back(p);
        return p;
    }
    QWebView* view(KavexPlugin* p) { return qobject_cast<QWebView*>(p->getWidget()); }
    // Connects before loadUI so that a signal sent during the call is not missed. The result says
    // only that loading ended in time: the signal's own success flag is ignored. The lambda writes
    // to a local, so it must be disconnected before returning, on a timeout too.
    bool loadAndWait(KavexPlugin* p, const KavexResourceMap& map) {
        bool done = false;
        auto c = QObject::connect(view(p), &QWebView::loadFinished, [&done](bool) { done = true; });
        p->loadUI(map);
        const bool ok = plugintest::processUntil([&] { return done; });
        QObject::disconnect(c);
        return ok;
    }
    QString js(KavexPlugin* p, const QString& code) {
        return view(p)->page()->mainFrame()->evaluateJavaScript(code).toString();
    }

    // Members are destroyed in reverse order, so the plug-ins go while the host they were given
    // still exists.
    QLibrary lib;
    MakePluginWidgetFunction make = nullptr;
    FakeHost host;
    std::vector<std::unique_ptr<KavexPlugin>> plugins;
};

// typeof yields "undefined" for a missing name instead of throwing, so the joined text shows which
// object is absent, e.g. "object,object,undefined,object,object".
const char* kObjects =
    "[typeof KavexTestPlugin, typeof qkavexapp, typeof ZMRSettings, typeof KavexIdentityService,"
    " typeof KavexAlertService].join()";

}  // namespace

TEST(WebViewResources, PageRootAndPrefixMapping) {
    struct RootRow {
        KavexResourceMap map;
        const char* root;
    } roots[] = {{{}, ":"},
                 {{{"qrc-test", "qrc:"}}, ":"},
                 {{{"qrc-test", "QRC:"}}, ":"},
                 {{{"qrc-test", "/srv/web"}}, "/srv/web"},
                 {{{"qrc-other", "/srv/web"}}, ":"}};
    for (const RootRow& r : roots)
        EXPECT_EQ(r.root, KavexWebView::pageRoot(r.map, "qrc-test").toStdString());

    struct MapRow {
        KavexResourceMap map;
        const char* in;
        const char* out;
    } maps[] = {
        {{{"qrc-media", "qrc:"}}, "<script src='qrc-media:/kavex/js/x.js'>", "<script src='qrc:/kavex/js/x.js'>"},
        {{{"qrc-media", "/srv/web"}}, "qrc-media:/kavex/js/x.js", "file:///srv/web/kavex/js/x.js"},
        {{{"qrc-media", "QRC:"}}, "qrc-media:/a", "file://QRC:/a"},  // only the exact "qrc:" is built in
        {{{"qrc-media", "qrc:"}}, "QRC-MEDIA:/a", "QRC-MEDIA:/a"},
        // Applied in key order on the already replaced text.
        {{{"qrc-a", "qrc-b:"}, {"qrc-b", "qrc:"}}, "qrc-a:/x", "file://qrc:/x"},
    };
    for (const MapRow& r : maps)
        EXPECT_EQ(r.out, KavexWebView::mapResourcePrefixes(r.in, r.map).toStdString()) << r.in;

    std::string prog = "zuno", opt = "-qrc-test", root = "/srv/web";
    char* full[] = {&prog[0], &opt[0], &root[0]};
    char* bare[] = {&prog[0], &opt[0]};
    char* none[] = {&opt[0]};  // the program name is never an option
    // An option with no value after it and an option that is absent both fall back to ":/".
    EXPECT_EQ("/srv/web", KavexWebView::rootFromCommandLine(3, full, "qrc-test").toStdString());
    EXPECT_EQ(":/", KavexWebView::rootFromCommandLine(2, bare, "qrc-test").toStdString());
    EXPECT_EQ(":/", KavexWebView::rootFromCommandLine(1, none, "qrc-test").toStdString());
}

// A plug-in whose construction throws gives the host null instead of ending it.
TEST(PluginEntryPoint, AConstructionThatThrowsGivesNull) {
    KavexPlugin* none = makePluginOrNull("KavexTestPlugin", []() -> KavexPlugin* { throw std::runtime_error("no"); });
    EXPECT_EQ(none, nullptr);
    // An int is not a std::exception, so a handler for that class alone would let this one
    // through.
    EXPECT_EQ(makePluginOrNull("KavexTestPlugin", []() -> KavexPlugin* { throw 1; }), nullptr);
}

TEST_F(PluginLibrary, PageSeesItsObjectsAgainAfterNavigationAndLoadsOnce) {
    KavexPlugin* p = create();
    EXPECT_STREQ("testplugin", p->name());
    std::string prog = "zuno";
    char* argv[] = {&prog[0]};
    p->parseCommandLine(1, argv);
    EXPECT_EQ(":/", host.mappings.value("qrc-test").toStdString());
    EXPECT_FALSE(p->isUILoaded());
    ASSERT_TRUE(loadAndWait(p, {{"qrc-test", "qrc:"}}));
    EXPECT_TRUE(p->isUILoaded());
    EXPECT_EQ("resources", js(p, "window.scriptOrigin").toStdString());
    EXPECT_EQ("object,object,object,object,object", js(p, kObjects).toStdString());
    EXPECT_FALSE(view(p)->settings()->testAttribute(QWebSettings::LocalContentCanAccessRemoteUrls));

    // A second load, even with another map, does nothing.
    p->loadUI({{"qrc-test", "/nonexistent"}});
    EXPECT_EQ("resources", js(p, "window.scriptOrigin").toStdString());

    bool loaded = false;
    auto c = QObject::connect(view(p), &QWebView::loadFinished, [&loaded](bool) { loaded = true; });
    // The query makes the URL differ while naming the same page. The new document starts with a
    // fresh global object, so the host objects must be added again to be seen.
    js(p, "window.location.href = 'qrc:/kavex/html/test.html?again'");
    const bool navigated = plugintest::processUntil([&] { return loaded; });
    QObject::disconnect(c);
    ASSERT_TRUE(navigated);
    EXPECT_EQ("qrc:/kavex/html/test.html?again", view(p)->url().toString().toStdString());
    EXPECT_EQ("object,object,object,object,object", js(p, kObjects).toStdString());
}

TEST_F(PluginLibrary, RemoteNavigationAndRemoteContentAreRefused) {
    // No connection is ever accepted from this server, so any request that reached it would still
    // be pending at the end. Port 0 lets the system pick a free one.
    QTcpServer remote;
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, 0));
    const QString remoteUrl = QString("http://127.0.0.1:%1/").arg(remote.serverPort());

    kztest::TempDir root;
    ASSERT_EQ(0, system(("mkdir -p " + root.path() + "/kavex/html " + root.path() + "/kavex/js").c_str()));
    kztest::writeFile(root.file("kavex/js/test.js"), "window.scriptOrigin = 'files';");
    kztest::writeFile(root.file("kavex/html/test.html"),
                      "<html><head><script src='qrc-test:/kavex/js/test.js'></script>"
                      "<script src='" + remoteUrl.toStdString() + "evil.js'></script>"
                      "<img src='" + remoteUrl.toStdString() + "pixel.png'></head>"
                      "<body><a id='out' href='https://example.invalid/'>out</a></body></html>");
    KavexPlugin* p = create();
    ASSERT_TRUE(loadAndWait(p, {{"qrc-test", QString::fromStdString(root.path())}}));
    EXPECT_EQ("files", js(p, "window.scriptOrigin").toStdString());

    const QUrl before = view(p)->url();
    std::vector<QUrl> external;
    auto c = QObject::connect(static_cast<KavexWebView*>(view(p)), &KavexWebView::externalLinkRequested,
                              [&external](QUrl u) { external.push_back(u); });
    // Three ways out of the page: a script changing the location, a click on a link, and a load
    // started from C++. Only the click may be reported as an external link, hence the single
    // expected entry.
    js(p, "window.location.href = '" + remoteUrl + "page'");
    js(p, "var e = document.createEvent('MouseEvents'); e.initEvent('click', true, true);"
          " document.getElementById('out').dispatchEvent(e);");
    view(p)->page()->mainFrame()->load(QUrl(remoteUrl + "direct"));
    // The condition never holds, so this runs the event loop up to its limit, giving a wrongly
    // allowed request time to arrive.
    plugintest::processUntil([] { return false; }, 300);
    QObject::disconnect(c);
    EXPECT_EQ(before, view(p)->url());
    EXPECT_FALSE(remote.hasPendingConnections());
    ASSERT_EQ(1u, external.size());
    EXPECT_EQ("https://example.invalid/", external[0].toString().toStdString());
    // A file outside the configured roots is not reachable either.
    EXPECT_FALSE(static_cast<KavexWebView*>(view(p))->isAllowedUrl(QUrl::fromLocalFile("/etc/passwd")));
    EXPECT_TRUE(static_cast<KavexWebView*>(view(p))->isAllowedUrl(
        QUrl::fromLocalFile(QString::fromStdString(root.file("kavex/js/test.js")))));
}

TEST_F(PluginLibrary, WheelScrollingStaysWithinItsRange) {
    KavexPlugin* p = create();
    auto* v = static_cast<KavexWebView*>(view(p));
    v->resize(300, 200);
    // sendEvent delivers synchronously, so the scroll value can be checked straight after. A
    // negative dy scrolls down, and 120 is one notch of an ordinary wheel.
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(0, dy), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        return QCoreApplication::sendEvent(v, &e);
    };
    wheel(-120);
    EXPECT_EQ(0, v->verticalScrollValue());  // auto bars off: the web view itself scrolls
    EXPECT_EQ(nullptr, v->autoVerticalBar());
    v->enableAutoVerticalScrollbar();
    v->setAutoVerticalScrollbarMax(25);
    // Scrolling up from 0 tests the lower bound; the four notches down then test the upper one,
    // where the value must stop at exactly 25.
    wheel(120);
    EXPECT_EQ(0, v->verticalScrollValue());
    for (int i = 0; i < 4; ++i)
        wheel(-120);
    EXPECT_EQ(25, v->verticalScrollValue());
    ASSERT_NE(nullptr, v->autoVerticalBar());
    EXPECT_TRUE(v->autoVerticalBar()->isVisible());
    v->hideAutoScrollbars();
    EXPECT_FALSE(v->autoVerticalBar()->isVisible());
}
