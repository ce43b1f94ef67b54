#include <farmhash.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "app-desktop/mediaservice/zemi/zemi.h"
#include "built_movie.h"
#include "quicktime/file_io.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using zemitest::MovieSpec;

namespace {

std::string zemiOf(const std::string& path, uint32_t* rc = nullptr) {
    ZEMICalculator calculator;
    std::string zemi = "stale";
    const uint32_t r = calculator.Calculate(path, &zemi);
    if (rc) *rc = r;
    return zemi;
}

std::string hashText(const std::string& bytes) {
    return CityHash().Hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(ZemiHash, PublishedVectorsAndTheLibraryFunction) {
    EXPECT_EQ(hashText(std::string(36, '\0')), "7ff0618fe10b5016176bac3703f4cb94");
    EXPECT_EQ(hashText("abc"), "3980b2afd2126c04a085f09013029e45");
    std::mt19937 rng(7);
    for (size_t length : {0, 1, 15, 16, 17, 63, 64, 128, 1000, 5000}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = char(rng());
        const util::uint128_t h = util::Fingerprint128(bytes.data(), bytes.size());
        char expected[33];
        std::snprintf(expected, sizeof expected, "%016llx%016llx", (unsigned long long)util::Uint128Low64(h),
                      (unsigned long long)util::Uint128High64(h));
        EXPECT_EQ(hashText(bytes), expected) << length;
    }
}

TEST(ZemiCalculator, RefusesWhatItCannotIdentify) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("clip.avi"), "RIFF....AVI ");
    kztest::writeFile(dir.file("junk.mp4"), std::string("\0\0\0\x10junkjunkjunk", 16) + std::string(64, 'x'));
    kztest::writeFile(dir.file("nomoov.mp4"), std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16));
    ASSERT_TRUE(::mkdir(dir.file("a.b").c_str(), 0700) == 0);
    kztest::writeFile(dir.file("a.b/file"), "x");
    struct Case {
        std::string path;
        uint32_t code;
    } cases[] = {
        {dir.file("noextension"), kZemiNoExtension},
        {dir.file("clip.avi"), kZemiUnknownExtension},
        {dir.file("a.b/file"), kZemiUnknownExtension},  // the last '.' belongs to the folder
        {dir.file("junk.mp4"), kZemiNoMovie},
        {dir.file("nomoov.mp4"), kZemiNoMovie},
        {dir.file("missing.mp4"), kZemiOpenFailed},
        {dir.file("missing.jpg"), kZemiJpegUnreadable},
    };
    for (const Case& c : cases) {
        uint32_t rc = 0;
        EXPECT_EQ(zemiOf(c.path, &rc), "") << c.path;
        EXPECT_EQ(rc, c.code) << c.path;
    }
}

// The identifier of a built movie is fixed: it names the file in the library
// and in the cloud, so it must not change from one release to the next.
TEST(ZemiCalculator, GoldenMovieAndItsCopies) {
    kztest::TempDir dir;
    ASSERT_TRUE(zemitest::writeMovie(dir.file("KAVX0001.MP4"), MovieSpec{}));
    uint32_t rc = 1;
    const std::string golden = zemiOf(dir.file("KAVX0001.MP4"), &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(golden, "fd633f30995b240dd8b3c6b316e6f39a");

    // A renamed byte-identical copy elsewhere, with another extension case.
    ASSERT_TRUE(::mkdir(dir.file("copy").c_str(), 0700) == 0);
    kztest::writeFile(dir.file("copy/renamed.mp4"), kztest::readFile(dir.file("KAVX0001.MP4")));
    EXPECT_EQ(zemiOf(dir.file("copy/renamed.mp4")), golden);
    kztest::writeFile(dir.file("copy/renamed.Mov"), kztest::readFile(dir.file("KAVX0001.MP4")));
    EXPECT_EQ(zemiOf(dir.file("copy/renamed.Mov")), golden);

    // The maker's unique-id atom takes part: changing only its payload changes the identifier.
    MovieSpec a, b;
    a.muid = {1, 2, 3, 4};
    b.muid = {1, 2, 3, 5};
    ASSERT_TRUE(zemitest::writeMovie(dir.file("a.mp4"), a));
    ASSERT_TRUE(zemitest::writeMovie(dir.file("b.mp4"), b));
    EXPECT_NE(zemiOf(dir.file("a.mp4")), zemiOf(dir.file("b.mp4")));
    EXPECT_NE(zemiOf(dir.file("a.mp4")), golden);
}

// The byte sequence: header values, sample sizes, the first bytes of samples
// 0 and N-1 (and 300 when there are more), the first sound bytes.
TEST(ZemiCalculator, MovieByteSequence) {
    kztest::TempDir dir;
    MovieSpec shape;
    shape.videoSamples = 302;
    shape.sampleSize = 2000;
    ASSERT_TRUE(zemitest::writeMovie(dir.file("long.mp4"), shape));
    TessarinQuickTime64Atom::FileIO file;
    ASSERT_EQ(file.Open(dir.file("long.mp4")), 0u);
    MP4MediaExtractor extractor(".mp4");
    EXPECT_EQ(extractor.extension(), ".MP4");
    std::unique_ptr<UniqueDataBlock> block;
    ASSERT_EQ(extractor.ExtractFromFile(&file, &block), 0u);
    ASSERT_TRUE(block);
    const std::vector<uint8_t>& d = block->data;
    ASSERT_EQ(d.size(), 36u + 3 * 1024 + 1024);
    auto be = [&](size_t at) { return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3]; };
    EXPECT_EQ(be(0), 0xC0FFEEu);
    EXPECT_EQ(be(4), 1001u * 302);
    EXPECT_EQ(be(8), 30000u);
    EXPECT_EQ(be(12), 2000u);
    EXPECT_EQ(be(16), 2000u) << "sample 300";
    EXPECT_EQ(be(20), 2000u);
    EXPECT_EQ(be(24), 2000u) << "sound duration";
    EXPECT_EQ(be(32), uint32_t(8 + 302 * 2000 + 4000));
    EXPECT_EQ(d[36 + 1], 7) << "sample 0, byte 1";
    EXPECT_EQ(d[36 + 1024 + 1], uint8_t(300 * 31 + 7)) << "sample 300, byte 1";
}

// A sound chunk counts only when it can be read whole: one past the end of the
// file, and one whose first 1024 bytes are there but whose end is not, give none.
TEST(ZemiCalculator, UnreadableSoundIsRefused) {
    kztest::TempDir dir;
    struct Case {
        const char* name;
        bool pastTheEnd;
    } cases[] = {{"chunk past the end", true}, {"chunk cut by the end", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zemitest::writeMovie(dir.file("s.mp4"), MovieSpec{}));
        // The 4000-byte chunk moved to 1200 bytes before the movie atom, the file's last.
        uint64_t extraAt = 0;
        ASSERT_TRUE(kzmedia::rewriteMovie(dir.file("s.mp4"), std::string(1200, 'x'),
                                          [&](TessarinQuickTime64Atom::MovieAtom& m, uint64_t at) {
                                              extraAt = at;
                                              auto* t = m.findTrack(TessarinQuickTime64Atom::fourcc("soun"));
                                              ASSERT_NE(t, nullptr);
                                              t->Media.MediaInformation->SampleTable->ChunkOffset.ChunkOffsetTable[0] =
                                                  c.pastTheEnd ? 0x7FFFFFFF : at;
                                          }));
        ASSERT_LT(kztest::readFile(dir.file("s.mp4")).size(), extraAt + 4000) << "the chunk must reach past the end";
        uint32_t rc = 0;
        EXPECT_EQ(zemiOf(dir.file("s.mp4"), &rc), "");
        EXPECT_EQ(rc, kZemiSoundUnreadable);
    }
}

// A sound chunk claiming no bytes (a fuzz finding) adds nothing and ends
// nothing: the movie still gets its identifier, and the movie target runs it
// clean under the sanitizers.
TEST(ZemiCalculator, EmptySoundChunkIsSkipped) {
    const std::string movie = std::string(ZEMI_MOVIE_SEEDS) + "/zemi-empty-sound-chunk.mp4";
    uint32_t rc = 1;
    EXPECT_EQ(zemiOf(movie, &rc).size(), 32u);
    EXPECT_EQ(rc, 0u);
#ifdef MOVIE_FUZZER
    const kztest::CommandResult r = kztest::runCommand({MOVIE_FUZZER, movie});
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
#endif
}

TEST(ZemiCalculator, JpegGoldenAndMakerNoteMask) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string note1 = std::string("N\x01" "abcdef", 8), note2 = std::string("N\x02" "abcdef", 8);
    for (const char* make : {"KAVEX Inc", "Other"}) {
        SCOPED_TRACE(make);
        const std::string first = kzmedia::makerNoteJpeg(make, note1), second = kzmedia::makerNoteJpeg(make, note2);
        ASSERT_FALSE(first.empty() || second.empty());
        // The extension's case does not matter.
        ASSERT_TRUE(kztest::writeFile(dir.file("2.JPG"), kztest::readFile(second)));
        const std::string z1 = zemiOf(first), z2 = zemiOf(dir.file("2.JPG"));
        ASSERT_EQ(z1.size(), 32u);
        if (std::string(make) == "Other")
            EXPECT_NE(z1, z2);
        else
            EXPECT_EQ(z1, z2) << "byte 1 of the maker's note is masked";
    }
    uint32_t rc = 0;
    kztest::writeFile(dir.file("noscan.jpg"), std::string("\xFF\xD8\xFF\xD9", 4));
    EXPECT_EQ(zemiOf(dir.file("noscan.jpg"), &rc), "");
    EXPECT_EQ(rc, kZemiJpegUnreadable);
}

// A hand-made JPEG whose bytes are fixed: its identifier is golden.
TEST(ZemiCalculator, GoldenJpeg) {
    kztest::TempDir dir;
    std::string scan(6000, '\0');
    for (size_t i = 0; i < scan.size(); ++i) scan[i] = char(i * 5);
    const std::string sos = std::string("\xFF\xDA", 2) + kzmedia::be16(8) + std::string(6, '\x01');
    const std::string jpeg = std::string("\xFF\xD8", 2) + sos + scan + std::string("\xFF\xD9", 2);
    kztest::writeFile(dir.file("still.thm"), jpeg);
    // The scan length, then its first 5120 bytes.
    TessarinQuickTime64Atom::FileIO file;
    ASSERT_EQ(file.Open(dir.file("still.thm")), 0u);
    std::unique_ptr<UniqueDataBlock> block;
    ASSERT_EQ(JPEGMediaExtractor(".thm").ExtractFromFile(&file, &block), 0u);
    const std::string expected = kzmedia::be32(6000) + scan.substr(0, 5120);
    EXPECT_EQ(std::string(block->data.begin(), block->data.end()), expected);
    EXPECT_EQ(zemiOf(dir.file("still.thm")), "190164e117e582e5dfa0e57a959a7a58");

    // The still reader's failures give the identifier's own codes, and no identifier.
    const auto exifWith = [](const std::string& order, uint16_t number) {
        const std::string tiff = order + (order == "II" ? std::string{char(number), char(number >> 8)}
                                                        : kzmedia::be16(number)) + std::string("\x08\0\0\0\0\0", 6);
        const std::string payload = std::string("Exif\0\0", 6) + tiff;
        return std::string("\xFF\xE1", 2) + kzmedia::be16(uint16_t(payload.size() + 2)) + payload;
    };
    const std::string soi("\xFF\xD8", 2), body = sos + scan + std::string("\xFF\xD9", 2);
    const struct {
        const char* name;
        std::string bytes;
        uint32_t code;
    } failures[] = {
        {"second start of image", soi + soi + body, 9},
        {"byte order neither II nor MM", soi + exifWith("XY", 42) + body, 10},
        {"TIFF number not 42", soi + exifWith("MM", 43) + body, 11},
        {"little-endian number not 42", soi + exifWith("II", 0x2A00) + body, 11},
        // The still reader gives 7 for it, as for a truncated scan.
        {"no end-of-image at the end", soi + sos + scan, 6},
        {"invalid marker", soi + std::string("\x12\x34", 2) + body, 6},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(kztest::writeFile(dir.file("bad.jpg"), f.bytes));
        uint32_t rc = 0;
        EXPECT_EQ(zemiOf(dir.file("bad.jpg"), &rc), "");
        EXPECT_EQ(rc, f.code);
    }
    ASSERT_TRUE(kztest::writeFile(dir.file("good.jpg"), soi + exifWith("II", 42) + body));
    EXPECT_EQ(zemiOf(dir.file("good.jpg")).size(), 32u) << "a well-formed Exif block passes";
}
