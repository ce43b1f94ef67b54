// The media library page against the real services: the media service and
// the media folder service on a real broker, clips made by ffmpeg, the page in
// the host's window offscreen.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The media fixtures name a member "slots", which Qt's headers make a macro.
#pragma push_macro("slots")
#undef slots
#include "testsupport/media/media_fixtures.h"
#pragma pop_macro("slots")

#include "app-desktop/host/kavex_host_impl.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/share.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"
#include "catalog_test_host.h"
#include "qt_fixture.h"

namespace {

constexpr const char* kE2eUser = "kavex-e2e";
constexpr const char* kE2ePassword = "e2e-pass-1";

class CatalogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        if (!kztest::haveProgram("sqlite3")) {
            kztest::reportMissingTool("sqlite3");
            GTEST_SKIP() << "sqlite3 missing";
        }
        kztest::useServiceFolders(m_dir, kE2eUser, kE2ePassword);
        ASSERT_TRUE(m_broker.running());
        m_observer = std::make_unique<kztest::MqttObserver>(m_broker.port(), std::vector<std::string>{"kavex/media/command/ready"},
                                                            kE2eUser, kE2ePassword);
        ASSERT_TRUE(m_media.start(MEDIA_SERVICE_PROGRAM, m_broker.port(), "kavex/media/command/ready", kE2eUser,
                                  kE2ePassword));
        ASSERT_TRUE(m_folder.start(MEDIA_FOLDER_SERVICE_PROGRAM, m_broker.port(), "kavex/mediafolder/status/ready",
                                   kE2eUser, kE2ePassword));
        m_host = catalogtest::makeCatalogHost(m_programs, m_settings, m_broker.port());
        KavexPlugin* plugin = m_host->getPlugin("KavexCatalogPlugin");
        ASSERT_NE(plugin, nullptr);
        m_view = qobject_cast<QWebView*>(plugin->getWidget());
        ASSERT_EQ(m_host->showPluginWidget("KavexCatalogPlugin", "{}", false), 0);
        ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!(window.KavexApp && KavexApp.controller && "
                                                         "KavexApp.classes.KavexMediaModel2.instance && "
                                                         "KavexApp.classes.KavexMediaModel2.instance.service_ready)").toBool(); }, 60000));
    }
    void TearDown() override {
        m_host.reset();
        m_folder.kill();
        m_media.kill();
    }
    QVariant eval(const QString& script) { return m_view->page()->mainFrame()->evaluateJavaScript(script); }
    int thumbs() { return eval("document.querySelectorAll('#grid .media-thumb').length").toInt(); }
    int libraryCount() {
        return kztest::sqliteNumber(m_dir.file("data") + "/Kavex/Databases/media.db", "SELECT count(*) FROM media");
    }
    // The grid and the library agree on n media.
    bool shows(int n) {
        return hosttest::processUntil([&] { return thumbs() == n && libraryCount() == n; }, 60000);
    }
    // Each clip differs (the library takes identical content once).
    std::string clip(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(kztest::makeTestMp4(path, 1.0, 320 + 16 * m_clips++)) << path;
        return path;
    }

    kztest::TempDir m_dir, m_programs, m_settings;
    kztest::MosquittoBroker m_broker{kE2eUser, kE2ePassword};
    std::unique_ptr<kztest::MqttObserver> m_observer;
    kztest::ServiceProgram m_media, m_folder;
    int m_clips = 0;
    std::unique_ptr<KavexHostImpl> m_host;
    QWebView* m_view = nullptr;
};

TEST_F(CatalogEndToEnd, MediaArriveThroughBothServicesAndADeletionReachesTheTrash) {
    // Added through the media service; the service trashes only files under the home folder.
    const std::string added = std::string(std::getenv("HOME")) + "/catalog-e2e";
    const std::string first = clip(added, "first.mp4");
    clip(added, "second.mp4");
    for (const char* name : {"first.mp4", "second.mp4"}) {
        KXMessageBus::MediaService::KXMsgAddMediaReq request;
        request.setPath(added + "/" + name);
        request.setType("video");
        request.setSubtype("video");
        ASSERT_TRUE(m_observer->publish(request.getDefaultTopic(), request.serialize() + std::string(1, '\0')));
    }
    ASSERT_TRUE(shows(2)) << thumbs() << " " << libraryCount();

    // The watch-folder dialog: a folder added while it is open is indexed on Save.
    const std::string card = added + "/card";
    // Camera files, which the folder's indexing takes.
    std::filesystem::create_directories(card);
    std::filesystem::copy_file(kzmedia::cameraClip(1.0), card + "/KAVX0001.MP4");
    std::filesystem::copy_file(kzmedia::cameraClip(0.5), card + "/KAVX0002.MP4");
    m_host->testPaths() = {true, QString(), QString(), QString::fromStdString(card)};
    eval("KavexApp.publish('userEditWatchFolders', {}, true)");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("location.hash").toString() == "#watch-folders-modal"; }));
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("KavexApp.molecules['watch-folders'].before !== null").toBool(); }));
    eval("document.querySelector('#watch-folders .watch-folder--add').click()");
    ASSERT_TRUE(hosttest::processUntil([&] {
        return eval("Array.prototype.some.call(document.querySelectorAll('.watch-folder--row'), "
                    "function (r) { return r.textContent.indexOf('/card') >= 0; })").toBool();
    }, 20000));
    eval("document.querySelector('#watch-folders .watch-folder--save').click()");
    ASSERT_TRUE(shows(4)) << thumbs() << " " << libraryCount();
    EXPECT_EQ(eval("KavexApp.classes.KavexMediaModel2.instance.current_view").toString(), "recently_added");

    // A confirmed deletion leaves the library, and the file goes to the trash.
    const QString zemi = eval(QString("KavexApp.classes.KavexMediaModel2.instance.allRecords()"
                                      ".filter(function (m) { return m.file_path === '%1'; })[0].zemi")
                                  .arg(QString::fromStdString(first))).toString();
    ASSERT_FALSE(zemi.isEmpty());
    eval("KavexApp.publish('userChangeView', 'all_media', true)");
    eval(QString("KavexApp.publish('userDeleteMedia', {media: [{zemi: '%1'}], action_origin_id: 'delete_menu_item'}, true)")
             .arg(zemi));
    ASSERT_TRUE(shows(3)) << thumbs() << " " << libraryCount();
    EXPECT_TRUE(kztest::eventually([&] { return std::filesystem::exists(m_dir.file("data") + "/Trash/files/first.mp4"); },
                                   20000));
    EXPECT_FALSE(std::filesystem::exists(first));
}

// A library of more than a page: the page holds the media service's first page of it and asks for the
// next one when its grid reaches the end, each request a page long.
TEST_F(CatalogEndToEnd, TheLibraryPageHoldsItsListsAPageAtATime) {
    // The page's first answers (of the empty library) are in: a later answer is to the asking below.
    ASSERT_TRUE(hosttest::processUntil([&] {
        return eval("(function (a) { return !a.MediaInfo.KavexMediaModel2 && !a.RecentMedia.KavexMediaModel2 && "
                    "!a.ExportMedia.KavexMediaModel2; })(KavexApp.classes.KavexMediaModel2.instance.active_requests)")
            .toBool();
    }, 30000));
    const std::string folder = std::string(std::getenv("HOME")) + "/catalog-pages";
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= 1234; ++i) ASSERT_TRUE(kztest::writeFile(folder + "/" + std::to_string(i) + ".mp4", "x"));
    const auto made = kztest::runCommand(
        {"sqlite3", m_dir.file("data") + "/Kavex/Databases/media.db",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
         "INSERT INTO media (zemi, filename, type, subtype, creation_date, import_date, state, parent_zemi) "
         "SELECT 'z' || i, '" + folder + "/' || i || '.mp4', 'video', 'video', "
         "printf('2020-01-01T%02d:%02d:%02d', i / 3600, i / 60 % 60, i % 60), '2024-02-02T10:00:00', 0, '' FROM n"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    kztest::MqttObserver asked(m_broker.port(), {"kavex/media/command/mediareq"}, kE2eUser, kE2ePassword);
    ASSERT_TRUE(asked.ok());
    auto filters = [&] {
        std::vector<std::string> out;
        for (const auto& m : asked.messages()) {
            KXMessageBus::MediaService::KXMsgMediaRequest request;
            if (m.bytes.find("\"MediaService::MediaRequest\"") != std::string::npos && request.deserialize(m.bytes))
                out.push_back(std::to_string(request.filter().getOffset()) + "+" + std::to_string(request.filter().getLimit()));
        }
        return out;
    };
    // The page opens on this library.
    eval("KavexApp.publish('userChangeView', 'all_media', true);"
         "(function (m) { m.active_requests.initialized = false;"
         "  Object.keys(m.pages).forEach(function (k) { m.pages[k] = m.firstPage(); }); m.queryAll(); })"
         "(KavexApp.classes.KavexMediaModel2.instance)");
    const QString held = "KavexApp.classes.KavexMediaModel2.instance.all_media.length";
    ASSERT_TRUE(hosttest::processUntil([&] { return eval(held).toInt() == 500; }, 30000)) << eval(held).toInt();
    ASSERT_TRUE(hosttest::processUntil([&] { return thumbs() > 0; }, 30000));
    EXPECT_LE(thumbs(), 240);
    // The observer's copy of a request may come after its answer.
    EXPECT_TRUE(hosttest::processUntil([&] { return !filters().empty(); }));
    EXPECT_EQ(filters(), (std::vector<std::string>{"0+500"}));
    // Scrolled to its end, the grid asks for the next page.
    eval("(function (g) { while (g.scrolledTo(1)) {} g.scrolledTo(1); })(KavexApp.molecules.grid)");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval(held).toInt() == 1000; }, 30000)) << eval(held).toInt();
    EXPECT_TRUE(hosttest::processUntil([&] { return filters().size() >= 2; }));
    EXPECT_EQ(filters(), (std::vector<std::string>{"0+500", "500+500"}));
    EXPECT_LE(thumbs(), 240);
}

// The share dialog's request, as the page builds it, read by the plug-in's share proxy: every
// privacy choice of every destination reaches the share service's request as that level.
TEST_F(CatalogEndToEnd, EachPrivacyChoiceOfTheShareDialogIsTheSharedLevel) {
    const std::string folder = std::string(std::getenv("HOME")) + "/catalog-share";
    KXMessageBus::MediaService::KXMsgAddMediaReq request;
    request.setPath(clip(folder, "ride.mp4"));
    request.setType("video");
    request.setSubtype("video");
    ASSERT_TRUE(m_observer->publish(request.getDefaultTopic(), request.serialize() + std::string(1, '\0')));
    ASSERT_TRUE(shows(1)) << thumbs() << " " << libraryCount();
    kztest::MqttObserver shares(m_broker.port(), {"kavex/share/command/shareFile"}, kE2eUser, kE2ePassword);
    ASSERT_TRUE(shares.ok());

    const std::map<std::string, int> level = {{"public", 0}, {"unlisted", 1}, {"friends-only", 1}, {"private", 2}};
    const std::vector<std::pair<std::string, std::vector<std::string>>> offered = {
        {"youtube", {"public", "unlisted", "private"}}, {"facebook", {"public", "friends-only", "private"}}};
    std::vector<std::string> expected, sent;
    for (const auto& [destination, choices] : offered) {
        const QString dest = QString::fromStdString(destination);
        // Signed in at the destination, as the page records it after its sign-in pop-up.
        eval(QString("KavexShareService.SetCredentials('%1', 'token', '')").arg(dest));
        for (const std::string& choice : choices) {
            eval("KavexShareDialog.open(KavexApp.classes.KavexMediaModel2.instance.allRecords(), 'ml_thumbnail_context_menu')");
            ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.share--destination-" + dest + "')").toBool(); }));
            eval("document.querySelector('.share--destination-" + dest + "').click();"
                 "document.querySelector('.share--next').click()");
            ASSERT_TRUE(hosttest::processUntil([&] {
                return eval("Array.prototype.map.call(document.querySelector('.share--privacy').options, "
                            "function (o) { return o.value; }).join()").toString().toStdString() ==
                       (choices[0] + "," + choices[1] + "," + choices[2]);
            })) << destination;
            eval(QString("document.querySelector('.share--privacy').value = '%1';"
                         "document.querySelector('.share--submit').click()").arg(QString::fromStdString(choice)));
            expected.push_back(destination + " " + choice + " " + std::to_string(level.at(choice)));
            const size_t n = expected.size();
            // The page hands the request over on its own turns of the event loop.
            ASSERT_TRUE(hosttest::processUntil([&] { return shares.messages().size() >= n; }, 30000))
                << destination << " " << choice;
            const std::vector<kztest::ObservedMessage> seen = shares.messages();
            KXMessageBus::ShareService::KXMsgShareFile file;
            ASSERT_TRUE(file.deserialize(seen.back().bytes)) << seen.back().bytes;
            const int shared = file.getShareService();
            sent.push_back(std::string(shared == 1 ? "youtube" : shared == 2 ? "facebook" : "other") + " " + choice + " " +
                           std::to_string(file.getShareLevel()));
        }
    }
    EXPECT_EQ(expected, sent);
}

}  // namespace
