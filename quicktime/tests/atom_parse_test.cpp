// Hand-built atoms: header forms, malformed input, byte-exact round trips and the
// table rules. File-backed fixtures are in movie_file_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "qt_test_util.h"
#include "quicktime/movie_atoms.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

std::string stblWith(const std::string& content) { return atom("stbl", content); }

// The caller supplies the whole content of "minf", including its media header, so a case can leave
// out or damage what videoMovie would fill in. The movie header, track header and media header
// around it are complete, which pins a failed read on that content.
std::string trackWithMinf(const std::string& kind, const std::string& minfContent) {
    return atom("moov", mvhd() + atom("trak", tkhd(1) + atom("mdia", mdhd() + hdlr(kind) + atom("minf", minfContent))));
}

std::string timecodeMinf() {
    // The literal is split after the count byte because a hex escape takes in as many hex digits
    // as follow it: "\x07Courier" would read the C as part of the number. The same holds for the D
    // of "DataHandler" below. The atom takes 8 + 4 + 20 + 8 = 40 bytes.
    const std::string tcmi = atom("tcmi", full(0, 1) + std::string(20, '\0') + "\x07" "Courier");
    const std::string gmhd = atom("gmhd", atom("gmin", full() + std::string(12, '\0')) + atom("tmcd", tcmi));
    const std::string dinf = atom("dinf", atom("dref", full() + be32(1) + atom("url ", full(0, 1))));
    // These four tables, in this order, are what a sample table writes even when they are empty.
    // Leaving one out here would make the written atom longer than the bytes read and break the
    // byte comparisons that use this function.
    const std::string stbl = atom("stbl", atom("stsd", full() + be32(0)) + atom("stsz", full() + be32(0) + be32(0)) +
                                              atom("stsc", full() + be32(0)) + atom("stco", full() + be32(0)));
    return atom("minf", gmhd + hdlr("dhlr", "\x0b" "DataHandler") + dinf + stbl);
}

// Wraps the given sample table content in a movie with one video track. The track extra lands
// after "mdia" as a sibling of it, which is where an edit list belongs, and the movie extra lands
// after the track.
std::string videoMovie(const std::string& stblContent, const std::string& trackExtra = "",
                       const std::string& movieExtra = "") {
    const std::string minf =
        atom("minf", atom("vmhd", full(0, 1) + std::string(8, '\0')) + hdlr("vide") + stblWith(stblContent));
    const std::string trak = atom("trak", tkhd(1) + atom("mdia", mdhd() + hdlr("vide") + minf) + trackExtra);
    return atom("moov", mvhd() + trak + movieExtra);
}

// Reads the atom behind a 3-byte prefix, so a restored cursor is told apart from 0.
template <class A>
AtomStatus readAfterPrefix(A& a, const std::string& bytes, int64_t* endPosition) {
    const std::string buf = "xyz" + bytes;
    MemoryByteReader r = reader(buf);
    r.setPosition(3);
    AtomStatus s = a.Read(r);
    *endPosition = r.position();
    return s;
}

}  // namespace

TEST(AtomHeader, FormsAndBadSizes) {
    struct Case {
        const char* name;
        std::string bytes;
        AtomStatus status;
        uint64_t size;
        uint32_t headerLength;
        // A header that decodes but carries an impossible size has already cleared the payload,
        // whereas a truncated header or a size field of 0 is refused before the payload is
        // touched.
        bool keepsPayload;  // a header that does not decode leaves the payload held before
    };
    // A size counts its own header: 8 + 4 = 12 in the short form and 16 + 4 = 20 in the long form,
    // which a size field of 1 announces. So 4 is too small for the short header, and 15 is one
    // byte too small for the long one.
    const Case cases[] = {
        {"32-bit size", atom("free", "abcd"), 0, 12, 8, false},
        {"64-bit size", atom64("free", "abcd"), 0, 20, 16, false},
        {"size field 0", be32(0) + "free" + "abcd", kAtomZeroSize, 0, 0, true},
        {"size field 0 without a type", be32(0) + "fr", kAtomZeroSize, 0, 0, true},
        {"size below header", be32(4) + "free" + "abcd", kAtomReadFailed, 0, 0, false},
        {"64-bit size below its header", be32(1) + "free" + be64(15) + "abcd", kAtomReadFailed, 0, 0, false},
        {"size past the range", be32(100) + "free" + "abcd", kAtomReadFailed, 0, 0, false},
        {"truncated header", std::string("\0\0\0", 3), kAtomReadFailed, 0, 0, true},
        {"truncated 64-bit size", be32(1) + "free" + be32(0), kAtomReadFailed, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnparsedAtom a;
        // Three bytes, unlike the four in the inputs, so that a payload kept from before, one
        // cleared and one newly read have different lengths.
        a.setPayload({1, 2, 3});
        int64_t end = 0;
        ASSERT_EQ(readAfterPrefix(a, c.bytes, &end), c.status);
        if (c.status) {
            EXPECT_EQ(end, 3) << "cursor must be restored";
            EXPECT_EQ(a.payload().size(), c.keepsPayload ? 3u : 0u);
            continue;
        }
        EXPECT_EQ(end, int64_t(3 + c.bytes.size()));
        EXPECT_EQ(a.size(), c.size);
        EXPECT_EQ(a.headerLength(), c.headerLength);
        // The offset is where the atom's header starts in the reader, here just behind the prefix,
        // and not where its payload starts.
        EXPECT_EQ(a.offset(), 3u);
        // The 64-bit form of a small atom comes back in the 32-bit form.
        EXPECT_EQ(written(a), atom("free", "abcd"));
    }
}

// A wrong type gives different statuses depending on the layer that finds it: the plain header and
// the chunk offset atom say unexpected type, the sample size atom says read failed. Each refusal
// puts the cursor back to 0, which is why one reader can serve several attempts in a row.
TEST(AtomHeader, TypeChecks) {
    const std::string bytes = atom("free", full() + be32(0));
    MemoryByteReader r = reader(bytes);
    QuickTimeAtom plain;
    EXPECT_EQ(plain.ReadHeader(r, fourcc("moov")), kAtomUnexpectedType);
    EXPECT_EQ(r.position(), 0);
    ChunkOffsetAtom offsets;
    EXPECT_EQ(offsets.Read(r), kAtomUnexpectedType);
    EXPECT_EQ(r.position(), 0);
    // The chunk offset atom answers to both "stco" and "co64" and picks its entry width by the
    // type it holds. Had it taken over "free" from the refused header, the write below would give
    // an atom of the wrong type.
    EXPECT_EQ(offsets.GetType(), fourcc("stco")) << "a refused atom keeps its type";
    EXPECT_EQ(written(offsets), atom("stco", full() + be32(0)));
    // The type matches this time, so the size field of 0 alone causes the refusal and the status
    // differs from the one for a wrong type.
    const std::string zero = be32(0) + "stco" + full() + be32(0);
    MemoryByteReader z = reader(zero);
    EXPECT_EQ(offsets.Read(z), kAtomZeroSize);
    EXPECT_EQ(z.position(), 0);
    SampleSizeAtom sizes;  // flags-layer reads report a wrong type as 4
    EXPECT_EQ(sizes.Read(r), kAtomReadFailed);
    EXPECT_EQ(r.position(), 0);
    // Two payload bytes cannot hold the four bytes of version and flags, so the header itself
    // decodes and the layer above it fails. The cursor must still go back to the start of the
    // atom, not to the end of the plain header.
    const std::string shortFlags = atom("stsz", std::string(2, '\0'));
    MemoryByteReader r2 = reader(shortFlags);
    EXPECT_EQ(sizes.Read(r2), kAtomReadFailed);
    EXPECT_EQ(r2.position(), 0);
}

// The sibling search a container's children are looked up with: it skips atoms
// of other types by their size and stops at the range, a zero size or a size
// that runs past the bytes.
TEST(AtomHeader, FindAtomAmongSiblings) {
    const std::string free8 = atom("free", "");
    // The long form is written out by hand: size field 1, the type, then 20 as a 64-bit number in
    // two halves. Its 16 header bytes and 4 payload bytes must be skipped together, so the target
    // is found at 3 + 8 + 20 = 31.
    const std::string large = be32(1) + "wide" + std::string(4, '\0') + be32(20) + "abcd";  // 64-bit size
    const std::string target = atom("stco", full() + be32(0));
    const struct {
        const char* name;
        std::string bytes;
        int64_t range;
        uint32_t status;
        int64_t position;  // where a found atom leaves the cursor (after the 3-byte prefix)
    } cases[] = {
        {"first", target + free8, 100, 0, 3},
        {"after others", free8 + large + target, 100, 0, 3 + 8 + 20},
        {"beyond the range", free8 + target, 8, 3, -1},
        {"zero size ends", be32(0) + "free" + target, 100, 3, -1},
        {"runs past the end", be32(64) + "free" + target, 100, 3, -1},
        {"absent", free8 + free8, 100, 3, -1},
    };
    for (const auto& c : cases) {
        const std::string buf = "xyz" + c.bytes;
        MemoryByteReader r = reader(buf);
        r.setPosition(3);
        EXPECT_EQ(r.findAtom(fourcc("stco"), c.range), c.status) << c.name;
        // A found atom leaves the cursor on its first header byte, ready for a read of the whole
        // atom. The -1 in the other cases is a filler that is not compared.
        if (c.status == 0) {
            EXPECT_EQ(r.position(), c.position) << c.name;
        }
    }
}

// A size field of 0 ("to the end of the file") is a header the header read
// accepts, with size 0, for every layer; a whole-atom read refuses it.
TEST(AtomHeader, ZeroSizeMeansToTheEnd) {
    const std::string bytes = be32(0) + "mdat" + full(0, 0x000102) + be32(7) + be32(9) + "rest";
    QuickTimeAtom plain;
    QuickTimeAtomStandardToFlags flags;
    QuickTimeAtomStandardToModificationTime timed;
    const struct {
        QuickTimeAtom* atom;
        int64_t after;
    } layers[] = {{&plain, 8}, {&flags, 12}, {&timed, 20}};
    // Each layer reads further into the same bytes: 8 for size and type, 4 more for version and
    // flags, then 4 + 4 for the two times, which gives 8, 12 and 20. The position after the read
    // also serves as the case's name.
    for (const auto& l : layers) {
        SCOPED_TRACE(l.after);
        MemoryByteReader r = reader(bytes);
        ASSERT_EQ(l.atom->ReadHeader(r, fourcc("mdat")), kAtomOk);
        EXPECT_EQ(l.atom->size(), 0u);
        EXPECT_EQ(l.atom->GetType(), fourcc("mdat"));
        EXPECT_EQ(r.position(), l.after);
        // A wrong type is 6 for the plain header, 4 for the layers with version and flags.
        MemoryByteReader wrong = reader(bytes);
        EXPECT_EQ(l.atom->ReadHeader(wrong, fourcc("moov")), l.after == 8 ? kAtomUnexpectedType : kAtomReadFailed);
        EXPECT_EQ(wrong.position(), 0);
    }
    EXPECT_EQ(timed.CreationTime, 7u);
    EXPECT_EQ(flags.flagsValue(), 0x000102u);
    MemoryByteReader r = reader(bytes);
    EXPECT_EQ(QuickTimeAtom().Read(r), kAtomZeroSize);
    EXPECT_EQ(r.position(), 0);
}

// Reading a movie atom again replaces its header: one without "mvhd" has the
// header's defaults, not the header of the movie read before.
TEST(MovieParse, RereadWithoutHeaderHasTheDefaults) {
    // This is the payload without its atom header, so offsets count from the version byte: 4 for
    // version and flags plus two 4-byte times puts the time scale at 12, and the next track number
    // fills the last four of the 100 bytes.
    std::string header = full() + std::string(96, '\0');
    header.replace(12, 4, be32(600));  // time scale
    header.replace(96, 4, be32(7));    // next track number
    const std::string with = atom("moov", atom("mvhd", header) + minimalTrack(1));
    const std::string without = atom("moov", minimalTrack(1));
    MovieAtom movie;
    MemoryByteReader r1 = reader(with);
    ASSERT_EQ(movie.Read(r1), kAtomOk);
    // Confirms that the first movie really held values of its own. Without these two checks the
    // comparisons with the defaults could pass even if the first header had never been taken in.
    ASSERT_EQ(movie.MovieHeader.TimeScale, 600u);
    ASSERT_EQ(movie.MovieHeader.NextTrackNumber, 7u);
    MemoryByteReader r2 = reader(without);
    ASSERT_EQ(movie.Read(r2), kAtomOk);
    const MovieHeaderAtom defaults;
    EXPECT_EQ(movie.MovieHeader.TimeScale, defaults.TimeScale);
    EXPECT_EQ(movie.MovieHeader.NextTrackNumber, defaults.NextTrackNumber);
    EXPECT_EQ(movie.MovieHeader.PreferredRate, defaults.PreferredRate);
}

TEST(MovieParse, MalformedInputFailsCleanly) {
    // An empty but readable sample description, so that in the edit list case the sample table is
    // not what fails.
    const std::string stsd = atom("stsd", full() + be32(0));
    struct Case {
        const char* name;
        std::string moov;
    };
    // Each entry breaks one rule inside an otherwise ordinary movie. Counts are checked against
    // the bytes of their own atom, so 0xFFFFFFFF sizes with one present must fail. A sync table
    // with 1, 5, 5 is refused for the repeat, while one that is merely unsorted is accepted
    // elsewhere in these tests.
    const Case cases[] = {
        {"no track", atom("moov", mvhd() + atom("udta", ""))},
        // A child of size 0 ends the walk before the track it names.
        {"no track: a track of size 0", atom("moov", mvhd() + be32(0) + "trak" + tkhd(1))},
        {"track without tkhd", atom("moov", mvhd() + atom("trak", atom("mdia", mdhd() + hdlr("abcd"))))},
        {"media without mdhd", atom("moov", mvhd() + atom("trak", tkhd(1) + atom("mdia", hdlr("abcd"))))},
        {"stsz count beyond the atom", videoMovie(atom("stsz", full() + be32(0) + be32(0xFFFFFFFF) + be32(1)))},
        {"stts count beyond the atom", videoMovie(atom("stts", full() + be32(1000000)))},
        {"stsd count beyond the atom", videoMovie(atom("stsd", full() + be32(0x7FFFFFFF)))},
        {"stco count beyond the atom", videoMovie(atom("stco", full() + be32(3) + be32(1)))},
        {"stss repeats a sample", videoMovie(atom("stss", full() + be32(3) + be32(1) + be32(5) + be32(5)))},
        // The entry the count asks for lies after the elst, inside the track: still refused.
        {"elst count beyond the atom",
         videoMovie(stsd, atom("edts", atom("elst", full() + be32(2) + be32(1) + be32(0) + be32(0x10000))) +
                              atom("free", std::string(12, '\0')))},
        {"dref of type abcd",
         trackWithMinf("vide", atom("vmhd", full(0, 1) + std::string(8, '\0')) +
                                   atom("dinf", atom("dref", full() + be32(1) + atom("abcd", full(0, 1)))))},
        {"gmhd without gmin first", trackWithMinf("tmcd", atom("gmhd", atom("free", "")))},
        {"child runs past its parent", atom("moov", mvhd() + be32(400) + "trak" + tkhd(1))},
        {"child size below its header", atom("moov", mvhd() + be32(3) + "trak" + std::string(8, '\0'))},
        {"udta child larger than udta", atom("moov", mvhd() + minimalTrack(1) + atom("udta", be32(40) + "abcd"))},
        {"truncated hdlr", atom("moov", mvhd() + atom("trak", tkhd(1) + atom("mdia", mdhd() + atom("hdlr", full() + "mhlr"))))},
        {"track reference of size 0", atom("moov", mvhd() + minimalTrack(1, atom("tref", be32(0) + "tmcd")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieAtom movie;
        // The movie starts out holding a track with number 42, which none of the inputs use. A
        // read that filled the movie directly, instead of replacing it after success, would show
        // up as a changed count or number.
        movie.Tracks.emplace_back();
        movie.Tracks.back().TrackHeader.TrackID = 42;
        int64_t end = 0;
        EXPECT_EQ(readAfterPrefix(movie, c.moov, &end), kAtomReadFailed);
        // A movie without a track fails where its walk ended; every other failure restores.
        EXPECT_EQ(end, std::string(c.name).rfind("no track", 0) == 0 ? int64_t(3 + c.moov.size()) : 3);
        ASSERT_EQ(movie.Tracks.size(), 1u) << "a failed read keeps the held movie";
        EXPECT_EQ(movie.Tracks[0].TrackHeader.TrackID, 42u);
    }
}

TEST(MovieParse, ByteExactRoundTrips) {
    // The tables are not checked against each other on reading: the dependency table has five
    // one-byte entries, taken from its atom size, while the size table lists three samples. The
    // composition offset 0xFFFFFFFF must come back with the same bits, and the chunk offset needs
    // more than 32 bits.
    const std::string stbl = atom("stsd", full() + be32(1) + entry("avc1", videoFields() + atom("avcC", "cfg") + be32(0))) +
                             atom("stts", full() + be32(1) + be32(3) + be32(512)) +
                             atom("stss", full() + be32(1) + be32(1)) +
                             atom("ctts", full() + be32(1) + be32(3) + be32(0xFFFFFFFF)) +
                             atom("sdtp", full() + std::string(5, '\x10')) +
                             atom("stsc", full() + be32(1) + be32(1) + be32(3) + be32(1)) +
                             atom("stsz", full() + be32(0) + be32(3) + be32(10) + be32(20) + be32(30)) +
                             atom("co64", full() + be32(1) + be64(0x123456789ULL)) +
                             atom("sgpd", "group") + atom("sbgp", "group2");
    struct Case {
        const char* name;
        std::string moov;
    };
    // The four zero bytes at the end are a terminator, not a child, and must be written back for
    // the sizes to agree. The sample entry in the table above ends with the same kind of zero
    // word.
    const std::string udta = atom("udta", atom("\xa9too", "tool") + atom("meta", "m") + be32(0));
    // Version 1 widens the two times and the duration from 4 to 8 bytes, so those headers are 12
    // bytes longer than in version 0. Their durations exceed 32 bits; a value cut to 32 bits on
    // the way in or out would change the bytes.
    const Case cases[] = {
        {"tables, unknown stbl children, counted handler name",
         videoMovie(stbl, atom("edts", atom("elst", full() + be32(1) + be32(100) + be32(0xFFFFFFFF) + be32(0x10000))))},
        {"unknown children in file order at every level",
         atom("moov", atom("uuid", "first") + mvhd() + atom("uuid", "second") +
                          minimalTrack(1, atom("udta", atom("name", "t")) + atom("uuid", "track")) + udta +
                          atom("free", "x"))},
        {"children out of the usual order",
         atom("moov", mvhd() + atom("trak", atom("mdia", hdlr("abcd") + mdhd()) + atom("edts", "") + tkhd(1)))},
        {"version-1 headers and edit list",
         atom("moov", atom("mvhd", full(1) + be64(1) + be64(2) + be32(600) + be64(0x1FFFFFFFFULL) +
                                       std::string(80, '\0')) +
                          atom("trak", atom("tkhd", full(1, 0xF) + be64(3) + be64(4) + be32(1) + be32(0) +
                                                        be64(0x2FFFFFFFFULL) + std::string(60, '\0')) +
                                           atom("mdia", atom("mdhd", full(1) + be64(5) + be64(6) + be32(48000) +
                                                                         be64(0x3FFFFFFFFULL) + be32(0)) +
                                                            hdlr("abcd", std::string("\x0bSoundHandler", 13))) +
                                           atom("edts", atom("elst", full(1) + be32(1) + be64(7) + be64(8) +
                                                                         be32(0x10000)))))},
        {"timecode media with tcmi and references",
         atom("moov", mvhd() +
                          atom("trak", tkhd(2) + atom("mdia", mdhd() + hdlr("tmcd", "TimeCodeHandler") + timecodeMinf())) +
                          minimalTrack(1, atom("tref", atom("tmcd", be32(2)))))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieAtom movie;
        MemoryByteReader r = reader(c.moov);
        ASSERT_EQ(movie.Read(r), kAtomOk);
        EXPECT_EQ(r.position(), int64_t(c.moov.size()));
        // The announced size must match what is written, since buffers for writing are made from
        // it and a parent's size field includes it.
        EXPECT_EQ(movie.GetSize(), c.moov.size());
        EXPECT_EQ(written(movie), c.moov);
        MovieAtom copy = movie;  // deep copies write the same bytes
        EXPECT_EQ(written(copy), c.moov);
    }
}

TEST(MovieParse, VersionOneFieldsAndUnknownChildrenAreModelled) {
    const std::string moov =
        atom("moov", atom("uuid", "A") + atom("mvhd", full(1) + be64(1) + be64(2) + be32(600) +
                                                          be64(0x1FFFFFFFFULL) + std::string(80, '\0')) +
                         minimalTrack(7) + atom("uuid", "B"));
    MovieAtom movie;
    MemoryByteReader r = reader(moov);
    ASSERT_EQ(movie.Read(r), kAtomOk);
    EXPECT_EQ(movie.MovieHeader.Duration, 0x1FFFFFFFFULL);
    EXPECT_EQ(movie.MovieHeader.TimeScale, 600u);
    // Counted from the start of the header atom: 8 bytes of size and type plus 4 of version and
    // flags. Its place in the movie does not matter, although the "uuid" atom in front moves it by
    // 9 bytes.
    EXPECT_EQ(movie.MovieHeader.timesFieldOffset(), 12u);
    // Children that have no model are kept as raw atoms in file order, so the one before the movie
    // header comes first and the one after the track second.
    ASSERT_EQ(movie.Layout.unknown().size(), 2u);
    EXPECT_EQ(movie.Layout.unknown()[0].payload(), std::vector<uint8_t>{'A'});
    EXPECT_EQ(movie.Layout.unknown()[1].payload(), std::vector<uint8_t>{'B'});
    EXPECT_EQ(movie.Tracks[0].Media.MediaInformation.get(), nullptr) << "unmodelled media kind";
}

TEST(MovieParse, ReReadReplacesUserDataAndOptionalChildren) {
    MovieAtom movie;
    // The empty "edts" has no entries, yet its mere presence gives the track an edit atom. The
    // second read must drop that object along with the user data, or writing the movie would bring
    // both back.
    const std::string withUdta = atom("moov", mvhd() + minimalTrack(1, atom("edts", "")) + atom("udta", atom("abcd", "1")));
    const std::string without = atom("moov", mvhd() + minimalTrack(2));
    MemoryByteReader r1 = reader(withUdta);
    ASSERT_EQ(movie.Read(r1), kAtomOk);
    ASSERT_TRUE(movie.UserData);
    uint64_t len = 0;
    uint8_t buf[1];
    EXPECT_EQ(movie.UserData->getChildPayload(fourcc("abcd"), buf, 1, &len), 0u);
    EXPECT_EQ(buf[0], '1');
    // A child that is not there gives 1, and no buffer is needed to ask.
    EXPECT_EQ(movie.UserData->getChildPayload(fourcc("none"), nullptr, 0, &len), 1u);
    MemoryByteReader r2 = reader(without);
    ASSERT_EQ(movie.Read(r2), kAtomOk);
    EXPECT_FALSE(movie.UserData);
    ASSERT_EQ(movie.Tracks.size(), 1u);
    EXPECT_FALSE(movie.Tracks[0].Edit);
    EXPECT_EQ(written(movie), without);
    // A later "mvhd" or "udta" is the one held; the earlier ones come back as they stood.
    std::string laterHeader = mvhd();
    // This string is a complete atom, so the time scale sits at 8 + 12 = 20, not at the 12 used
    // where a bare payload is patched.
    laterHeader.replace(20, 4, be32(600));  // time scale
    const std::string twice = atom("moov", mvhd() + atom("udta", atom("abcd", "1")) + minimalTrack(1) + laterHeader +
                                               atom("udta", atom("abcd", "2")));
    MemoryByteReader r3 = reader(twice);
    ASSERT_EQ(movie.Read(r3), kAtomOk);
    EXPECT_EQ(movie.MovieHeader.TimeScale, 600u);
    ASSERT_TRUE(movie.UserData);
    EXPECT_EQ(movie.UserData->getChildPayload(fourcc("abcd"), buf, 1, &len), 0u);
    EXPECT_EQ(buf[0], '2');
    EXPECT_EQ(written(movie), twice);
}

TEST(SampleTables, ReadRulesAndWriteOrder) {
    // stss 9,1,5 comes back ascending; stsz with a constant size has no table.
    const std::string stss = atom("stss", full() + be32(3) + be32(9) + be32(1) + be32(5));
    SyncSampleAtom sync;
    MemoryByteReader r = reader(stss);
    ASSERT_EQ(sync.Read(r), kAtomOk);
    EXPECT_EQ(written(sync), atom("stss", full() + be32(3) + be32(1) + be32(5) + be32(9)));

    // A size of 1024 for all 300 samples means no entries follow, so the count is not held against
    // the bytes present. The eight extra bytes are passed over to reach the atom's end, and they
    // are not written again.
    const std::string stsz = atom("stsz", full() + be32(1024) + be32(300) + "trailing");
    SampleSizeAtom sizes;
    MemoryByteReader r2 = reader(stsz);
    ASSERT_EQ(sizes.Read(r2), kAtomOk);
    EXPECT_EQ(r2.position(), int64_t(stsz.size()));
    EXPECT_EQ(written(sizes), atom("stsz", full() + be32(1024) + be32(300)));

    // A table without stco or co64 is written with an empty stco; co64 stays co64.
    SampleTableAtom empty;
    const std::string s1 = atom("stbl", "");
    MemoryByteReader r3 = reader(s1);
    ASSERT_EQ(empty.Read(r3), kAtomOk);
    EXPECT_EQ(empty.ChunkOffset.GetSize(), 16u);
    // The missing tables are supplied in a fixed order: after the 8-byte header come atoms of 16,
    // 20 and 16 bytes, the 20 being the size table with its extra field. That puts the empty
    // "stco" at 60.
    EXPECT_EQ(written(empty).substr(8 + 16 + 20 + 16, 8), be32(16) + "stco");

    SampleTableAtom wide;
    const std::string s2 = atom("stbl", atom("co64", full() + be32(1) + be64(5)));
    MemoryByteReader r4 = reader(s2);
    ASSERT_EQ(wide.Read(r4), kAtomOk);
    EXPECT_EQ(wide.ChunkOffset.GetType(), fourcc("co64"));
    const std::string w = written(wide);
    // The single wide entry makes an atom of 8 + 4 + 4 + 8 = 24 bytes. It keeps its first place,
    // and the three tables that were not in the input follow it, adding 52 bytes.
    EXPECT_EQ(w.substr(8, 24), s2.substr(8)) << "co64 stays co64, in its place";
    EXPECT_EQ(w.size(), s2.size() + 16 + 20 + 16) << "the embedded tables are always written";
}

// A table's count is bounded by the bytes loaded, yet its entries take more room
// in memory than in the file: memory running out fails the read with 4 and the
// cursor where it was, and no exception leaves the reader.
TEST(SampleTables, TablesMemoryCannotHoldFailToRead) {
    const uint32_t n = 1000;
    const auto rows = [](uint32_t count, size_t rowBytes) { return be32(count) + std::string(count * rowBytes, '\1'); };
    struct Case {
        const char* name;
        std::string bytes;
        std::function<AtomStatus(MemoryByteReader&)> read;
    };
    // Each function owns a copy of the atom and changes it when called. The second call in the
    // loop therefore reads into the same atom whose first read failed, which also shows that the
    // failure left it usable.
    const auto as = [](auto atom) { return [atom](MemoryByteReader& r) mutable { return atom.Read(r); }; };
    const std::string stco = atom("stco", full() + rows(n, 4));
    // The smallest tables here fill 4000 bytes, either 1000 entries of four bytes or 4000 of one,
    // so a limit of 4 * n reaches them all. The size table has a constant size of 0, because any
    // other value would mean there is no table to allocate.
    const Case cases[] = {
        {"stco", stco, as(ChunkOffsetAtom())},
        {"co64", atom("co64", full() + rows(n, 8)), as(ChunkOffsetAtom())},
        {"stsz", atom("stsz", full() + be32(0) + rows(n, 4)), as(SampleSizeAtom())},
        {"stts", atom("stts", full() + rows(n, 8)), as(TimeToSampleAtom())},
        {"ctts", atom("ctts", full() + rows(n, 8)), as(CompositionOffsetsAtom())},
        {"stsc", atom("stsc", full() + rows(n, 12)), as(SampleToChunkAtom())},
        {"sdtp", atom("sdtp", full() + std::string(4 * n, '\1')), as(SampleDependenciesAtom())},
        {"raw", atom("abcd", std::string(4 * n, '\1')), as(UnparsedAtom())},
        {"movie holding the table", videoMovie(stco), as(MovieAtom())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Behind a prefix, so a restored cursor is told apart from 0.
        const std::string buf = "xyz" + c.bytes;
        MemoryByteReader r = reader(buf);
        r.setPosition(3);
        // The limit is in force for the read alone. The buffer is built before it, and it is
        // lifted before the checks, because a failing check allocates memory for its message.
        failingAllocationsFrom = 4 * n;
        const AtomStatus s = c.read(r);
        failingAllocationsFrom = 0;
        EXPECT_EQ(s, kAtomReadFailed);
        EXPECT_EQ(r.position(), 3);
        EXPECT_EQ(c.read(r), kAtomOk) << "the same bytes read with memory to hold them";
    }
}

TEST(SampleTables, ChunkOffsetsSwitchTo64BitAndStay) {
    ChunkOffsetAtom offsets;
    offsets.addChunkOffset(100);
    EXPECT_EQ(written(offsets), atom("stco", full() + be32(1) + be32(100)));
    // The first offset beyond 32 bits changes the whole table: the earlier 100 is written with
    // eight bytes too, giving 16 + 2 * 8 = 32 bytes.
    offsets.addChunkOffset(0x100000000ULL);
    const std::string wide = written(offsets);
    EXPECT_EQ(wide, atom("co64", full() + be32(2) + be64(100) + be64(0x100000000ULL)));
    ChunkOffsetAtom again;
    MemoryByteReader r = reader(wide);
    ASSERT_EQ(again.Read(r), kAtomOk);
    // The table is replaced directly and not through addChunkOffset, so the count has to be set by
    // hand as well. The value 1 would fit in 32 bits, yet the size stays 16 + 8 = 24 where an
    // "stco" would take 20.
    again.ChunkOffsetTable = {1};
    again.NumberOfEntries = 1;
    EXPECT_EQ(again.GetType(), fourcc("co64")) << "never switches back";
    EXPECT_EQ(again.GetSize(), 24u);
}

// Entries and their count are separate fields, and a write compares them before it puts out the
// first byte. The atoms disagree in both directions: four entries with a count of 5, two with a
// count of 1, or a reference count of 1 with no entry at all.
TEST(SampleTables, WritesRefuseCountsThatDisagree) {
    TimeToSampleAtom stts;
    stts.Entries.resize(4);
    stts.NumberOfEntries = 5;
    EditListAtom elst;
    elst.Entries.resize(1);
    ChunkOffsetAtom stco;
    stco.ChunkOffsetTable = {1, 2};
    stco.NumberOfEntries = 1;
    SyncSampleAtom stss;
    stss.Entries = {1, 2};
    SampleSizeAtom stsz;
    stsz.SampleSizeTable = {1, 2};
    stsz.NumberOfEntries = 3;
    DataReferenceAtom dref;
    dref.NumberOfEntries = 1;
    QuickTimeAtom* atoms[] = {&stts, &elst, &stco, &stss, &stsz, &dref};
    for (QuickTimeAtom* a : atoms) {
        std::string out(a->GetSize(), '\0');
        MemoryByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
        EXPECT_EQ(a->Write(w), kAtomWriteFailed) << fourccText(a->GetType());
        EXPECT_EQ(w.position(), 0u) << "nothing written";
    }
    // A constant-size table may hold any count; a writer without room gives 5.
    SampleSizeAtom constant;
    constant.SampleSize = 7;
    constant.NumberOfEntries = 1000;
    // One byte less than the 8 + 4 + 4 + 4 = 20 that the atom needs. The count of 1000 adds
    // nothing to that, since a constant size has no entries.
    uint8_t small[19];
    MemoryByteWriter w(small, sizeof small);
    EXPECT_EQ(constant.Write(w), kAtomWriteFailed);
    EXPECT_EQ(written(constant).size(), 20u);
}

TEST(SampleTables, AddingSamplesKeepsTablesConsistent) {
    SampleTableAtom table(fourcc("vide"));
    EXPECT_EQ(table.AddChunk(1000, 3, 100, 512), 0u);
    EXPECT_EQ(table.SampleSize.SampleSize, 100u) << "equal sizes need no table";
    // The 50 ends the constant size: the three samples added before get entries of their own, so
    // the table becomes 100, 100, 100, 100, 50 and the constant field goes to 0.
    EXPECT_EQ(table.AddChunk(5000, std::vector<uint32_t>{100, 50}, 512), 0u);
    EXPECT_EQ(table.SampleSize.SampleSize, 0u);
    EXPECT_EQ(table.SampleSize.SampleSizeTable, (std::vector<uint32_t>{100, 100, 100, 100, 50}));
    EXPECT_EQ(table.AddChunk(0x100000000ULL, 1, 10, 256), 0u);
    // The refused call must leave no trace. The checks that follow still count three chunks, and
    // samples 0 to 5 stay the complete set.
    EXPECT_EQ(table.AddChunk(0, 1, 0, 256), 10u) << "a zero sample size is refused";
    EXPECT_EQ(table.ChunkOffset.GetType(), fourcc("co64"));
    // The chunks hold 3, 2 and 1 samples, so none can share an entry with the one before. The
    // durations do merge: five samples of 512 and one of 256 make two entries.
    ASSERT_EQ(table.SampleToChunk.Entries.size(), 3u);
    EXPECT_EQ(table.TimeToSample->Entries.size(), 2u);

    struct Expect {
        uint32_t sample;
        uint64_t offset;
        uint32_t size;
        uint64_t time;
    };
    // Samples count from 0. Sample 2 is the third of the first chunk, at 1000 + 2 * 100 = 1200 and
    // time 2 * 512 = 1024. Sample 4 follows one 100-byte sample in the second chunk, at 5100, and
    // sample 5 starts at 5 * 512 = 2560.
    const Expect expected[] = {{0, 1000, 100, 0},   {2, 1200, 100, 1024}, {3, 5000, 100, 1536},
                               {4, 5100, 50, 2048}, {5, 0x100000000ULL, 10, 2560}};
    for (const Expect& e : expected) {
        uint64_t offset = 0, time = 0;
        uint32_t size = 0, back = 0;
        ASSERT_EQ(table.LookupSample(e.sample, &offset, &size), 0u) << e.sample;
        EXPECT_EQ(offset, e.offset) << e.sample;
        EXPECT_EQ(size, e.size);
        ASSERT_EQ(table.GetSampleTime(e.sample, &time), 0u);
        EXPECT_EQ(time, e.time);
        // One unit past the start still lies within the sample, so the time must lead back to the
        // same number and not to the next one.
        ASSERT_EQ(table.GetSampleAtTime(time + 1, &back), 0u);
        EXPECT_EQ(back, e.sample);
    }
    uint64_t offset = 0;
    uint32_t size = 0, sample = 0;
    EXPECT_EQ(table.LookupSample(6, &offset, &size), 1u);
    // The total duration is 5 * 512 + 256 = 2816. An entry covers its start but not its end, so
    // 2815 would be the last time that has a sample.
    EXPECT_EQ(table.GetSampleAtTime(2816, &sample), 1u) << "the end of the last entry is beyond the table";

    // The built table survives a write and a read.
    const std::string bytes = written(table);
    SampleTableAtom reread;
    MemoryByteReader r = reader(bytes);
    ASSERT_EQ(reread.Read(r), kAtomOk);
    EXPECT_EQ(written(reread), bytes);
}

TEST(HandlerReference, NamesDoNotGrowAndLengthsAgree) {
    struct Case {
        const char* name;
        std::string nameBytes;
        std::string text;
        std::string writtenBack;
    };
    // The explicit lengths keep the closing zero, which a plain literal would lose in the
    // conversion. The form found is the form written, counted or zero-terminated, except that a
    // missing name comes back as a single zero. A lone "x" gives no text, but its byte is kept.
    const Case cases[] = {
        {"C string", std::string("VideoHandler\0", 13), "VideoHandler", std::string("VideoHandler\0", 13)},
        {"counted", "\x0cVideoHandler", "VideoHandler", "\x0cVideoHandler"},
        {"no name byte", "", "", std::string(1, '\0')},
        {"single zero", std::string(1, '\0'), "", std::string(1, '\0')},
        {"one byte is no name", "x", "", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = hdlr("vide", c.nameBytes);
        HandlerReferenceAtom h;
        MemoryByteReader r = reader(bytes);
        ASSERT_EQ(h.Read(r), kAtomOk);
        EXPECT_EQ(h.GetComponentName(), c.text);
        const std::string once = written(h);
        EXPECT_EQ(once, hdlr("vide", c.writtenBack));
        HandlerReferenceAtom again;
        MemoryByteReader r2 = reader(once);
        ASSERT_EQ(again.Read(r2), kAtomOk);
        EXPECT_EQ(written(again), once) << "a second round trip changes nothing";
    }
    HandlerReferenceAtom longName;
    longName.SetComponentName(std::string(300, 'n'));
    // The fixed part is 8 + 24 = 32 bytes, and one more byte goes with the name. The name itself
    // is cut at 255 characters, the most a one-byte count can express, so 300 becomes 255 in the
    // size, the bytes and the text alike.
    EXPECT_EQ(longName.GetSize(), 33u + 255u);
    EXPECT_EQ(written(longName).size(), 33u + 255u);
    EXPECT_EQ(longName.GetComponentName(), std::string(255, 'n'));
}

TEST(AtomDefaults, NewAtomsHaveTheirFixedSizes) {
    MovieHeaderAtom mvhd;
    const std::string m = written(mvhd);
    ASSERT_EQ(m.size(), 108u);
    // The preferred rate begins after the atom header, the version and flags and four 4-byte
    // fields, at 8 + 4 + 16 = 28. Both it and the volume behind it default to 1.0, as 16.16 and
    // 8.8 fixed point. The next track number is the last field and starts at 1.
    EXPECT_EQ(m.substr(28, 6), be32(0x10000) + be16(0x100));
    EXPECT_EQ(m.substr(104, 4), be32(1));
    TimeCodeMediaInformationAtom tcmi;
    const std::string t = written(tcmi);
    ASSERT_EQ(t.size(), 40u);
    EXPECT_EQ(t.substr(32), "\x07" "Courier");
    TrackHeaderAtom tkhd(3);
    EXPECT_EQ(written(tkhd).size(), 92u);
    MediaHeaderAtom mdhd;
    EXPECT_EQ(written(mdhd).size(), 32u);
}

// Each assignment copies the layers of the class it is declared for.
TEST(AtomHeader, EachAssignmentCopiesItsOwnLayers) {
    const std::string bytes = atom("mdhd", full(0, 0x010203) + be32(5) + be32(6));
    QuickTimeAtomStandardToModificationTime source;
    MemoryByteReader r = reader(bytes);
    ASSERT_EQ(source.ReadHeader(r, fourcc("mdhd")), kAtomOk);
    // Changed after the read on purpose of the comparison: version 1 in the bytes would have made
    // the two times 64 bits wide. The value now differs from a new atom's 0, so copying it is
    // visible.
    source.Version = 1;
    const struct {
        const char* name;
        int layers;
    } cases[] = {{"from any atom", 1}, {"from a full atom", 2}, {"from an atom with times", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuickTimeAtomStandardToModificationTime target;
        target.CreationTime = 7;
        target.ModificationTime = 7;
        // The source object is the same in all three cases, and the cast picks the overload. What
        // is copied depends on the declared type: a plain atom gives type and size, the next layer
        // adds version and flags, the last adds the times. The 7s show which times were left
        // alone.
        if (c.layers == 1) target.Assign(static_cast<const QuickTimeAtom&>(source));
        if (c.layers == 2) target.Assign(static_cast<const QuickTimeAtomStandardToFlags&>(source));
        if (c.layers == 3) target.Assign(source);
        EXPECT_EQ(target.GetType(), fourcc("mdhd"));
        EXPECT_EQ(target.size(), bytes.size());
        EXPECT_EQ(target.Version, c.layers >= 2 ? 1 : 0);
        EXPECT_EQ(target.flagsValue(), c.layers >= 2 ? 0x010203u : 0u);
        EXPECT_EQ(target.CreationTime, c.layers == 3 ? 5u : 7u);
        EXPECT_EQ(target.ModificationTime, c.layers == 3 ? 6u : 7u);
    }
}

// The base media information reads only its header through Read; its header read
// takes the media type and reads the whole atom with a sample table of that type.
TEST(MovieParse, BaseMediaInformationIsReadWholeThroughItsHeaderRead) {
    const std::string bytes = timecodeMinf();
    BaseMediaInformationAtom base;
    MemoryByteReader r = reader(bytes);
    ASSERT_EQ(base.Read(r), kAtomOk);
    EXPECT_EQ(r.position(), 8);
    EXPECT_FALSE(base.SampleTable);
    EXPECT_EQ(base.GetHandlerType(), 0u) << "the media type is the sample table's";
    EXPECT_EQ(VideoMediaInformationAtom().GetHandlerType(), 0u);
    MemoryByteReader whole = reader(bytes);
    // The type passed here is the media type for the sample table, not the atom type to expect:
    // the bytes hold a "minf" and the read succeeds with "tmcd". Other atoms in these tests refuse
    // a type that does not match their header.
    ASSERT_EQ(base.ReadHeader(whole, fourcc("tmcd")), kAtomOk);
    EXPECT_EQ(whole.position(), int64_t(bytes.size()));
    ASSERT_TRUE(base.SampleTable);
    EXPECT_EQ(base.GetHandlerType(), fourcc("tmcd"));
    EXPECT_EQ(written(base), bytes);
}

// The info atom embedded in "gmhd" or "tmcd" tells its failed write as 4; any
// other failure of those two containers is 5.
TEST(MovieParse, EmbeddedInfoWriteFailuresAreFour) {
    BaseMediaInformationHeaderAtom gmhd;
    gmhd.TimeCodeMediaHandler.reset(new TimeCodeMediaHandlerAtom());
    TimeCodeMediaHandlerAtom tmcd;
    const struct {
        const char* name;
        QuickTimeAtom* atom;
        size_t capacity;
        AtomStatus status;
    } cases[] = {
        {"gmhd header", &gmhd, 4, kAtomWriteFailed},
        {"gmin", &gmhd, 20, kAtomReadFailed},
        {"timecode handler after gmin", &gmhd, 40, kAtomWriteFailed},
        {"tcmi", &tmcd, 20, kAtomReadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(c.capacity);
        MemoryByteWriter w(out.data(), out.size());
        EXPECT_EQ(c.atom->Write(w), c.status);
    }
    EXPECT_EQ(written(gmhd).size(), 8u + 24u + 48u);
}

TEST(UnparsedAtom, CopyPayload) {
    UnparsedAtom a;
    const std::string bytes = atom("abcd", "12345");
    MemoryByteReader r = reader(bytes);
    ASSERT_EQ(a.Read(r), kAtomOk);
    uint8_t buf[5] = {};
    uint64_t len = 0;
    // Without a buffer the call is a question about the length and succeeds, so a caller can ask
    // first, allocate and then copy.
    EXPECT_EQ(a.copyPayload(nullptr, 0, &len), 0u);
    EXPECT_EQ(len, 5u);
    len = 0;
    // One byte too few fails as a whole: the untouched first byte shows that no partial copy is
    // made. The length was set back to 0 before, so the 5 comes from this call.
    EXPECT_EQ(a.copyPayload(buf, 4, &len), 1u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(len, 5u);  // the length a caller needs, also when it does not fit
    // The buffer is large enough here, and the missing place for the length is what makes the call
    // fail.
    EXPECT_EQ(a.copyPayload(buf, 5, nullptr), 1u);
    EXPECT_EQ(a.copyPayload(buf, 5, &len), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "12345");
}
