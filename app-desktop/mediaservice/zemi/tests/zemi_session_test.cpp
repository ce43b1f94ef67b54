/*
 * A small QuickTime session file is assembled atom by atom, so that every byte the extractor
 * should pick out is known beforehand. The test compares the extracted block with a sequence put
 * together from the same values, then asks ZEMICalculator for the identifier of that file. A file
 * whose metadata track has a different name gives the failure case.
 */
#include <gtest/gtest.h>

#include "app-desktop/mediaservice/zemi/zemi.h"
#include "quicktime/file_io.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using kzmedia::atom;
using kzmedia::be16;
using kzmedia::be32;

namespace {

std::string full() { return std::string(4, '\0'); }

// A session file: ftyp, mdat with m metadata samples of 16 bytes ('A' + k), and
// a movie with one metadata track named by handlerName.
std::string sessionFile(uint32_t m, const std::string& handlerName, uint32_t* mdatSize) {
    const std::string ftyp = atom("ftyp", "qt  " + be32(0) + "qt  ");
    std::string data;
    // Sample k is sixteen copies of one letter, so the extracted bytes show which samples were
    // taken.
    for (uint32_t k = 0; k < m; ++k) data += std::string(16, char('A' + k));
    const std::string mdat = atom("mdat", data);
    *mdatSize = uint32_t(mdat.size());
    // Chunk offsets count from the start of the file: 20 bytes of ftyp and the 8-byte mdat header
    // put the first sample at 28.
    const uint32_t first = uint32_t(ftyp.size() + 8);
    std::string sizes;
    for (uint32_t k = 0; k < m; ++k) sizes += be32(16);
    // All m samples lie in one chunk, last one time unit each and have their sizes listed singly.
    const std::string stbl =
        atom("stbl", atom("stsd", full() + be32(1) + be32(16) + "camm" + std::string(6, '\0') + be16(1)) +
                         atom("stts", full() + be32(1) + be32(m) + be32(1)) +
                         atom("stsc", full() + be32(1) + be32(1) + be32(m) + be32(1)) +
                         atom("stsz", full() + be32(0) + be32(m) + sizes) + atom("stco", full() + be32(1) + be32(first)));
    const std::string gmhd = atom("gmhd", atom("gmin", full() + std::string(12, '\0')));
    // Flag 1 on the "url " entry says that the media is in this same file.
    const std::string dinf = atom("dinf", atom("dref", full() + be32(1) + atom("url ", std::string("\0\0\0\1", 4))));
    // The track name is stored as a length byte followed by its text.
    const std::string hdlr = atom("hdlr", full() + "mhlr" + "meta" + "appl" + be32(0) + be32(0) +
                                              std::string(1, char(handlerName.size())) + handlerName);
    const std::string minf = atom("minf", gmhd + dinf + stbl);
    const std::string tkhd = atom("tkhd", std::string("\0\0\0\x0f", 4) + be32(0) + be32(0) + be32(1) + std::string(68, '\0'));
    const std::string mdhd = atom("mdhd", full() + std::string(20, '\0'));
    // The creation time has four different bytes, so a swapped order would show in the extract.
    const std::string mvhd = atom("mvhd", full() + be32(0x01020304) + std::string(92, '\0'));
    const std::string moov = atom("moov", mvhd + atom("trak", tkhd + atom("mdia", mdhd + hdlr + minf)));
    return ftyp + mdat + moov;
}

}  // namespace

// The first five metadata samples, and the last five once there are ten or more.
TEST(ZemiSessionFile, SamplesTakenByCount) {
    kztest::TempDir dir;
    struct Case {
        uint32_t m;
        std::string samples;
    } cases[] = {{7, "ABCDE"}, {10, "ABCDEFGHIJ"}, {12, "ABCDEHIJKL"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        uint32_t mdatSize = 0;
        const std::string path = dir.file("session.ses");
        ASSERT_TRUE(kztest::writeFile(path, sessionFile(c.m, "Kavex MET data", &mdatSize)));
        TessarinQuickTime64Atom::FileIO file;
        ASSERT_EQ(file.Open(path), 0u);
        std::unique_ptr<UniqueDataBlock> block;
        ASSERT_EQ(SessionFileMediaExtractor(".ses").ExtractFromFile(&file, &block), 0u);
        // The mdat size includes its header: seven samples give 7 * 16 + 8 = 120.
        std::string expected = be32(0x01020304) + be32(c.m) + be32(0) + be32(mdatSize);
        // With 12 samples the last five start at index 7, so F and G are left out. With 7 there is
        // no second group, and F and G are left out again.
        for (char s : c.samples) expected += std::string(16, s);
        EXPECT_EQ(std::string(block->data.begin(), block->data.end()), expected);
        std::string zemi;
        EXPECT_EQ(ZEMICalculator().Calculate(path, &zemi), 0u);
        EXPECT_EQ(zemi.size(), 32u);
    }
    uint32_t mdatSize = 0;
    ASSERT_TRUE(kztest::writeFile(dir.file("other.SES"), sessionFile(3, "Other data", &mdatSize)));
    std::string zemi;
    // The upper-case extension is accepted, and it is the track's name that makes the calculation
    // fail.
    EXPECT_EQ(ZEMICalculator().Calculate(dir.file("other.SES"), &zemi), uint32_t(kZemiNoMetadataTrack));
    EXPECT_EQ(zemi, "");
}
