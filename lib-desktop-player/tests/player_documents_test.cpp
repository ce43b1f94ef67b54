// The documents the player pages build, for the player and for the storyteller, read by the engine's own
// readers. Both pages' tests run under node on media made here by ffmpeg; every edit-list and export job
// document they see the pages hand out is written to a folder, and each must read into a play list without
// an error, read as an export job when it carries an export preset, and validate against the formats' schema.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/entries/entry.h"
#include "engine/export/export_job.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_reader.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// "-y" and "-nostdin" keep ffmpeg from asking about an existing file or reading the test's input.
// A program that ends with another code than 0 counts as failed.
bool ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Document {
    std::string name;
    std::string text;
};

// The media the page tests name, their run, and the documents it left.
struct PageRun {
    // The defaults describe a run that did not happen: if the media fail, nodeExit stays -1 and
    // cannot pass for success.
    bool mediaMade = false;
    int nodeExit = -1;
    std::string nodeOutput;
    std::vector<Document> documents;
};

// The static local runs the page tests once per process, at the first call, and the tests below
// share the result. The folder is static too, because the documents' names are paths into it and
// the schema test reads those files again later.
const PageRun& pageTests() {
    static kztest::TempDir dir;
    static const PageRun run = [] {
        PageRun r;
        const std::string media = dir.file("media");
        const std::string exports = dir.file("exports");
        const std::string out = dir.file("documents");
        for (const std::string& d : {media, exports, out}) fs::create_directories(d);
        // A 40 s clip of 1200 frames with sound, which is also the second chapter of a recording whose first
        // chapter lasts 20 s, an image sequence of 150, a photo and a 40 s song.
        const std::string video = media + "/KX010001.MP4", photo = media + "/KX010002.JPG";
        const std::string recording = media + "/KAVX0001.MP4";
        const std::string sequence = media + "/G0010001.JPG", song = media + "/song.m4a";
        // The chain stops at the first clip that cannot be made. At 30 frames a second, 40 s gives
        // the 1200 frames; the sequence is numbered from 1, so its files run from G0010001.JPG to
        // G0010150.JPG, and the first of them stands for the whole.
        r.mediaMade =
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=40", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=40", "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest", video}) &&
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=20", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest", recording}) &&
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-frames:v", "150", "-start_number", "1",
                    media + "/G001%04d.JPG"}) &&
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", photo}) &&
            ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=40", "-c:a", "aac", song});
        if (!r.mediaMade) return r;
        const std::string mediaJson = dir.file("media.json");
        // The stream is a temporary, closed at the end of the statement, so node finds the
        // complete file. The paths go in without JSON escaping, so the folder's name must hold no
        // quote or backslash.
        std::ofstream(mediaJson) << R"({"video":")" << video << R"(","recording":")" << recording << R"(","sequence":")" << sequence << R"(","photo":")"
                                 << photo << R"(","audio":")" << song << R"(","exports":")" << exports << R"("})";
        // Going through env sets the two variables for node alone and leaves this process's
        // environment as it was.
        std::vector<std::string> argv{"env", "KZ_PLAYER_MEDIA=" + mediaJson, "KZ_PLAYER_DOCUMENTS=" + out,
                                      KZ_NODE_PROGRAM, "--test", "--test-reporter=tap"};
        std::vector<std::string> tests;
        // Keeps names that end in ".test.js", which is 8 characters: "edit.test.js" has 12, and
        // its last match starts at 4, which is 12 - 8. The length test drops a file called just
        // ".test.js".
        for (const char* folder : {PLAYER_WEB_TESTS, STORY_WEB_TESTS})
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().size() > 8 &&
                    e.path().string().rfind(".test.js") == e.path().string().size() - 8)
                    tests.push_back(e.path().string());
        // A directory is listed in no particular order; sorting gives node the same order on each
        // run.
        std::sort(tests.begin(), tests.end());
        argv.insert(argv.end(), tests.begin(), tests.end());
        const kztest::CommandResult node = kztest::runCommand(argv);
        r.nodeExit = node.exitCode;
        r.nodeOutput = node.output;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path());
        // Sorted for the same reason: the schema test alters the first document, which should be
        // the same one each time.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) r.documents.push_back({f.string(), readText(f)});
        return r;
    }();
    return run;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test. ffmpeg is looked for first, so without it the page tests are not started. It
// must come before other uses of pageTests() in a test.
#define REQUIRE_PAGE_TESTS()                                                  \
    if (!kztest::haveProgram("ffmpeg") || !pageTests().mediaMade) {           \
        kztest::reportMissingTool("ffmpeg");                                  \
        GTEST_SKIP() << "ffmpeg could not make the page tests' media";        \
    }

// Accepts a null object: cJSON finds no member in it, a null item is no number, and the fallback
// is returned. A member of another type, such as the text "30", gives the fallback too.
int intMember(const cJSON* o, const char* key, int fallback) {
    const cJSON* v = cJSON_GetObjectItem(o, key);
    return cJSON_IsNumber(v) ? v->valueint : fallback;
}

// The overlay engine as the readers find it: the player's templates and every gauge the pages name.
struct Gauges {
    Kinetrax::FakeOverlayEngine engine;
    Gauges() {
        engine.templates = {"Viro5_Template_Imperial", "Viro5_Template_Metric"};
        engine.gaugeNames = {"Kavex Logo", "Kavex Stat Box", "Kavex Speed Chart", "Kavex Map", "Kavex Speedometer",
                             "Kavex GPlot"};
    }
};

TEST(PlayerDocuments, PageTestsPassAndHandOutEveryKindOfDocument) {
    REQUIRE_PAGE_TESTS();
    const PageRun& run = pageTests();
    // Asserted first, with node's output as the message, because after a failed run missing
    // documents would only be a consequence.
    ASSERT_EQ(0, run.nodeExit) << run.nodeOutput;
    for (const char* kind : {"-preview.json", "-export.json", "-thumbnails.json", "-builder-"}) {
        EXPECT_TRUE(std::any_of(run.documents.begin(), run.documents.end(),
                                [&](const Document& d) { return d.name.find(kind) != std::string::npos; }))
            << "no document of kind " << kind;
    }
    // The storyteller's tests (files named story_*) hand out stories and their exports too.
    for (const char* kind : {"-preview.json", "-export.json"}) {
        // The document's name is a full path, so the prefix is tested on the file name alone.
        // rfind with position 0 can match only at the start, so "my_story_1" does not count.
        EXPECT_TRUE(std::any_of(run.documents.begin(), run.documents.end(), [&](const Document& d) {
            return fs::path(d.name).filename().string().rfind("story_", 0) == 0 && d.name.find(kind) != std::string::npos;
        })) << "no storyteller document of kind " << kind;
    }
}

TEST(PlayerDocuments, EveryDocumentReadsIntoAPlayList) {
    REQUIRE_PAGE_TESTS();
    installEntryMediaServices();
    Gauges gauges;
    ASSERT_FALSE(pageTests().documents.empty()) << "the page tests handed out no document:\n" << pageTests().nodeOutput;
    for (const Document& d : pageTests().documents) {
        // The smart pointer frees the whole tree at the end of the turn; method and the presets
        // point into it and must not outlive it.
        Json doc(cJSON_Parse(d.text.c_str()), cJSON_Delete);
        ASSERT_NE(nullptr, doc) << d.name;
        const cJSON* method = cJSON_GetObjectItem(doc.get(), "playlist_interpretation_method");
        // The format the document asks for, else the engine's preview format.
        const cJSON* preset = cJSON_GetObjectItem(doc.get(), "export_preset");
        // An export preset counts only with a "version". If the preset is missing altogether, the
        // lookup in null also finds nothing, and the playback preset is used.
        if (!cJSON_GetObjectItem(preset, "version")) preset = cJSON_GetObjectItem(doc.get(), "playback_preset");
        // Each number falls back by itself: a preset with only a width of 1280 is read as 1280 by
        // 1080. The fallbacks 1001 and 30000 go together as 30000/1001, about 29.97 frames a
        // second.
        const int width = intMember(preset, "width", 1920), height = intMember(preset, "height", 1080);
        const int rate = intMember(preset, "frame_rate", 1001), scale = intMember(preset, "frame_scale", 30000);
        // The test takes anything the readers print for a complaint, even if they return a play
        // list. The capture must be ended before the next turn starts another, so no assertion
        // that could return stands between the two calls.
        testing::internal::CaptureStdout();
        auto board = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), nullptr,
                                               cJSON_IsString(method) ? method->valuestring : "", uint32_t(width),
                                               uint32_t(height), uint32_t(rate), uint32_t(scale), 48000, 1.0, true);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(nullptr, board) << d.name << "\n" << printed;
        EXPECT_EQ("", printed) << d.name;
        // The expectation above has already noted the failure; going on avoids using the null
        // board and still checks the other documents.
        if (!board) continue;
        uint32_t frames = 0;
        EXPECT_EQ(0u, board->GetNumPlayableFrames(&frames)) << d.name;
        EXPECT_GT(frames, 0u) << d.name;
    }
}

TEST(PlayerDocuments, DocumentsWithAnExportPresetReadAsExportJobs) {
    REQUIRE_PAGE_TESTS();
    int jobs = 0, clips = 0, stills = 0;
    for (const Document& d : pageTests().documents) {
        Json doc(cJSON_Parse(d.text.c_str()), cJSON_Delete);
        ASSERT_NE(nullptr, doc) << d.name;
        // The same sign of an export as in the play-list test: a preset with a "version". Plain
        // previews are passed over.
        if (!cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "export_preset"), "version")) continue;
        ++jobs;
        TRExportJob job;
        testing::internal::CaptureStdout();
        // The format's properties are read from the job the first reader filled, so the second
        // step runs only if the first succeeded; status then holds the first error.
        TRStatus status = readExportJob(d.text, true, &job);
        if (status == kTROk) status = readExportFormatProperties(&job);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(kTROk, status) << d.name << "\n" << printed << job.message;
        EXPECT_EQ("", printed) << d.name;
        EXPECT_TRUE(job.hasExportFilePath) << d.name;
        EXPECT_NE(nullptr, job.playList) << d.name;
        // Sorts the jobs by output: an MP4 must have a key-frame distance of 30 and a positive bit
        // rate. Anything else must be a single JPEG, which needs an in point to say which frame it
        // shows.
        if (job.format == kTRExportFormatMP4) {
            ++clips;
            EXPECT_EQ(30, job.gopSize) << d.name;
            EXPECT_GT(job.videoBitRate, 0) << d.name;
        } else {
            EXPECT_EQ(kTRExportFormatSingleJpeg, job.format) << d.name;
            EXPECT_TRUE(job.pointIn.has_value()) << d.name;
            ++stills;
        }
    }
    // Without these two the test would pass on documents that hold no export of one kind, having
    // checked nothing of it.
    EXPECT_GT(clips, 0);
    EXPECT_GT(stills, 0);
    EXPECT_GE(jobs, clips + stills);
}

TEST(PlayerDocuments, DocumentsValidateAgainstTheSchema) {
    REQUIRE_PAGE_TESTS();
    // Python alone is not enough: the import is tried in a process of its own, and a code other
    // than 0 means the module is missing.
    if (!fs::exists("/usr/bin/python3") ||
        kztest::runCommand({"/usr/bin/python3", "-c", "import jsonschema"}).exitCode != 0) {
        kztest::reportMissingTool("python3-jsonschema");
        GTEST_SKIP() << "python3-jsonschema is missing";
    }
    ASSERT_FALSE(pageTests().documents.empty()) << "the page tests handed out no document:\n" << pageTests().nodeOutput;
    // One process checks all documents: "-i" is repeated before each file, and the schema comes
    // last as the single positional argument. One invalid document makes the exit code nonzero,
    // and the output says which.
    std::vector<std::string> argv{"/usr/bin/python3", "-m", "jsonschema"};
    for (const Document& d : pageTests().documents) {
        argv.push_back("-i");
        argv.push_back(d.name);
    }
    argv.push_back(PLAYER_DOCUMENT_SCHEMA);
    const kztest::CommandResult checked = kztest::runCommand(argv);
    EXPECT_EQ(0, checked.exitCode) << checked.output;

    // The schema refuses what the readers refuse: here a clip that states two in points.
    kztest::TempDir dir;
    // Parses its own copy and writes the change to a new folder, so the shared run's document
    // stays as the page tests left it.
    Json doc(cJSON_Parse(pageTests().documents.front().text.c_str()), cJSON_Delete);
    // Follows playlist, video_tracks, "0", entries to the first clip. Tracks are members named by
    // number, entries an array. A step that is missing gives null, which the later lookups pass on
    // to the assertion below.
    cJSON* entry = cJSON_GetArrayItem(
        cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "playlist"),
                                                                    "video_tracks"), "0"), "entries"), 0);
    ASSERT_NE(nullptr, entry);
    // The clip must already state an in point under another key; this member then makes it two.
    // The document was valid before, so the refusal can come only from this addition.
    cJSON_AddNumberToObject(entry, "point_in_seconds_source", 1);
    char* text = cJSON_PrintUnformatted(doc.get());
    std::ofstream(dir.file("two-in-points.json")) << text;
    // The text was allocated by cJSON and goes back through its own function; the file has been
    // written and closed by then.
    cJSON_free(text);
    const kztest::CommandResult refused = kztest::runCommand(
        {"/usr/bin/python3", "-m", "jsonschema", "-i", dir.file("two-in-points.json"), PLAYER_DOCUMENT_SCHEMA});
    EXPECT_NE(0, refused.exitCode) << refused.output;
}

}  // namespace
