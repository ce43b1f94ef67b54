// KavexMusicService against the HTTPS fake as the maker's cloud, reached
// through the installed configuration and a protected identity status: a
// package zip installs and is announced; quitting during a stalled package
// frees the event thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/music.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace {

namespace kxauth = KXMessageBus::Authentication;

class MusicCloudProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no python3 or openssl";
        ASSERT_TRUE(m_broker.running());
        ASSERT_TRUE(m_fake.running()) << m_fake.error();
        kztest::useServiceFolders(m_dir);
        setenv("KAVEX_INSTALL_DIR", m_dir.file("install").c_str(), 1);
        const std::string config = m_dir.file("com.kavex.cloudsdk.json");
        kztest::writeFile(config, R"({"environments":{"production":{"api_base_url":")" + m_fake.url() +
                                      R"(","client_id":"cid","client_secret":"cs","music_catalogue_url":")" +
                                      m_fake.url("/cdn/catalog.json") + R"("}},"ca_file":")" + m_fake.caFile() +
                                      R"("})");
        setenv("KAVEX_CLOUD_CONFIG", config.c_str(), 1);
        m_fake.route("GET", "/music/authorize",
                     kztest::HttpsFakeAnswer(200, "{}", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"},
                                                         {"Set-Cookie", "c=3"}}));
    }
    void TearDown() override {
        unsetenv("KAVEX_INSTALL_DIR");
        unsetenv("KAVEX_CLOUD_CONFIG");
    }
    void routeCatalog(const std::string& package) {
        m_fake.route("GET", "/cdn/catalog.json",
                     kztest::HttpsFakeAnswer(200, R"({"version":"2","templates":[{"id":"5","title":"Surf",)"
                                                  R"("version":1,"genre":"Rock","active":true,"default":false,"vibes":["calm"],"bpm":120,"package_size":0,)"
                                                  R"("effective_date":"2020-01-01","expiry_date":"2099-01-01","durations":[30],)"
                                                  R"("package_url":")" + m_fake.url(package) + R"("}]})",
                                             {{"Content-Type", "application/json"}}));
    }
    void signIn() {
        kxauth::KXMsgAuthenticationResp status;
        status.setServerUrl(m_fake.url());
        status.setClientId("cid");
        status.setClientSecret("cs");
        status.setAccessToken("access-1");
        status.setRefreshToken("refresh-1");
        status.setDeviceId("dev");
        status.setLoggedIn(true);
        ASSERT_TRUE(kxauth::protectFields(status));
        ASSERT_TRUE(m_observer.publish(kxauth::KXMsgAuthenticationResp::kTopic, status.serialize(), 2, true));
    }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_dir;
    kztest::HttpsFake m_fake;
    kztest::MqttObserver m_observer{m_broker.port(), {"kavex/music/command/#"}};
    kztest::ServiceProgram m_program;
};

TEST_F(MusicCloudProgramTest, PackageFromTheCloudInstallsAndIsAnnounced) {
    const std::string zip = m_dir.file("surf.zip");
    ASSERT_EQ(0, kztest::runCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                     "z.writestr('surf.json', '{\"version\":1,\"tracks\":[]}')\n"
                                     "z.writestr('a.mp3', 'mp3')\n"
                                     "z.close()\n",
                                     zip})
                     .exitCode);
    kztest::HttpsFakeAnswer package(200);
    package.bodyFile = zip;
    m_fake.route("GET", "/cdn/surf.zip", package);
    routeCatalog("/cdn/surf.zip");
    ASSERT_TRUE(m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready"));
    signIn();
    kztest::ObservedMessage update;
    ASSERT_TRUE(m_observer.waitForTopic("kavex/music/command/songinfoupdate", &update, 20000));
    KXMessageBus::MusicService::KXSongUpdateMsg announced;
    ASSERT_TRUE(announced.deserialize(update.bytes));
    EXPECT_EQ(announced.getSongId(), 5);
    struct stat st;
    EXPECT_EQ(0, ::stat(m_dir.file("data/Kavex/Music/surf/a.mp3").c_str(), &st));
    // The pass may still be writing: sqlite3 waits for its lock.
    EXPECT_EQ(kztest::runCommand({"sqlite3", "-cmd", ".timeout 10000",
                                  m_dir.file("data/Kavex/Databases/MusicService.db"),
                                  "SELECT song_blob FROM song_table WHERE song_catID = '5';"})
                  .output,
              "{\"version\":1,\"tracks\":[]}\n");
}

TEST_F(MusicCloudProgramTest, QuitDuringAStalledPackageFreesTheEventThread) {
    kztest::HttpsFakeAnswer stalled(200, std::string(50000, 'z'));
    stalled.stallAfter = 100;
    m_fake.route("GET", "/cdn/stall.zip", stalled);
    routeCatalog("/cdn/stall.zip");
    ASSERT_TRUE(m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready"));
    signIn();
    ASSERT_TRUE(m_observer.waitForTopic("kavex/music/command/songdownloading", nullptr, 20000));
    ASSERT_TRUE(kztest::eventually(
        [&] {
            for (const auto& r : m_fake.requests())
                if (r.target() == "/cdn/stall.zip") return true;
            return false;
        },
        20000));
    m_observer.clear();
    ASSERT_TRUE(m_observer.publish("kavex/zmr/command/appquit", "{}"));
    ASSERT_TRUE(m_observer.publish("kavex/music/command/catalogrequest", "{}"));
    EXPECT_TRUE(m_observer.waitForTopic("kavex/music/command/catalogresponse", nullptr, 20000));
    EXPECT_EQ(kztest::sqliteNumber(m_dir.file("data/Kavex/Databases/MusicService.db"),
                                   "SELECT count(*) FROM song_table WHERE song_blob <> '';"),
              0);
}

}  // namespace
