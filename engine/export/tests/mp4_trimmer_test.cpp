// Trimming without re-encoding, on clips made by ffmpeg: the kept packets
// against the source's (framemd5 per stream), the cut points against ffmpeg's
// own stream copy and the key frames, the layout, timecode and user data, and
// the refusals with what they leave on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <functional>

#include "engine/export/mp4_trimmer.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/movie_file_ops.h"
#include "quicktime/sample_description.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace trimtest {

// Length of one frame in seconds. A frame index times this is the frame's start: frame 30 starts
// at 1.001 s, just after the full second.
constexpr double kFrame = 1001.0 / 30000.0;

// The clips live in dir, so they can be used as long as this object lives. made stays false when
// one of them could not be written.
struct Clips {
    kztest::TempDir dir;
    std::string plain, twoSounds, silent, upper, noSync;
    bool made = false;
};

// GOP 30 with B-frames at 29.97, a drop-frame timecode and a title, 8 s.
const Clips& clips() {
    // Both statics are set up once per process, c before once, so the tests share one set of
    // clips. The lambda needs no capture because c is static.
    static Clips c;
    static const bool once = [] {
        const std::vector<std::string> picture{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001:duration=8"};
        // -g and -keyint_min of 30 with scene detection off put the key frames at exactly 0, 30,
        // 60 and so on. The expected cuts in the tests below are counted from these positions.
        const std::vector<std::string> coding{"-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-keyint_min", "30",
                                              "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                              "-timecode", "01:00:00;00", "-metadata", "title=Harbour run"};
        // Builds one ffmpeg command: all inputs first, then the maps, then the coding options and
        // the output, since ffmpeg applies options to the file that follows them. The picture is
        // input 0, so sound i is input i + 1.
        auto make = [&](const std::string& path, int sounds, const std::vector<std::string>& extra) {
            std::vector<std::string> a = picture;
            for (int i = 0; i < sounds; ++i) {
                // Noise first: its correlation has one peak, which the sync check needs.
                a.insert(a.end(), {"-f", "lavfi", "-i",
                                   i == 0 ? "anoisesrc=sample_rate=48000:duration=8:seed=7"
                                          : "sine=frequency=550:sample_rate=48000:duration=8"});
            }
            a.insert(a.end(), {"-map", "0:v"});
            for (int i = 0; i < sounds; ++i) a.insert(a.end(), {"-map", std::to_string(i + 1) + ":a"});
            a.insert(a.end(), coding.begin(), coding.end());
            a.insert(a.end(), extra.begin(), extra.end());
            a.push_back(path);
            return kzmedia::ffmpeg(a);
        };
        c.plain = c.dir.file("clip.mp4");
        c.twoSounds = c.dir.file("two.mp4");
        c.silent = c.dir.file("silent.mp4");
        c.upper = c.dir.file("CLIP.MP4");
        c.noSync = c.dir.file("intra.mp4");
        // The chain stops at the first failure, so made means that all five clips exist. The
        // upper-case clip is a byte copy of the plain one; keyint=1 makes each frame of the last
        // one a key frame.
        c.made = make(c.plain, 1, {}) && make(c.twoSounds, 2, {}) && make(c.silent, 0, {}) &&
                 kztest::writeFile(c.upper, kztest::readFile(c.plain)) &&
                 make(c.noSync, 1, {"-x264-params", "keyint=1"});
        return true;
    }();
    (void)once;
    return c;
}

// The program is looked for first, so no clip is attempted without ffmpeg. GTEST_SKIP() returns
// from the function it stands in, so the macro has to be used directly in the body of a test.
#define REQUIRE_CLIPS()                                                         \
    if (!kztest::haveProgram("ffmpeg") || !clips().made) {                      \
        kztest::reportMissingTool("ffmpeg");                                    \
        GTEST_SKIP() << "ffmpeg could not make the clips";                      \
    }

// Calls the trimmer as a command line would, with the times as text of six decimals, and returns
// its exit status. Times are thus rounded to a microsecond, which matters for a cut placed right
// on a frame's start.
int trim(const std::string& in, double start, double end, const std::string& out) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%0.6f", start);
    std::snprintf(b, sizeof b, "%0.6f", end);
    return MP4TrimmerCGIBin({"MP4TrimmerCGIBin", in, a, b, out});
}

// The packets' MD5s of one stream, in order.
std::vector<std::string> packets(const std::string& path, const std::string& stream,
                                 const std::vector<std::string>& before = {}) {
    // The arguments in before go ahead of -i, where ffmpeg reads them as options of the input,
    // such as a seek. With -c copy the hashes are of the coded packets, so a re-encoded picture
    // would not match.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), before.begin(), before.end());
    argv.insert(argv.end(), {"-i", path, "-map", stream, "-c", "copy", "-f", "framemd5", "-"});
    const kztest::CommandResult r = kztest::runCommand(argv);
    std::vector<std::string> out;
    size_t at = 0;
    while (at < r.output.size()) {
        const size_t end = r.output.find('\n', at);
        const std::string line = r.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.output.size() : end + 1;
        // framemd5 starts its output with '#' lines that describe the streams; they are not
        // packets.
        if (line.empty() || line[0] == '#') continue;
        // "stream, dts, pts, duration, size, hash" and maybe side data after it.
        size_t field = 0;
        // Five steps lead to the comma after the size. In "0, 0, 0, 1001, 5123, ab12" that is the
        // one before ab12. A line with fewer commas ends the loop with npos and is skipped.
        for (int i = 0; i < 5 && field != std::string::npos; ++i) field = line.find(',', field + 1);
        if (field == std::string::npos) continue;
        const size_t from = line.find_first_not_of(' ', field + 1), to = line.find(',', from);
        out.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return out;
}

// Where the run starts in the source's packets; -1 when it is not a contiguous run.
long runStart(const std::vector<std::string>& source, const std::vector<std::string>& run) {
    // std::search finds an empty run at the very beginning, so without this line a file with no
    // packets would pass as a cut from frame 0.
    if (run.empty()) return -1;
    const auto it = std::search(source.begin(), source.end(), run.begin(), run.end());
    return it == source.end() ? -1 : long(it - source.begin());
}

// Gives the positions of the key frames among the video packets, counted in file order. ffprobe
// prints one line of flags per packet, and a K in it marks a key frame.
std::vector<int> keyFrames(const std::string& path) {
    const kztest::CommandResult r = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                        "-show_entries", "packet=flags", "-of", "csv=p=0", path});
    std::vector<int> keys;
    int n = 0;
    size_t at = 0;
    while (at < r.output.size()) {
        const size_t end = r.output.find('\n', at);
        // When the last line has no newline, end - at is a huge count, which substr() cuts to the
        // end of the string.
        if (r.output.substr(at, end - at).find('K') != std::string::npos) keys.push_back(n);
        ++n;
        at = end == std::string::npos ? r.output.size() : end + 1;
    }
    return keys;
}

// Where the trimmed file's decoded sound lies in the source's, in samples
// from the given source time (0 when in step), through numpy.
std::string soundLag(const std::string& source, const std::string& cut, double from) {
    // Takes half a second of the cut (24000 samples at 48 kHz), starting 4800 samples in, and
    // tries it against the source at shifts of up to 3000 samples, 62.5 ms, either way. The shift
    // with the largest dot product wins. A start of 1.001 s is sample 48048. As 4800 is more than
    // 3000, a cut from time 0 still reads from a positive index.
    const std::string script = R"(
import subprocess, sys, numpy as np
def pcm(p):
    out = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', p, '-map', '0:a:0', '-f', 's16le', '-ac', '1', '-'],
                         capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype='<i2').astype(np.float64)
src, cut, at = pcm(sys.argv[1]), pcm(sys.argv[2]), int(round(float(sys.argv[3]) * 48000))
ref = cut[4800:4800 + 24000]
lags = range(-3000, 3001)
print(max(lags, key=lambda l: float(np.dot(src[at + 4800 + l:at + 4800 + l + len(ref)], ref))))
)";
    std::string out = kztest::runCommand({"/usr/bin/python3", "-c", script, source, cut, std::to_string(from)}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// nk=1 drops the keys, so the result is just the values, one per line in ffprobe's order. A value
// that is not there gives "", which some tests expect.
std::string probeValue(const std::string& path, const std::string& entries, const std::string& select = "") {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (!select.empty()) argv.insert(argv.end(), {"-select_streams", select});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1:nk=1", path});
    std::string out = kztest::runCommand(argv).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Sorted, because readdir() promises no order. Apart from "." and ".." hidden names are kept as
// well, so a temporary file left behind shows up whatever it is called.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Cut {
    const char* name;
    double start, end;
    int firstKept, lastKept;  // source frames, -1 for the last one
};

TEST(Mp4Trimmer, KeptPacketsAreRunsOfTheSourceCutOnKeyFrames) {
    REQUIRE_CLIPS();
    const Clips& c = clips();
    const std::vector<std::string> video = packets(c.plain, "0:v"), sound = packets(c.plain, "0:a");
    // Frame count and key frames are checked first, since the table below has no meaning for a
    // clip with other groups: eight groups of 30 make the 240 frames.
    ASSERT_EQ(240u, video.size());
    ASSERT_EQ((std::vector<int>{0, 30, 60, 90, 120, 150, 180, 210}), keyFrames(c.plain));

    // The start goes back to the key frame at or before it. The end goes on to the key frame at or
    // after it, and the group of that key frame is kept whole. For 1.5 to 2.5 s: 1.5 s is in frame
    // 44, back to 30; 2.5 s is in frame 74, on to 90, whose group ends with 119. Key frame times
    // such as 1.001 and 5.005 survive the six decimals without rounding.
    const Cut cuts[] = {
        {"from the start", 0, 1.5, 0, 89},
        {"inside a GOP moves back to its key frame", 1.5, 2.5, 30, 119},
        {"an end on a key frame keeps its GOP", 35 * kFrame, 60 * kFrame, 30, 89},
        {"a start on a key frame keeps that frame", 30 * kFrame, 40 * kFrame, 30, 89},
        {"a start on a later key frame keeps that frame", 150 * kFrame, 160 * kFrame, 150, 209},
        {"an end past the file is capped", 5.1, 100, 150, 239},
        {"reversed", 2.5, 1.5, 30, 119},
    };
    kztest::TempDir out;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // The files are named after the rows, and the checks behind the loop open two of the cuts
        // by these names, so renaming a row means changing them too.
        const std::string path = out.file(std::string(cut.name) + ".mp4");
        ASSERT_EQ(0, trim(c.plain, cut.start, cut.end, path));
        const std::vector<std::string> v = packets(path, "0:v"), a = packets(path, "0:a");
        EXPECT_EQ(cut.firstKept, runStart(video, v));
        EXPECT_EQ(size_t(cut.lastKept - cut.firstKept + 1), v.size());
        // A gap or a changed packet gives -1. The next check is about the end: frame 119 starts at
        // sample 190590, and divided by the 1024 samples of a packet that is packet 186.
        EXPECT_GE(runStart(sound, a), 0) << "the sound is a run of the source's packets";
        // The sound ends with the packet that holds the last kept picture's time.
        EXPECT_EQ(std::llround(48000 * cut.lastKept * kFrame) / 1024, runStart(sound, a) + int(a.size()) - 1);
        // Sound and picture cover the same time, to within a packet.
        const double pictureSeconds = v.size() * kFrame, soundSeconds = a.size() * 1024 / 48000.0;
        // Two packets of 1024 samples are 42.7 ms, one for each end of the cut, since sound can be
        // cut at packet borders and not at the picture's exact times.
        EXPECT_NEAR(pictureSeconds, soundSeconds, 2 * 1024 / 48000.0);
        // At this level ffmpeg prints just its errors and the null output writes nothing, so an
        // empty result means that the whole cut decodes.
        EXPECT_EQ("", kztest::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).output);
    }
    // The same bytes but for the movie's creation and modification times.
    for (const char* name : {"inside a GOP moves back to its key frame.mp4", "reversed.mp4"})
        ASSERT_EQ(0u, TessarinQuickTime64Atom::QuickTimeFileSetTimes(out.file(name), 0, 0));
    // Compared inside EXPECT_TRUE, so a difference does not print two whole video files.
    EXPECT_TRUE(kztest::readFile(out.file("inside a GOP moves back to its key frame.mp4")) ==
                kztest::readFile(out.file("reversed.mp4")));

    // The sound starts with the first picture: in step with the source from frame 30.
    EXPECT_EQ("0", soundLag(c.plain, out.file("inside a GOP moves back to its key frame.mp4"), 30 * kFrame));
    EXPECT_EQ("0", soundLag(c.plain, out.file("from the start.mp4"), 0));

    // ffmpeg's own stream copy begins at the same key frame.
    const std::vector<std::string> theirs = packets(c.plain, "0:v", {"-ss", "1.5", "-to", "2.5"});
    ASSERT_FALSE(theirs.empty());
    // The first packet is as far as the two can be compared: the trimmer keeps the last group
    // whole, while -to stops ffmpeg's copy near 2.5 s.
    EXPECT_EQ(theirs.front(), packets(out.file("inside a GOP moves back to its key frame.mp4"), "0:v").front());
}

TEST(Mp4Trimmer, LayoutTimecodeAndUserData) {
    REQUIRE_CLIPS();
    const Clips& c = clips();
    kztest::TempDir out;
    const std::string path = out.file("cut.mp4");
    ASSERT_EQ(0, trim(c.upper, 1.2, 2.0, path)) << "an upper-case .MP4 name is accepted";
    const std::string bytes = kztest::readFile(path);
    const size_t moov = kztest::topLevelAtomOffset(bytes, "moov"), free = kztest::topLevelAtomOffset(bytes, "free"),
                 mdat = kztest::topLevelAtomOffset(bytes, "mdat");
    ASSERT_NE(std::string::npos, moov);
    ASSERT_NE(std::string::npos, mdat);
    // A missing 'free' atom also fails here, as its offset is then npos and not below that of
    // 'mdat'.
    EXPECT_LT(moov, free);
    EXPECT_LT(free, mdat);
    // The room ahead of the data is counted per kept entry, with 1 KiB to spare.
    const uint32_t freeSize = uint32_t(uint8_t(bytes[free]) << 24 | uint8_t(bytes[free + 1]) << 16 |
                                       uint8_t(bytes[free + 2]) << 8 | uint8_t(bytes[free + 3]));
    // An atom's header alone takes 8 bytes, so 9 means that at least one byte of room is left
    // over.
    EXPECT_GE(freeSize, 9u);
    EXPECT_LE(freeSize, 1024u + 48u) << "free atom of " << freeSize << " bytes";
    // 1.2 s is in frame 35, so the cut starts at frame 30. Thirty frames after 01:00:00;00 is
    // 01:00:01;00; no numbers are dropped within the first minute.
    EXPECT_EQ("01:00:01;00", probeValue(path, "stream_tags=timecode", "v:0")) << "cut from frame 30";
    EXPECT_EQ("Harbour run", probeValue(path, "format_tags=title"));
    // A trimmed ".mp4" is branded as one: 'avc1', version 1, 'avc1' alone compatible.
    EXPECT_EQ("avc1\n1\navc1", probeValue(path, "format_tags=major_brand,minor_version,compatible_brands"));
    // Without exiftool just the comparison of the tags is left out; what was checked above stands.
    if (kztest::haveProgram("exiftool")) {
        auto tags = [](const std::string& p) {
            return kztest::runCommand({"exiftool", "-s", "-ItemList:all", "-UserData:all", p}).output;
        };
        EXPECT_EQ(tags(c.plain), tags(path));
        // Two empty tag lists would be equal as well, so the list must also hold something.
        EXPECT_NE("", tags(path));
    }
}

// Two minutes of half-second groups: their chunk tables outgrow the room the
// per-entry estimate keeps, and the data moves back behind the movie atom.
TEST(Mp4Trimmer, ALongCutStillHasItsMovieAheadOfTheData) {
    REQUIRE_CLIPS();
    kztest::TempDir out;
    const std::string source = out.file("long.mp4"), path = out.file("cut.mp4");
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30000/1001:duration=120", "-f",
                                 "lavfi", "-i", "anoisesrc=sample_rate=48000:duration=120:seed=7", "-map", "0:v",
                                 "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-c:a", "aac",
                                 source}));
    // The times cover the whole clip, so below each video packet of the source is expected back,
    // in the same order.
    ASSERT_EQ(0, trim(source, 0, 120, path));
    const std::string bytes = kztest::readFile(path);
    EXPECT_LT(kztest::topLevelAtomOffset(bytes, "moov"), kztest::topLevelAtomOffset(bytes, "mdat"));
    EXPECT_EQ(packets(source, "0:v"), packets(path, "0:v"));
    // The chunk offsets have to follow when the data moves. If they did not, the decoder would
    // read from the wrong places and report errors here.
    EXPECT_EQ("", kztest::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).output);
}

// Three sources that differ from the plain clip: of two sound tracks the first is kept, a clip
// without sound is refused, and a clip of key frames alone is cut to the frame.
TEST(Mp4Trimmer, SoundTracksAndKeyFrameTables) {
    REQUIRE_CLIPS();
    const Clips& c = clips();
    kztest::TempDir out;
    ASSERT_EQ(0, trim(c.twoSounds, 1.0, 2.0, out.file("two.mp4")));
    // A second sound track in the output would add a second line "audio".
    EXPECT_EQ("audio", probeValue(out.file("two.mp4"), "stream=codec_type", "a"));
    EXPECT_GE(runStart(packets(c.twoSounds, "0:a:0"), packets(out.file("two.mp4"), "0:a")), 0) << "the first one";

    // The refusal has its own code, apart from the 1 that the command line checks give, and comes
    // without an output file.
    EXPECT_EQ(65538, trim(c.silent, 1.0, 2.0, out.file("silent.mp4")));
    EXPECT_FALSE(exists(out.file("silent.mp4")));

    // Every frame a key frame: the cut is exact.
    ASSERT_EQ(0, trim(c.noSync, 10 * kFrame + 0.001, 20 * kFrame + 0.001, out.file("intra.mp4")));
    // The extra 0.001 s in the call keeps both times inside their frames. Frame 20 starts at
    // 0.6673333 s, which six decimals would turn into 0.667333, still within frame 19. Frames 10
    // to 20, both included, are 11.
    const std::vector<std::string> v = packets(out.file("intra.mp4"), "0:v");
    EXPECT_EQ(10, runStart(packets(c.noSync, "0:v"), v));
    EXPECT_EQ(11u, v.size());
}

// The source's sound and video descriptions, as the trim's output is compared with them.
struct Descriptions {
    TessarinQuickTime64Atom::SoundSampleDescription sound;
    TessarinQuickTime64Atom::VideoSampleDescription video;
    uint16_t videoVolume = 0xFFFF;
    // Set last, after the movie was parsed and both descriptions were found; the tests check it
    // before they compare anything.
    bool read = false;
};
// Reads the file's movie atom and returns the first sound and video descriptions with the video
// track's volume. A file that cannot be read, or that lacks either track or description, comes
// back with read still false.
Descriptions descriptionsOf(const std::string& path) {
    using namespace TessarinQuickTime64Atom;
    Descriptions out;
    MovieAtom movie;
    if (movie.readFromFile(path)) return out;
    const TrackAtom* sound = movie.findTrack(fourcc("soun"));
    const TrackAtom* video = movie.findTrack(fourcc("vide"));
    if (!sound || !video) return out;
    const auto* s = sound->Media.MediaInformation->SampleTable->SampleDescription.entry<SoundSampleDescription>();
    const auto* v = video->Media.MediaInformation->SampleTable->SampleDescription.entry<VideoSampleDescription>();
    if (!s || !v) return out;
    // Copied, because s and v point into movie, which is gone when the function returns.
    out.sound = *s;
    out.video = *v;
    out.videoVolume = video->TrackHeader.Volume;
    out.read = true;
    return out;
}

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}
// Overwrites bytes in place, the most significant first, and leaves the string's length alone:
// 1024 in four bytes becomes 00 00 04 00. The caller makes sure that the range lies within the
// string.
void putBe(std::string* b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) (*b)[at + i] = char(v >> (8 * (bytes - 1 - i)));
}

// A copy of an MP4 whose 'mp4a' description (version 0, as ffmpeg's mp4 muxer writes it) takes the form of
// version 1 or 2, with the values a camera writes there. Its movie atom follows the media data, so growing
// it moves no sample.
bool withSoundDescriptionVersion(const std::string& from, const std::string& to, uint16_t version) {
    std::string b = kztest::readFile(from);
    std::vector<size_t> path;  // the boxes holding the entry, outermost first
    size_t entry = 0;
    // Goes through the boxes from at to end and into the containers that lead to the sample
    // description. path works as a stack: a container is pushed before its content is searched and
    // popped when 'mp4a' is not in it, so after a hit it holds exactly the boxes around the entry.
    std::function<bool(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end) {
            const size_t size = be32(b, at);
            const std::string type = b.substr(at + 4, 4);
            // A size below 8 cannot cover the box's own header, and a size of 0 would keep the
            // loop on the same box without end.
            if (size < 8 || at + size > end) return false;
            if (type == "mp4a") {
                entry = at;
                return true;
            }
            // 'stsd' has four bytes of version and flags and a four-byte entry count between its
            // header and its first entry; the other containers start with a box right away.
            const size_t skip = type == "stsd" ? 16 : 8;
            if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
                type == "stsd") {
                path.push_back(at);
                if (walk(at + skip, at + size)) return true;
                path.pop_back();
            }
            at += size;
        }
        return false;
    };
    // path.front() is the movie atom and is read after walk() has succeeded, so path is not empty.
    // Media data behind the movie atom would move when bytes are inserted, and the chunk offsets
    // would then be wrong. The last test requires version and revision to be 0, since any other
    // form already has extra fields.
    if (!walk(0, b.size()) || b.find("mdat") > path.front() || be32(b, entry + 16) != 0) return false;
    std::string extra;
    // The entry's header takes 8 bytes, the reserved bytes 6 and the data reference index 2, which
    // makes 16. The fields common to all versions fill the next 20 bytes, so a version's own
    // fields begin at common + 20.
    const size_t common = entry + 16;  // version, revision, vendor, channels, size, compression id, packet size, rate
    if (version == 1) {
        // Version 1 adds four 32-bit fields: 1024 samples per packet, two sizes left at 0, and 2
        // bytes per sample.
        extra.assign(16, '\0');
        putBe(&extra, 0, 1024, 4), putBe(&extra, 12, 2, 4);
        putBe(&b, common + 12, uint16_t(-2), 2);
    } else {
        // Version 2 adds 36 bytes. The 72 written first is the size of the whole fixed entry: 16 +
        // 20 + 36.
        extra.assign(36, '\0');
        uint64_t rate = 0;
        // The old rate field is 16.16 fixed point, so its upper half is the rate in Hz. Version 2
        // stores the rate as a 64-bit float; memcpy takes over its bit pattern, which putBe() then
        // writes in big-endian order.
        const double hz = double(be32(b, common + 16) >> 16);
        std::memcpy(&rate, &hz, 8);
        putBe(&extra, 0, 72, 4), putBe(&extra, 4, rate, 8), putBe(&extra, 12, 1, 4), putBe(&extra, 16, 0x7F000000, 4);
        putBe(&extra, 32, 1024, 4);
        // In version 2 the old fields hold fixed values, among them a rate of 0x00010000, which is
        // 1.0 in fixed point. The real channel count and rate are in the added fields, so code
        // that reads the old ones gets 3 channels at 1 Hz.
        putBe(&b, common + 8, 3, 2), putBe(&b, common + 10, 16, 2), putBe(&b, common + 12, uint16_t(-2), 2);
        putBe(&b, common + 16, 0x00010000, 4);
    }
    putBe(&b, common, version, 2);
    b.insert(common + 20, extra);
    // Each box around the entry grows by the inserted 16 or 36 bytes. Their size fields lie ahead
    // of the insertion, so the offsets in path are still right. The entry is not in path and gets
    // its new size on its own.
    for (size_t box : path) putBe(&b, box, be32(b, box) + extra.size(), 4);
    putBe(&b, entry, be32(b, entry) + extra.size(), 4);
    return kztest::writeFile(to, b);
}

// A copy of an MP4 whose timecode sample is placed past the file's end, so that it cannot be read.
bool withUnreadableTimecode(const std::string& from, const std::string& to) {
    std::string b = kztest::readFile(from);
    // Looks for the letters of the type, so the box itself starts four bytes earlier, at its size
    // field.
    for (size_t trak = b.find("trak"); trak != std::string::npos; trak = b.find("trak", trak + 4)) {
        const size_t at = trak - 4, end = at + be32(b, at);
        const size_t stsd = b.find("stsd", trak), stco = b.find("stco", trak);
        // The bounds come first, so that a chance match in the media data or a missing table
        // (npos) is passed over before compare() is reached. From the letters "stsd" it is 16
        // bytes to the first entry's type: type, version and flags, count, entry size.
        if (end > b.size() || stsd >= end || stco >= end || b.compare(stsd + 16, 4, "tmcd") != 0) continue;
        putBe(&b, stco + 12, b.size() + 4096, 4);  // the first chunk's offset
        return kztest::writeFile(to, b);
    }
    return false;
}

// A timecode whose sample cannot be read is left out, as one that is not there; the cut goes on.
TEST(Mp4Trimmer, ATimecodeThatCannotBeReadIsLeftOut) {
    REQUIRE_CLIPS();
    kztest::TempDir out;
    const std::string source = out.file("clip.mp4"), path = out.file("cut.mp4");
    ASSERT_TRUE(withUnreadableTimecode(clips().plain, source));
    ASSERT_EQ(0, trim(source, 1.2, 2.0, path));
    // The other cuts of this clip do carry a timecode, so an empty value shows that the track was
    // dropped.
    EXPECT_EQ("", probeValue(path, "stream_tags=timecode", "v:0"));
    // Two lines and no more: no timecode track without a usable sample is left in the output.
    EXPECT_EQ("video\naudio", probeValue(path, "stream=codec_type"));
    EXPECT_EQ(30, runStart(packets(clips().plain, "0:v"), packets(path, "0:v")));
}

// The cut writes the sound description in the source's form (version 2 stays 2, any other becomes 1, with
// the source's compression id and the values of that form) and the video description's values unchanged.
TEST(Mp4Trimmer, DescriptionsKeepTheSourcesForm) {
    REQUIRE_CLIPS();
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.mp4");
    // ffmpeg writes the movie atom behind the media data unless told otherwise, and
    // withSoundDescriptionVersion() depends on that order. At 30 frames a second and groups of 30
    // the key frames are at 0, 1 and 2 s.
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=30:duration=3", "-f", "lavfi", "-i",
                                 "sine=sample_rate=48000:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                                 "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", plain}));
    struct Row {
        const char* name;
        uint16_t sourceVersion, outputVersion;
    } rows[] = {{"version 0", 0, 1}, {"version 1", 1, 1}, {"version 2", 2, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string source = dir.file(std::string(row.name) + ".mp4");
        const std::string cut = dir.file(std::string(row.name) + " cut.mp4");
        if (row.sourceVersion == 0) ASSERT_TRUE(kztest::writeFile(source, kztest::readFile(plain)));
        else ASSERT_TRUE(withSoundDescriptionVersion(plain, source, row.sourceVersion));
        const Descriptions in = descriptionsOf(source);
        ASSERT_TRUE(in.read);
        // Makes sure that the rewritten file is really read as the version of this row; otherwise
        // the row would just test version 0 once more.
        ASSERT_EQ(row.sourceVersion, in.sound.Version) << "the source's own form";
        ASSERT_EQ(0, trim(source, 0.5, 2.0, cut));
        const Descriptions out = descriptionsOf(cut);
        ASSERT_TRUE(out.read);
        const auto& a = in.sound;
        const auto& b = out.sound;
        EXPECT_EQ(row.outputVersion, b.Version);
        EXPECT_EQ(a.CompressionID, b.CompressionID);
        // A version 0 source has no such fields, so its row checks the output's version and
        // compression id and leaves these values out.
        if (row.sourceVersion == 1)
            EXPECT_EQ(std::vector<uint32_t>({a.SamplesPerPacket, a.BytesPerPacket, a.BytesPerFrame, a.BytesPerSample}),
                      std::vector<uint32_t>({b.SamplesPerPacket, b.BytesPerPacket, b.BytesPerFrame, b.BytesPerSample}));
        if (row.sourceVersion == 2) {
            EXPECT_EQ(a.AudioSampleRate, b.AudioSampleRate);
            EXPECT_EQ(std::vector<uint32_t>({a.SizeOfStructOnly, a.NumAudioChannels, a.ConstBitsPerChannel,
                                             a.FormatSpecificFlags, a.ConstBytesPerAudioPacket,
                                             a.ConstLPCMFramesPerAudioPacket, a.SampleRate}),
                      std::vector<uint32_t>({b.SizeOfStructOnly, b.NumAudioChannels, b.ConstBitsPerChannel,
                                             b.FormatSpecificFlags, b.ConstBytesPerAudioPacket,
                                             b.ConstLPCMFramesPerAudioPacket, b.SampleRate}));
        }
        const auto& v = in.video;
        const auto& w = out.video;
        // As lists, a mismatch prints all values of both sides. The colour table id is cast
        // because a list of uint32_t does not take a signed value unconverted; -1 becomes
        // 4294967295 on both sides.
        EXPECT_EQ(std::vector<uint32_t>({v.RevisionLevel, v.TemporalQuality, v.SpatialQuality, v.HorizontalResolution,
                                         v.VerticalResolution, v.DataSize, v.FrameCount, uint32_t(v.ColorTableID),
                                         in.videoVolume}),
                  std::vector<uint32_t>({w.RevisionLevel, w.TemporalQuality, w.SpatialQuality, w.HorizontalResolution,
                                         w.VerticalResolution, w.DataSize, w.FrameCount, uint32_t(w.ColorTableID),
                                         out.videoVolume}));
        EXPECT_EQ("", kztest::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", cut, "-f", "null", "-"}).output);
    }
}

TEST(Mp4Trimmer, RefusalsLeaveTheFilesAlone) {
    REQUIRE_CLIPS();
    const Clips& c = clips();
    kztest::TempDir out;
    // The refusals work on a copy, because clips() is shared by the tests: a refusal that failed
    // to hold would otherwise damage the input of those that follow.
    const std::string copy = out.file("mine.mp4");
    ASSERT_TRUE(kztest::writeFile(copy, kztest::readFile(c.plain)));
    const std::string before = kztest::readFile(copy);
    // A hard link is a second name for the same file. Comparing paths cannot show that, even after
    // they are normalised, so this case needs a check of the file's identity.
    ASSERT_EQ(0, ::link(copy.c_str(), out.file("alias.mp4").c_str()));

    // Three rows name the input as output in different ways, the others break the form of the
    // arguments. All are expected to return 1 before anything is written.
    struct Case {
        const char* why;
        std::vector<std::string> args;
    } cases[] = {
        {"the input itself", {"MP4TrimmerCGIBin", copy, "1.0", "2.0", copy}},
        {"the input by another path", {"MP4TrimmerCGIBin", copy, "1.0", "2.0", out.file("./mine.mp4")}},
        {"the input by a hard link", {"MP4TrimmerCGIBin", copy, "1.0", "2.0", out.file("alias.mp4")}},
        {"a negative time", {"MP4TrimmerCGIBin", copy, "-1", "2.0", out.file("a.mp4")}},
        {"not a number", {"MP4TrimmerCGIBin", copy, "1s", "2.0", out.file("a.mp4")}},
        {"not an mp4 path", {"MP4TrimmerCGIBin", out.file("clip.mov"), "1", "2", out.file("a.mp4")}},
        {"four arguments", {"MP4TrimmerCGIBin", copy, "1", "2"}},
    };
    for (const Case& k : cases) EXPECT_EQ(1, MP4TrimmerCGIBin(k.args)) << k.why;
    EXPECT_EQ(before, kztest::readFile(copy)) << "the input is untouched";
    // a.mp4, the output named by three of the rows, must not be there, nor any temporary file.
    EXPECT_EQ((std::vector<std::string>{"alias.mp4", "mine.mp4"}), folderNames(out.path()));

    EXPECT_NE(0, trim(out.file("missing.mp4"), 1, 2, out.file("b.mp4")));
    EXPECT_EQ((std::vector<std::string>{"alias.mp4", "mine.mp4"}), folderNames(out.path()))
        << "a missing input creates nothing";
}

// A name taken while the trim was written (a file, a link) keeps what it holds.
TEST(Mp4Trimmer, AnOutputThatAppearedMeanwhileIsNotReplaced) {
    REQUIRE_CLIPS();
    const Clips& c = clips();
    // The link's target lies in a second folder, so the listing of out shows just the names that
    // the trim could have changed.
    kztest::TempDir out, outside;
    ASSERT_TRUE(kztest::writeFile(out.file("taken.mp4"), "someone's"));
    ASSERT_TRUE(kztest::writeFile(outside.file("victim"), "keep"));
    ASSERT_EQ(0, ::symlink(outside.file("victim").c_str(), out.file("link.mp4").c_str()));
    // Both names are taken, one by a file and one by a link. Writing through the link would change
    // victim, which is read back below.
    for (const char* name : {"taken.mp4", "link.mp4"}) EXPECT_NE(0, trim(c.plain, 0, 1, out.file(name))) << name;
    EXPECT_EQ("someone's", kztest::readFile(out.file("taken.mp4")));
    EXPECT_EQ("keep", kztest::readFile(outside.file("victim")));
    EXPECT_EQ((std::vector<std::string>{"link.mp4", "taken.mp4"}), folderNames(out.path())) << "no temporary file stays";
}

TEST(Mp4Trimmer, AFailedWriteLeavesNothing) {
    REQUIRE_CLIPS();
    // The clips are made here, before the fork; made in the child, they would fall under its limit
    // of 20000 bytes.
    const Clips& c = clips();
    kztest::TempDir out;
    // The child's files may not grow past 20 kB: writes fail with EFBIG.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Without ignoring SIGXFSZ, the signal would end the child at the first write over the limit
    // and the trimmer could not clean up. The limit stays in the child, so the parent goes on as
    // before.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _exit() runs no destructors, so out is not run down in the child. What the folder looks
        // like afterwards is the work of the trimmer alone.
        _exit(trim(c.plain, 0, 5, out.file("cut.mp4")) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // The exit code has a meaning only after a normal exit; a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status)) << "the trim fails";
    EXPECT_EQ(std::vector<std::string>{}, folderNames(out.path())) << "neither output nor temporary file";
}

}  // namespace trimtest
