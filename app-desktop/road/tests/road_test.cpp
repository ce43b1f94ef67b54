// The road through every page, as a user takes it from the README's run
// command: scripts/run.sh in an empty home (its own Xvfb, every service, the
// local cloud), the host's script runner driving the pages (first_run.js, then
// second_run.js in the same home), and what lands on disk read by ffprobe,
// sqlite3, jq and cmp. Each step's screenshot lands in <build>/road.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "road.runner@example.com";
constexpr const char* kPassword = "Long-Road-2024";
constexpr int kRunSeconds = 1200;  // a whole run on a loaded two-core machine

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string sqlite(const std::string& db, const std::string& query) {
    return trimmed(kztest::runCommand({"sqlite3", "-cmd", ".timeout 10000", db, query}).output);
}

std::string probe(const std::string& file, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-of", "default=noprint_wrappers=1:nokey=1", file});
    return trimmed(kztest::runCommand(argv).output);
}

double seconds(const std::string& file) { return std::atof(probe(file, {"-show_entries", "format=duration"}).c_str()); }

double frameRate(const std::string& file) {
    const std::string rate = probe(file, {"-select_streams", "v:0", "-show_entries", "stream=r_frame_rate"});
    const size_t slash = rate.find('/');
    return slash == std::string::npos ? 0.0 : std::atof(rate.c_str()) / std::atof(rate.c_str() + slash + 1);
}

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "import", "ffmpeg", "ffprobe", "sqlite3", "jq", "cmp", "openssl", "timeout"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " missing";
            }
        const std::string build = kztest::buildFolder();
        if (build.empty()) GTEST_SKIP() << "no build folder: KZ_BUILD_DIR is not set and no CMakeCache.txt lies above this program";
        m_build = fs::absolute(build).string();
        m_shots = m_build + "/road";
        fs::remove_all(m_shots);
        fs::create_directories(m_shots);

        // An empty home, as a new user's.
        m_home = m_dir.file("home");
        for (const char* d : {"", "/.config", "/.local/share", "/.local/state", "/.cache", "/run"})
            fs::create_directories(m_home + d);
        chmod((m_home + "/run").c_str(), 0700);
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_home + "/.local/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_home + "/.cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_home + "/run").c_str(), 1);
        // The run makes its own display and its own bus credential; sound goes nowhere.
        for (const char* v : {"DISPLAY", "QT_QPA_PLATFORM", "KAVEX_CLOUD_CONFIG", "KAVEX_BUS_USER", "KAVEX_BUS_PASSWORD",
                              "KAVEX_API_HOST", "KAVEX_API_PORT"})
            unsetenv(v);
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_NO_FATAL_FAILURE(makeCard());
    }

    // A camera card: three clips with the maker's metadata and a telemetry track, a photo and a burst.
    void makeCard() {
        m_card = m_home + "/card/DCIM/100KAVEX";
        fs::create_directories(m_card);
        const double lengths[] = {2.0, 2.5, 3.0};
        for (int i = 0; i < 3; ++i) {
            const std::string clip = kzmedia::cameraClip(lengths[i]);
            ASSERT_FALSE(clip.empty());
            fs::copy_file(clip, m_card + "/KAVX000" + std::to_string(i + 1) + ".MP4");
        }
        const std::string still = kzmedia::makerNoteJpeg("Kavex", std::string(10, '\0'), "Kavex 9");
        ASSERT_FALSE(still.empty());
        fs::copy_file(still, m_card + "/KAVX0004.JPG");
        const std::string burst = kzmedia::makerNoteJpeg("Kavex", std::string(2, '\0') + std::string("\x02\0\0\0", 4) +
                                                                      std::string(4, '\0'));
        ASSERT_FALSE(burst.empty());
        for (int i = 1; i <= 5; ++i) fs::copy_file(burst, m_card + "/K001000" + std::to_string(i) + ".JPG");
    }

    // The script for the host's runner: each statement line loads the page helpers first.
    std::string script(const std::string& name) {
        const std::string helpers = m_home + "/road_page.js";
        kztest::writeFile(helpers, replaceAll(kztest::readFile(std::string(ROAD_FOLDER) + "/road_page.js"), "@SHOTS@", m_shots));
        std::istringstream in(kztest::readFile(std::string(ROAD_FOLDER) + "/" + name));
        std::string out, line;
        while (std::getline(in, line)) {
            line = replaceAll(line, "@USER@", kUser);
            line = replaceAll(line, "@PASSWORD@", kPassword);
            line = replaceAll(line, "@CARD@", m_card);
            line = replaceAll(line, "@MEDIA_DB@", mediaDatabase());
            line = replaceAll(line, "@SETTINGS_FILE@", settingsFile());
            if (!line.empty() && line.rfind("//", 0) != 0)
                line = "window.R || qkavexapp.executeTestProgram('" + helpers + "'); " + line;
            out += line + "\n";
        }
        const std::string path = m_home + "/" + name;
        kztest::writeFile(path, out);
        return path;
    }

    // scripts/run.sh as the README gives it, with the script; its output, and whether it passed.
    bool run(const std::string& name, const std::string& passed) {
        const std::string log = m_shots + "/" + name + ".log";
        const kztest::CommandResult r = kztest::runCommand(
            {"sh", "-c",
             "KZ_RUN_SKIP_SETUP=1 KZ_BUILD_DIR=\"$1\" timeout -k 30 " + std::to_string(kRunSeconds) +
                 " bash \"$2/scripts/run.sh\" -testscript \"$3\" -testinterval 100 > \"$4\" 2>&1",
             "road", m_build, ROAD_SOURCE_DIR, script(name), log});
        const std::string output = kztest::readFile(log);
        std::string steps;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.find("ROAD: ") != std::string::npos) steps += line + "\n";
        const bool ok = r.exitCode == 0 && output.find("ROAD: PASSED: " + passed) != std::string::npos;
        if (!ok)
            ADD_FAILURE() << name << " ended with " << r.exitCode << "; its steps:\n"
                          << steps << "\nthe end of its output (all of it in " << log << "):\n"
                          << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
        return ok;
    }

    std::string mediaDatabase() const { return m_home + "/.local/share/Kavex/Databases/media.db"; }
    std::string settingsFile() const { return m_home + "/.local/share/Kavex/kavexapp.json"; }
    std::string cloudFolder() const { return m_home + "/.local/share/Kavex/LocalCloud"; }

    kztest::TempDir m_dir;
    std::string m_build, m_shots, m_home, m_card;
};

TEST_F(Road, FromSignUpThroughEveryPageAndBackInASecondRun) {
    ASSERT_TRUE(run("first_run.js", "first run"));

    // The trimmed clip: H.264, 1.5 s to a frame, every frame there; its source is on the card, outside the
    // user's media folder, so it went to that folder's edits and not onto the card.
    const std::string clip = sqlite(mediaDatabase(), "SELECT filename FROM media WHERE subtype = 'clip'");
    ASSERT_FALSE(clip.empty());
    EXPECT_EQ(m_home + "/Pictures/Kavex/edits/road clip.mp4", clip);
    EXPECT_EQ("h264", probe(clip, {"-select_streams", "v:0", "-show_entries", "stream=codec_name"}));
    const double fps = frameRate(clip);
    ASSERT_GT(fps, 0);
    EXPECT_NEAR(1.5, seconds(clip), 1.0 / fps + 1e-3);
    const int frames = std::atoi(probe(clip, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                              "stream=nb_read_frames"}).c_str());
    EXPECT_NEAR(1.5 * fps, frames, 1.0);

    // The story: H.264 and AAC, as long as the default song and the shipped outro, to a frame.
    const std::string storyRow =
        sqlite(mediaDatabase(), "SELECT filename || '|' || zemi FROM media WHERE type = 'video' AND subtype = 'edit'");
    const size_t bar = storyRow.find('|');
    ASSERT_NE(std::string::npos, bar) << storyRow;
    const std::string story = storyRow.substr(0, bar), zemi = storyRow.substr(bar + 1);
    EXPECT_EQ(m_home + "/Pictures/Kavex/edits/road story.mp4", story);
    EXPECT_EQ("h264\naac", probe(story, {"-show_entries", "stream=codec_name"}));
    const double song = seconds(m_build + "/bin/music/theme.mp3");
    const double outro = seconds(m_home + "/.local/share/Kavex/Videos/waves/waves_clip.mp4");
    const double storyFps = frameRate(story);
    ASSERT_GT(storyFps, 0);
    EXPECT_NEAR(std::round(song) + outro, seconds(story), 1.0 / storyFps + 1e-3);

    // The local cloud holds the story's bytes; the sync marked it uploaded.
    const std::string derivative =
        sqlite(cloudFolder() + "/LocalCloud.db", "SELECT id FROM derivatives WHERE zemi = '" + zemi + "'");
    ASSERT_FALSE(derivative.empty()) << "no cloud copy of " << zemi;
    EXPECT_EQ(0, kztest::runCommand({"cmp", story, cloudFolder() + "/Files/" + derivative + "/1.mp4"}).exitCode);
    EXPECT_EQ("2", sqlite(mediaDatabase(), "SELECT CAST(u.upload_status AS INTEGER) & 2 FROM media_uploaded u JOIN media m "
                                           "ON m.media_id = u.media_id WHERE m.zemi = '" + zemi + "'"));
    // The changed setting is on disk.
    EXPECT_EQ(0, kztest::runCommand({"jq", "-e", ".AutoPlayVideos == true", settingsFile()}).exitCode);

    EXPECT_TRUE(run("second_run.js", "second run"));
}

}  // namespace
