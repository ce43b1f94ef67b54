// The endpoint in this process on a real broker: credentials and connectivity
// start and stop the catalogue checks, staleness of the stored check time,
// package installs from the debug download folder (with hostile zip entries
// and package names) and the retries with their analytics events.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app-desktop/musicservice/music_endpoint.h"
#include "app-desktop/musicservice/music_service_lib.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

// Drives the music service's endpoint inside the test process, calling its handlers directly and
// checking its state, the files it installs and the events it publishes. The fixture sets up a
// broker, the service folders, a debug configuration that serves packages from a local folder, a
// bus, and an endpoint with a short retry pause and a settable clock. The tests cover the
// catalogue checks, package installs, retries, and the setup of the default song and the videos.
// Paths are probed with lstat, so a symbolic link counts as present even when its target is
// missing.
bool endpointTestExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class MusicEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        // The folders, the install directory and the debug configuration are in place before the
        // endpoint is made further down, because its construction already copies shipped videos
        // from the install directory.
        kztest::useServiceFolders(m_dir);
        setenv("KAVEX_INSTALL_DIR", m_dir.file("install").c_str(), 1);
        kztest::runCommand({"mkdir", "-p", m_dir.file("data/Kavex/Debug/pkgs")});
        kztest::writeFile(m_dir.file("data/Kavex/Debug/com.kavex.music.json"),
                          R"({"DownloadFromLocalFolder":"true","DownloadFromLocalFolderName":"pkgs"})");
        m_bus = std::make_unique<KXMsgBus>("musictest", "127.0.0.1", m_broker.port());
        MusicCheckTiming timing;
        // Pauses between failed tries are counted in this unit, so three failing tries cost only
        // milliseconds here. The clock callback reads m_now at each call, which pins the time that
        // ages are measured from.
        timing.retryPauseUnit = std::chrono::milliseconds(20);
        timing.now = [this] { return m_now; };
        m_endpoint = std::make_unique<MusicServiceMsgBusClient>(m_bus.get(), timing);
        ASSERT_EQ(0, m_bus->connect());
    }
    void TearDown() override {
        // The endpoint was given a raw pointer to the bus, so it must go first. The bus is null if
        // SetUp stopped at the broker check, as gtest runs TearDown even then.
        m_endpoint.reset();
        if (m_bus) m_bus->disconnect();
        unsetenv("KAVEX_INSTALL_DIR");
    }
    std::string music(const std::string& name = "") const { return m_dir.file("data/Kavex/Music") + name; }
    // A zip made with Python's zipfile: name -> text, plus a symbolic link entry.
    void makePackage(const std::string& zipName, const std::string& folderName) {
        // Besides two ordinary entries, the script adds one that climbs out with ../, one with an
        // absolute path and one whose mode bits, kept in the high 16 bits of external_attr, mark a
        // symbolic link. The template contains a line break, which the installed text is expected
        // to lose.
        const std::string script =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "z.writestr(sys.argv[2] + '.json', '{\"version\":1,\\n\"tracks\":[]}')\n"
            "z.writestr('a.mp3', 'mp3')\n"
            "z.writestr('../x', 'escape')\n"
            "z.writestr(sys.argv[3], 'absolute')\n"
            "i = zipfile.ZipInfo('link')\n"
            "i.external_attr = 0o120777 << 16\n"
            "z.writestr(i, '/etc/passwd')\n"
            "z.close()\n";
        ASSERT_EQ(0, kztest::runCommand({"/usr/bin/python3", "-c", script,
                                         m_dir.file("data/Kavex/Debug/pkgs/" + zipName), folderName,
                                         m_dir.file("abs.txt")})
                         .exitCode);
    }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_dir;
    std::string m_now = "2026-06-02T12:00:00.000000Z";
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<MusicServiceMsgBusClient> m_endpoint;
};

// checking() is read straight after the handler calls that stop the checks, so the stop has to
// take effect before the handler returns. Passes complete later, so their count is polled.
TEST_F(MusicEndpointTest, CredentialsAndConnectivityStartAndStopTheChecks) {
    EXPECT_FALSE(m_endpoint->checking());
    m_endpoint->HandleCredentials("access", "refresh");
    m_endpoint->HandleCredentials("access", "refresh");
    ASSERT_TRUE(kztest::eventually([&] { return m_endpoint->passCount() >= 1; }, 20000));
    EXPECT_TRUE(m_endpoint->checking());
    m_endpoint->HandleCredentials("access", "");
    EXPECT_FALSE(m_endpoint->checking());
    EXPECT_EQ(m_endpoint->passCount(), 1);  // the second status started no second pass

    m_endpoint->HandleInternetStatus(false);
    EXPECT_FALSE(m_endpoint->checking());
    // The same credentials started nothing while checks were running, but here they start a new
    // pass, because the lost connection had stopped the checks.
    m_endpoint->HandleCredentials("access", "refresh");  // checks again at once
    ASSERT_TRUE(kztest::eventually([&] { return m_endpoint->passCount() >= 2; }, 20000));
    m_endpoint->AbortDownloads();
    EXPECT_FALSE(m_endpoint->checking());
}

TEST_F(MusicEndpointTest, StoredCheckTimeFreshForADayStaleAfter) {
    // Two songs are needed: with one stored, the answer is true whatever the check time, and the
    // cases below would prove nothing.
    m_endpoint->library().UpdateCatalog(
        R"({"templates":[{"id":"1","expiry_date":"2099-01-01"},{"id":"2","expiry_date":"2099-01-01"}]})");
    ASSERT_EQ(m_endpoint->library().GetSongRecordCount(), 2);
    KXUserSettings settings = newUserSettings();
    ASSERT_TRUE(settings);
    // Ages are measured from m_now, 12:00 on 2 June. An age of exactly 86,400 seconds is still
    // fresh, one second more is stale, and a text that is no time counts as stale.
    struct Case {
        const char* stored;
        bool stale;
    } cases[] = {
        {"2026-06-01T12:00:00.000000Z", false},  // 86,400 s
        {"2026-06-01T11:59:59.000000Z", true},   // 86,401 s
        {"yesterday", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings->SetValueForKey("LastMusicCatalogCheckTime", std::string(c.stored));
        EXPECT_EQ(m_endpoint->ShouldDownloadCatalog(), c.stale);
    }
    // One stored song (the default song): every pass downloads.
    m_endpoint->library().RemoveSongFromDatabase(2);
    settings->SetValueForKey("LastMusicCatalogCheckTime", std::string(m_now));
    EXPECT_TRUE(m_endpoint->ShouldDownloadCatalog());
}

TEST_F(MusicEndpointTest, PackagesInstallInsideTheirSongFolderOnly) {
    makePackage("surf.zip", "surf");
    kztest::runCommand({"mkdir", "-p", music("/surf")});
    kztest::writeFile(music("/surf/old.txt"), "old");
    kztest::writeFile(music("/keep.txt"), "keep");
    std::string json;
    ASSERT_EQ(m_endpoint->DownloadSongTemplate("https://cdn.example/p/surf.zip", 5, 0, json)->GetCode(), 0);
    EXPECT_EQ(json, "{\"version\":1,\"tracks\":[]}");
    EXPECT_TRUE(endpointTestExists(music("/surf/a.mp3")));
    EXPECT_FALSE(endpointTestExists(music("/surf/old.txt")));  // replaced whole
    EXPECT_FALSE(endpointTestExists(music("/surf/link")));
    // From the surf folder, ../x would land at /x in the music folder, and abs.txt is the absolute
    // entry's target. Neither may exist, although the install as a whole reports success: such
    // entries are passed over, not treated as an error.
    EXPECT_FALSE(endpointTestExists(music("/x")));
    EXPECT_FALSE(endpointTestExists(m_dir.file("abs.txt")));
    EXPECT_FALSE(endpointTestExists(music("/surf.zip")));

    for (const char* url : {"https://cdn.example/p/.zip", "https://cdn.example/p/", "https://cdn.example/p/x.tar",
                            "https://cdn.example/p/a..zip"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(m_endpoint->DownloadSongTemplate(url, 5, 0, json)->GetCode(), -1);
    }
    // If an empty song name were taken as a folder, it would mean the music folder itself, and
    // replacing that would delete every installed song. Both files must survive the failures
    // above.
    EXPECT_TRUE(endpointTestExists(music("/keep.txt")));
    EXPECT_TRUE(endpointTestExists(music("/surf/a.mp3")));

    // The ".zip" test follows the download, which stays when it fails; so does
    // a package that does not unzip. A ".zip" inside the name is cut out.
    kztest::writeFile(m_dir.file("data/Kavex/Debug/pkgs/pack.tar"), "tar");
    kztest::writeFile(m_dir.file("data/Kavex/Debug/pkgs/bad.zip"), "not a zip");
    makePackage("song.zip.v2", "song");
    // A file is expected even where the code is -1. In the last case, cutting .zip from
    // song.zip.v2 leaves song.v2, the folder the package is unpacked into.
    struct Case {
        const char* name;
        int code;
        const char* exists;
    } cases[] = {
        {"pack.tar", -1, "/pack.tar"},
        {"bad.zip", -1, "/bad.zip"},
        {"song.zip.v2", 0, "/song.v2/a.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_endpoint->DownloadSongTemplate(std::string("https://cdn.example/p/") + c.name, 7, 0, json)->GetCode(),
                  c.code);
        EXPECT_TRUE(endpointTestExists(music(c.exists)));
    }

    // ".." in the URL names no folder: the last segment alone is the package.
    makePackage("evil.zip", "evil");
    ASSERT_EQ(m_endpoint->DownloadSongTemplate("https://cdn.example/p/../evil.zip", 6, 0, json)->GetCode(), 0);
    EXPECT_TRUE(endpointTestExists(music("/evil/a.mp3")));
    EXPECT_FALSE(endpointTestExists(m_dir.file("data/Kavex/evil")));
    EXPECT_FALSE(endpointTestExists(m_dir.file("data/Kavex/evil.zip")));
}

TEST_F(MusicEndpointTest, FailingPackageTriesThreeTimesWithReportsThenAbortEndsDownloads) {
    kztest::MqttObserver observer(m_broker.port(), {"kavex/analytics/command/#"});
    ASSERT_TRUE(observer.ok());
    std::string json;
    const std::string id = m_endpoint->NewDownloadId();
    // missing.zip is not in the local package folder, so every try fails. The call still returns
    // true; it returns false when downloads were aborted before it began, as the second call
    // shows.
    EXPECT_TRUE(m_endpoint->DownloadSongTemplateWithRetries(9, "https://cdn.example/p/missing.zip", 0, "Gone", id,
                                                            json));
    // Counts the messages that contain the event name anywhere in their bytes, without parsing the
    // payload. The counts are polled because messages may reach the observer after the call has
    // returned.
    auto count = [&](const char* type) {
        int n = 0;
        for (const auto& m : observer.messages()) n += m.bytes.find(type) != std::string::npos;
        return n;
    };
    EXPECT_TRUE(kztest::eventually(
        [&] { return count("catalog_download_start") == 3 && count("catalog_download_finish") == 3; }, 20000));
    m_endpoint->AbortDownloads();
    EXPECT_FALSE(m_endpoint->DownloadSongTemplateWithRetries(9, "https://cdn.example/p/missing.zip", 0, "Gone", id,
                                                             json));
}

// Aborts downloads at the first start report, as an app quit arriving during a try would.
class AbortingEndpoint : public MusicServiceMsgBusClient {
public:
    using MusicServiceMsgBusClient::MusicServiceMsgBusClient;
    void ReportCatalogDownloadStart(const std::string&, int32_t, const std::string&, int32_t,
                                    const std::string&) override {
        // The abort comes from inside the reporting callback, in the middle of the first try. The
        // base version is not called, so these overrides publish nothing and the counters are the
        // sole record.
        if (++starts == 1) AbortDownloads();
    }
    void ReportCatalogDownloadFinish(const std::string&, int32_t, const std::string&, int32_t, int32_t,
                                     const std::string&) override {
        ++finishes;
    }
    int starts = 0;
    int finishes = 0;
};

TEST_F(MusicEndpointTest, AnAbortDuringTheTriesStillReportsEveryTry) {
    MusicCheckTiming timing;
    timing.retryPauseUnit = std::chrono::hours(1);  // only the abort can end a pause
    AbortingEndpoint endpoint(m_bus.get(), timing);
    std::string json;
    // Here the abort arrives after the call has begun, so it cuts the pauses short but does not
    // skip the remaining tries, and the result stays true. If an abort did not end a pause, the
    // test would hang for an hour.
    EXPECT_TRUE(endpoint.DownloadSongTemplateWithRetries(9, "https://cdn.example/p/missing.zip", 0, "Gone",
                                                         endpoint.NewDownloadId(), json));
    EXPECT_EQ(endpoint.starts, 3);
    EXPECT_EQ(endpoint.finishes, 3);
}

}  // namespace

namespace {

TEST_F(MusicEndpointTest, DefaultSongInstallsOnceWithItsWaveform) {
    const std::string installed = m_dir.file("install/music");
    kztest::runCommand({"mkdir", "-p", installed});
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=330:duration=3", installed + "/theme.mp3"})
                     .exitCode);
    // The catalogue duration of 5 seconds and the track of 3 seconds lie 2 apart, close enough for
    // a waveform file. Cutting theme.v2.zip at its last dot gives the folder theme.v2.
    kztest::writeFile(installed + "/catalog_info.json",
                      R"({"version":"1","templates":[{"id":"3","title":"Theme","default":true,"version":1,
                          "package_url":"https://cdn.example/p/theme.v2.zip","expiry_date":"2099-01-01",
                          "durations":[5]}]})");
    kztest::writeFile(installed + "/theme.json",
                      R"({"version":1,"tracks":[{"duration_seconds":3.0,"music_source_file_short_name":"theme.mp3",
                          "waveform_data_cache_file_short_name":"theme.dat"}]})");
    // A status without a refresh token starts no checks but still sets the default song up,
    // in the folder named by the package up to its last ".".
    LogCapture log;
    m_endpoint->HandleCredentials("access", "");
    EXPECT_TRUE(m_endpoint->defaultSongInstalled());
    const std::vector<std::string> lines = log.lines();
    for (const char* line : {"   [INFO]: MusicServiceMsgBusClient::SetupDefaultSong: has a FileManager",
                             "   [INFO]: MusicServiceMsgBusClient::SetupDefaultSong: has catalogFile EXISTS!",
                             "   [INFO]: MusicServiceMsgBusClient::SetupDefaultSong: fileName = theme.v2.zip",
                             "   [INFO]: MusicServiceMsgBusClient::SetupDefaultSong: newFolderName = theme.v2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_FALSE(m_endpoint->checking());
    EXPECT_TRUE(endpointTestExists(music("/theme.v2/theme.mp3")));
    EXPECT_TRUE(endpointTestExists(music("/theme.v2/theme.dat")));
    int32_t songId = 0;
    std::string songTemplate, folder;
    // songId goes in as 0 and the last argument asks for the default song, so the call fills in
    // the id, template and folder itself.
    m_endpoint->library().GetSongTrackData(songId, songTemplate, folder, true);
    EXPECT_EQ(songId, 3);
    EXPECT_EQ(folder, music("/theme.v2"));
    EXPECT_NE(songTemplate.find("theme.dat"), std::string::npos);

    // Stored already: nothing is copied again.
    kztest::runCommand({"rm", music("/theme.v2/theme.mp3")});
    EXPECT_EQ(0, m_endpoint->SetupDefaultSong()->GetCode());
    EXPECT_FALSE(endpointTestExists(music("/theme.v2/theme.mp3")));
}

// The template has no default member, so there is nothing to set up. That is no error, hence code
// 0, and theme.json stays only in the install directory.
TEST_F(MusicEndpointTest, ShippedCatalogWithoutADefaultSongCopiesNothing) {
    const std::string installed = m_dir.file("install/music");
    kztest::runCommand({"mkdir", "-p", installed});
    kztest::writeFile(installed + "/catalog_info.json", R"({"templates":[{"id":"3","title":"Plain"}]})");
    kztest::writeFile(installed + "/theme.json", "{}");
    EXPECT_EQ(0, m_endpoint->SetupDefaultSong()->GetCode());
    EXPECT_FALSE(m_endpoint->defaultSongInstalled());
    EXPECT_FALSE(endpointTestExists(music("/theme.json")));
}

}  // namespace

namespace {

TEST_F(MusicEndpointTest, AVideoWithoutAGroupNameLandsInTheVideosFolder) {
    // Videos are copied while the endpoint is constructed, so the fixture's endpoint is dropped
    // and a new one built once the files exist. The text before the underscore names the group
    // folder: sea_clip.mp4 goes to Videos/sea, while _intro.mp4 has an empty group and goes to
    // Videos itself.
    m_endpoint.reset();
    kztest::runCommand({"mkdir", "-p", m_dir.file("install/videos")});
    kztest::writeFile(m_dir.file("install/videos/_intro.mp4"), "mp4");
    kztest::writeFile(m_dir.file("install/videos/sea_clip.mp4"), "mp4");
    m_endpoint = std::make_unique<MusicServiceMsgBusClient>(m_bus.get());
    EXPECT_TRUE(endpointTestExists(m_dir.file("data/Kavex/Videos/_intro.mp4")));
    EXPECT_TRUE(endpointTestExists(m_dir.file("data/Kavex/Videos/sea/sea_clip.mp4")));
}

TEST_F(MusicEndpointTest, ShippedDefaultSongAndVideos) {
    m_endpoint.reset();
    setenv("KAVEX_INSTALL_DIR", MUSIC_SHIPPED_DIR, 1);
    m_endpoint = std::make_unique<MusicServiceMsgBusClient>(m_bus.get());
    EXPECT_EQ(0, m_endpoint->SetupDefaultSong()->GetCode());
    EXPECT_TRUE(m_endpoint->defaultSongInstalled());
    EXPECT_TRUE(endpointTestExists(music("/theme/theme.dat")));
    EXPECT_TRUE(endpointTestExists(m_dir.file("data/Kavex/Videos/waves/waves_clip.mp4")));
    // The outro is the product's own picture at a story's format: 1080p at 30 frames a second for the 3 s
    // its description gives; its banner is the storyboard's small picture.
    if (kztest::haveProgram("ffprobe")) {
        // Prints the chosen entries of the first video stream as bare values, one per line,
        // without keys or section marks. The expected texts are therefore lists of lines, with the
        // frame rate as the fraction 30/1.
        auto probe = [](const std::string& file, const char* entries) {
            return kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                                       "default=noprint_wrappers=1:nokey=1", file})
                .output;
        };
        EXPECT_EQ("1920\n1080\n30/1\n3.000000\n",
                  probe(m_dir.file("data/Kavex/Videos/waves/waves_clip.mp4"), "stream=width,height,r_frame_rate,duration"));
        EXPECT_EQ("320\n180\n", probe(m_dir.file("data/Kavex/Videos/waves/waves_banner.jpg"), "stream=width,height"));
    } else {
        kztest::reportMissingTool("ffprobe");
    }
    int32_t songId = 0;
    std::string songTemplate, folder;
    m_endpoint->library().GetSongTrackData(songId, songTemplate, folder, true);
    EXPECT_EQ(songId, 1);
    EXPECT_EQ(folder, music("/theme"));
}

}  // namespace
