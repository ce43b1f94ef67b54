#pragma once
// The storyteller's page in the host's window with the services it talks to,
// all on one broker that asks for the run's credential: the media service
// holding the test's media, the music service with one song from its cloud
// (a loopback HTTPS fake serving the catalogue and the song's package) and the
// shipped outro, and, for saving, the host's job dispatcher and launcher with
// the export worker. The player's and the media library's plug-ins lie beside
// the storyteller, as their pages lend it scripts and dialogs.
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine_page_fixture.h"
#include "media_library_fixture.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"

namespace storyview {

constexpr const char* kStoryName = "KavexStoryPlugin";
constexpr const char* kUser = "kavex-story-run";
constexpr const char* kPassword = "story-run-pass-1";
constexpr const char* kModels = "KavexApp.controller.models";

// A song package of the cloud: its template and the length of its one cut (and of its tone).
struct SongPackage {
    double seconds;
    std::string templateJson;
};

// The cloud's song: one 8-second cut of a 120 bpm tone with mark sets for one to three moments, in
// the package form the music service installs (marks as lists of {music_seconds}).
struct Song {
    static constexpr int kId = 7;
    static constexpr double kSeconds = 8.0;
    static const char* templateJson() {
        return R"({"version":1,"music_title":{"en":"Harbour"},"genre":"Rock","vibes":["bright"],)"
               R"("beats_per_minute":120.0,"tracks":[{"version":1,"duration_seconds":8.0,)"
               R"("music_source_file_short_name":"harbour.mp3","waveform_data_cache_file_short_name":"harbour.dat",)"
               R"("inferred_cut_method":"beat","initial_beat_offset_seconds":0.0,)"
               R"("beat_description_precise":[{"beats_per_minute_precise":120.0,"initial_beat_offset_seconds":0.0}],)"
               R"("marks":[[{"version":1,"music_seconds":0.0}],[{"version":1,"music_seconds":0.0},{"music_seconds":4.0}],)"
               R"([{"version":1,"music_seconds":1.0},{"music_seconds":3.5},{"music_seconds":6.0}]]}]})";
    }
    static SongPackage package() { return {kSeconds, templateJson()}; }
};

class StoryPage : public pageview::EnginePage {
public:
    // offload: the user's media folder, where saved stories go (under "edits").
    StoryPage(int brokerPort, const std::string& offload)
        : EnginePage(brokerPort, {{kStoryName, STORY_PLUGIN},
                                  {"KavexPlayerPlugin", PLAYER_PLUGIN},
                                  {"KavexCatalogPlugin", CATALOG_PLUGIN}}) {
        m_settingsReady = newUserSettings(settingsFolder())->SetValueForKey("OffloadDirectoryURI", offload) &&
                          provideSettings();
    }
    bool settingsReady() const { return m_settingsReady; }

    // The storyteller opened from the media library with these media selected; true once its
    // source bin holds them all and the song's track is there to place moments on.
    bool openWith(const std::vector<QJsonObject>& media, int timeoutMs = 120000) {
        QJsonArray zemis;
        for (const QJsonObject& m : media) zemis.append(m.value("zemi"));
        const QJsonObject config{{"selection", zemis},
                                 {"media", zemis},
                                 {"source", "SELECTED_MEDIA"},
                                 {"previous_plugin", "KavexCatalogPlugin"}};
        if (!open(pageview::text(config))) return false;
        return pageview::waitFor([&] {
            return js(QString("(function () { var m = window.KavexApp && KavexApp.controller && %1;"
                              " if (!m || !m.story || !m.music) return false;"
                              " return Object.keys(m.story.metadata).length === %2 && !!m.music.track; })()")
                          .arg(kModels)
                          .arg(media.size()))
                .toBool();
        }, timeoutMs) && settle();
    }
    QVariant model(const QString& expression) const { return js(QString(kModels) + "." + expression); }
    // What the story holds, for failure messages.
    std::string describe() const {
        return js(QString("(function () { var m = window.KavexApp && KavexApp.controller && %1; if (!m || !m.story)"
                          " return 'no story model'; return JSON.stringify({sources: m.story.state.sources(),"
                          " media: Object.keys(m.story.metadata), song: m.music.song && m.music.song.id,"
                          " track: m.music.track && m.music.track.duration_seconds,"
                          " marks: m.music.track && m.music.track.marks, moments: m.storyboard.order,"
                          " playable: m.storyboard.result.playable_moments, hash: location.hash}); })()")
                      .arg(kModels))
            .toString()
            .toStdString();
    }

    // The dialogs of the first start closed: the loading overlay goes by itself, the first-time
    // dialog is skipped.
    bool dismissStartDialogs(int timeoutMs = 60000) {
        const bool firstTime = pageview::waitFor([&] {
            return js("location.hash").toString() == "#story-first-time-modal";
        }, timeoutMs);
        return firstTime && click("#story-first-time .modal--cancel") &&
               hosttest::processUntil([&] { return js("location.hash").toString() != "#story-first-time-modal"; });
    }

private:
    bool m_settingsReady = false;
};

// Broker, service folders, media library and music service of one run.
class StoryRun {
public:
    explicit StoryRun(SongPackage song = Song::package()) : m_song(std::move(song)), m_broker(kUser, kPassword) {}
    ~StoryRun() { unsetenv("KAVEX_CLOUD_CONFIG"); }

    const kztest::TempDir& dir() const { return m_dir; }
    int port() const { return m_broker.port(); }
    pageview::MediaLibrary& library() { return m_library; }

    // Everything but the export jobs; a failure says what did not start.
    ::testing::AssertionResult start() {
        if (!m_broker.running()) return ::testing::AssertionFailure() << "no broker";
        if (!m_fake.running()) return ::testing::AssertionFailure() << "no HTTPS fake: " << m_fake.error();
        kztest::useServiceFolders(m_dir, kUser, kPassword);
        if (!m_library.start(port(), kUser, kPassword)) return ::testing::AssertionFailure() << "no media service";
        if (!startMusic()) return ::testing::AssertionFailure() << "no music service:\n" << serviceLog("KavexMusicService");
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult startJobs() {
        if (!m_jobs.start(port(), m_dir.path())) return ::testing::AssertionFailure() << "no job dispatcher";
        return ::testing::AssertionSuccess();
    }

    // The end of the service's log of this run.
    std::string serviceLog(const std::string& program) const {
        std::string text;
        std::error_code e;
        for (const auto& f : std::filesystem::directory_iterator(m_dir.file("state/Kavex/Logs"), e))
            if (f.path().filename().string().rfind(program, 0) == 0) text += kztest::readFile(f.path().string());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    // The song as the music service filed it from the cloud: its folder, once its waveform is made.
    std::string songFolder() const { return m_dir.file("data/Kavex/Music/harbour"); }
    std::string songFile() const { return songFolder() + "/harbour.mp3"; }
    std::string offloadFolder() const { return m_dir.file("offload"); }
    std::string mediaDatabase() const { return m_dir.file("data/Kavex/Databases/media.db"); }
    // The shipped outro as the music service installs it.
    std::string outroFile() const { return m_dir.file("data/Kavex/Videos/waves/waves_clip.mp4"); }

private:
    bool startMusic() {
        // The song's package: template, tone and nothing else.
        const std::string mp3 = m_dir.file("harbour.mp3"), zip = m_dir.file("harbour.zip");
        if (kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=330:sample_rate=44100:duration=" + std::to_string(m_song.seconds), "-c:a",
                                "libmp3lame", mp3})
                .exitCode != 0)
            return false;
        if (kztest::runCommand({"/usr/bin/python3", "-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "z.writestr('harbour.json', sys.argv[3])\n"
                                "z.write(sys.argv[2], 'harbour.mp3')\n"
                                "z.close()\n",
                                zip, mp3, m_song.templateJson})
                .exitCode != 0)
            return false;
        kztest::HttpsFakeAnswer package(200);
        package.bodyFile = zip;
        m_fake.route("GET", "/cdn/harbour.zip", package);
        m_fake.route("GET", "/cdn/catalog.json",
                     kztest::HttpsFakeAnswer(200,
                                             R"({"version":"2","templates":[{"id":")" + std::to_string(Song::kId) +
                                                 R"(","title":"Harbour","version":1,"genre":"Rock","active":true,)"
                                                 R"("default":true,"vibes":["bright"],"bpm":120,"package_size":"0",)"
                                                 R"("effective_date":"2020-01-01","expiry_date":"2099-01-01",)"
                                                 R"("durations":[)" + std::to_string(int(m_song.seconds)) + R"(],"package_url":")" +
                                                 m_fake.url("/cdn/harbour.zip") + R"("}]})",
                                             {{"Content-Type", "application/json"}}));
        // The catalogue is read with the three cookies that signing in to the music cloud gives.
        m_fake.route("GET", "/music/authorize",
                     kztest::HttpsFakeAnswer(200, "{}", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"},
                                                         {"Set-Cookie", "c=3"}}));
        const std::string config = m_dir.file("com.kavex.cloudsdk.json");
        kztest::writeFile(config, R"({"environments":{"production":{"api_base_url":")" + m_fake.url() +
                                      R"(","client_id":"cid","client_secret":"cs","music_catalogue_url":")" +
                                      m_fake.url("/cdn/catalog.json") + R"("}},"ca_file":")" + m_fake.caFile() +
                                      R"("})");
        setenv("KAVEX_CLOUD_CONFIG", config.c_str(), 1);
        // The shipped outro, and no shipped song: the cloud's is the only one. The install folder is
        // the music service's alone.
        const std::string install = m_dir.file("install");
        std::error_code e;
        std::filesystem::create_directories(install + "/videos", e);
        for (const auto& f : std::filesystem::directory_iterator(std::string(MUSIC_SHIPPED_DIR) + "/videos"))
            std::filesystem::copy_file(f.path(), install + "/videos/" + f.path().filename().string(), e);
        setenv("KAVEX_INSTALL_DIR", install.c_str(), 1);
        const bool started = m_music.start(MUSIC_SERVICE_PROGRAM, port(), "kavex/music/command/ready", kUser, kPassword);
        unsetenv("KAVEX_INSTALL_DIR");
        if (!started) return false;

        // Signed in: the service checks its catalogue and installs the song.
        KXMessageBus::Authentication::KXMsgAuthenticationResp status;
        status.setServerUrl(m_fake.url());
        status.setClientId("cid");
        status.setClientSecret("cs");
        status.setAccessToken("access-1");
        status.setRefreshToken("refresh-1");
        status.setDeviceId("dev");
        status.setLoggedIn(true);
        if (!KXMessageBus::Authentication::protectFields(status)) return false;
        kztest::MqttObserver signIn(port(), {}, kUser, kPassword);
        if (!signIn.ok() || !signIn.publish(status.kTopic, status.serialize(), 2, true)) return false;
        // Filed with its template, waveform made.
        return kztest::eventually([&] {
            return kztest::sqliteNumber(m_dir.file("data/Kavex/Databases/MusicService.db"),
                                        "SELECT count(*) FROM song_table WHERE song_blob <> '';") == 1 &&
                   std::filesystem::exists(songFolder() + "/harbour.dat");
        }, 60000);
    }

    SongPackage m_song;
    kztest::TempDir m_dir;
    kztest::MosquittoBroker m_broker;
    kztest::HttpsFake m_fake;
    pageview::MediaLibrary m_library;
    kztest::ServiceProgram m_music;
    pageview::ExportJobs m_jobs;
};

}  // namespace storyview
