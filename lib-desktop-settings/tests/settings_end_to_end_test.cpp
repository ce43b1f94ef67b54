// The settings page against the real media folder and media services on a
// real broker: a folder chosen through "ADD NEW" is watched, scanned and
// indexed, and removing its row stops watching it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The media fixtures name a member "slots", which Qt's headers make a macro.
#pragma push_macro("slots")
#undef slots
#include "testsupport/media/media_fixtures.h"
#pragma pop_macro("slots")

#include "plugin_page_fixture.h"
#include "testsupport/service_program.h"

namespace {

// The broker, the service folders and both services get this same pair, so a change here reaches
// all of them at once.
constexpr const char* kSettingsUser = "kavex-e2e";
constexpr const char* kSettingsPassword = "e2e-pass-1";

// SetUp builds the chain from the bottom up: service folders, broker, the two services, and the
// page last, so that the page finds both services ready when it starts.
class SettingsEndToEnd : public hosttest::PluginPageFixture {
protected:
    SettingsEndToEnd() : PluginPageFixture(SETTINGS_PLUGIN, "KavexSettingsPlugin") {}
    void SetUp() override {
        hosttest::qtApp();
        // Checked before anything is started: a skip here returns from SetUp at once, and the
        // database counts in the test need this program.
        if (!kztest::haveProgram("sqlite3")) {
            kztest::reportMissingTool("sqlite3");
            GTEST_SKIP() << "sqlite3 missing";
        }
        // Comes before either service starts, so that their databases land below m_dir, where
        // sql() looks for them.
        kztest::useServiceFolders(m_dir, kSettingsUser, kSettingsPassword);
        ASSERT_TRUE(m_bus.running());
        ASSERT_TRUE(m_media.start(MEDIA_SERVICE_PROGRAM, m_bus.port(), "kavex/media/command/ready", kSettingsUser,
                                  kSettingsPassword));
        ASSERT_TRUE(m_folder.start(MEDIA_FOLDER_SERVICE_PROGRAM, m_bus.port(), "kavex/mediafolder/status/ready",
                                   kSettingsUser, kSettingsPassword));
        // The base SetUp has to run before m_plugin is used, and the port has to be set before the
        // page is shown, or the page would start without this test's broker.
        PluginPageFixture::SetUp();
        m_plugin->msgbus_port = m_bus.port();
        ASSERT_EQ(m_host->showPluginWidget("KavexSettingsPlugin", "{}", false), 0);
        ASSERT_TRUE(hosttest::processUntil(
            [&] { return logged("[KavexSettingsPlugin][KavexSettingsController] initialization complete"); }, 60000))
            << log().toStdString();
    }
    int sql(const std::string& db, const std::string& query) {
        return kztest::sqliteNumber(m_dir.file("data") + "/Kavex/Databases/" + db, query);
    }
    // Finds the row whose path text equals the folder exactly and returns its label, or an empty
    // string while there is no such row, so a caller can simply keep polling. The path is pasted
    // into a quoted script string and must hold no single quote or backslash.
    QString scanLabel(const std::string& folder) {
        return eval(QString("(function () { var rows = document.querySelectorAll('.settings--folder-row');"
                            "for (var i = 0; i < rows.length; i++) if (rows[i].querySelector('.settings--folder-path')"
                            ".textContent === '%1') return rows[i].querySelector('.settings--scan').textContent;"
                            "return ''; })()").arg(QString::fromStdString(folder))).toString();
    }

    // Members are destroyed in reverse order: both services go first, then the broker, and the
    // directory they work in last.
    kztest::TempDir m_dir;
    kztest::MosquittoBroker m_bus{kSettingsUser, kSettingsPassword};
    kztest::ServiceProgram m_media, m_folder;
};

TEST_F(SettingsEndToEnd, AddNewWatchesScansAndIndexesTheFolderAndRemovingStopsIt) {
    const std::string folder = m_dir.file("clips");
    // The folder must exist before the copies, and both clips must lie in it before it is added,
    // since the media count below expects 2.
    std::filesystem::create_directories(folder);
    // Camera clips made by ffmpeg, which the folder's indexing takes.
    std::filesystem::copy_file(kzmedia::cameraClip(1.0), folder + "/KAVX0001.MP4");
    std::filesystem::copy_file(kzmedia::cameraClip(0.5), folder + "/KAVX0002.MP4");
    // Set before the add button is clicked, so that the choice of a folder already has its answer.
    m_host->testPaths() = {true, QString(), QString(), QString::fromStdString(folder)};
    // Every text the folder's scan label takes, so that a scan quicker than a
    // look at the page still shows it was there.
    eval(QString("window.kzScanSeen = []; new MutationObserver(function () {"
                 " var rows = document.querySelectorAll('.settings--folder-row');"
                 " for (var i = 0; i < rows.length; i++) {"
                 "  var path = rows[i].querySelector('.settings--folder-path'), scan = rows[i].querySelector('.settings--scan');"
                 "  if (path && scan && path.textContent === '%1' && kzScanSeen[kzScanSeen.length - 1] !== scan.textContent)"
                 "   kzScanSeen.push(scan.textContent); } })"
                 ".observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});")
             .arg(QString::fromStdString(folder)));
    // Clicked only once the observer is in place; otherwise a short scan could pass unrecorded.
    eval("document.querySelector('.settings--add-folder').click()");
    // Searches the recorded labels, not the present one: with SCANNING... followed by SCAN in the
    // list this still succeeds, while scanLabel() would already return SCAN.
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("window.kzScanSeen.indexOf('SCANNING...') >= 0").toBool(); }, 30000))
        << eval("JSON.stringify(window.kzScanSeen)").toString().toStdString() << log().toStdString();
    EXPECT_TRUE(kztest::eventually([&] {
        return sql("MediaFolders.db", "SELECT count(*) FROM tblMediaFolders WHERE MediaFolderPath LIKE '%clips%'") == 1;
    }, 20000));
    // An exact comparison, so SCANNING... does not count as SCAN. Waiting for it after the scan
    // was seen means the scan has ended.
    ASSERT_TRUE(hosttest::processUntil([&] { return scanLabel(folder) == "SCAN"; }, 60000)) << log().toStdString();
    EXPECT_TRUE(kztest::eventually([&] { return sql("media.db", "SELECT count(*) FROM media") == 2; }, 30000));

    eval("KavexApp.publish('userChangeView', {view: 'settings_general'}, true)");
    eval("(function () { var rows = document.querySelectorAll('.settings--folder-row'); for (var i = 0; i < rows.length; i++)"
         " if (rows[i].textContent.indexOf('/clips') >= 0) rows[i].querySelector('.settings--remove').click(); })()");
    // The confirm button is clicked only after the dialog is open, and exactly one row may be
    // selected by then, so that the removal concerns a single folder.
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("KavexApp.molecules['remove-folder'].isOpen()").toBool(); }));
    ASSERT_EQ(eval("document.querySelectorAll('.settings--folder-row.selected').length").toInt(), 1);
    eval("document.querySelector('#remove-folder .remove-folder--confirm').click()");
    // The page's topics run on the event loop: keep it turning while the service removes the folder.
    EXPECT_TRUE(hosttest::processUntil([&] {
        return sql("MediaFolders.db", "SELECT count(*) FROM tblMediaFolders WHERE MediaFolderPath LIKE '%clips%'") == 0;
    }, 20000));
}

}  // namespace
