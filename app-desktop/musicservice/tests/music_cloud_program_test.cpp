// KavexMusicService against the HTTPS fake as the maker's cloud, reached
// through the installed configuration and a protected identity status: a
// package zip installs and is announced; a failing catalogue is asked for
// three times; a failing package is tried three times with growing pauses and
// reported to analytics (seen by mosquitto_sub); quitting during a stalled
// package frees the event thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/music.h"
#include "sdk-core/messages/system_status.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace {

namespace kxauth = KXMessageBus::Authentication;

// Runs the music service as a program of its own and checks it from outside, by bus messages, by
// the requests the HTTPS fake has counted, and by the files and database rows it leaves. A test
// sets the fake's answers first, then starts the program and publishes a signed-in status, which
// sets off a catalogue pass. The fixture holds the broker, fake, temporary folder and observer,
// and sets the environment variables before the program starts. Results that arrive later are
// polled for with a deadline.
class MusicCloudProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no python3 or openssl";
        ASSERT_TRUE(m_broker.running());
        ASSERT_TRUE(m_fake.running()) << m_fake.error();
        kztest::useServiceFolders(m_dir);
        setenv("KAVEX_INSTALL_DIR", m_dir.file("install").c_str(), 1);
        const std::string config = m_dir.file("com.kavex.cloudsdk.json");
        // The configuration points both the API base and the catalogue at the fake, and names the
        // fake's own CA file, so that its certificate can be verified although no public authority
        // signed it.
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
    // The one template has id 5 and is in effect from 2020 to 2099, so the run date does not
    // matter. Its single duration, 30 seconds, is what the waveform test's track has to lie close
    // to.
    void routeCatalog(const std::string& package) {
        m_fake.route("GET", "/cdn/catalog.json",
                     kztest::HttpsFakeAnswer(200, R"({"version":"2","templates":[{"id":"5","title":"Surf",)"
                                                  R"("version":1,"genre":"Rock","active":true,"default":false,"vibes":["calm"],"bpm":120,"package_size":0,)"
                                                  R"("effective_date":"2020-01-01","expiry_date":"2099-01-01","durations":[30],)"
                                                  R"("package_url":")" + m_fake.url(package) + R"("}]})",
                                             {{"Content-Type", "application/json"}}));
    }
    // The catalogue names one package, served from the zip; the program starts and is signed in.
    bool startWithPackage(const std::string& zip) {
        kztest::HttpsFakeAnswer package(200);
        package.bodyFile = zip;
        m_fake.route("GET", "/cdn/surf.zip", package);
        routeCatalog("/cdn/surf.zip");
        if (!m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready")) return false;
        signIn();
        return true;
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
        // Protection comes after all the setters and before serialize(), so the bytes put on the
        // bus carry the protected form.
        ASSERT_TRUE(kxauth::protectFields(status));
        ASSERT_TRUE(m_observer.publish(kxauth::KXMsgAuthenticationResp::kTopic, status.serialize(), 2, true));
    }

    int requestsFor(const std::string& target) const {
        int n = 0;
        for (const auto& r : m_fake.requests()) n += r.target() == target;
        return n;
    }

    // The observer's initialiser reads the broker's port, so the broker must be declared first.
    // Destruction runs in reverse: the program object goes before the observer, the fake, the
    // folder and the broker.
    kztest::MosquittoBroker m_broker{kztest::BrokerOptions{"", "", true}};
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
    ASSERT_TRUE(startWithPackage(zip));
    kztest::ObservedMessage update;
    ASSERT_TRUE(m_observer.waitForTopic("kavex/music/command/songinfoupdate", &update, 20000));
    KXMessageBus::MusicService::KXSongUpdateMsg announced;
    ASSERT_TRUE(announced.deserialize(update.bytes));
    EXPECT_EQ(announced.getSongId(), 5);
    struct stat st;
    EXPECT_EQ(0, ::stat(m_dir.file("data/Kavex/Music/surf/a.mp3").c_str(), &st));
    // The song is announced as its package lands; its template is stored once the
    // pass has read the song folders, and sqlite3 waits for the pass's lock.
    std::string blob;
    EXPECT_TRUE(kztest::eventually(
        [&] {
            // Until the template is stored, the query prints nothing if there is no row, or a bare
            // newline if the row has an empty blob; both keep the poll going.
            blob = kztest::runCommand({"sqlite3", "-cmd", ".timeout 10000",
                                       m_dir.file("data/Kavex/Databases/MusicService.db"),
                                       "SELECT song_blob FROM song_table WHERE song_catID = '5';"})
                       .output;
            return !blob.empty() && blob != "\n";
        },
        20000));
    EXPECT_EQ(blob, "{\"version\":1,\"tracks\":[]}\n");

    // Offline stops the checks and online again checks at once: with one song
    // stored, every pass fetches the catalogue.
    EXPECT_EQ(requestsFor("/cdn/catalog.json"), 1);
    for (bool online : {false, true}) {
        KXMessageBus::KXMsgInternetConnected status;
        status.setInternetConnected(online);
        ASSERT_TRUE(m_observer.publish(KXMessageBus::KXMsgInternetConnected::kTopic, status.serialize()));
    }
    // The count must be exactly 2. A third fetch that came in before the poll saw the second would
    // make this time out.
    EXPECT_TRUE(kztest::eventually([&] { return requestsFor("/cdn/catalog.json") == 2; }, 20000));
}

// A song from the cloud gets its waveform file, and the bus answers its
// waveform through the program's cache: 100 rescaled values whatever the
// offsets; more values than the file holds give no data.
TEST_F(MusicCloudProgramTest, InstalledSongAnswersItsWaveform) {
    const std::string mp3 = m_dir.file("a.mp3");
    // The loudness swells over a period of 9 seconds, so the waveform values differ from one
    // another. The length of 30 seconds agrees with duration_seconds in the template and with the
    // catalogue's duration.
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "aevalsrc=0.8*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*t/9)):s=44100:d=30", mp3})
                     .exitCode);
    const std::string zip = m_dir.file("surf.zip");
    ASSERT_EQ(0, kztest::runCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                     "z.writestr('surf.json', '{\"version\":1,\"tracks\":[{\"duration_seconds\":30.0,"
                                     "\"music_source_file_short_name\":\"a.mp3\","
                                     "\"waveform_data_cache_file_short_name\":\"a.dat\"}]}')\n"
                                     "z.write(sys.argv[2], 'a.mp3')\n"
                                     "z.close()\n",
                                     zip, mp3})
                     .exitCode);
    ASSERT_TRUE(startWithPackage(zip));
    const std::string dat = m_dir.file("data/Kavex/Music/surf/a.dat");
    ASSERT_TRUE(kztest::eventually(
        [&] {
            struct stat st;
            // Existence is not enough, as the file may still be growing. The full size is 2
            // leading floats and 10000 values of 4 bytes: 8 + 40000 = 40008.
            return ::stat(dat.c_str(), &st) == 0 && st.st_size == 40008;
        },
        60000));

    // The lambda returns a string, so it uses EXPECT checks; gtest's ASSERT macros return without
    // a value and would not compile here.
    auto waveform = [&](int32_t count, int32_t offset) {
        KXMessageBus::MusicService::KXWaveformDataRequestMsg request;
        request.setSongId(5);
        request.setDurationSecs(30);
        request.setNumSamples(count);
        request.setOffsetStartKey(offset);
        // Earlier answers are dropped before the request goes out, otherwise the wait could be
        // satisfied by the response to the previous call.
        m_observer.clear();
        EXPECT_TRUE(m_observer.publish("kavex/music/command/waveformdatarequest", request.serialize()));
        kztest::ObservedMessage seen;
        EXPECT_TRUE(m_observer.waitForTopic("kavex/music/command/waveformdataresponse", &seen, 20000));
        KXMessageBus::MusicService::KXWaveformDataResponseMsg answer;
        EXPECT_TRUE(answer.deserialize(seen.bytes)) << seen.bytes;
        return answer.getWaveformDataKey();
    };
    const std::string first = waveform(100, 0);
    EXPECT_EQ(first, waveform(100, 12));
    EXPECT_EQ(first.rfind("{\"version\":1.0,\"waveform\":{\"version\":1.0,\"size\":100.0,\"values\":[", 0), 0u)
        << first.substr(0, 80);
    ASSERT_TRUE(kztest::writeFile(m_dir.file("wave.json"), first));
    EXPECT_EQ(kztest::runCommand({"jq", "-c", "[(.waveform.values | length), (.waveform.values | max)]",
                                  m_dir.file("wave.json")})
                  .output,
              "[100,1]\n");
    EXPECT_EQ(waveform(10001, 0), "");
}

// Seconds since the epoch of an event time "Y-M-DTh:m:s.uuuuuuZ".
double cloudTestEventSeconds(const std::string& text) {
    std::tm utc{};
    int micros = 0;
    // All seven numbers must be read, or the result is -1. If both texts of a pair fail, their
    // difference is 0, below the shortest pause of 1 second, so the pause check fails as well.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                    &utc.tm_min, &utc.tm_sec, &micros) != 7)
        return -1;
    // tm counts years from 1900 and months from 0, so 2026-06 becomes 126 and 5. timegm takes the
    // fields as UTC, where mktime would apply the local time zone.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return double(timegm(&utc)) + micros / 1e6;
}

TEST_F(MusicCloudProgramTest, FailingCatalogueIsAskedForThreeTimesInAPass) {
    m_fake.route("GET", "/cdn/catalog.json", kztest::HttpsFakeAnswer(500, "{}"));
    ASSERT_TRUE(m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready"));
    signIn();
    // The pass ends by storing its check time, also after a failed catalogue.
    ASSERT_TRUE(kztest::eventually(
        [&] {
            // The stored key marks the end of the pass; counting requests before it appears could
            // miss the later tries.
            return kztest::readFile(m_dir.file("data/Kavex/kavexapp.json")).find("LastMusicCatalogCheckTime") !=
                   std::string::npos;
        },
        20000));
    EXPECT_EQ(requestsFor("/cdn/catalog.json"), 3);
}

TEST_F(MusicCloudProgramTest, FailingPackageIsTriedThreeTimesWithPausesAndReported) {
    m_fake.route("GET", "/cdn/gone.zip", kztest::HttpsFakeAnswer(404, "missing"));
    routeCatalog("/cdn/gone.zip");
    ASSERT_TRUE(m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready"));
    kztest::CommandResult seen;
    std::thread reader([&] {
        // mosquitto_sub blocks until it has 6 messages or 60 seconds are over, hence the thread of
        // its own. The fixed client id lets the broker be asked for this client's subscriptions.
        seen = kztest::runCommand({"mosquitto_sub", "-p", std::to_string(m_broker.port()), "-i", "kzmusicevents",
                                   "-t", "kavex/analytics/command/event", "-C", "6", "-W", "60", "-F", "%p"});
    });
    // Events published before the subscription exists could be lost and the sixth never arrive, so
    // the sign-in waits for the broker to list it.
    const bool subscribed =
        kztest::eventually([&] { return !m_broker.subscriptions("kzmusicevents").empty(); }, 10000);
    // A failed wait is kept in a flag and asserted only after the join, because leaving the test
    // with a joinable std::thread would end the process. The join also makes it correct to read
    // what the reader wrote into seen.
    if (subscribed) signIn();
    reader.join();
    ASSERT_TRUE(subscribed);
    // Raw bus texts end with a zero byte, which jq does not read.
    std::string events = seen.output;
    events.erase(std::remove(events.begin(), events.end(), '\0'), events.end());
    ASSERT_TRUE(kztest::writeFile(m_dir.file("events.json"), events));
    const kztest::CommandResult rows = kztest::runCommand(
        {"jq", "-r",
         ".payload | fromjson | .event | [.event_type, .event_action_ts, .session_id, .download_id, "
         ".error_text] | @tsv",
         m_dir.file("events.json")});
    ASSERT_EQ(rows.exitCode, 0) << rows.output;
    std::vector<std::vector<std::string>> fields;
    std::istringstream lines(rows.output);
    for (std::string line; std::getline(lines, line);) {
        fields.emplace_back();
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.back().push_back(cell);
        // getline gives no cell after a trailing tab, so a start row with an empty error text has
        // only 4 cells. Resizing adds the fifth as an empty string and keeps fields[i][4] in
        // range.
        fields.back().resize(5);
    }
    ASSERT_EQ(fields.size(), 6u) << rows.output;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Even rows are starts and odd rows finishes: i = 0 and 1 belong to try 1, 2 and 3 to try
        // 2, 4 and 5 to try 3.
        const int attempt = int(i / 2) + 1;
        EXPECT_EQ(fields[i][0], i % 2 ? "catalog_download_finish" : "catalog_download_start");
        EXPECT_EQ(fields[i][2], fields[0][2]);  // one download id for the pass
        EXPECT_EQ(fields[i][3], "5");
        if (i % 2 == 0) {
            EXPECT_EQ(fields[i][4], "");
            continue;
        }
        // Analytics parameters travel lower-cased.
        EXPECT_EQ(fields[i][4], "song template for song did not download. error = -1 number of tries = " +
                                    std::to_string(attempt));
        // The n-th failed try waits n seconds before its finish report.
        EXPECT_GE(cloudTestEventSeconds(fields[i][1]) - cloudTestEventSeconds(fields[i - 1][1]), attempt);
    }
    EXPECT_EQ(requestsFor("/cdn/gone.zip"), 3);
}

TEST_F(MusicCloudProgramTest, QuitDuringAStalledPackageFreesTheEventThread) {
    kztest::HttpsFakeAnswer stalled(200, std::string(50000, 'z'));
    stalled.stallAfter = 100;
    m_fake.route("GET", "/cdn/stall.zip", stalled);
    routeCatalog("/cdn/stall.zip");
    ASSERT_TRUE(m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready"));
    signIn();
    ASSERT_TRUE(m_observer.waitForTopic("kavex/music/command/songdownloading", nullptr, 20000));
    // The message shows that the service has begun the song, this request that the transfer has
    // reached the fake; only then does the quit fall into a running download.
    ASSERT_TRUE(kztest::eventually([&] { return requestsFor("/cdn/stall.zip") > 0; }, 20000));
    m_observer.clear();
    // The catalogue request follows the quit. If the stalled transfer still held the event thread,
    // no response would come within the 20 seconds.
    ASSERT_TRUE(m_observer.publish("kavex/zmr/command/appquit", "{}"));
    ASSERT_TRUE(m_observer.publish("kavex/music/command/catalogrequest", "{}"));
    EXPECT_TRUE(m_observer.waitForTopic("kavex/music/command/catalogresponse", nullptr, 20000));
    // An unfinished package must store no template. The condition leaves out rows with an empty or
    // NULL blob, so the catalogue's own row for song 5 may exist.
    EXPECT_EQ(kztest::sqliteNumber(m_dir.file("data/Kavex/Databases/MusicService.db"),
                                   "SELECT count(*) FROM song_table WHERE song_blob <> '';"),
              0);
}

}  // namespace
