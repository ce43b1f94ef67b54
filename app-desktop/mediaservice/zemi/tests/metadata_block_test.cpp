/*
 * These tests build blocks of nested, keyed items as strings and feed them to the media type
 * parser, the lumitag parser and the walker, checking status codes along with values. Well-formed
 * blocks show what is picked out and how stored big-endian numbers reach the caller, while damaged
 * ones show where reading has to stop. The last two tests run fuzz programs as separate processes
 * on seed files, and are skipped when the build doesn't define those programs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app-desktop/mediaservice/zemi/metadata_block.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using kzmedia::be32;
using kzmedia::devcItem;
using kzmedia::kxmfItem;
using kzmedia::lumitagEntry;

namespace {

// The pointer is borrowed from the string, so the callers keep each block in a named variable
// while it is being read.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

TEST(KXMFParsers, MediaTypeCases) {
    // A missing or unknown type is no error: Parse gives 0 and the kind stays 0. Code 19 is for
    // malformed items, such as an MTYP holding its 9 in four bytes instead of one. A bad key also
    // ends the parse with 19, even though a good MTYP follows it.
    struct Case {
        const char* name;
        std::string block;
        int result;
        int kind;
    } cases[] = {
        {"absent", devcItem(kxmfItem("DVNM", 'c', 4, 1, "Cam1")), 0, 0},
        {"value 9", devcItem(kxmfItem("DVNM", 'c', 4, 1, "Cam1") + kxmfItem("MTYP", 'B', 1, 1, "\x09")), 0, 3},
        {"value 13", devcItem(kxmfItem("MTYP", 'B', 1, 1, "\x0D")), 0, 1},
        {"unknown value", devcItem(kxmfItem("MTYP", 'B', 1, 1, "\x05")), 0, 0},
        {"size 4", devcItem(kxmfItem("MTYP", 'L', 4, 1, be32(9))), 19, 0},
        {"bad key", devcItem(kxmfItem("D!NM", 'c', 4, 1, "Cam1") + kxmfItem("MTYP", 'B', 1, 1, "\x09")), 19, 0},
    };
    for (const Case& c : cases) {
        // A new parser for each case keeps a kind found earlier from showing up in a later one.
        KXMFMediaTypeParser p;
        EXPECT_EQ(p.Parse(bytes(c.block), c.block.size()), c.result) << c.name;
        EXPECT_EQ(p.kind(), c.kind) << c.name;
    }
    KXMFMediaTypeParser p;
    EXPECT_EQ(p.Parse(nullptr, 8), 3);
    EXPECT_FALSE(p.IsReady());
}

TEST(KXMFParsers, LumitagsKeepManualEntries) {
    // Each entry is one 36-byte structure, and the item repeats it three times. "LNAM" is "MANL"
    // with its bytes reversed and counts as manual, so only "AUTO" is dropped.
    const std::string entries = lumitagEntry(1500, "MANL") + lumitagEntry(2500, "LNAM") + lumitagEntry(3500, "AUTO");
    const std::string block = devcItem(kxmfItem("DVNM", 'c', 4, 1, "Cam1") + kxmfItem("LTMT", 'L', 36, 3, entries));
    KXMFLumitagParser p;
    ASSERT_EQ(p.Parse(bytes(block), block.size()), 0);
    uint32_t count = 0, time = 0;
    ASSERT_EQ(p.GetCount(&count), 0);
    EXPECT_EQ(count, 2u) << "\"MANL\" in either byte order";
    EXPECT_EQ(p.GetTime(1, &time), 0);
    EXPECT_EQ(time, 2500u);
    // Two entries are kept, so index 2 is the first one out of range and gives 3.
    EXPECT_EQ(p.GetTime(2, &time), 3);
    ASSERT_EQ(p.GetRecordCount(&count), 0);
    EXPECT_EQ(count, 2u);
    LumitagRecord r;
    ASSERT_EQ(p.GetRecord(0, &r), 0);
    EXPECT_DOUBLE_EQ(r.v3, 3.0);
    EXPECT_DOUBLE_EQ(r.v4, -2.0);
    EXPECT_EQ(r.v8, 8u);

    // Passing true keeps the "AUTO" entry too, so the same block now yields three records.
    KXMFLumitagParser all(true);
    ASSERT_EQ(all.Parse(bytes(block), block.size()), 0);
    all.GetRecordCount(&count);
    EXPECT_EQ(count, 3u);

    // A 32-byte structure is four bytes short of an entry. It is refused with 19, although this
    // parser has just read a good block.
    const std::string small = devcItem(kxmfItem("LTMT", 'L', 32, 1, std::string(32, '\0')));
    EXPECT_EQ(p.Parse(bytes(small), small.size()), 19);
}

// Malformed blocks: an item larger than its container or the block, nesting
// past 16 levels, a truncated header. None may read outside the bytes.
TEST(KXMFWalker, StaysInsideItsBlock) {
    std::string tooLarge = devcItem(kxmfItem("DVNM", 'c', 4, 1, "Cam1"));
    // Offset 15 is the low byte of the inner repeat, after the outer 8-byte header and seven bytes
    // of the inner one. The item now claims 50 times 4, or 200 bytes, where only four follow.
    tooLarge[4 * 3 + 3] = 50;  // the inner item's repeat now runs past the block
    std::string nested = kxmfItem("MTYP", 'B', 1, 1, "\x09");
    // Twenty STRM layers inside the outer item go past the limit of 16, so the valid MTYP at the
    // bottom must not be reached.
    for (int i = 0; i < 20; ++i) nested = kxmfItem("STRM", 0, 1, uint16_t(nested.size()), nested);
    // Fourteen bytes are the outer header and six bytes of the inner one: key, type and size are
    // there, the repeat is not.
    const std::string truncated = devcItem(kxmfItem("MTYP", 'B', 1, 1, "\x09")).substr(0, 14);
    for (const std::string& block : {tooLarge, devcItem(nested), truncated}) {
        // Exact-size heap copies so that a read past the end is caught by the sanitizers.
        std::vector<uint8_t> copy(block.begin(), block.end());
        KXMFMediaTypeParser p;
        const int rc = p.Parse(copy.data(), copy.size());
        // Either code will do. What counts is that no kind comes out of a damaged block.
        EXPECT_TRUE(rc == 19 || rc == 0) << rc;
        EXPECT_EQ(p.kind(), 0);
    }
    // Up to the limit the same nesting is walked.
    std::string fits = kxmfItem("MTYP", 'B', 1, 1, "\x09");
    // The outer item, fourteen STRM layers and the MTYP itself make sixteen levels.
    for (int i = 0; i < 14; ++i) fits = kxmfItem("STRM", 0, 1, uint16_t(fits.size()), fits);
    fits = devcItem(fits);
    KXMFMediaTypeParser p;
    EXPECT_EQ(p.Parse(bytes(fits), fits.size()), 0);
    EXPECT_EQ(p.kind(), 3);
}

TEST(KXMFWalker, FindSkipsTheCurrentItemAndTypeStrings) {
    const std::string block = devcItem(kxmfItem("ACCL", 's', 2, 1, "\x01\x02") + kxmfItem("ACCL", 's', 2, 1, "\x03\x04"));
    KXMFWalker w(bytes(block), block.size());
    // The number is the key "ACCL" read as a big-endian word.
    ASSERT_EQ(w.Find(0x4143434C), 0);
    uint16_t v = 0;
    ASSERT_EQ(w.CopySamples(&v, sizeof v, 0, 1), 0);
    // The stored bytes 01 02 come out as the number 0x0102 in the machine's own order.
    EXPECT_EQ(v, 0x0102);
    ASSERT_EQ(w.Find(0x4143434C), 0) << "the next one, not the current";
    ASSERT_EQ(w.CopySamples(&v, sizeof v, 0, 1), 0);
    EXPECT_EQ(v, 0x0304);
    // Code 4 says that no further item has this key.
    EXPECT_EQ(w.Find(0x4143434C), 4);
    EXPECT_EQ(w.CopySamples(&v, sizeof v, 0, 2), 1) << "more samples than the item holds";

    // ExpandTypeString isn't told how large this buffer is, so it has to hold the longest text the
    // function can write. The 99 letters asked for below would not fit and are refused with 1.
    char out[64];
    size_t n = 0;
    ASSERT_EQ(KXMFWalker::ExpandTypeString("L[3]f", 5, out, &n), 0);
    EXPECT_EQ(std::string(out, n), "LLLf");
    // Three four-byte 'L' and one four-byte 'f' make 16. A letter without a known size makes the
    // whole result 0, not the sum of the others.
    EXPECT_EQ(KXMFWalker::StructSizeOfTypeString("L[3]f", 5), 16);
    EXPECT_EQ(KXMFWalker::ExpandTypeString("[2", 2, out, &n), 0);
    EXPECT_EQ(std::string(out, n), "[2") << "a leading '[' is a plain character";
    EXPECT_EQ(KXMFWalker::ExpandTypeString("L[99]", 5, out, &n), 1);
    EXPECT_EQ(KXMFWalker::StructSizeOfTypeString("Lx", 2), 0);

    // A complex structure takes its element types from the stream's TYPE item.
    const std::string complexBlock =
        devcItem(kxmfItem("TYPE", 'c', 3, 1, "sLF") + kxmfItem("MIXD", '?', 10, 1, std::string("\x00\x05" "\x00\x00\x01\x00" "ABCD", 10)));
    KXMFWalker c(bytes(complexBlock), complexBlock.size());
    ASSERT_EQ(c.Find(0x4D495844), 0);
    uint8_t s[10];
    ASSERT_EQ(c.CopySamples(s, sizeof s, 0, 1), 0);
    uint16_t first;
    uint32_t second;
    // The second number starts at offset 2, which isn't aligned for a 32-bit read, so both are
    // copied out.
    std::memcpy(&first, s, 2);
    std::memcpy(&second, s + 2, 4);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 256u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 6), 4), "ABCD") << "'F' stays as it is";

    // Sample size 0, or a TYPE with a letter of no known size, copies nothing:
    // either would let the byte-order pass run past the caller's buffer.
    const std::string zeroSize = devcItem(kxmfItem("TYPE", 'c', 4, 1, "[5]L") + kxmfItem("MIXD", '?', 0, 300, ""));
    KXMFWalker z(bytes(zeroSize), zeroSize.size());
    ASSERT_EQ(z.Find(0x4D495844), 0);
    uint8_t small[16];
    // 300 samples of 0 bytes come to 0 bytes, so comparing the total with the buffer size alone
    // would let them through.
    EXPECT_NE(z.CopySamples(small, sizeof small, 0, 300), 0);
    const std::string badType =
        devcItem(kxmfItem("TYPE", 'c', 3, 1, "sLx") + kxmfItem("MIXD", '?', 6, 1, std::string(6, '\x01')));
    KXMFWalker b(bytes(badType), badType.size());
    ASSERT_EQ(b.Find(0x4D495844), 0);
    EXPECT_EQ(b.CopySamples(small, sizeof small, 0, 1), 6);
}

TEST(KXMFWalker, FuzzTargetRunsClean) {
#ifdef MEDIA_METADATA_FUZZER
    kztest::TempDir dir;
    const std::string seed = devcItem(kxmfItem("MTYP", 'B', 1, 1, "\x09") + kxmfItem("LTMT", 'L', 36, 1, lumitagEntry(5, "MANL")));
    ASSERT_TRUE(::mkdir(dir.file("corpus").c_str(), 0700) == 0);
    kztest::writeFile(dir.file("corpus/seed"), seed);
    // The prefix ends in a slash so that a failing input is saved inside the temporary folder and
    // goes away with it.
    const auto r = kztest::runCommand({MEDIA_METADATA_FUZZER, "-max_total_time=5", "-max_len=4096",
                                       "-artifact_prefix=" + dir.path() + "/", dir.file("corpus")});
    // Only the last 3000 characters are shown, as the report of a crash comes at the end of the
    // output.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
#else
    GTEST_SKIP() << "built without clang";
#endif
}

// The movie target over a camera clip and its movie atom alone: every query,
// chunk, packet and timecode read, the dump, the media reader and the
// identifier, with limits that turn a hang or a blow-up into a failure.
TEST(MovieQueries, FuzzTargetRunsClean) {
#ifdef MOVIE_FUZZER
    const std::string clip = kzmedia::cameraClip();
    ASSERT_FALSE(clip.empty());
    kztest::TempDir dir;
    ASSERT_TRUE(::mkdir(dir.file("corpus").c_str(), 0700) == 0);
    const std::string bytes = kztest::readFile(clip);
    const size_t moov = kztest::topLevelAtomOffset(bytes, "moov");
    ASSERT_NE(moov, std::string::npos);
    kztest::writeFile(dir.file("corpus/clip"), bytes);
    // This seed runs from the movie atom to the end of the clip, so its chunk offsets no longer
    // match its bytes.
    kztest::writeFile(dir.file("corpus/moov"), bytes.substr(moov));
    // Regression inputs: sound tables claiming four billion samples per chunk.
    const std::string forged = dir.file("corpus/forged");
    // The forging changes a file in place, so it is given its own copy of the clip.
    kztest::writeFile(forged, bytes);
    ASSERT_TRUE(kzmedia::forgeSoundCounts(forged, kzmedia::kForgeSampleCount | kzmedia::kForgeSamplesPerChunk));
    // The offset was found in the unforged clip, so forging must leave the movie atom where it
    // was.
    kztest::writeFile(dir.file("corpus/forged-moov"), kztest::readFile(forged).substr(moov));
    const auto r = kztest::runCommand({MOVIE_FUZZER, "-max_total_time=10", "-rss_limit_mb=2048", "-timeout=10",
                                       "-artifact_prefix=" + dir.path() + "/", dir.file("corpus")});
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
#else
    GTEST_SKIP() << "built without clang's fuzzer runtime";
#endif
}
