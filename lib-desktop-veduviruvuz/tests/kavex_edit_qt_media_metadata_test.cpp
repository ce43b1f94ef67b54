// The metadata bridge: what it reads of media files against ffprobe, the
// summary it signals, and the orientation slots, which rewrite only the
// photos and movies a page may name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The media fixtures name a member "slots", which Qt's headers make a macro.
#pragma push_macro("slots")
#undef slots
#include "testsupport/media/media_fixtures.h"
#pragma pop_macro("slots")

#include "lib-desktop-veduviruvuz/kavex_edit_qt_media_metadata.h"
#include "plugin/media_page_json.h"
#include "output_bridges_fixtures.h"

namespace metadatatest {

namespace fs = std::filesystem;

struct Files {
    std::string folder;
    std::string hd;      // 1920x1080 at 29.97 with a 48 kHz sine
    std::string silent;  // 640x480 (4:3) at 25, no sound
    std::string photo;   // 64x48 JPEG with an Exif orientation of 1 written by exiftool
    std::string notes;   // a text file
};

// Made once per test program; an empty folder when a tool failed.
const Files& files() {
    static kztest::TempDir dir;
    static const Files made = [] {
        Files f;
        f.hd = dir.file("hd.mp4");
        f.silent = dir.file("silent.mp4");
        f.photo = dir.file("photo.jpg");
        f.notes = dir.file("notes.txt");
        const bool ok =
            outputstest::makeClip(f.hd, "1920x1080", "30000/1001", 2.0, true) &&
            outputstest::makeClip(f.silent, "640x480", "25", 1.0, false) &&
            outputstest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", f.photo}) &&
            kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=1", f.photo}).exitCode ==
                0 &&
            kztest::writeFile(f.notes, "not a picture\n");
        if (ok) f.folder = dir.path();
        return f;
    }();
    return made;
}

#define REQUIRE_FILES()                                                                 \
    for (const char* tool : {"ffmpeg", "ffprobe", "exiftool", "jq"})                   \
        if (!kztest::haveProgram(tool)) return kztest::reportMissingTool(tool);        \
    ASSERT_FALSE(files().folder.empty()) << "ffmpeg or exiftool could not make the media"

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string probe(const std::string& path, const std::string& stream, const std::string& entry) {
    return trimmed(kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                       "stream=" + entry, "-of", "default=nw=1:nk=1", path})
                       .output);
}

std::string exifOrientation(const std::string& path) {
    return trimmed(kztest::runCommand({"exiftool", "-s3", "-n", "-Orientation", path}).output);
}

// ffmpeg's checksum of the stored pixels (not turned by the Exif orientation).
std::string pixelsOf(const std::string& path) {
    std::string out =
        kztest::runCommand({"ffmpeg", "-v", "error", "-noautorotate", "-i", path, "-f", "framemd5", "-"}).output;
    return out.substr(out.find_last_of(',') + 1);
}

// The summaries a bridge signalled, in order (made before the bridge).
struct Summaries {
    void watch(KavexEditQtMediaMetadata* bridge) {
        QObject::connect(bridge, &KavexEditQtMediaMetadata::MediaMetadataReady,
                         [this](QString json) { seen.push_back(json.toStdString()); });
    }
    std::vector<std::string> seen;
};

std::string copyOf(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

TEST(KavexEditMediaMetadata, ThePageReadsAClipAsFfprobeSeesIt) {
    REQUIRE_FILES();
    outputstest::Page page;
    Summaries ready;
    KavexEditQtMediaMetadata bridge(page.frame());
    ready.watch(&bridge);
    ASSERT_TRUE(page.load());
    const std::string& clip = files().hd;
    const QString seen =
        page.js(QString("var m = KavexEditMediaMetadata.Metadata('%1');"
                        "[m.num_frames, m.frame_scale, m.frame_rate, m.frame_width, m.frame_height,"
                        " m.audio_sample_rate, m.file_exists, m.file_format_supported, m.video_properties_valid,"
                        " m.audio_properties_valid, m.has_kavex_metadata, m.orientation].join(' ')")
                    .arg(QString::fromStdString(clip)))
            .toString();

    const std::string rate = probe(clip, "v:0", "r_frame_rate");  // "30000/1001": scale / rate
    const std::string scaleText = rate.substr(0, rate.find('/')), rateText = rate.substr(rate.find('/') + 1);
    const std::string frames = probe(clip, "v:0", "nb_frames");
    const std::string audioRate = probe(clip, "a:0", "sample_rate");
    EXPECT_EQ(frames + " " + scaleText + " " + rateText + " " + probe(clip, "v:0", "width") + " " +
                  probe(clip, "v:0", "height") + " " + audioRate + " true true true true false 1",
              seen.toStdString());
    EXPECT_EQ("60 30000 1001 1920 1080 48000 true true true true false 1", seen.toStdString()) << "the clip as made";

    ASSERT_EQ(1u, ready.seen.size());
    const std::string summary = ready.seen.front();
    EXPECT_EQ("{\"path\":\"" + clip + "\",\"num_frames\":" + frames + ",\"frame_scale\":" + scaleText +
                  ",\"frame_rate\":" + rateText + ",\"audio_sample_rate\":" + audioRate + ",\"orientation\":1}",
              summary);
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("summary.json"), summary));
    EXPECT_EQ("[\"path\",\"num_frames\",\"frame_scale\",\"frame_rate\",\"audio_sample_rate\",\"orientation\"]",
              trimmed(kztest::runCommand({"jq", "-c", "keys_unsorted", dir.file("summary.json")}).output));

    // A path the page passes comes back as it was, whatever its characters.
    const std::string odd = dir.file("Caf\xc3\xa9 \"quoted\" \\ clip.mp4");
    testing::internal::CaptureStdout();
    bridge.Metadata(QString::fromStdString(odd));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(2u, ready.seen.size());
    EXPECT_EQ(ready.seen.back() + "\n", printed) << "the summary is printed as it is sent";
    ASSERT_TRUE(kztest::writeFile(dir.file("odd.json"), ready.seen.back()));
    EXPECT_EQ(odd, trimmed(kztest::runCommand({"jq", "-r", ".path", dir.file("odd.json")}).output));
    EXPECT_EQ("0 0 0 0", trimmed(kztest::runCommand({"jq", "-r", "[.num_frames, .frame_scale, .frame_rate,"
                                                      " .audio_sample_rate] | join(\" \")", dir.file("odd.json")})
                                     .output));
}

// A watched folder whose name is not UTF-8 (Latin-1 "été"): the page names its files
// as the library's records carry them, and the bridge reads and turns the very files.
TEST(KavexEditMediaMetadata, FilesAreReadByTheirOwnBytesWhateverTheirFolderIsNamed) {
    REQUIRE_FILES();
    kztest::TempDir dir;
    const std::string folder = dir.file("\xE9t\xE9");
    const std::string clip = copyOf(files().hd, folder + "/clip.mp4");
    const std::string photo = copyOf(files().photo, folder + "/photo.jpg");
    outputstest::Page page;
    Summaries ready;
    KavexEditQtMediaMetadata bridge(page.frame());
    ready.watch(&bridge);
    ASSERT_TRUE(page.load());
    // The record as the media proxy hands it to the page, and the page's call with its path.
    auto recordOf = [](const std::string& path) {
        KXMessageBus::KXSerializableMedia media;
        media.setUrl(path);
        return QString::fromStdString(kxpage::mediaRecordJson(media));
    };
    const QString seen = page.js(QString("var r = %1; var m = KavexEditMediaMetadata.Metadata(r.file_path);"
                                         "[m.num_frames, m.frame_scale, m.frame_rate, m.file_exists,"
                                         " m.video_properties_valid].join(' ')")
                                     .arg(recordOf(clip)))
                             .toString();
    EXPECT_EQ("60 30000 1001 true true", seen.toStdString());
    ASSERT_EQ(1u, ready.seen.size());
    EXPECT_EQ(page.js(QString("(%1).file_path === JSON.parse(%2).path").arg(recordOf(clip),
                                                                          "'" + QString::fromStdString(ready.seen.back()) + "'"))
                  .toBool(),
              true)
        << "the summary names the file as the page did: " << ready.seen.back();
    EXPECT_EQ("0", page.js(QString("KavexEditMediaMetadata.SetOrientation((%1).file_path, 6)").arg(recordOf(photo)))
                       .toString()
                       .toStdString());
    EXPECT_EQ("6", exifOrientation(photo));
    EXPECT_EQ("0", page.js(QString("KavexEditMediaMetadata.IncreaseOrientation90CW((%1).file_path)").arg(recordOf(photo)))
                       .toString()
                       .toStdString());
    EXPECT_EQ("3", exifOrientation(photo));
}

// One bridge reads the files in this order: nothing of a file read before
// may describe the next.
TEST(KavexEditMediaMetadata, EachReadDescribesOnlyItsFile) {
    REQUIRE_FILES();
    kztest::TempDir dir;
    fs::create_directory(dir.file("album"));
    const struct Row {
        const char* name;
        std::string path;
        bool exists, supported, video, audio, maker;
        int frames, width, audioRate, orientation;
    } rows[] = {
        {"camera clip", kzmedia::cameraClip(), true, true, true, true, true, 30, -1, 48000, 1},
        {"photo", files().photo, true, true, true, false, false, 1, 64, 0, 1},
        {"4:3 clip without sound", files().silent, true, true, true, false, false, 25, 640, 0, 1},
        {"folder", dir.file("album"), true, false, false, false, false, 0, 0, 0, 0},
        {"missing file", dir.file("gone.mp4"), false, false, false, false, false, 0, 0, 0, 0},
        {"text file", files().notes, true, false, false, false, false, 0, 0, 0, 0},
    };
    Summaries ready;
    KavexEditQtMediaMetadata bridge(nullptr);
    ready.watch(&bridge);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.empty());
        EXPECT_EQ(&bridge, bridge.Metadata(QString::fromStdString(row.path)));
        EXPECT_EQ(row.exists, bridge.file_exists());
        EXPECT_EQ(row.supported, bridge.file_format_supported());
        EXPECT_EQ(row.video, bridge.video_properties_valid());
        EXPECT_EQ(row.audio, bridge.audio_properties_valid());
        EXPECT_EQ(row.maker, bridge.has_kavex_metadata());
        EXPECT_EQ(row.frames, bridge.num_frames());
        if (row.width >= 0) {
            EXPECT_EQ(row.width, bridge.frame_width());
        }
        EXPECT_EQ(row.audioRate, bridge.audio_sample_rate());
        EXPECT_EQ(row.orientation, bridge.orientation());
        if (!row.video) {
            EXPECT_EQ(0, bridge.frame_scale() + bridge.frame_rate() + bridge.frame_height());
        }
        ASSERT_FALSE(ready.seen.empty());
        const std::string summary = ready.seen.back();
        EXPECT_EQ(0u, summary.find("{\"path\":\"" + row.path + "\",\"num_frames\":" + std::to_string(row.frames)))
            << summary;
        EXPECT_NE(std::string::npos, summary.find(",\"orientation\":" + std::to_string(row.orientation) + "}")) << summary;
    }
}

TEST(KavexEditMediaMetadata, AnMp4KeepsItsFileWhileAMovTurnsItsTrack) {
    REQUIRE_FILES();
    kztest::TempDir dir;
    const std::string clip = copyOf(files().hd, dir.file("CLIP.MP4"));
    const std::string before = kztest::readFile(clip);
    KavexEditQtMediaMetadata bridge(nullptr);
    // Only the property changes, so it takes any value.
    EXPECT_EQ(0, bridge.SetOrientation(QString::fromStdString(clip), 9));
    EXPECT_EQ(9, bridge.orientation());
    EXPECT_EQ(0, bridge.SetOrientation(QString::fromStdString(clip), 6));
    EXPECT_EQ(6, bridge.orientation());
    // A turn of an .mp4 only reads the file's orientation back.
    EXPECT_EQ(0, bridge.IncreaseOrientation90CW(QString::fromStdString(clip)));
    EXPECT_EQ(1, bridge.orientation());
    EXPECT_TRUE(kztest::readFile(clip) == before) << "the .mp4 was rewritten";

    const std::string movie = copyOf(files().hd, dir.file("clip.mov"));
    EXPECT_EQ(0, bridge.SetOrientation(QString::fromStdString(movie), 6));
    EXPECT_EQ("90", trimmed(kztest::runCommand({"exiftool", "-s3", "-n", "-Rotation", movie}).output));
    EXPECT_EQ(0, bridge.IncreaseOrientation90CCW(QString::fromStdString(movie)));
    EXPECT_EQ(1, bridge.orientation());
    EXPECT_EQ("0", trimmed(kztest::runCommand({"exiftool", "-s3", "-n", "-Rotation", movie}).output));
    bridge.Metadata(QString::fromStdString(movie));
    EXPECT_EQ(1, bridge.orientation());
    EXPECT_EQ(0, bridge.IncreaseOrientation90CW(QString::fromStdString(movie)));
    bridge.Metadata(QString::fromStdString(movie));
    EXPECT_EQ(6, bridge.orientation()) << "a movie's orientation as Metadata reads it";
}

TEST(KavexEditMediaMetadata, APhotoGetsItsExifOrientationAndKeepsItsPixels) {
    REQUIRE_FILES();
    kztest::TempDir dir;
    const std::string photo = copyOf(files().photo, dir.file("photo.jpg"));
    const std::string pixels = pixelsOf(photo);
    ASSERT_FALSE(pixels.empty());
    KavexEditQtMediaMetadata bridge(nullptr);
    EXPECT_EQ(0, bridge.SetOrientation(QString::fromStdString(photo), 6));
    EXPECT_EQ(6, bridge.orientation());
    EXPECT_EQ("6", exifOrientation(photo));
    EXPECT_EQ(pixels, pixelsOf(photo));

    const std::string turned = copyOf(files().photo, dir.file("turned.JPEG"));
    EXPECT_EQ(0, bridge.IncreaseOrientation90CW(QString::fromStdString(turned)));
    EXPECT_EQ("6", exifOrientation(turned));
    EXPECT_EQ(6, bridge.orientation());
    EXPECT_EQ(0, bridge.IncreaseOrientation90CCW(QString::fromStdString(turned)));
    EXPECT_EQ("1", exifOrientation(turned));
    EXPECT_EQ(1, bridge.orientation());
    EXPECT_EQ(pixels, pixelsOf(turned));
}

// Each row in a folder of its own: the path the page passes, the file that
// must (or must not) change, the slot's answer and the Exif orientation
// read afterwards ("" where the file must be left byte for byte).
TEST(KavexEditMediaMetadata, OrientationSlotsRewriteOnlyMediaFilesThePathNames) {
    REQUIRE_FILES();
    enum Slot { kSet6, kSet9, kTurnCW };
    struct Row {
        const char* name;
        std::function<std::pair<std::string, std::string>(const std::string& folder)> make;  // path, watched file
        Slot slot;
        int answer;
        std::string exif;
    };
    const auto photoAt = [](const char* name) {
        return [name](const std::string& folder) {
            const std::string p = copyOf(files().photo, folder + "/" + name);
            return std::make_pair(p, p);
        };
    };
    const auto linkTo = [](const char* link, const std::string* target, const char* targetName) {
        return [=](const std::string& folder) {
            const std::string t = copyOf(*target, folder + "/" + targetName);
            fs::create_symlink(t, folder + "/" + link);
            return std::make_pair(folder + "/" + link, t);
        };
    };
    const Row rows[] = {
        {"a link named .jpg to a text file", linkTo("photo.jpg", &files().notes, "notes.txt"), kSet6, 4, ""},
        {"a text file", [](const std::string& folder) {
             const std::string p = copyOf(files().notes, folder + "/notes.txt");
             return std::make_pair(p, p);
         }, kSet6, 4, ""},
        {"a turn of a text file", [](const std::string& folder) {
             const std::string p = copyOf(files().notes, folder + "/notes.txt");
             return std::make_pair(p, p);
         }, kTurnCW, 4, ""},
        {"a photo in a folder named .mp4.d", photoAt("x.mp4.d/photo.jpg"), kSet6, 0, "6"},
        {"an upper-case .JPEG", photoAt("PHOTO.JPEG"), kSet6, 0, "6"},
        {"a link to a photo", linkTo("alias.jpg", &files().photo, "real.jpg"), kSet6, 0, "6"},
        {"a folder named .jpg", [](const std::string& folder) {
             fs::create_directory(folder + "/album.jpg");
             return std::make_pair(folder + "/album.jpg", std::string());
         }, kSet6, 4, ""},
        {"a missing photo", [](const std::string& folder) {
             return std::make_pair(folder + "/gone.jpg", std::string());
         }, kSet6, 4, ""},
        {"an orientation Exif does not know", photoAt("photo.jpg"), kSet9, 2, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kztest::TempDir dir;
        const auto [path, watched] = row.make(dir.path());
        const bool link = fs::is_symlink(path);
        const std::string before = watched.empty() ? std::string() : kztest::readFile(watched);
        KavexEditQtMediaMetadata bridge(nullptr);
        const QString qpath = QString::fromStdString(path);
        const int answer = row.slot == kTurnCW ? bridge.IncreaseOrientation90CW(qpath)
                                               : bridge.SetOrientation(qpath, row.slot == kSet6 ? 6 : 9);
        EXPECT_EQ(row.answer, answer);
        EXPECT_EQ(link, fs::is_symlink(path)) << "the link was replaced";
        if (row.exif.empty()) {
            EXPECT_EQ(0, bridge.orientation()) << "a refused call changed the property";
            if (!watched.empty()) {
                EXPECT_TRUE(kztest::readFile(watched) == before) << "the file was changed";
            } else {
                EXPECT_FALSE(fs::is_regular_file(path));
            }
        } else {
            EXPECT_EQ(row.exif, exifOrientation(watched));
            EXPECT_EQ(6, bridge.orientation());
        }
    }
}

}  // namespace metadatatest
