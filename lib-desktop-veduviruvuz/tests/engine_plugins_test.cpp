// The storyteller and player plug-in libraries as a host loads them: by
// QLibrary, in a recording test host, offscreen, each with a page that only
// reports ready and lists the page objects it was given, on a real broker.
#include <QImage>
#include <QKeyEvent>
#include <QLibrary>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QWindowStateChangeEvent>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gil/gil_opengl.h"
#include "engine/playlist/play_list.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"
#include "plugin/kavex_host.h"
#include "plugin/kavex_plugin.h"
#include "plugin/settings_proxy_qt.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"
#include "recording_host.h"

namespace {

// A recording host that owns the shared context it offers.
class RecordingHost : public hosttest::RecordingHost {
public:
    // Only the HardwareCheckFails role fills in context. In the fixture it stays null, so nothing
    // is deleted there.
    ~RecordingHost() override {
        if (context) gil_opengl_delete_context(context);
    }
    void* openGLContext() override { return context; }
    gil_context* context = nullptr;
};

// Initialised by position, so the field order must match kStory and kPlayer below. key serves
// twice: as the name of the page mapping given to loadUI, and, with a dash in front, as the
// command-line flag that changes that mapping.
struct Module {
    const char* file;
    const char* name;
    const char* key;
    const char* page;
    const char* clientId;
    // Kept in no particular order, because the test that compares it with the page's own list
    // sorts both sides.
    std::vector<std::string> objects;  // what its page sees
};

// Several tests tell the modules apart by address (module == &kPlayer), so cases must point at
// these two objects and never at copies. Apart from the plug-in's own name, the object lists
// differ in one entry: KavexMusicService, which is here and not in kPlayer.
const Module kStory{STORY_PLUGIN, "KavexStoryPlugin", "qrc-storyteller", "/kavex/html/veduviruvuz.html",
                    "veduviruvuz",
                    {"KavexStoryPlugin", "qkavexapp", "ZMRSettings", "KavexOpenGL", "KavexThumbnailGenerator",
                     "KavexEditAudibilizer", "KavexEditGlobalStatics", "KavexEditMediaMetadata", "KavexEditPlayer",
                     "KavexEditVisualizer", "KavexAlertService", "KavexMediaService", "KavexShareService",
                     "KavexMusicService", "KavexIdentityService", "KavexExportService", "KavexClipnShare"}};
const Module kPlayer{PLAYER_PLUGIN, "KavexPlayerPlugin", "qrc-player", "/kavex/html/player-win.html", "player",
                     {"KavexPlayerPlugin", "qkavexapp", "ZMRSettings", "KavexOpenGL", "KavexThumbnailGenerator",
                      "KavexEditAudibilizer", "KavexEditGlobalStatics", "KavexEditMediaMetadata", "KavexEditPlayer",
                      "KavexEditVisualizer", "KavexAlertService", "KavexMediaService", "KavexShareService",
                      "KavexIdentityService", "KavexExportService", "KavexClipnShare"}};

// Takes the vector by value, so sorting leaves the caller's list, such as a Module's objects, as
// it was.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A QVariant that holds no list gives an empty vector, the same answer as a script that found
// nothing.
std::vector<std::string> strings(const QVariant& list) {
    std::vector<std::string> out;
    for (const QString& s : list.toStringList()) out.push_back(s.toStdString());
    return out;
}

// Gives each test its own broker, settings folder and host. A test loads a module with load(),
// usually brings its page up with showPage(), then looks at it from two sides: eval() asks the
// page, shell() asks the C++ widget. Tests that loop over modules call unload() at the end of each
// round, because the fixture holds one plug-in at a time.
class EnginePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before a plug-in makes widgets.
        hosttest::qtApp();
        hosttest::captureQtMessages();
        // Bus credentials left in the caller's environment must not reach the code under test.
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        // Checked before the port is used; a failure here ends the set-up, and the test body does
        // not run.
        ASSERT_TRUE(m_broker.running());
        m_hostBus = std::make_unique<KXMsgBus>("testhost", "127.0.0.1", m_broker.port());
        m_host.settings = std::make_unique<SettingsProxyQt>(m_hostBus.get(), m_settingsFolder.path());
    }
    // Also runs after a failed ASSERT, which is why tests may return early with a module still
    // loaded. The module goes first, so that what it prints while unloading is still captured;
    // then Qt's default message handler comes back.
    void TearDown() override {
        unload();
        qInstallMessageHandler(nullptr);
    }

    // Uses EXPECT because an ASSERT cannot return from a function with a result. Callers therefore
    // assert that the returned pointer is not null before they use it.
    KavexPlugin* load(const Module& module, std::vector<std::string> args = {}) {
        QString error;
        m_plugin = m_host.load(module.file, m_broker.port(), std::move(args), &error);
        EXPECT_NE(nullptr, m_plugin) << error.toStdString();
        return m_plugin;
    }
    // Drops the pointer together with the library it came from, so shell() answers null
    // afterwards. TearDown calls this a second time after tests that have already unloaded.
    void unload() {
        m_host.unload();
        m_plugin = nullptr;
    }
    // The test page, loaded; waits until the host connected and showed it.
    bool showPage(const Module& module) {
        // The second mapping points the module's key at the test pages. Three things must hold
        // before a test goes on: the host has the module's ready report, the page counted exactly
        // one show, and the output widget exists. The wait returns false if they do not come
        // together in time.
        m_plugin->loadUI({{"qrc-desktop", "qrc:"}, {module.key, ENGINE_PAGES}});
        return hosttest::processUntil([&] {
            return m_host.ready.contains(module.name) && eval("window.shownWith.length").toInt() == 1 &&
                   shell()->outputWidget();
        });
    }
    // Runs the script in the main frame. A root widget that is not a QWebView gives an invalid
    // QVariant, which reads as 0 or as an empty list.
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
        return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
    }
    KavexEnginePlugin* shell() {
        // The library's own copy of the class's meta-object: matched by name.
        QWidget* w = m_plugin ? m_plugin->getWidget() : nullptr;
        // qobject_cast compares meta-object addresses and would fail across the library boundary,
        // so the cast relies on the class name just checked. Null when nothing is loaded or the
        // widget is of another class.
        return w && w->inherits("KavexEnginePlugin") ? static_cast<KavexEnginePlugin*>(w) : nullptr;
    }
    // Calls a slot by name. The widget lives on this thread, so the slot has run by the time this
    // returns; false means that there is no such slot.
    bool invoke(const char* slot) { return QMetaObject::invokeMethod(m_plugin->getWidget(), slot); }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_settingsFolder;
    // Members are destroyed from the last to the first. The host, whose settings proxy was given a
    // plain pointer to this bus, therefore goes before the bus, and the bus before its broker.
    // Keep this order when adding members.
    std::unique_ptr<KXMsgBus> m_hostBus;
    RecordingHost m_host;
    KavexPlugin* m_plugin = nullptr;
};

TEST_F(EnginePluginTest, ModulesNameThemselvesAndCarryTheirSchemas) {
    for (const Module* module : {&kStory, &kPlayer}) {
        SCOPED_TRACE(module->name);
        // One host serves all rounds of the loop, so the mappings of the previous module must go
        // before the exact comparison below.
        m_host.mappings.clear();
        ASSERT_NE(load(*module), nullptr);
        EXPECT_STREQ(m_plugin->name(), module->name);
        // Without arguments the key maps to the root of the compiled-in resources, for example
        // "qrc-player=:/".
        EXPECT_EQ(m_host.mappings, QStringList{QString(module->key) + "=:/"});
        ASSERT_NE(shell(), nullptr);
        EXPECT_EQ(shell()->pagePath(), module->page);
        EXPECT_EQ(shell()->resourceKey(), module->key);
        // Asks for the interface by its name, as a string, which works across the library boundary
        // and gives null when the class does not declare it.
        EXPECT_NE(m_plugin->getWidget()->qt_metacast("AnalyticsServiceCallbackInterface"), nullptr);
        QString config;
        m_plugin->defaultConfiguration(config);
        EXPECT_EQ(config, "{}");
        EXPECT_EQ(m_plugin->setPluginPreferences("{}"), 0);

        QString schema;
        m_plugin->configurationSchema(schema);
        kztest::TempDir dir;
        ASSERT_TRUE(kztest::writeFile(dir.file("schema.json"), schema.toStdString()));
        // jq -e exits with 0 only if the query's last result is neither false nor null, so text
        // that is not JSON, a missing field and a wrong value all fail the one exit-code check.
        const std::string query = module == &kPlayer ? ".properties.playlist.type == \"string\" and (.[\"$schema\"] | test(\"draft-04\"))"
                                                     : ".title == \"KavexApp Veduviruvuz Plugin Configuration\"";
        auto jq = kztest::runCommand({"jq", "-e", query, dir.file("schema.json")});
        EXPECT_EQ(jq.exitCode, 0) << schema.toStdString() << jq.output;
        unload();
    }
}

TEST_F(EnginePluginTest, CommandLineTables) {
    struct Case {
        const Module* module;
        std::vector<std::string> args;
        QString mapping;
        QString playListFile;
        bool fast;
    };
    // In these rows the first flag decides and later ones are ignored. "-qrc-player /pages
    // -json-player /doc.json" changes the mapping and leaves the play-list file empty; the reverse
    // order sets the file and keeps ":/". Likewise "-gil-fast" behind "-json-player" has no
    // effect. A flag without its value leaves the defaults. The storyteller expects the fast check
    // in each of its rows, the player only where "-gil-fast" comes first.
    const std::vector<Case> cases = {
        {&kStory, {"-qrc-storyteller"}, "qrc-storyteller=:/", "", true},
        {&kStory, {"-gil-fast"}, "qrc-storyteller=:/", "", true},
        {&kStory, {"-qrc-storyteller", "/pages", "-qrc-storyteller", "/other"}, "qrc-storyteller=/pages", "", true},
        {&kPlayer, {}, "qrc-player=:/", "", false},
        {&kPlayer, {"-gil-fast"}, "qrc-player=:/", "", true},
        {&kPlayer, {"-qrc-player", "/pages", "-json-player", "/doc.json"}, "qrc-player=/pages", "", false},
        {&kPlayer, {"-json-player", "/doc.json", "-qrc-player", "/pages"}, "qrc-player=:/", "/doc.json", false},
        {&kPlayer, {"-json-player"}, "qrc-player=:/", "", false},
        {&kPlayer, {"-json-player", "/doc.json", "-gil-fast"}, "qrc-player=:/", "/doc.json", false},
    };
    for (const Case& c : cases) {
        // Names the failing row by its module and arguments, such as "KavexPlayerPlugin
        // -gil-fast".
        std::string trace = c.module->name;
        for (const auto& a : c.args) trace += " " + a;
        SCOPED_TRACE(trace);
        m_host.mappings.clear();
        ASSERT_NE(load(*c.module, c.args), nullptr);
        EXPECT_EQ(m_host.mappings, QStringList{c.mapping});
        EXPECT_EQ(shell()->playListFile(), c.playListFile);
        EXPECT_EQ(shell()->fastGpuCheck(), c.fast);
        unload();
    }
}

TEST_F(EnginePluginTest, PageSeesExactlyItsObjectsAndAFrameNone) {
    for (const Module* module : {&kStory, &kPlayer}) {
        SCOPED_TRACE(module->name);
        ASSERT_NE(load(*module), nullptr);
        ASSERT_TRUE(showPage(*module)) << hosttest::capturedMessages().join("\n").toStdString();
        // Equality of the sorted lists fails on a missing object as well as on an extra one.
        EXPECT_EQ(sorted(strings(eval("objectsOf(window)"))), sorted(module->objects));
        // The frame's own window, asked from inside it (it is of another origin).
        auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
        QWebFrame* child = nullptr;
        // The frame is looked up again at each poll, since it may not exist yet at the first one.
        // Waiting for its text proves that its document has loaded; without that, finding no
        // objects in it would prove nothing.
        ASSERT_TRUE(hosttest::processUntil([&] {
            const auto frames = view->page()->mainFrame()->childFrames();
            child = frames.isEmpty() ? nullptr : frames.first();
            return child && child->evaluateJavaScript("document.body ? document.body.textContent : ''").toString().trimmed() == "child";
        })) << (child ? child->url().toString().toStdString() + " [" + child->toHtml().toStdString() + "]" : "no frame")
            << hosttest::capturedMessages().filter("refused").join("\n").toStdString();
        // Builds a JavaScript array literal with the names of both modules. The comma after the
        // last name adds no element, and names found in both lists are merely tested twice.
        const QString names = QString::fromStdString([&] {
            std::string list = "[";
            for (const auto& n : kPlayer.objects) list += "'" + n + "',";
            for (const auto& n : kStory.objects) list += "'" + n + "',";
            return list + "]";
        }());
        EXPECT_TRUE(strings(child->evaluateJavaScript(names + ".filter(function (n) { return typeof window[n] !== 'undefined'; })")).empty());
        // A second page start makes nothing new.
        KavexEnginePlugin* s = shell();
        // The pointers are taken before the second createJSObjects() and compared after it: the
        // same addresses mean that the existing bridges were kept.
        auto* player = s->playerBridge();
        auto* clip = s->clipnShare();
        auto* analytics = s->analytics();
        auto* media = s->mediaBridge();
        auto* exporter = s->exportBridge();
        s->createJSObjects();
        EXPECT_EQ(s->playerBridge(), player);
        EXPECT_EQ(s->clipnShare(), clip);
        EXPECT_EQ(s->analytics(), analytics);
        EXPECT_EQ(s->mediaBridge(), media);
        EXPECT_EQ(s->exportBridge(), exporter);
        unload();
    }
}

TEST_F(EnginePluginTest, VisualizerGetsTheOutputInEitherOrder) {
    for (bool outputFirst : {false, true}) {
        SCOPED_TRACE(outputFirst ? "output widget first" : "bridges first");
        ASSERT_NE(load(kPlayer), nullptr);
        if (outputFirst) {
            // Makes the output widget before any page is loaded. It may appear later than the
            // call, hence the wait. The visualizer bridge is still null then, because the bridges
            // come with the page.
            ASSERT_TRUE(QMetaObject::invokeMethod(m_plugin->getWidget(), "startGLWidget"));
            ASSERT_TRUE(hosttest::processUntil([&] { return shell()->outputWidget() != nullptr; }));
            EXPECT_EQ(shell()->visualizerBridge(), nullptr);
        }
        ASSERT_TRUE(showPage(kPlayer));
        ASSERT_NE(shell()->visualizerBridge(), nullptr);
        // One expectation covers both orders: whichever of the two comes second has to complete
        // the link, so that the bridge holds the platform context of this very widget.
        EXPECT_EQ(shell()->visualizerBridge()->outputWindow(), shell()->outputWidget()->platformContext());
        unload();
    }
}

TEST_F(EnginePluginTest, HardwareSettingChoosesTheStaticsMode) {
    struct Case {
        const char* setting;  // null: absent
        int mode;
    };
    for (const Case& c : std::vector<Case>{{nullptr, 3}, {"true", 3}, {"false", 1}}) {
        SCOPED_TRACE(c.setting ? c.setting : "absent");
        KXUserSettings settings = newUserSettings();
        // Clears what the previous round stored, so that the null row really runs without the key.
        // The setting is in place before the module loads.
        settings->RemoveValueForKey("UseHardwareAcceleration");
        // The comparison turns the row's text into a bool, and that bool is what gets stored.
        if (c.setting) settings->SetValueForKey("UseHardwareAcceleration", std::string(c.setting) == "true");
        ASSERT_NE(load(kStory), nullptr);
        m_plugin->loadUI({{"qrc-desktop", "qrc:"}, {kStory.key, ENGINE_PAGES}});
        // Zero counts as "not chosen yet", so the wait ends at the first other value. An absent
        // setting must give the same mode as true.
        ASSERT_TRUE(hosttest::processUntil([&] { return shell()->staticsPipelineMode() != 0; }));
        EXPECT_EQ(shell()->staticsPipelineMode(), c.mode);
        unload();
    }
    // Leaves the key absent for the tests that follow.
    newUserSettings()->RemoveValueForKey("UseHardwareAcceleration");
}

TEST_F(EnginePluginTest, DeprecatedSlotsOnlyLogTheirWarnings) {
    LogCapture log;
    ASSERT_NE(load(kStory), nullptr);
    QObject* w = m_plugin->getWidget();
    // Starts as a pointer that is not null, so the null seen below must have been written by the
    // slot.
    QObject* answer = w;
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "thumbnail", Q_RETURN_ARG(QObject*, answer)));
    EXPECT_EQ(answer, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "requestFileThumbnail", Q_ARG(int, 1), Q_ARG(int, 2), Q_ARG(QString, "a.mp4")));
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "requestPixmapThumbnail", Q_ARG(int, 1), Q_ARG(int, 2)));
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "clearThumbnailRequests"));
    // In the process log, not Qt's message output.
    for (const char* name : {"thumbnail", "requestFileThumbnail", "requestPixmapThumbnail", "clearThumbnailRequests"})
        EXPECT_TRUE(log.contains("[WARNING]: Warning: " + std::string(name) +
                                 "() is deprecated. We should use thumbnailGenerator() instead."))
            << name;
}

TEST_F(EnginePluginTest, PlayerReportsItsPlaybackModeWhenConnected) {
    // Subscribed before the module loads, so that an event published early in its start is not
    // missed.
    kztest::MqttObserver observer(m_broker.port(), {"kavex/analytics/#"});
    ASSERT_TRUE(observer.ok());
    ASSERT_NE(load(kPlayer), nullptr);
    ASSERT_TRUE(showPage(kPlayer));
    const int path = shell()->renderPath();
    ASSERT_TRUE(path == 1 || path == 2 || path == 3) << path;
    // The event's payload is a JSON text of its own, its values lower-cased.
    const std::string mode = path == 2 ? "playback_mode\\\":\\\"gpu" : "playback_mode\\\":\\\"cpu";
    auto reported = [&](const std::vector<kztest::ObservedMessage>& all) {
        // Both texts must be in the same message; an initialize event and a mode from two
        // different messages do not count.
        return std::any_of(all.begin(), all.end(), [&](const kztest::ObservedMessage& m) {
            return m.bytes.find("initialize") != std::string::npos && m.bytes.find(mode) != std::string::npos;
        });
    };
    const auto all = observer.waitFor(reported, 10000);
    std::string text;
    for (const auto& m : all) text += m.topic + " " + m.bytes + "\n";
    // waitFor hands back messages, not a verdict, so the test is applied once more, and a failure
    // prints everything that was received.
    EXPECT_TRUE(reported(all)) << text;
}

TEST_F(EnginePluginTest, PlayerShowsWhatItsConfigurationNames) {
    kztest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 1.0, 320, 240, 30, true));
    const std::string document = dir.file("doc.json");
    ASSERT_TRUE(kztest::writeFile(document, "{\"version\": 1, \"playlist\": {}}"));

    // "-json-player": an empty configuration plays the file's document.
    ASSERT_NE(load(kPlayer, {"-json-player", document}), nullptr);
    ASSERT_TRUE(showPage(kPlayer));
    // The source must equal the file byte for byte, so a document that was parsed and written out
    // again would not pass.
    EXPECT_EQ(shell()->playerBridge()->getPlayListSrc().toStdString(), kztest::readFile(document));
    unload();

    ASSERT_NE(load(kPlayer), nullptr);
    ASSERT_TRUE(showPage(kPlayer));
    // Made after the page is up, so the show that showPage() waited for is not counted.
    QSignalSpy shown(m_plugin->getWidget(), SIGNAL(onPluginShow(QString)));
    m_plugin->showPlugin(QString::fromStdString("{\"file_path\": \"" + clip + "\"}"));
    EXPECT_EQ(shown.count(), 1);
    TRMediaPlayerPlayList* list = shell()->playerBridge()->mainPlayList();
    ASSERT_NE(list, nullptr);
    // Starts at zero, so the check for more than 25 passes only if the call has filled it in.
    uint32_t frames = 0;
    EXPECT_EQ(list->GetNumPlayableFrames(&frames), 0u);
    EXPECT_GT(frames, 25u);
    // An array, an object with no members, a text cut off in the middle and a bare string. None
    // may emit onPluginShow, so the count stays at the 1 from the clip.
    for (const char* refused : {"[1, 2]", " { } ", "{\"file_path\": ", "\"text\""}) {
        SCOPED_TRACE(refused);
        m_plugin->showPlugin(refused);
        EXPECT_EQ(shown.count(), 1);
    }
}

// Each plug-in's page sees its own interface: the storyteller has no player
// toggle, the player no full-screen query.
TEST_F(EnginePluginTest, EachPageSeesItsOwnPluginsInterface) {
    struct Case {
        const Module* module;
        std::vector<std::string> present, absent;
    };
    const std::vector<Case> cases = {
        {&kStory,
         {"opengl", "touch", "thumbnail", "isFullScreenPlayer", "enterFullScreenPlayer", "exitFullScreenPlayer",
          "requestFileThumbnail", "thumbnailGenerator", "acceptThumbnailGenerationReady", "exitFullScreenMode",
          "startGLWidget", "thumbnailGenerationReady"},
         {"toggleFullScreenPlayer", "enterFullScreenMode", "UpdateMediaURL"}},
        {&kPlayer,
         {"opengl", "touch", "thumbnail", "showOverlay", "enterFullScreenPlayer", "exitFullScreenPlayer",
          "toggleFullScreenPlayer", "UpdateMediaURL", "thumbnailGenerator", "enterFullScreenMode",
          "exitFullScreenMode", "thumbnailGenerationReady"},
         {"isFullScreenPlayer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module->name);
        ASSERT_NE(load(*c.module), nullptr);
        ASSERT_TRUE(showPage(*c.module));
        // Keeps the names that the page's plug-in object has, in their given order, so the result
        // can be compared with c.present unsorted. For two names the script reads
        // ['opengl','touch'].filter(...), testing typeof KavexStoryPlugin[n].
        auto seen = [&](const std::vector<std::string>& names) {
            QStringList list;
            for (const std::string& n : names) list << "'" + QString::fromStdString(n) + "'";
            return strings(eval(QString("[%1].filter(function (n) { return typeof %2[n] !== 'undefined'; })")
                                    .arg(list.join(","), c.module->name)));
        };
        EXPECT_EQ(seen(c.present), c.present);
        EXPECT_TRUE(seen(c.absent).empty());

        // The thumbnail thread's results reach the plug-in class's own slot.
        QSignalSpy ready(m_plugin->getWidget(), SIGNAL(thumbnailGenerationReady(QString, QString)));
        // Made on the heap because the signal passes a bare pointer and the receiving side takes
        // the image over; the test does not delete it.
        QImage* image = new QImage(8, 8, QImage::Format_RGB32);
        image->fill(Qt::red);
        // Emits the thread's signal by name through the meta-object, so no render is needed. The
        // wait below allows for a queued connection.
        ASSERT_TRUE(QMetaObject::invokeMethod(static_cast<QObject*>(shell()->thumbnailThread()),
                                              "issueThumbnailImageReady", Q_ARG(QString, "r1"), Q_ARG(QImage*, image)));
        ASSERT_TRUE(hosttest::processUntil([&] { return ready.count() == 1; }));
        EXPECT_EQ("r1", ready[0][0].toString().toStdString());
        // A text that does not decode gives a null image of width 0, so width 8 proves that a
        // readable JPEG of the picture arrived.
        EXPECT_TRUE(QImage::fromData(QByteArray::fromBase64(ready[0][1].toString().toLatin1()), "JPG").width() == 8);
        unload();
    }
}

TEST_F(EnginePluginTest, KeysByModuleAndFullScreen) {
    struct Case {
        const Module* module;
        bool fullScreen;
        int key;
        QEvent::Type type;
        std::vector<std::string> items;
    };
    // The player's arrows step frames in either mode, while Space reaches the host only in full
    // screen. The storyteller passes on Space in full screen and no arrow. Escape outside full
    // screen triggers no menu item.
    const std::vector<Case> cases = {
        {&kPlayer, false, Qt::Key_Space, QEvent::KeyPress, {}},
        {&kPlayer, true, Qt::Key_Space, QEvent::KeyPress, {"playPauseMenuItem"}},
        {&kPlayer, false, Qt::Key_Left, QEvent::KeyPress, {"stepBackwardMenuItem"}},
        {&kPlayer, true, Qt::Key_Right, QEvent::KeyPress, {"stepForwardMenuItem"}},
        {&kPlayer, false, Qt::Key_Escape, QEvent::KeyRelease, {}},
        {&kStory, true, Qt::Key_Space, QEvent::KeyPress, {"playPauseMenuItem"}},
        {&kStory, false, Qt::Key_Space, QEvent::KeyPress, {}},
        {&kStory, true, Qt::Key_Left, QEvent::KeyPress, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module->name) + " key " + std::to_string(c.key) + (c.fullScreen ? " full screen" : ""));
        ASSERT_NE(load(*c.module), nullptr);
        ASSERT_TRUE(showPage(*c.module));
        if (c.fullScreen) {
            ASSERT_TRUE(invoke("enterFullScreenPlayer"));
            ASSERT_TRUE(shell()->outputWidget()->isFullScreen());
        }
        // Cleared after full screen is entered, so only what the key itself triggers is compared.
        // sendEvent delivers at once, so no wait is needed.
        m_host.menuItems.clear();
        QKeyEvent event(c.type, c.key, Qt::NoModifier);
        QApplication::sendEvent(m_plugin->getWidget(), &event);
        EXPECT_EQ(m_host.menuItems, c.items);
        unload();
    }
}

// Outside full screen Space is taken from the page (it would scroll it or
// press the focused button), and the player's Left and Right step frames, but
// none of them is taken from a text field that has the focus (a clip's title
// is typed while it is trimmed).
TEST_F(EnginePluginTest, KeysAreTakenFromThePageButNotFromItsTextFields) {
    struct Case {
        const Module* module;
        int key;
        const char* text;
        bool takenFromPage;
    };
    const std::vector<Case> cases = {
        {&kPlayer, Qt::Key_Space, " ", true}, {&kPlayer, Qt::Key_Left, "", true}, {&kPlayer, Qt::Key_Right, "", true},
        {&kStory, Qt::Key_Space, " ", true},  {&kStory, Qt::Key_Left, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module->name) + " key " + std::to_string(c.key));
        ASSERT_NE(load(*c.module), nullptr);
        ASSERT_TRUE(showPage(*c.module));
        // The listener runs in the capture phase, before handlers deeper in the page could stop
        // the event. It counts one key code: 32 for Space, 37 for Left, 39 for Right.
        eval(QString("window.kzKeys = 0; document.addEventListener('keydown', function (e) {"
                     " if (e.keyCode === %1) kzKeys++; }, true);")
                 .arg(c.key == Qt::Key_Space ? 32 : c.key == Qt::Key_Left ? 37 : 39));
        QKeyEvent onPage(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QApplication::sendEvent(m_plugin->getWidget(), &onPage);
        EXPECT_EQ(c.takenFromPage ? 0 : 1, eval("kzKeys").toInt());
        eval("var f = document.createElement('input'); f.type = 'text'; document.body.appendChild(f); f.focus();");
        m_host.menuItems.clear();
        QKeyEvent inField(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QApplication::sendEvent(m_plugin->getWidget(), &inField);
        // The counter carries on from the first press, and the text field must receive the second
        // one: a key that was taken goes from 0 to 1, one that was not from 1 to 2.
        EXPECT_EQ(c.takenFromPage ? 1 : 2, eval("kzKeys").toInt());
        // Typing in the field must not also trigger a host action such as a frame step.
        EXPECT_TRUE(m_host.menuItems.empty());
        unload();
    }
}

TEST_F(EnginePluginTest, EscapeAndTheHostLeaveFullScreen) {
    ASSERT_NE(load(kPlayer), nullptr);
    ASSERT_TRUE(showPage(kPlayer));
    QWidget* window = m_plugin->getWidget()->window();
    QSignalSpy entered(m_plugin->getWidget(), SIGNAL(enterFullScreenMode()));
    QSignalSpy left(m_plugin->getWidget(), SIGNAL(exitFullScreenMode()));

    // From a normal window: the window goes full screen; Escape returns it and
    // the host's state-change call switches the output back.
    window->showNormal();
    ASSERT_TRUE(invoke("enterFullScreenPlayer"));
    EXPECT_EQ(entered.count(), 1);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(shell()->outputWidget()->isFullScreen());
    QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_plugin->getWidget(), &escape);
    EXPECT_FALSE(window->isFullScreen());
    // Escape only returns the window to normal. The exit signal waits for the host's call below,
    // which also takes the output widget out of full screen.
    EXPECT_EQ(left.count(), 0);
    // The event carries the state that was left, here full screen; the new state is read from the
    // window itself.
    QWindowStateChangeEvent change(Qt::WindowFullScreen);
    m_plugin->exitFullScreen(&change);
    EXPECT_FALSE(shell()->outputWidget()->isFullScreen());
    EXPECT_EQ(left.count(), 1);
    // Every return of the window to its normal state says so, in full screen or not.
    QWindowStateChangeEvent restored(Qt::WindowMaximized);
    m_plugin->exitFullScreen(&restored);
    EXPECT_EQ(left.count(), 2);

    // From a window already full screen: it stays so, and leaving is at once.
    window->showFullScreen();
    ASSERT_TRUE(invoke("toggleFullScreenPlayer"));
    EXPECT_TRUE(shell()->outputWidget()->isFullScreen());
    ASSERT_TRUE(invoke("toggleFullScreenPlayer"));
    EXPECT_FALSE(shell()->outputWidget()->isFullScreen());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(entered.count(), 2);
    // One for the host's call after Escape, one for the maximized window's return, one for this
    // toggle.
    EXPECT_EQ(left.count(), 3);
    window->showNormal();
}

TEST_F(EnginePluginTest, OverlayHiddenBeforeShownDoesNothing) {
    ASSERT_NE(load(kPlayer), nullptr);
    ASSERT_TRUE(invoke("hideOverlay"));
    ASSERT_TRUE(invoke("resizeOverlay"));
    // Neither slot may create the overlay as a side effect.
    EXPECT_TRUE(m_plugin->getWidget()->findChildren<QWebView*>().isEmpty());
    ASSERT_TRUE(invoke("showOverlay"));
    QWebView* overlay = nullptr;
    // The overlay is a top-level window and not a child of the plug-in's widget. It is found by
    // class name, because its class belongs to the library.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != m_plugin->getWidget() && w->inherits("AppOverlayWebView")) overlay = static_cast<QWebView*>(w);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_TRUE(invoke("hideOverlay"));
    // Hiding must keep the widget alive, since the pointer is used again here.
    EXPECT_FALSE(overlay->isVisible());
}

// A host whose graphics check fails: the plug-in ends the process with -1,
// the player after telling analytics which renderer it found.
KZTEST_CHILD_ROLE(HardwareCheckFails) {
    hosttest::qtApp();
    const char* file = std::getenv("KZ_MODULE");
    const int port = std::atoi(std::getenv("KZ_BROKER_PORT"));
    RecordingHost host;
    // The host offers a context of its own, and its destructor deletes it if this function
    // returns.
    host.context = gil_opengl_create_shared_context(nullptr);
    QLibrary lib(QString::fromUtf8(file));
    // Both entry points are looked up by their plain exported names. If either is missing the role
    // ends with 2, which the parent can tell from the expected 255.
    auto factory = reinterpret_cast<MakePluginWidgetFunction>(lib.resolve("makePluginWidget"));
    auto failCheck = reinterpret_cast<void (*)(bool)>(lib.resolve("failHardwareCheckForTesting"));
    if (!factory || !failCheck) return 2;
    // Set before the plug-in is made and loaded, so the check already fails when it runs.
    failCheck(true);
    KavexPlugin* plugin = factory(&host);
    plugin->msgbus_port = port;
    plugin->loadUI({{"qrc-desktop", "qrc:"}});
    // The condition is never true, so this simply runs the event loop for up to ten seconds,
    // within which the plug-in has to end the process.
    hosttest::processUntil([] { return false; }, 10000);
    return 3;  // still running: the check did not end the process
}

TEST_F(EnginePluginTest, FailedHardwareCheckEndsTheProcess) {
    if (!kztest::haveProgram("mosquitto_sub")) return kztest::reportMissingTool("mosquitto_sub");
    // Uses a broker of its own because the fixture's is not told to log subscriptions, and the
    // wait for the watcher below depends on that log.
    kztest::BrokerOptions options;
    options.logSubscriptions = true;
    kztest::MosquittoBroker broker(options);
    ASSERT_TRUE(broker.running());
    for (const Module* module : {&kStory, &kPlayer}) {
        SCOPED_TRACE(module->name);
        const bool reports = module == &kPlayer;
        kztest::CommandResult sub;
        std::thread watcher;
        if (reports) {
            watcher = std::thread([&] {
                // Ends after one message (-C 1) or after 60 seconds (-W 60), so the join further
                // down cannot block for good.
                sub = kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-i",
                                          "kz-watch", "-t", "kavex/analytics/command/event", "-C", "1", "-W", "60"});
            });
            // The child starts only once the broker has seen the subscription; an event published
            // earlier would be lost to the watcher.
            ASSERT_TRUE(kztest::eventually([&] { return !broker.subscriptions("kz-watch").empty(); }, 10000));
        }
        const int pid = kztest::spawnChildRole(
            "HardwareCheckFails",
            {std::string("KZ_MODULE=") + module->file,
             "KZ_BROKER_PORT=" + std::to_string(broker.port()), "QT_QPA_PLATFORM=offscreen"});
        ASSERT_GT(pid, 0);
        // Far longer than the child's own ten seconds, so a plug-in that keeps running shows up as
        // exit status 3 and not as a timeout.
        const int status = kztest::waitChild(pid, 60000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // An exit status keeps the low eight bits, so -1 arrives as 255.
        EXPECT_EQ(WEXITSTATUS(status), 255);
        if (!reports) continue;
        // sub is written on the watcher's thread, so it may be read only after the join.
        watcher.join();
        EXPECT_EQ(sub.exitCode, 0) << sub.output;
        EXPECT_NE(sub.output.find("start_open_gl_error"), std::string::npos) << sub.output;
        EXPECT_NE(sub.output.find("error_text"), std::string::npos) << sub.output;
        // llvmpipe is Mesa's software renderer, the one this test expects the event's text to
        // name.
        EXPECT_NE(sub.output.find("llvmpipe"), std::string::npos) << sub.output;
    }
}

}  // namespace

