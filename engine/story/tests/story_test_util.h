/*
 * Turns short JSON texts into storyboards for the story tests. The media files are generated on
 * first use and their paths replace placeholders in the text; the document is then parsed and
 * handed to the reader, whose printed output is kept beside the resulting board. Builders wrap
 * entries into a full document, and a text dump of the serialized board lets two boards be
 * compared. Tests start with REQUIRE_STORY_MEDIA, which creates the media and installs the media
 * services, or skips the test.
 */
#pragma once
// Shared by the story tests: media made by ffmpeg once per test program,
// documents as text with the media paths filled in, and readings whose
// printed messages are captured.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/entries/serialized_object.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_reader.h"
#include "testsupport/testsupport.h"

namespace storytest {

struct Media {
    std::string folder;
    std::string clip10;    // 10 s at 30 fps, 320x240, with sound
    std::string clipNtsc;  // 2 s at 30000/1001, 640x480, with sound
    std::string clipWide;  // 2 s at 60000/1001, 640x360, no sound
    std::string song;      // 60 s of AAC sound
    std::string image98;   // IMG_0098.JPG; 0099 is missing, 0100 and 0101 exist
};

// The options in front overwrite old output, print errors only and keep ffmpeg from reading
// standard input, so it cannot stop to ask a question.
inline bool runFfmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

// The rate is text because it may be a fraction such as 30000/1001. When sound is wanted it
// becomes a second input, and the output ends with the shorter of the two.
inline bool makeClip(const std::string& path, const std::string& rate, const std::string& size, double seconds,
                     bool sound) {
    const std::string d = std::to_string(seconds);
    std::vector<std::string> a{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + d};
    if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:a",
                                  "aac", "-b:a", "64k", "-shortest"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    return runFfmpeg(a);
}

// Made on first use; an empty folder when ffmpeg failed.
inline const Media& media() {
    // Declared before the media because the initializer below creates files in it. Both are
    // static, so the folder stays for the rest of the program and later calls return the same
    // files.
    static kztest::TempDir dir;
    static Media made = [] {
        // Done before ffmpeg is tried, so the services are installed even when the media cannot be
        // made.
        installEntryMediaServices();
        Media m;
        m.clip10 = dir.file("clip10.mp4");
        m.clipNtsc = dir.file("ntsc.mp4");
        m.clipWide = dir.file("wide.mp4");
        m.song = dir.file("song.m4a");
        m.image98 = dir.file("IMG_0098.JPG");
        // The steps are chained, so the first failure skips the remaining ones.
        bool ok = makeClip(m.clip10, "30", "320x240", 10, true) && makeClip(m.clipNtsc, "30000/1001", "640x480", 2, true) &&
                  makeClip(m.clipWide, "60000/1001", "640x360", 2, false) &&
                  runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=60", "-c:a", "aac",
                             m.song}) &&
                  runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120", "-frames:v", "1", m.image98});
        for (const char* n : {"IMG_0100.JPG", "IMG_0101.JPG"})
            ok = ok && kztest::runCommand({"cp", m.image98, dir.file(n)}).exitCode == 0;
        // The folder is filled in only after everything succeeded; REQUIRE_STORY_MEDIA relies on
        // this to tell usable media from a partial set.
        if (ok) m.folder = dir.path();
        return m;
    }();
    return made;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in; it
// has to be used directly in the test body.
#define REQUIRE_STORY_MEDIA() \
    if (storytest::media().folder.empty()) GTEST_SKIP() << "ffmpeg could not make the story media"

// The text with every "$NAME" of the media replaced by its path.
inline std::string withMedia(std::string text) {
    const Media& m = media();
    const std::pair<const char*, const std::string*> names[] = {
        {"$CLIP10", &m.clip10}, {"$NTSC", &m.clipNtsc}, {"$WIDE", &m.clipWide},
        {"$SONG", &m.song},     {"$IMG98", &m.image98}, {"$DIR", &m.folder}};
    // The search starts over after each replacement until the name is gone, so a path must not
    // contain its own placeholder, or the loop would not end.
    for (const auto& [name, path] : names)
        for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, strlen(name), *path);
    return text;
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
// Malformed text gives a null pointer, which readDocument reports as a test failure.
inline Json parse(const std::string& text) { return Json(cJSON_Parse(text.c_str()), cJSON_Delete); }

// Rate over scale is the duration of one frame, not frames per second: 1 and 30 mean 1/30 s, and
// NTSC is written 1001 and 30000.
struct Format {
    uint32_t width = 320, height = 240, rate = 1, scale = 30, sampleRate = 48000;
};

// The board is null when the reading failed; the printed text then tells why, so tests attach it
// to their assertions.
struct Reading {
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> board;
    std::string printed;
};

// Reads a whole document (its "playlist" and method) and captures what was printed.
inline Reading readDocument(const std::string& text, Format f = {}, kz::story::FileCache* cache = nullptr,
                            bool verbose = true) {
    Json doc = parse(withMedia(text));
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // Execution goes on with a null document, for which the cJSON lookups give null.
    EXPECT_NE(nullptr, doc) << text;
    const cJSON* method = cJSON_GetObjectItem(doc.get(), "playlist_interpretation_method");
    Reading r;
    // Googletest allows one stdout capture at a time, so this function must not be called while a
    // test is capturing stdout itself.
    testing::internal::CaptureStdout();
    // A method that is absent or not a string is passed as an empty string. The pointers into the
    // document stay valid for the call because the document lives until this function returns.
    r.board = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), cache,
                                        method && cJSON_IsString(method) ? method->valuestring : "", f.width, f.height,
                                        f.rate, f.scale, f.sampleRate, 1.0, verbose);
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

// A document of one video track holding the entries (JSON array members).
inline std::string videoTrackDocument(const std::string& entries, bool attachedAudio = false,
                                      const std::string& playListExtras = "") {
    // The extras are placed directly before "video_tracks", so they must be empty or end with a
    // comma. The audio flag is written as a string.
    return std::string(R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,)") +
           playListExtras + R"("video_tracks":{"0":{"version":1,"has_attached_audio_track":")" +
           (attachedAudio ? "true" : "false") + R"(","entries":[)" + entries + "]}}}}";
}

// "serialization_helpers" for a format.
inline std::string helpers(const Format& f) {
    // Ends with a comma so that the result can be passed to videoTrackDocument as its extras.
    return R"("serialization_helpers":{"version":1,"target_rate":)" + std::to_string(f.rate) +
           R"(,"target_scale":)" + std::to_string(f.scale) + R"(,"target_width":)" + std::to_string(f.width) +
           R"(,"target_height":)" + std::to_string(f.height) + R"(,"target_audio_sample_rate":)" +
           std::to_string(f.sampleRate) + R"(,"target_picture_aspect_ratio":1.0},)";
}

// The storyboard's stored form as text, one node a line, keys' identities
// left out: two boards compare equal whatever their entries' GUIDs.
inline void dumpTreeInto(const TRMediaPlayerSerializedObject& n, const std::string& indent, std::string* out) {
    *out += indent + n.getClassName() + " v" + std::to_string(n.getVersion()) + " t" +
            std::to_string(n.getValueType()) + ":";
    switch (n.getValueType()) {
    case kTRValueEnum: case kTRValueInt32: {
        int32_t v = 0;
        n.getValueType() == kTRValueEnum ? n.getEnum(&v) : n.getInt32(&v);
        *out += std::to_string(v);
        break;
    }
    case kTRValueUInt32: { uint32_t v = 0; n.getUInt32(&v); *out += std::to_string(v); break; }
    // to_string writes six decimals, so values that differ by less than that compare equal in the
    // dump.
    case kTRValueDouble: { double v = 0; n.getDouble(&v); *out += std::to_string(v); break; }
    case kTRValueBOOL: { bool v = false; n.getBool(&v); *out += v ? "true" : "false"; break; }
    case kTRValueString: { std::string v; n.getString(&v); *out += v; break; }
    default: break;
    }
    *out += "\n";
    TRSerializedProperties children;
    // A named child takes two steps: its key on a line of its own, then its node indented one
    // level further.
    if (n.getValueType() == kTRValueProperties && n.getProperties(&children) == 0)
        for (const auto& [key, child] : children) {
            *out += indent + " " + key + "\n";
            dumpTreeInto(*child, indent + "  ", out);
        }
    TRSerializedIndexMap numbered;
    if (n.getValueType() == kTRValueEnumIndexMap && n.getEnumIndexMap(&numbered) == 0)
        for (const auto& [key, child] : numbered) dumpTreeInto(*child, indent + "  ", out);
}

inline std::string storedForm(TRMediaPlayerPlayListStoryboard& board) {
    // The playhead is moved to frame 0 first, so boards that differ only in where it stood give
    // the same text. This changes the board that is passed in.
    board.SetFrameIndexPlayheadLocation(0, false);
    TRMediaPlayerSerializedObject node;
    EXPECT_EQ(0u, board.serialize(&node));
    std::string text;
    dumpTreeInto(node, "", &text);
    return text;
}

}  // namespace storytest
