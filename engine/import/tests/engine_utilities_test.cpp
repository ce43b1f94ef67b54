/*
 * Pins down the import helpers by comparing them with fixed expected values: file types, version
 * checks, path sizes, file time, pixel formats, sample metadata, byte reading and time units. Many
 * cases start an output variable at an odd value, to show whether a call wrote to it or left it
 * alone. The metadata tests assemble samples byte by byte with putWord, putTuple and
 * metadataChunk, then look keys up through tupleText, which turns the result into one comparable
 * string.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/import/engine_utilities.h"
#include "engine/import/media_file_utilities.h"
#include "engine/import/media_probe.h"
#include "quicktime/byte_io.h"
#include "testsupport/testsupport.h"

TEST(MediaFileTypes, ByTheFinalExtension) {
    struct Row {
        const char* path;
        TRStatus status;
        uint32_t type;
    } rows[] = {
        {"/clips/A.MOV", kTROk, 1},           {"/clips/a.m2ts", kTROk, 6},   {"/clips/a.m2t", kTROk, 4},
        {"/photos/b.jpeg", kTROk, 8},         {"/photos/b.JPG", kTROk, 8},   {"/music/c.wav", kTRBadArgument, 0},
        {"/clips/x.mov/photo.jpg", kTROk, 8},  // a folder's name says nothing of the files below it
        {"/clips/noextension", kTRBadArgument, 0},
    };
    for (const Row& r : rows) {
        // Starts at 99 so that a refused path is seen to write 0 rather than leave the value as it
        // was.
        uint32_t type = 99;
        EXPECT_EQ(getMediaFileType(r.path, &type), r.status) << r.path;
        EXPECT_EQ(type, r.type) << r.path;
    }
    EXPECT_EQ(getMediaFileType("a.mov", nullptr), kTRBadArgument);
}

TEST(SystemVersion, AtLeastComparesMajorMinorBuild) {
    // build starts at 9 because its expected value is 0, which would otherwise pass without being
    // written.
    uint32_t major = 0, minor = 0, build = 9;
    ASSERT_EQ(getSystemVersion(&major, &minor, &build), kTROk);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 3u);
    EXPECT_EQ(build, 0u);
    EXPECT_EQ(getSystemVersion(nullptr, nullptr, nullptr), kTROk);
    // Compared with 6.3.0 the major number decides first: 5.9.9 is met despite its larger minor
    // and build, while 6.3.1 fails on the build alone.
    struct Row {
        uint32_t major, minor, build;
        bool expected;
    } rows[] = {{6, 1, 0, true}, {6, 1, 1, true}, {6, 3, 0, true}, {6, 3, 1, false},
                {6, 4, 0, false}, {5, 9, 9, true}, {7, 0, 0, false}};
    for (const Row& r : rows)
        EXPECT_EQ(isOSVersionAtLeast(r.major, r.minor, r.build), r.expected) << r.major << "." << r.minor << "." << r.build;
}

TEST(PathSize, SparseFileBeyondFourGiBAndLinkLoop) {
    kztest::TempDir dir;
    const std::string folder = dir.file("media");
    std::filesystem::create_directories(folder + "/sub");
    const int fd = ::open((folder + "/sub/big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length to 5 GiB without writing data. That is more than 32 bits can hold, so a size
    // summed in a narrower type would show.
    ASSERT_EQ(::ftruncate(fd, off_t(5) << 30), 0);
    ::close(fd);
    kztest::writeFile(folder + "/small.txt", "12345");
    // A link back to the folder itself would never end if followed.
    std::filesystem::create_directory_symlink(folder, folder + "/sub/loop");

    uint64_t bytes = 0;
    ASSERT_EQ(getPathSize(folder, &bytes), kTROk);
    // The big file plus the five bytes of small.txt; the link and the folders themselves add
    // nothing.
    EXPECT_EQ(bytes, (uint64_t(5) << 30) + 5);
    ASSERT_EQ(getPathSize(folder + "/small.txt", &bytes), kTROk);
    EXPECT_EQ(bytes, 5u);
    bytes = 77;
    // A missing path still reports success, so a caller has to set the value beforehand to notice
    // it.
    EXPECT_EQ(getPathSize(dir.file("absent"), &bytes), kTROk);
    EXPECT_EQ(bytes, 77u) << "a missing path leaves the value";
    EXPECT_EQ(getPathSize(folder, nullptr), kTRBadArgument);

    // Kind 2 is a folder and 1 a regular file; a missing path gives false.
    uint32_t kind = 0;
    EXPECT_TRUE(getPathKind(folder, &kind));
    EXPECT_EQ(kind, 2u);
    EXPECT_TRUE(getPathKind(folder + "/small.txt", &kind));
    EXPECT_EQ(kind, 1u);
    EXPECT_FALSE(getPathKind(dir.file("absent"), &kind));
}

TEST(Clock, FileTimeCountsFrom1601) {
    uint64_t now = 0;
    ASSERT_EQ(getCurrentFileTime(&now), kTROk);
    const uint64_t unixMicros = uint64_t(time(nullptr)) * 1000000ULL;
    // 11644473600 is the number of seconds from 1601 to 1970. File time here counts microseconds,
    // so taking that span off gives Unix time; five seconds of difference are allowed.
    EXPECT_NEAR(double(now - 11644473600ULL * 1000000ULL), double(unixMicros), 5e6);
    uint64_t elapsed = 0;
    ASSERT_EQ(getElapsedMicroseconds(now + 1000000000ULL, &elapsed), kTROk);
    EXPECT_GT(elapsed, 0u) << "a time in the future still gives a distance";
    EXPECT_EQ(getElapsedMicroseconds(now, nullptr), kTRBadArgument);
}

namespace {

// Writes one four-byte word, tag and value both high byte first: 0x4010 with 2 becomes 40 10 00
// 02. A negative tag goes in as its two's complement, so -0x4002 becomes BF FE.
void putWord(std::vector<uint8_t>& s, int16_t tag, uint16_t value) {
    const uint16_t t = uint16_t(tag);
    s.insert(s.end(), {uint8_t(t >> 8), uint8_t(t), uint8_t(value >> 8), uint8_t(value)});
}

// Writes the four key bytes, the size low byte first in three bytes, the type, the value, and
// zeros up to a multiple of four. The size leaves the padding out: "01:02:03:04" is stored with
// size 11 and one zero after it. The padding is worked out from the whole vector, so a tuple has
// to start on a multiple of four.
void putTuple(std::vector<uint8_t>& s, const char* key, uint8_t type, const std::string& value) {
    s.insert(s.end(), key, key + 4);
    const uint32_t size = uint32_t(value.size());
    s.insert(s.end(), {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), type});
    s.insert(s.end(), value.begin(), value.end());
    while (s.size() % 4) s.push_back(0);
}

// A metadata chunk (tag 0x4002) with the given tuples; its size in words.
std::vector<uint8_t> metadataChunk(const std::vector<std::pair<const char*, std::string>>& tuples) {
    std::vector<uint8_t> body;
    for (const auto& t : tuples) putTuple(body, t.first, 'c', t.second);
    std::vector<uint8_t> s;
    // The division is exact, because every tuple is padded to whole words.
    putWord(s, 0x4002, uint16_t(body.size() / 4));
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// Joins value and type, as in "1234/c", so one comparison checks the pointer, the size and the
// type. Padding wrongly counted in the size would show up in the string.
std::string tupleText(const std::vector<uint8_t>& sample, const char* key) {
    uint32_t size = 0, type = 0;
    const uint8_t* v = findSampleMetadataTuple(sample.data(), sample.size(), key, &size, &type);
    return v ? std::string(reinterpret_cast<const char*>(v), size) + "/" + char(type) : "none";
}

}  // namespace

TEST(PixelFormatFlag, AlphaFormatsOnly) {
    std::vector<uint32_t> withAlpha;
    for (uint32_t code = 0; code <= 20; ++code)
        if (pixelFormatFlag(code)) withAlpha.push_back(code);
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 6, 7, 16}), withAlpha);
}

TEST(SampleMetadata, WalksTheTagStream) {
    // A skipped chunk (tag 0x4010, two words) before the metadata.
    std::vector<uint8_t> sample;
    // The value counts words, so the two words are the eight 0xEE bytes that follow and must be
    // stepped over unread.
    putWord(sample, 0x4010, 2);
    sample.insert(sample.end(), 8, 0xEE);
    const std::vector<uint8_t> meta = metadataChunk({{"TIMC", "01:02:03:04"}, {"UFRM", "1234"}});
    sample.insert(sample.end(), meta.begin(), meta.end());
    EXPECT_EQ(tupleText(sample, "UFRM"), "1234/c");
    EXPECT_EQ(tupleText(sample, "TIMC"), "01:02:03:04/c");
    EXPECT_EQ(tupleText(sample, "NONE"), "none") << "walked to the end";

    // The metadata behind the end tag is complete, so "none" can only mean that the search stopped
    // at the tag.
    std::vector<uint8_t> ended18 = {0, 18, 0, 0};
    ended18.insert(ended18.end(), meta.begin(), meta.end());
    EXPECT_EQ(tupleText(ended18, "UFRM"), "none") << "tag 18 ends the search";
    std::vector<uint8_t> ended24 = {0, 24, 0, 0};
    ended24.insert(ended24.end(), meta.begin(), meta.end());
    EXPECT_EQ(tupleText(ended24, "UFRM"), "none") << "tag 24 ends the search";

    const std::vector<uint8_t> tiny = {0x40, 0x02, 0};
    EXPECT_EQ(tupleText(tiny, "UFRM"), "none") << "shorter than a word";
    std::vector<uint8_t> negative;
    // The chunk's own tag word is replaced, so it is left out of both the count and the copy: 36
    // bytes are nine words, of which eight follow the tag.
    putWord(negative, -0x4002, uint16_t(meta.size() / 4 - 1));
    negative.insert(negative.end(), meta.begin() + 4, meta.end());
    EXPECT_EQ(tupleText(negative, "UFRM"), "1234/c") << "a negative tag counts as positive";
}

TEST(SampleMetadata, TruncatedTuplesEndWithNone) {
    const std::vector<uint8_t> meta = metadataChunk({{"UFRM", "12345678"}});
    // The chunk is 20 bytes long and its value ends exactly at the end, so each cut from 1 to 19
    // takes something the lookup needs. A partly present value must not be returned.
    for (size_t cut = 1; cut < meta.size(); ++cut) {
        std::vector<uint8_t> sample(meta.begin(), meta.end() - long(cut));
        EXPECT_EQ(tupleText(sample, "UFRM"), "none") << "cut " << cut;
    }
    // A value size far beyond the sample.
    std::vector<uint8_t> huge = meta;
    // Byte 10 is the highest of the three size bytes, after the chunk's word and the key. The size
    // goes from 8 to 0x7F0008, over eight million bytes.
    huge[10] = 0x7F;
    EXPECT_EQ(tupleText(huge, "UFRM"), "none");
}

TEST(SampleMetadata, FuzzTargetFindsNothingBad) {
#ifdef SAMPLE_METADATA_FUZZER
    // From the target's own seeds (camera samples), which the build links under fuzz-seeds.
    std::vector<std::string> seeds;
    for (const auto& e : std::filesystem::directory_iterator(std::string(std::getenv("KZ_BUILD_DIR")) +
                                                             "/fuzz-seeds/engine_import_sample_metadata_fuzzer"))
        seeds.push_back(e.path().string());
    ASSERT_FALSE(seeds.empty());
    const kztest::CommandResult r = kztest::runFuzzerBriefly(SAMPLE_METADATA_FUZZER, seeds, 5);
    // Only the last 4000 characters of the output go into the failure message.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
#else
    GTEST_SKIP() << "fuzz target not built (no clang with libFuzzer)";
#endif
}

TEST(MemoryByteReaderRead, ShortReadMovesNothing) {
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    TessarinQuickTime64Atom::MemoryByteReader r(bytes, 7);
    uint8_t out[8] = {};
    // Reads are all or nothing. Asking for 8 of 7 bytes returns 3, which is neither the bytes
    // available nor the number lacking, and the position stays put so the next read can still take
    // all seven. Success returns 0.
    EXPECT_EQ(r.read(out, 8), 3u);
    EXPECT_EQ(r.position(), 0);
    EXPECT_EQ(r.remaining(), 7);
    EXPECT_EQ(r.read(out, 7), 0u);
    EXPECT_EQ(std::memcmp(out, bytes, 7), 0);
    EXPECT_EQ(r.remaining(), 0);
}

TEST(TimeUnits, HundredNanosecondConversions) {
    // 1001/30000 s is 333666.67 units, cut down to 333666. The way back cuts down too, so 333666
    // gives 1000 and only 333667 gives 1001: a round trip can lose one unit. A zero time scale or
    // a negative count gives 0.
    EXPECT_EQ(hundredNanosecondsFromUnits(1001, 30000), 333666u);
    EXPECT_EQ(hundredNanosecondsFromUnits(1001, 0), 0u);
    EXPECT_EQ(hundredNanosecondsFromUnits(-5, 30), 0u);
    EXPECT_EQ(unitsFromHundredNanoseconds(333667, 30000), 1001);
    EXPECT_EQ(unitsFromHundredNanoseconds(333666, 30000), 1000);
    EXPECT_EQ(unitsFromHundredNanoseconds(10000000, 30), 30);
    EXPECT_EQ(unitsFromHundredNanoseconds(10000000, 0), 0);
}
