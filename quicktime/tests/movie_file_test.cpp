// ffmpeg-made movies: finding, parsing and rewriting the movie atom, checked
// against ffprobe and ffmpeg's own reading of the files.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>

#include "qt_test_util.h"
#include "quicktime/movie_file.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

// Movies made by ffmpeg are parsed and compared with what ffprobe, ffmpeg and mediainfo report
// about the same files. The fixtures are made once, on first use, and shared by the tests, so no
// test may change them; rewritten copies go to a directory of their own. The parameterized tests
// find, write and rewrite the movie atom in three file layouts, and the sample tests compare table
// lookups with the demuxer's packets. The last test needs no ffmpeg, as it builds its files from
// single atoms.
struct Fixtures {
    kztest::TempDir dir;
    std::string mp4, faststart, mov;
    bool ok = false;
};

Fixtures& fixtures() {
    static std::unique_ptr<Fixtures> f;
    // Made on the first call, so tests have to check for ffmpeg before calling this. A failed
    // attempt is kept and not repeated.
    if (!f) {
        f = std::make_unique<Fixtures>();
        f->mp4 = f->dir.file("plain.mp4");
        f->faststart = f->dir.file("faststart.mp4");
        f->mov = f->dir.file("pcm_timecode.mov");
        // Stops at the first movie that can't be made and leaves ok false, which the tests assert
        // before they use a path.
        f->ok = makeMp4(f->mp4, false) && makeMp4(f->faststart, true) && makeMov(f->mov);
    }
    return *f;
}

std::string run(const std::vector<std::string>& argv) {
    kztest::CommandResult r = kztest::runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Offset and size of the top-level moov as ffmpeg's demuxer reports it.
bool ffprobeMoov(const std::string& path, uint64_t* offset, uint64_t* size) {
    const std::string trace = kztest::runCommand({"ffprobe", "-v", "trace", path}).output;
    std::smatch m;
    // The first number is the atom's size with its header, the second the read position just after
    // the 8-byte header. A position of 40 therefore means that the atom starts at 32.
    static const std::regex re("type:'moov' parent:'root' sz: (\\d+) (\\d+)");
    if (!std::regex_search(trace, m, re)) return false;
    *size = std::stoull(m[1]);
    *offset = std::stoull(m[2]) - 8;
    return true;
}

std::string streamSummary(const std::string& path) {
    // The chosen fields hold no file positions, so a rewrite that moves the data has to leave the
    // summary unchanged.
    return run({"ffprobe", "-v", "error", "-show_entries",
                "stream=codec_name,width,height,time_base,duration_ts,sample_rate,channels,nb_frames:stream_tags=timecode",
                "-of", "compact", path});
}

std::string mediaInfoSummary(const std::string& path) {
    // Without mediainfo both sides of a comparison are empty and therefore equal, which makes the
    // tool optional.
    if (!kztest::haveProgram("mediainfo")) return {};
    return run({"mediainfo", "--Inform=General;%Duration%|%VideoCount%|%AudioCount%|%OtherCount%", path});
}

std::string frameHashes(const std::string& path) {
    // Copies the packets of every stream without decoding and hashes each one, so a chunk offset
    // that is wrong by even one byte changes the result.
    return run({"ffmpeg", "-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
}

// Writes the file again with a new movie atom in place of the old one, moving
// chunk offsets when the movie atom lies before the media data.
bool rewrite(const std::string& src, const std::string& dst, QuickTimeMovieFile& file) {
    const std::string bytes = fileBytes(src);
    MovieAtom& movie = file.movie();
    const uint64_t oldSize = file.movieSize();
    // Signed, because the new atom may be smaller than the old one. All edits have to be finished
    // by now: switching a track to 64-bit chunk offsets adds 4 bytes for each chunk, and this
    // difference has to include them.
    const int64_t delta = int64_t(movie.GetSize()) - int64_t(oldSize);
    for (TrackAtom& t : movie.Tracks) {
        MediaInformationAtom* info = t.Media.MediaInformation.get();
        if (!info || !info->SampleTable) continue;
        // Only data behind the movie atom moves. In a file with the media data first the offsets
        // are smaller and stay as they are. The table is changed in place, so a second call on the
        // same file object would move them again.
        for (uint64_t& o : info->SampleTable->ChunkOffset.ChunkOffsetTable)
            if (o > file.movieOffset()) o = uint64_t(int64_t(o) + delta);
    }
    std::vector<uint8_t> moov;
    // The writer returns 0 for success, so any other value ends the rewrite.
    if (movie.writeToBytes(moov)) return false;
    // Everything before and after the old atom is copied unchanged, which is why one common shift
    // is enough for the offsets.
    return writeBytes(dst, bytes.substr(0, file.movieOffset()) + std::string(moov.begin(), moov.end()) +
                               bytes.substr(file.movieOffset() + oldSize));
}

class MovieFiles : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp also keeps the test body from running, so the
        // bodies need no check of their own.
        if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(fixtures().ok);
    }
    std::string path() const {
        Fixtures& f = fixtures();
        // Every parameter other than the first two names selects the timecode movie, so a new
        // value needs its own branch here.
        return GetParam() == "mp4" ? f.mp4 : GetParam() == "faststart" ? f.faststart : f.mov;
    }
};

}  // namespace

TEST_P(MovieFiles, FindsTheMovieAtomWhereTheDemuxerDoes) {
    uint64_t expectedOffset = 0, expectedSize = 0;
    ASSERT_TRUE(ffprobeMoov(path(), &expectedOffset, &expectedSize));
    QuickTimeMovieFile file;
    ASSERT_EQ(file.open(path()), 0u);
    uint64_t offset = 0, size = 0;
    ASSERT_EQ(file.findMovieAtom(&offset, &size), 0u);
    EXPECT_EQ(offset, expectedOffset);
    EXPECT_EQ(size, expectedSize);
}

TEST_P(MovieFiles, ParseWriteIsByteExactAndRewritesReadTheSame) {
    QuickTimeMovieFile file;
    ASSERT_EQ(file.open(path()), 0u);
    ASSERT_EQ(file.readMovie(), 0u);
    // Cut from the file itself, not from the parsed atom, so the comparison below really tests the
    // writer.
    const std::string original = fileBytes(path()).substr(file.movieOffset(), file.movieSize());
    std::vector<uint8_t> moov;
    ASSERT_EQ(file.movie().writeToBytes(moov), 0u);
    EXPECT_TRUE(std::string(moov.begin(), moov.end()) == original) << "unedited movie atom must come back unchanged";

    // Edit: 64-bit chunk offsets everywhere, plus unknown children at movie and track level.
    MovieAtom& movie = file.movie();
    UnparsedAtom uuid(fourcc("uuid")), trackUdta(fourcc("udta"));
    const std::string uuidPayload = std::string(16, 'Z') + "second";  // the 16-byte UUID, then data
    uuid.setPayload(std::vector<uint8_t>(uuidPayload.begin(), uuidPayload.end()));
    // This payload is itself a complete atom: size 9, type "name" and one byte of data.
    trackUdta.setPayload({0, 0, 0, 9, 'n', 'a', 'm', 'e', 'x'});
    movie.Layout.addUnknown(uuid);
    movie.Tracks[0].Layout.addUnknown(trackUdta);
    // A track without media information or a sample table has no chunk offsets to widen.
    for (TrackAtom& t : movie.Tracks)
        if (t.Media.MediaInformation && t.Media.MediaInformation->SampleTable)
            t.Media.MediaInformation->SampleTable->ChunkOffset.setType(fourcc("co64"));
    kztest::TempDir out;
    const std::string rewritten = out.file("rewritten." + std::string(GetParam() == "mov" ? "mov" : "mp4"));
    ASSERT_TRUE(rewrite(path(), rewritten, file));

    EXPECT_EQ(streamSummary(rewritten), streamSummary(path()));
    EXPECT_EQ(mediaInfoSummary(rewritten), mediaInfoSummary(path()));
    // The strictest of the three comparisons, since the summaries could match even if the chunk
    // offsets pointed at the wrong bytes.
    EXPECT_TRUE(frameHashes(rewritten) == frameHashes(path())) << "packets differ";

    // A fresh atom read from the new file shows that the edits reached the disk and not just the
    // object in memory.
    MovieAtom again;
    ASSERT_EQ(again.readFromFile(rewritten), 0u);
    ASSERT_FALSE(again.Layout.unknown().empty());
    // The added atom is expected last, as unknown children from the fixture may stand before it.
    EXPECT_EQ(again.Layout.unknown().back().payload(), uuid.payload());
    ASSERT_FALSE(again.Tracks[0].Layout.unknown().empty());
    EXPECT_EQ(again.Tracks[0].Layout.unknown().back().GetType(), fourcc("udta"));
    EXPECT_EQ(again.Tracks[0].Media.MediaInformation->SampleTable->ChunkOffset.GetType(), fourcc("co64"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovieFiles, ::testing::Values("mp4", "faststart", "mov"));

TEST(MovieSamples, VideoSamplesMatchTheDemuxerPackets) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_TRUE(fixtures().ok);
    for (const std::string& path : {fixtures().mp4, fixtures().mov}) {
        SCOPED_TRACE(path);
        MovieAtom movie;
        ASSERT_EQ(movie.readFromFile(path), 0u);
        TrackAtom* video = movie.findTrack(fourcc("vide"));
        ASSERT_NE(video, nullptr);
        // Refers into the movie atom, which has to outlive it.
        const SampleTableAtom& table = *video->Media.MediaInformation->SampleTable;
        const std::vector<Packet> expected = packets(path, "v:0");
        ASSERT_EQ(table.GetSampleCount(), expected.size());
        ASSERT_TRUE(table.SyncSample) << "the H.264 track has non-key frames";
        uint32_t format = 0, frameDuration = 0, timeScale = 0;
        uint64_t avccLength = 0;
        ASSERT_EQ(movie.GetVideoDataFormat(&format), 0u);
        EXPECT_EQ(format, fourcc("avc1"));
        ASSERT_EQ(movie.GetVideoFrameDurationAndTimeScale(&frameDuration, &timeScale), 0u);
        // Time scale divided by the duration of one frame gives frames per second: 12800 / 512
        // would be 25.
        EXPECT_EQ(timeScale / frameDuration, 25u);
        // A null buffer of size 0 asks only for the payload's length.
        ASSERT_EQ(movie.GetVideoExtensionPayload(fourcc("avcC"), nullptr, 0, &avccLength), 0u);
        EXPECT_GT(avccLength, 8u);
        // The demuxer's decode times (in the media time scale) are the table's times
        // less the edit's media time.
        int64_t mediaTime = 0;
        ASSERT_EQ(movie.GetVideoEditMediaTime(&mediaTime), 0u);
        for (uint32_t i = 0; i < expected.size(); ++i) {
            uint64_t offset = 0;
            uint32_t size = 0, atTime = 0;
            // Decode times can start below zero when the edit skips the start of the media. With a
            // media time of 1024, a first packet at -1024 gives table time 0, which is sample 0.
            ASSERT_EQ(table.GetSampleAtTime(uint64_t(expected[i].dts + mediaTime), &atTime), 0u);
            EXPECT_EQ(atTime, i);
            ASSERT_EQ(table.LookupSample(i, &offset, &size), 0u);
            // Packets and samples are both in decode order, so one index serves for both.
            EXPECT_EQ(offset, expected[i].pos) << i;
            EXPECT_EQ(size, expected[i].size) << i;
            EXPECT_EQ(table.IsSyncSample(i), expected[i].key) << i;
        }
    }
}

TEST(MovieSamples, PcmSamplesMatchTheDemuxerPackets) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_TRUE(fixtures().ok);
    MovieAtom movie;
    ASSERT_EQ(movie.readFromFile(fixtures().mov), 0u);
    TrackAtom* sound = movie.findTrack(fourcc("soun"));
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(movie.findTrack(fourcc("tmcd")), nullptr);
    const SampleTableAtom& table = *sound->Media.MediaInformation->SampleTable;
    // All samples of this track share one size, kept once in the table instead of per sample. The
    // test asserts that it is not zero before dividing by it.
    const uint32_t frameBytes = table.SampleSize.SampleSize;
    uint64_t o = 0;
    uint32_t s = 0;
    EXPECT_EQ(movie.LookupSoundSample(0, 0, &o, &s), 8u) << "uncompressed sound is looked up by frame";
    ASSERT_GT(frameBytes, 0u);
    // The demuxer joins PCM frames into packets: each packet starts at its first frame.
    uint32_t sample = 0;
    for (const Packet& p : packets(fixtures().mov, "a:0")) {
        uint64_t offset = 0;
        uint32_t size = 0;
        ASSERT_EQ(table.LookupSample(sample, &offset, &size), 0u);
        EXPECT_EQ(offset, p.pos) << sample;
        // Moves on by the frames in the packet: 4096 bytes at 4 bytes a frame are 1024 samples.
        // The next packet has to start where that sample lies.
        sample += uint32_t(p.size / frameBytes);
    }
    // The packets together have to use up the whole table, so a track cut short would show here.
    EXPECT_EQ(sample, table.GetSampleCount());

    // Chunk layouts cover every sample once, each chunk where its first sample lies.
    const MediaInformationAtom& info = *sound->Media.MediaInformation;
    uint32_t chunks = 0, next = 0;
    uint64_t total = 0;
    ASSERT_EQ(info.GetChunkCount(&chunks), 0u);
    for (uint32_t c = 0; c < chunks; ++c) {
        uint64_t offset = 0, bytes = 0, first = 0;
        uint32_t firstSample = 0, size = 0;
        std::vector<uint32_t> sizes;
        ASSERT_EQ(info.ReadChunkLayoutFrom(c, &offset, &bytes, &firstSample, &sizes), 0u);
        // Each chunk has to begin at the sample after the last one of the chunk before, which
        // rules out gaps and overlaps.
        EXPECT_EQ(firstSample, next);
        ASSERT_EQ(table.LookupSample(firstSample, &first, &size), 0u);
        EXPECT_EQ(offset, first);
        // The list has one size for each sample in the chunk, so its length is the chunk's sample
        // count.
        next += uint32_t(sizes.size());
        total += bytes;
    }
    EXPECT_EQ(next, table.GetSampleCount());
    EXPECT_EQ(total, uint64_t(table.GetSampleCount()) * frameBytes);
    uint64_t b = 0;
    // Chunk numbers start at 0, so the count itself is the first invalid one and gives status 1.
    // The last two outputs may be null.
    EXPECT_EQ(info.ReadChunkLayout(chunks, &o, &b, nullptr, nullptr), 1u);
}

TEST(MovieFileWalk, TopLevelErrors) {
    kztest::TempDir dir;
    const std::string ftyp = atom("ftyp", "isom" + be32(0) + "isom");
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t status;
    };
    // A zero size is reported before the type matters, so "skip" gives 0x10001 with size 0 and
    // 0x10002 with a valid size. Size 5 is less than the 8-byte header. A movie atom that claims
    // 5000 bytes in a tiny file counts as not found, the same status as having none. The last row
    // has a movie header but no track.
    const Case cases[] = {
        {"first atom skip", atom("skip", std::string(8, '\0')) + atom("moov", ""), 0x10002},
        {"first atom of size 0", be32(0) + "free" + std::string(8, '\0'), 0x10001},
        {"first atom skip of size 0", be32(0) + "skip" + std::string(8, '\0'), 0x10001},
        {"size below the header", ftyp + be32(5) + "free" + std::string(8, '\0'), 0x10001},
        {"no movie atom", ftyp + atom("free", std::string(20, '\0')), 0x1000A},
        {"movie atom past the end", ftyp + be32(5000) + "moov" + std::string(8, '\0'), 0x1000A},
        {"movie atom that does not parse", ftyp + atom("moov", mvhd()), 0x10004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.mp4");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        QuickTimeMovieFile file;
        // Opening succeeds for all these files; the errors appear only when readMovie walks the
        // atoms.
        ASSERT_EQ(file.open(path), 0u);
        EXPECT_EQ(file.readMovie(), c.status);
    }
    MovieAtom movie;
    // A file that can't be opened gives the same status as a broken atom size, so the status alone
    // does not tell them apart.
    EXPECT_EQ(movie.readFromFile(dir.file("missing.mp4")), 0x10001u);
    // A small last atom after the movie atom still decodes.
    const std::string good = ftyp + atom("moov", mvhd() + minimalTrack(1)) + atom("free", "");
    ASSERT_TRUE(writeBytes(dir.file("good.mp4"), good));
    EXPECT_EQ(movie.readFromFile(dir.file("good.mp4")), 0u);
}
