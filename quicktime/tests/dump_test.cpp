// The text form of a small movie against a reviewed golden file. Set
// KZ_UPDATE_GOLDEN=1 to rewrite the file after an intended change; the layout
// itself is checked against its rules in dump_layout_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qt_test_util.h"
#include "quicktime/movie_atoms.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

TEST(Dump, SmallMovieMatchesGolden) {
    const std::string video = atom(
        "trak", tkhd(1) + atom("edts", atom("elst", full() + be32(1) + be32(100) + be32(0) + be32(0x10000))) +
                    atom("mdia", mdhd() + hdlr("vide", std::string("VideoHandler\0", 13)) +
                                     atom("minf", atom("vmhd", full(0, 1) + be16(0) + be16(0) + be16(0) + be16(0)) +
                                                      atom("dinf", atom("dref", full() + be32(1) + atom("url ", full(0, 1)))) +
                                                      atom("stbl", atom("stsd", full() + be32(1) +
                                                                                    entry("avc1", videoFields() + atom("avcC", "cfg") +
                                                                                                      atom("pasp", be32(1) + be32(1)) + be32(0))) +
                                                                       atom("stts", full() + be32(1) + be32(3) + be32(512)) +
                                                                       atom("stss", full() + be32(1) + be32(1)) +
                                                                       atom("stsc", full() + be32(1) + be32(1) + be32(3) + be32(1)) +
                                                                       atom("stsz", full() + be32(0) + be32(3) + be32(10) + be32(20) + be32(30)) +
                                                                       atom("stco", full() + be32(1) + be32(48))))));
    std::string tags = be32(2) + be32(1005) + be32(61000);
    tags += std::string(98 * 4, '\0');
    const std::string moov = atom("moov", mvhd() + video +
                                              atom("udta", atom("FIRM", "HD9.01") + atom("LMMT", tags) +
                                                               atom(std::string("FOV\0", 4), "W") + atom("\xa9" "too", "x\ny")));
    MovieAtom movie;
    MemoryByteReader r = reader(moov);
    ASSERT_EQ(movie.Read(r), kAtomOk);
    std::string text;
    movie.Dump(text, 0);
    const std::string golden = std::string(KZ_QT_TEST_DIR) + "/golden/small_movie.dump";
    if (std::getenv("KZ_UPDATE_GOLDEN")) {
        ASSERT_TRUE(writeBytes(golden, text));
    }
    EXPECT_EQ(text, fileBytes(golden));
}
