// Track and movie queries, timecode text, and the in-place file patches.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "qt_test_util.h"
#include "quicktime/movie_file.h"
#include "quicktime/movie_file_ops.h"
#include "quicktime/timecode.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

// A failed run is recorded with EXPECT, so the test goes on and the caller gets whatever text came
// out.
std::string probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    kztest::CommandResult r = kztest::runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::string rotation(const std::string& path) {
    // nw=1:nk=1 leaves just the value. A stream without rotation data prints nothing, which is
    // reported as "0".
    std::string out = probe({"-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of",
                             "default=nw=1:nk=1", path});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out.empty() ? "0" : out;
}

// Wraps one sample entry in an stsd atom and has the real parser read it, so the queries run on
// parsed data. EXPECT is used because ASSERT works in void functions only.
SoundMediaInformationAtom queriesSoundWith(const std::string& entryBytes) {
    SoundMediaInformationAtom info;
    info.SampleTable.reset(new SampleTableAtom(fourcc("soun")));
    const std::string stsd = atom("stsd", full() + be32(1) + entryBytes);
    MemoryByteReader r = reader(stsd);
    EXPECT_EQ(info.SampleTable->SampleDescription.Read(r), kAtomOk);
    return info;
}

}  // namespace

TEST(Timecode, TextAndParse) {
    // One frame lasts duration / scale seconds, and offset is a number of frames added to the
    // start h:m:s:f.
    struct Case {
        uint32_t duration, scale;
        uint64_t offset;
        bool drop;
        uint32_t h, m, s, f;
        const char* text;
    };
    // Second row: 59 s at 30 is 1770, plus 1800 gives frame 3570. Minute 1 starts at frame 1800
    // with label 02, so 1770 frames later the label is 00:01:59:02. With no frame duration the
    // text is empty.
    const Case cases[] = {
        {1001, 30000, 0, false, 1, 0, 0, 0, "01:00:00:00"},
        {1001, 30000, 1800, true, 0, 0, 59, 0, "00:01:59:02"},
        {1, 25, 25 * 3600 - 1, false, 0, 0, 0, 0, "00:59:59:24"},
        {1, 25, 0, false, 0, 0, 0, 25, "00:00:01:00"},
        {1, 50, 0, false, 23, 59, 59, 49, "23:59:59:49"},
        {1, 120, 60, false, 0, 0, 0, 0, "00:00:00:30"},
        {0, 25, 0, false, 0, 0, 0, 0, ""},
        // Drop-frame hours and minute starts at 29.97, 59.94 and 119.88; rates
        // above 60 show in base 60, so 119.88's ;08 shows as :04.
        {1001, 30000, 107892, true, 0, 0, 0, 0, "01:00:00:00"},
        {1001, 60000, 215784, true, 0, 0, 0, 0, "01:00:00:00"},
        {1001, 120000, 431568, true, 0, 0, 0, 0, "01:00:00:00"},
        {1001, 60000, 3600, true, 0, 0, 0, 0, "00:01:00:04"},
        {1001, 60000, 3599, true, 0, 0, 0, 0, "00:00:59:59"},
        {1001, 60000, 1, true, 0, 9, 59, 59, "00:10:00:00"},
        {1001, 60000, 60, true, 0, 1, 59, 0, "00:02:00:04"},
        {1001, 120000, 7200, true, 0, 0, 0, 0, "00:01:00:04"},
        {1001, 120000, 0, true, 0, 1, 0, 8, "00:01:00:04"},
        // A start counts at the nominal rate, not halved with the offset.
        {1001, 120000, 0, false, 1, 0, 0, 0, "01:00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timecodeText(c.duration, c.scale, c.offset, c.drop, c.h, c.m, c.s, c.f), c.text)
            << c.scale << "/" << c.duration << " +" << c.offset;
    }
    uint32_t h, m, s, f;
    ASSERT_EQ(parseTimecodeText("01:02:03:04", &h, &m, &s, &f), 0u);
    // 01:02:03:04 is 3723 s x 30 + 4 = 111694. Of the 62 minutes passed, 56 are not tenths and
    // skip two numbers each: 111694 - 112 = 111582.
    EXPECT_EQ(timecodeFrameNumber(30, true, h, m, s, f), 111582u);
    EXPECT_EQ(parseTimecodeText("01:02", &h, &m, &s, &f), 1u);
    EXPECT_EQ(parseTimecodeText("01:02:03:04", nullptr, &m, &s, &f), 1u);
}

// Frame numbers of a timecode sample and back: drop-frame counting skips two
// numbers per 30 frames a second at each minute start but every tenth.
TEST(Timecode, FrameNumbers) {
    struct Case {
        uint32_t fps;
        bool drop;
        uint32_t h, m, s, f;
        uint64_t number;
    };
    // At 30 an hour skips 2 x 54 = 108 numbers: 108000 - 108 = 107892. At 60 four are skipped per
    // minute start and at 120 eight, so 00:01:00:08 at 120 is 7208 - 8 = 7200. The last frame of a
    // day at 60 is 5184000 - 4 x 1296 - 1 = 5178815.
    const Case cases[] = {
        {30, true, 1, 0, 0, 0, 107892},  {30, true, 0, 1, 0, 2, 1800},    {30, true, 0, 10, 0, 0, 17982},
        {60, true, 0, 1, 0, 4, 3600},    {60, true, 0, 0, 59, 59, 3599},  {60, true, 0, 10, 0, 0, 35964},
        {60, true, 1, 0, 0, 0, 215784},  {60, true, 23, 59, 59, 59, 5178815},
        {120, true, 0, 1, 0, 8, 7200},   {120, true, 1, 0, 0, 0, 431568}, {25, false, 1, 0, 0, 0, 90000},
        {60, false, 0, 1, 0, 4, 3604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << (c.drop ? " drop " : " ") << c.number);
        EXPECT_EQ(timecodeFrameNumber(c.fps, c.drop, c.h, c.m, c.s, c.f), c.number);
        // 99 occurs in none of the rows, so an output left unwritten shows.
        uint32_t h = 99, m = 99, s = 99, f = 99;
        ASSERT_TRUE(timecodeFromFrameNumber(c.fps, c.drop, c.number, &h, &m, &s, &f));
        EXPECT_EQ(std::vector<uint32_t>({h, m, s, f}), std::vector<uint32_t>({c.h, c.m, c.s, c.f}));
    }
    uint32_t h, m, s, f;
    // A rate of zero and a missing output are both refused with false.
    EXPECT_FALSE(timecodeFromFrameNumber(0, true, 5, &h, &m, &s, &f));
    EXPECT_FALSE(timecodeFromFrameNumber(30, true, 5, &h, nullptr, &s, &f));
}

TEST(MediaQueries, SyncSamplesAndTimeTables) {
    VideoMediaInformationAtom info;
    // Seeded with 5 to show that a successful call without a sample table leaves the set as it
    // was.
    std::set<uint32_t> got{5};
    EXPECT_EQ(info.GetSyncSamples(&got), 0u) << "no sample table: nothing done";
    EXPECT_EQ(got, std::set<uint32_t>{5});
    EXPECT_EQ(info.GetSyncSamples(nullptr), 0u);
    // Checks the status and returns the flag. The sample index counts from zero, while the table's
    // numbers start at one.
    auto isSync = [&](uint32_t sample) {
        bool flag = false;
        EXPECT_EQ(info.IsSyncSample(sample, &flag), 0u) << sample;
        return flag;
    };
    EXPECT_TRUE(isSync(7));
    info.SampleTable.reset(new SampleTableAtom(fourcc("vide")));
    EXPECT_TRUE(isSync(7)) << "no stss: every sample is a sync sample";
    // Adding needs an existing table and answers 3 without one; SetSyncSamples creates it.
    EXPECT_EQ(info.AddSyncSamples({1}), 3u);
    // The list is checked before a table is made: after the refusal there is still none.
    EXPECT_EQ(info.SetSyncSamples({1, 31, 31}), 10u) << "a duplicate is refused";
    EXPECT_FALSE(info.SampleTable->SyncSample);
    ASSERT_EQ(info.SetSyncSamples({31, 1}), 0u);
    // 31 is already in the table, so the whole list is refused and the new 61 must not slip in.
    EXPECT_EQ(info.AddSyncSamples({61, 31}), 10u);
    ASSERT_EQ(info.GetSyncSamples(&got), 0u);
    EXPECT_EQ(got, (std::set<uint32_t>{1, 31})) << "a failed add leaves the set unchanged";
    EXPECT_EQ(info.SampleTable->SyncSample->NumberOfEntries, 2u);
    // Index 30 is sample number 31, which is in the table; index 29 is number 30, which is not.
    EXPECT_TRUE(isSync(30));
    EXPECT_FALSE(isSync(29));

    ASSERT_EQ(info.SetTimeToSample({{30, 1001}}), 0u);
    EXPECT_EQ(TimeToSampleAtom().append(nullptr), 1u);
    // The new run has the duration of the last one, so it is merged into it: 30 + 1 = 31 samples
    // in a single entry.
    ASSERT_EQ(info.AddTimeToSample({{1, 1001}}), 0u);
    std::vector<TimeToSampleAtom::TimeToSampleTableEntry> stts;
    ASSERT_EQ(info.GetTimeToSample(&stts), 0u);
    ASSERT_EQ(stts.size(), 1u);
    EXPECT_EQ(stts[0].SampleCount, 31u);
    uint32_t lo = 0, hi = 0;
    // Doubling the table merges again, giving one entry of 31 + 31 = 62 samples.
    ASSERT_EQ(info.AddTimeToSample(stts), 0u);  // appending the table to itself
    ASSERT_EQ(info.GetSampleDurationRange(&lo, &hi), 0u);
    EXPECT_EQ(info.SampleTable->TimeToSample->Entries.size(), 1u);
    EXPECT_EQ(info.SampleTable->TimeToSample->Entries[0].SampleCount, 62u);
}

TEST(MediaQueries, SoundDescriptionValues) {
    // Where endianStatus is not 0 the query has no answer, and the endian column is not compared.
    struct Case {
        const char* name;
        std::string entry;
        uint32_t endianStatus;
        uint16_t endian;
        uint32_t channels;
        uint16_t bits;
    };
    // In this answer 1 stands for sowt's little-endian order and 2 for twos' big-endian one. in24
    // does not settle the order by its format code: without a wave atom the query answers 2, and
    // with one it gives back the 0 held in enda. lpcm reports 24 bits from its version-2 fields
    // although the common field says 16.
    const Case cases[] = {
        {"sowt", entry("sowt", soundFields(0)), 0, 1, 2, 16},
        {"twos", entry("twos", soundFields(1, 1)), 0, 2, 1, 16},
        {"lpcm without wave", entry("lpcm", soundFields(2, 6)), 0, 1, 6, 24},
        {"in24 without wave", entry("in24", soundFields(1)), 2, 0, 2, 24},
        {"in24 with enda 0", entry("in24", soundFields(1) + atom("wave", atom("frma", "in24") + atom("enda", be16(0)))), 0, 0, 2, 24},
        {"aac", entry("mp4a", soundFields(0)), 0, 2, 2, 16},
        {"unknown format", entry("abcd", soundFields(0)), 2, 0, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundMediaInformationAtom info = queriesSoundWith(c.entry);
        uint16_t endian = 0, bits = 0;
        uint32_t channels = 0, rate = 0;
        EXPECT_EQ(info.GetSampleEndianness(&endian), c.endianStatus);
        if (!c.endianStatus) {
            EXPECT_EQ(endian, c.endian);
        }
        ASSERT_EQ(info.GetChannelCount(&channels), 0u);
        EXPECT_EQ(channels, c.channels);
        ASSERT_EQ(info.GetBitsPerSample(&bits), 0u);
        EXPECT_EQ(bits, c.bits);
        ASSERT_EQ(info.GetSampleRate(&rate), 0u);
        // The rate comes back in 16.16; 48000 << 16 needs the unsigned type.
        EXPECT_EQ(rate, 48000u << 16);
    }
    VideoMediaInformationAtom video;
    uint16_t p = 0;
    EXPECT_EQ(video.GetColorParameters(&p, nullptr, nullptr), 2u) << "no sample table";
}

// A version-1 description answers its bytes-per-frame field as it stands.
TEST(MediaQueries, BytesPerFrame) {
    // Cuts the version field off a version-0 body, puts 1 in its place and appends the four
    // version-1 fields, of which the third, bytes per frame, is 0.
    const std::string v1ZeroField = be16(1) + soundFields(0).substr(2) + be32(1) + be32(2) + be32(0) + be32(2);
    struct Case {
        const char* name;
        std::string entry;
        uint32_t status;
        uint32_t bytes;
    };
    // The zero field is answered as 0 and not replaced by a computed 4. Version 0 has no such
    // field, so PCM gives 2 channels x 16 bits / 8 = 4. For aac there is no fixed value: the
    // status is 2 and the output keeps its 99.
    const Case cases[] = {
        {"version 1", entry("twos", soundFields(1)), 0, 4},
        {"version 1 with a zero field", entry("twos", v1ZeroField), 0, 0},
        {"version 0 pcm", entry("sowt", soundFields(0)), 0, 4},
        {"version 0 aac", entry("mp4a", soundFields(0)), 2, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundMediaInformationAtom info = queriesSoundWith(c.entry);
        uint32_t bytes = 99;
        EXPECT_EQ(info.GetBytesPerFrame(&bytes), c.status);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(info.GetBytesPerFrame(nullptr), c.status) << "no output";
    }
}

TEST(MovieQueries, TrackLookupsAndEdits) {
    // Tracks in order: video, sound, metadata, sound. The video's tmcd reference names track 4,
    // which has a sound handler. The handler name is split into two literals because \x0e would
    // otherwise take the "ca" of "camera" as further hex digits.
    const std::string moov = atom(
        "moov", mvhd() + atom("trak", tkhd(1) + atom("mdia", mdhd() + hdlr("vide")) + atom("tref", atom("tmcd", be32(4))) +
                                  atom("edts", atom("elst", full() + be32(1) + be32(10) + be32(1024) + be32(0x10000)))) +
                    atom("trak", tkhd(2) + atom("mdia", mdhd() + hdlr("soun"))) +
                    atom("trak", tkhd(3) + atom("mdia", mdhd() + hdlr("meta", "\x0e" "camera metadata"))) +
                    atom("trak", tkhd(4) + atom("mdia", mdhd() + hdlr("soun"))));
    MovieAtom movie;
    MemoryByteReader r = reader(moov);
    ASSERT_EQ(movie.Read(r), kAtomOk);
    size_t index = 0;
    // Rank 1 is the second sound track, found at place 3 in the track list.
    ASSERT_EQ(movie.findSoundTrack(1, &index), 0u);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(movie.findSoundTrack(2, &index), 1u);
    // The lookup follows the video's reference and does not ask for a timecode handler, so the
    // sound track at place 3 is accepted.
    ASSERT_EQ(movie.GetTimecodeTrackIndex(&index), 0u);
    EXPECT_EQ(index, 3u);
    std::vector<size_t> ranks;
    ASSERT_EQ(movie.FindMetadataTracksByHandlerName("metadata", &ranks), 0u);
    // The answer holds ranks among the metadata tracks, hence 0 for a track at place 2. Part of
    // the handler name is enough to match.
    EXPECT_EQ(ranks, std::vector<size_t>{0});
    int64_t mediaTime = -5;
    ASSERT_EQ(movie.GetVideoEditMediaTime(&mediaTime), 0u);
    EXPECT_EQ(mediaTime, 1024);
    // The edit is taken apart step by step, and the three states differ: an empty list answers 1,
    // an edit atom without a list 2, and no edit atom at all is a success with media time 0.
    movie.Tracks[0].Edit->EditList->Entries.clear();
    EXPECT_EQ(movie.GetVideoEditMediaTime(&mediaTime), 1u);
    movie.Tracks[0].Edit->EditList.reset();
    EXPECT_EQ(movie.GetVideoEditMediaTime(&mediaTime), 2u);
    movie.Tracks[0].Edit.reset();
    EXPECT_EQ(movie.GetVideoEditMediaTime(&mediaTime), 0u);
    EXPECT_EQ(mediaTime, 0);
    // The referenced ID less one is the place, whatever IDs the tracks carry.
    movie.Tracks[1].TrackHeader.TrackID = 4;
    // IDs 2 and 4 have changed places. Reference 2 still gives place 1, although the track with ID
    // 2 now sits at place 3.
    movie.Tracks[3].TrackHeader.TrackID = 2;
    movie.Tracks[0].TrackReference->References[0].TrackIDs = {2};
    ASSERT_EQ(movie.GetTimecodeTrackIndex(&index), 0u);
    EXPECT_EQ(index, 1u);
    // Reference 9 would be place 8 in a list of four.
    movie.Tracks[0].TrackReference->References[0].TrackIDs = {9};
    EXPECT_EQ(movie.GetTimecodeTrackIndex(&index), 2u) << "a reference past the track list";
    uint64_t offset = 0;
    ASSERT_EQ(movie.GetVideoMatrixOffset(&offset), 0u);
    // In a version-0 track header the matrix follows 8 bytes of atom header, 4 of version and
    // flags, 20 of times, ID and duration, and 16 of reserved, layer and volume fields: 48.
    EXPECT_EQ(offset, movie.Tracks[0].TrackHeader.offset() + 48u);
}

// Gives each test its own temporary directory and clip, since the functions tested change the file
// in place. A skip or failure in SetUp keeps the test body from running.
class FilePatches : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        m_path = m_dir.file("clip.mov");
        ASSERT_TRUE(makeMov(m_path));
    }
    kztest::TempDir m_dir;
    std::string m_path;
};

TEST_F(FilePatches, OrientationReadsBackThroughFfprobe) {
    struct Case {
        // first is what the orientation query answers, second what the rotation query answers for
        // the same matrix.
        uint32_t code;
        const char* rotation;
        uint32_t first, second;
    };
    // The two queries number the turns differently: after code 5 they read 1 and 5, after code 4
    // they read 4 and 2. Code 0 comes last so that the turns below start from the identity.
    const Case cases[] = {{4, "-90", 4, 2}, {5, "90", 1, 5}, {3, "-180", 3, 3}, {0, "0", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(QuickTimeFileSetVideoOrientation(m_path, c.code), 0u);
        EXPECT_EQ(rotation(m_path), c.rotation);
        uint32_t first = 9, second = 9;
        ASSERT_EQ(QuickTimeFileGetVideoOrientation(m_path, &first), 0u);
        ASSERT_EQ(QuickTimeFileGetVideoRotation(m_path, &second), 0u);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // The whole file is compared, so a patch that touched bytes outside the matrix would show as
    // well.
    const std::string before = fileBytes(m_path);
    ASSERT_EQ(QuickTimeFileRotateClockwise(m_path), 0u);
    EXPECT_EQ(rotation(m_path), "-90");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QuickTimeFileRotateClockwise(m_path), 0u);
    EXPECT_EQ(fileBytes(m_path), before) << "four clockwise turns give the identity back";
    ASSERT_EQ(QuickTimeFileRotateCounterClockwise(m_path), 0u);
    EXPECT_EQ(rotation(m_path), "90");
    EXPECT_EQ(QuickTimeFileSetVideoOrientation(m_path, 7), 6u);
    // The 0.5 makes a matrix that can be stored but is no quarter turn, so there is nothing to
    // rotate further and the call answers 6.
    const double skew[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(QuickTimeFileSetVideoMatrix(m_path, skew), 0u);
    EXPECT_EQ(QuickTimeFileRotateClockwise(m_path), 6u) << "not a quarter turn";
    uint32_t code = 0;
    EXPECT_EQ(QuickTimeFileGetVideoOrientation(m_path, nullptr), 4u);
    // A missing file has a status far from the small codes used for bad arguments and matrices.
    EXPECT_EQ(QuickTimeFileGetVideoOrientation(m_dir.file("missing.mov"), &code), 0x10001u);
}

TEST_F(FilePatches, SetTimesInVersionZeroAndOneHeaders) {
    // 2020-01-02 03:04:05 UTC in seconds since 1904.
    const uint32_t when = 1577934245u + 2082844800u;
    // The short form runs first, on the clip as ffmpeg made it; the second pass rewrites the same
    // file.
    for (bool longForm : {false, true}) {
        SCOPED_TRACE(longForm ? "version 1" : "version 0");
        if (longForm) {
            // Rewrite the movie with version-1 headers (the movie atom is last, so
            // nothing else moves).
            QuickTimeMovieFile file;
            ASSERT_EQ(file.open(m_path), 0u);
            ASSERT_EQ(file.readMovie(), 0u);
            MovieAtom& movie = file.movie();
            movie.MovieHeader.Version = 1;
            // Version 1 stores times and durations in 64 bits, which makes the headers longer, so
            // the movie atom is written anew instead of being patched in place.
            for (TrackAtom& t : movie.Tracks) t.TrackHeader.Version = t.Media.MediaHeader.Version = 1;
            std::vector<uint8_t> moov;
            ASSERT_EQ(movie.writeToBytes(moov), 0u);
            const std::string bytes = fileBytes(m_path);
            ASSERT_TRUE(writeBytes(m_path, bytes.substr(0, file.movieOffset()) + std::string(moov.begin(), moov.end())));
        }
        // The two times lie a minute apart, so swapped fields would be noticed.
        ASSERT_EQ(QuickTimeFileSetTimes(m_path, when, when + 60), 0u);
        uint32_t creation = 0, modification = 0;
        ASSERT_EQ(QuickTimeFileGetTimes(m_path, &creation, &modification), 0u);
        EXPECT_EQ(creation, when);
        EXPECT_EQ(modification, when + 60);
        MovieAtom movie;
        ASSERT_EQ(movie.readFromFile(m_path), 0u);
        // The times must have reached the headers of each track and its media, not just the movie
        // header, and the patch must leave the header version alone.
        for (const TrackAtom& t : movie.Tracks) {
            EXPECT_EQ(t.TrackHeader.CreationTime, when);
            EXPECT_EQ(t.Media.MediaHeader.ModificationTime, when + 60);
            EXPECT_EQ(t.TrackHeader.isLongForm(), longForm);
        }
        EXPECT_NE(probe({"-show_streams", m_path}).find("codec_name=h264"), std::string::npos);
        // A second reader checks the dates when it is installed; the track's modification time is
        // the one a minute later.
        if (kztest::haveProgram("exiftool")) {
            const std::string out = kztest::runCommand({"exiftool", "-s3", "-CreateDate", "-TrackModifyDate", m_path}).output;
            EXPECT_EQ(out, "2020:01:02 03:04:05\n2020:01:02 03:05:05\n");
        }
    }
}

// ffmpeg writes drop-frame timecodes at 29.97, 59.94 and 119.88 with its own
// frame numbers; ffprobe's label must come back from the sample.
TEST_F(FilePatches, TimecodeTextMatchesFfprobe) {
    struct Case {
        const char* rate;
        const char* timecode;
    };
    const Case cases[] = {
        {"30000/1001", "01:02:03;04"}, {"60000/1001", "00:01:00;04"}, {"60000/1001", "10:09:59;59"},
        {"120000/1001", "00:01:00;08"}, {"120000/1001", "01:00:00;00"},
    };
    // The fixture's 25 frames a second clip comes first and covers counting without dropped
    // frames.
    std::vector<std::string> paths{m_path};
    for (const Case& c : cases) {
        // The list's size makes the file names distinct: the first drop-frame clip is drop1.mov.
        paths.push_back(m_dir.file("drop" + std::to_string(paths.size()) + ".mov"));
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                      std::string("testsrc=size=64x48:rate=") + c.rate + ":duration=0.1", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", "-timecode", c.timecode, paths.back()})
                      .exitCode,
                  0);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        MovieAtom movie;
        ASSERT_EQ(movie.readFromFile(path), 0u);
        size_t index = 0;
        ASSERT_EQ(movie.GetTimecodeTrackIndex(&index), 0u);
        const MediaInformationAtom& info = *movie.Tracks[index].Media.MediaInformation;
        uint32_t scale = 0, duration = 0;
        ASSERT_EQ(info.GetTimecodeInfo(&scale, &duration, nullptr, nullptr, 0), 0u);
        const auto* d = info.SampleTable->SampleDescription.entry<TimeCodeSampleDescription>();
        ASSERT_NE(d, nullptr);
        uint64_t offset = 0;
        uint32_t size = 0;
        // The timecode track's single sample holds the frame number of the first picture in four
        // bytes; its offset counts from the start of the file.
        ASSERT_EQ(info.LookupSample(0, &offset, &size), 0u);
        ASSERT_EQ(size, 4u);
        const std::string sample = fileBytes(path).substr(offset, 4);
        const uint32_t frame = loadU32(reinterpret_cast<const uint8_t*>(sample.data()));
        const std::string tag = probe({"-show_entries", "stream_tags=timecode", "-select_streams", "v:0", "-of",
                                       "default=nw=1:nk=1", path});
        int h = -1, m = -1, s = -1, f = -1;
        // %*c skips the separator before the frames, which is ';' for drop-frame and ':'
        // otherwise.
        ASSERT_EQ(std::sscanf(tag.c_str(), "%d:%d:%d%*c%d", &h, &m, &s, &f), 4) << tag;
        // Checked both ways: ffprobe's label must give the stored number, and the stored number
        // must give the label.
        EXPECT_EQ(timecodeFrameNumber(d->NumberOfFrames, d->isDropFrame(), h, m, s, f), frame);
        uint32_t hh = 0, mm = 0, ss = 0, ff = 0;
        ASSERT_TRUE(timecodeFromFrameNumber(d->NumberOfFrames, d->isDropFrame(), frame, &hh, &mm, &ss, &ff));
        EXPECT_EQ(std::vector<int>({int(hh), int(mm), int(ss), int(ff)}), std::vector<int>({h, m, s, f}));
        // The text counts in base 60 above 60 frames a second: half of ffprobe's frames at 119.88.
        const bool high = d->NumberOfFrames > 60;
        char want[32];
        // For 00:01:00;08 at 119.88 the expected text is 00:01:00;04. The line break is there
        // because ffprobe's output carries one.
        std::snprintf(want, sizeof want, "%02d:%02d:%02d%c%02d\n", h, m, s, d->isDropFrame() ? ';' : ':',
                      high ? f / 2 : f);
        // The start is zero, so the whole label has to come from the stored frame number.
        std::string text = timecodeText(duration, scale, frame, d->isDropFrame(), 0, 0, 0, 0);
        // The length is asserted first because text[8], the separator before the frames, is
        // overwritten next.
        ASSERT_EQ(text.size(), 11u);
        if (d->isDropFrame()) text[8] = ';';  // the demuxer marks drop-frame counting before the frames
        EXPECT_EQ(text + "\n", want);
    }
}
