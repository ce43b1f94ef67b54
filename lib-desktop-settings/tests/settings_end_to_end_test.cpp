// The settings page against the real media folder and media services on a
// real broker: a folder chosen through "ADD NEW" is watched, scanned and
// indexed, and removing its row stops watching it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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
#include "testsupport/mqtt_observer.h"

extern char** environ;

namespace {

constexpr const char* kSettingsUser = "kavex-e2e";
constexpr const char* kSettingsPassword = "e2e-pass-1";

class SettingsEndToEnd : public hosttest::PluginPageFixture {
protected:
    SettingsEndToEnd() : PluginPageFixture(SETTINGS_PLUGIN, "KavexSettingsPlugin") {}
    void SetUp() override {
        hosttest::qtApp();
        if (!kztest::haveProgram("sqlite3")) {
            kztest::reportMissingTool("sqlite3");
            GTEST_SKIP() << "sqlite3 missing";
        }
        kztest::useServiceFolders(m_dir, kSettingsUser, kSettingsPassword);
        ASSERT_TRUE(m_bus.running());
        m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
        m_folderPid = start(MEDIA_FOLDER_SERVICE_PROGRAM, "kavex/mediafolder/status/ready");
        PluginPageFixture::SetUp();
        m_plugin->msgbus_port = m_bus.port();
        ASSERT_EQ(m_host->showPluginWidget("KavexSettingsPlugin", "{}", false), 0);
        ASSERT_TRUE(hosttest::processUntil(
            [&] { return logged("[KavexSettingsPlugin][KavexSettingsController] initialization complete"); }, 60000))
            << log().toStdString();
    }
    void TearDown() override {
        PluginPageFixture::TearDown();
        for (pid_t pid : {m_folderPid, m_mediaPid}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    pid_t start(const char* program, const char* readyTopic) {
        kztest::MqttObserver ready(m_bus.port(), {readyTopic}, kSettingsUser, kSettingsPassword);
        const std::string port = std::to_string(m_bus.port());
        std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(port.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ), 0);
        EXPECT_TRUE(!ready.waitFor([](const auto& all) {
            for (const auto& x : all)
                if (x.bytes.compare(0, 4, "true") == 0) return true;
            return false;
        }, 20000).empty()) << program;
        return pid;
    }
    int sql(const std::string& db, const std::string& query) {
        const kztest::CommandResult r = kztest::runCommand(
            {"sqlite3", "-cmd", ".timeout 5000", m_dir.file("data") + "/Kavex/Databases/" + db, query});
        return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
    }
    QString scanLabel(const std::string& folder) {
        return eval(QString("(function () { var rows = document.querySelectorAll('.settings--folder-row');"
                            "for (var i = 0; i < rows.length; i++) if (rows[i].querySelector('.settings--folder-path')"
                            ".textContent === '%1') return rows[i].querySelector('.settings--scan').textContent;"
                            "return ''; })()").arg(QString::fromStdString(folder))).toString();
    }

    kztest::TempDir m_dir;
    kztest::MosquittoBroker m_bus{kSettingsUser, kSettingsPassword};
    pid_t m_mediaPid = -1, m_folderPid = -1;
};

TEST_F(SettingsEndToEnd, AddNewWatchesScansAndIndexesTheFolderAndRemovingStopsIt) {
    const std::string folder = m_dir.file("clips");
    std::filesystem::create_directories(folder);
    // Camera clips made by ffmpeg, which the folder's indexing takes.
    std::filesystem::copy_file(kzmedia::cameraClip(1.0), folder + "/KAVX0001.MP4");
    std::filesystem::copy_file(kzmedia::cameraClip(0.5), folder + "/KAVX0002.MP4");
    m_host->testPaths() = {true, QString(), QString(), QString::fromStdString(folder)};
    eval("document.querySelector('.settings--add-folder').click()");
    ASSERT_TRUE(hosttest::processUntil([&] { return scanLabel(folder) == "SCANNING..."; }, 30000)) << log().toStdString();
    EXPECT_TRUE(kztest::eventually([&] {
        return sql("MediaFolders.db", "SELECT count(*) FROM tblMediaFolders WHERE MediaFolderPath LIKE '%clips%'") == 1;
    }, 20000));
    ASSERT_TRUE(hosttest::processUntil([&] { return scanLabel(folder) == "SCAN"; }, 60000)) << log().toStdString();
    EXPECT_TRUE(kztest::eventually([&] { return sql("media.db", "SELECT count(*) FROM media") == 2; }, 30000));

    eval("KavexApp.publish('userChangeView', {view: 'settings_general'}, true)");
    eval("(function () { var rows = document.querySelectorAll('.settings--folder-row'); for (var i = 0; i < rows.length; i++)"
         " if (rows[i].textContent.indexOf('/clips') >= 0) rows[i].querySelector('.settings--remove').click(); })()");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("KavexApp.molecules['remove-folder'].isOpen()").toBool(); }));
    ASSERT_EQ(eval("document.querySelectorAll('.settings--folder-row.selected').length").toInt(), 1);
    eval("document.querySelector('#remove-folder .remove-folder--confirm').click()");
    // The page's topics run on the event loop: keep it turning while the service removes the folder.
    EXPECT_TRUE(hosttest::processUntil([&] {
        return sql("MediaFolders.db", "SELECT count(*) FROM tblMediaFolders WHERE MediaFolderPath LIKE '%clips%'") == 0;
    }, 20000));
}

}  // namespace
