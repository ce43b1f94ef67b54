// Sample description entries by media kind: fields and byte-exact round trips.
#include <gtest/gtest.h>

#include "qt_test_util.h"
#include "quicktime/sample_table.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

// The count is passed apart from the entries, so a test can state a number that does not match the
// entries that follow.
std::string stsd(const std::string& entries, uint32_t count = 1) { return atom("stsd", full() + be32(count) + entries); }

}  // namespace

TEST(SampleDescriptions, ByteExactRoundTrips) {
    // The explicit length of 9 is needed because the bytes include zeros, at which a plain literal
    // would be cut off.
    const std::string esds = atom("esds", full() + std::string("\x03\x19\x00\x01\x00\x04\x11\x40\x15", 9));
    struct Case {
        const char* name;
        const char* kind;
        std::string bytes;
    };
    // Some video entries end in a four-byte zero after their extension atoms and some do not. Both
    // forms must come back as they were, so the zero can be neither dropped nor added on writing.
    const Case cases[] = {
        {"video with avcC, colr nclc, pasp, fiel", "vide",
         stsd(entry("avc1", videoFields() + atom("avcC", std::string("\x01\x64\x00\x1f", 4)) + atom("colr", "nclc" + be16(1) + be16(1) + be16(1)) +
                                atom("pasp", be32(1) + be32(1)) + atom("fiel", std::string("\x01\x00", 2)) + be32(0)))},
        {"video with colr nclx and an unknown atom", "vide",
         stsd(entry("hvc1", videoFields() + atom("colr", "nclx" + be16(9) + be16(16) + be16(9) + "\x80") +
                                atom("btrt", be32(0) + be32(1) + be32(2))))},
        {"video with colr prof (an ICC profile)", "vide",
         stsd(entry("avc1", videoFields() + atom("colr", "prof" + std::string(40, '\x07')) + atom("gama", be32(144179)) +
                                atom("clap", be32(160) + be32(1) + be32(120) + be32(1) + be32(0) + be32(1) + be32(0) + be32(1)) +
                                be32(0)))},
        {"sound v0 with esds", "soun", stsd(entry("mp4a", soundFields(0) + esds))},
        {"sound v1 with wave and chan", "soun",
         stsd(entry("mp4a", soundFields(1) + atom("wave", atom("frma", "mp4a") + atom("mp4a", be32(0)) + esds +
                                                              atom("enda", be16(1)) + be32(0) + be32(0)) +
                                atom("chan", std::string(12, '\0'))))},
        {"sound v2 lpcm", "soun", stsd(entry("lpcm", soundFields(2, 6)))},
        {"timecode with name", "tmcd",
         stsd(entry("tmcd", be32(0) + be32(3) + be32(30000) + be32(1001) + "\x1e" + std::string(1, '\0') +
                                atom("name", be16(5) + be16(0) + "tape1")))},
        {"metadata entry", "meta", stsd(entry("camm", "payload bytes"))},
        {"text entry", "text", stsd(entry("text", std::string(43, '\x02') + "Arial"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast lets fourcc, which takes a five-character array, accept a plain pointer. It
        // relies on kind being four letters and the closing null; a shorter string would be read
        // past its end.
        SampleDescriptionAtom a(fourcc(*reinterpret_cast<const char(*)[5]>(c.kind)));
        MemoryByteReader r = reader(c.bytes);
        ASSERT_EQ(a.Read(r), kAtomOk);
        // Comparing the position with the full length shows that the read consumed the whole atom,
        // which the matching output alone would not prove.
        EXPECT_EQ(r.position(), int64_t(c.bytes.size()));
        EXPECT_EQ(a.GetSize(), c.bytes.size());
        EXPECT_EQ(written(a), c.bytes);
        // The copy is written out as well, so a description or extension atom lost in copying
        // would show up as missing bytes.
        SampleDescriptionAtom copy = a;
        EXPECT_EQ(written(copy), c.bytes);
    }
}

TEST(SampleDescriptions, FieldsAreModelled) {
    const std::string video = stsd(entry("avc1", videoFields(1920, 1080) + atom("colr", "nclx" + be16(9) + be16(16) + be16(9) + "\x80") +
                                                     atom("pasp", be32(4) + be32(3)) + atom("avcC", "cfg") + be32(0)));
    SampleDescriptionAtom v(fourcc("vide"));
    MemoryByteReader r = reader(video);
    ASSERT_EQ(v.Read(r), kAtomOk);
    auto* e = v.entry<VideoSampleDescription>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->DataFormat, fourcc("avc1"));
    EXPECT_EQ(e->Width, 1920);
    EXPECT_EQ(e->compressorName(), "test");
    // The extension atoms are optional and held by pointer, so their presence is asserted before
    // the lines below dereference them.
    ASSERT_TRUE(e->Color && e->PixelAspect && e->AVCC);
    EXPECT_EQ(e->Color->Primaries, 9);
    EXPECT_EQ(e->Color->FullRange, 0x80);
    EXPECT_EQ(e->PixelAspect->HorizontalSpacing, 4u);
    // The three bytes "cfg" are no real decoder configuration; the payload is held as it came,
    // without being parsed.
    EXPECT_EQ(e->AVCC->payload().size(), 3u);

    const std::string sound = stsd(entry("lpcm", soundFields(2, 6)));
    SampleDescriptionAtom s(fourcc("soun"));
    MemoryByteReader r2 = reader(sound);
    ASSERT_EQ(s.Read(r2), kAtomOk);
    auto* se = s.entry<SoundSampleDescription>();
    ASSERT_NE(se, nullptr);
    EXPECT_DOUBLE_EQ(se->AudioSampleRate, 48000.0);
    EXPECT_EQ(se->NumAudioChannels, 6u);
    EXPECT_EQ(se->ConstBitsPerChannel, 24u);

    // Only the width and height are set by hand. After PrepareForWrite the written entry also has
    // a clear aperture, gamma, fields and a compressor name, and the first aperture value follows
    // the width, 64. The size is taken after that call, since the buffer must have room for what
    // is really written.
    VideoSampleDescription fresh;
    fresh.Width = 64;
    fresh.Height = 48;
    fresh.PrepareForWrite();
    VideoSampleDescription back;
    std::string out(fresh.GetSize(), '\0');
    MemoryByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
    ASSERT_EQ(fresh.Write(w), kAtomOk);
    // The writer must stop exactly at the buffer's end: a lower position would mean that GetSize
    // counts more than Write produces.
    ASSERT_EQ(w.position(), out.size());
    MemoryByteReader r3 = reader(out);
    ASSERT_EQ(back.Read(r3), kAtomOk);
    ASSERT_TRUE(back.ClearAperture && back.Gamma && back.Fields);
    EXPECT_EQ(back.ClearAperture->Values[0], 64);
    EXPECT_EQ(back.compressorName(), "Tessarin HD");
}

TEST(SampleDescriptions, CopiedConfigurationsTakeTheirOwnTypes) {
    // The source is given a type that is not the class's own, so the copy shows which parts
    // travel: the payload does, the type does not.
    GenericSoundCompressionAtom other(fourcc("dfLa"));
    other.setPayload({1, 2});
    const GenericSoundCompressionAtom copied(other);
    EXPECT_EQ(copied.GetType(), fourcc("esds"));
    EXPECT_EQ(copied.payload(), other.payload());
    AVCCAtom avcc;
    avcc.setType(fourcc("hvcC"));
    AVCCAtom assigned;
    // With the target at "abcd" and the source at "hvcC", a result of "avcC" can come neither from
    // keeping the old type nor from copying the source's. Assignment has to set the class's own
    // type.
    assigned.setType(fourcc("abcd"));
    assigned = avcc;
    EXPECT_EQ(assigned.GetType(), fourcc("avcC"));
    EXPECT_EQ(AVCCAtom(avcc).GetType(), fourcc("avcC"));
}

// A name atom read with a length field apart from its text writes that field back;
// a copy, like a text that is set, has the field equal to its text's length.
TEST(SampleDescriptions, NameLengthFieldsKeptAsReadAndSetOnCopies) {
    const std::string bytes = atom("name", be16(9) + be16(0) + "Reel");
    TimeCodeSampleDescription::NameAtom name;
    MemoryByteReader r = reader(bytes);
    ASSERT_EQ(name.Read(r), kAtomOk);
    EXPECT_EQ(name.TextLength, 9);
    EXPECT_EQ(written(name), bytes);
    // The size goes by the text held, not by the length field: 8 bytes of atom header, two 2-byte
    // fields and the 4 letters of "Reel" make 16, although the field says 9.
    EXPECT_EQ(name.GetSize(), 12u + 4);
    TimeCodeSampleDescription::NameAtom copy(name);
    EXPECT_EQ(copy.TextLength, 4);
    EXPECT_EQ(copy.text(), "Reel");
    TimeCodeSampleDescription::NameAtom assigned;
    assigned = name;
    EXPECT_EQ(assigned.TextLength, 4);
}

TEST(SampleDescriptions, MalformedEntriesFail) {
    struct Case {
        const char* name;
        const char* kind;
        std::string bytes;
    };
    // Each entry breaks one rule. An entry size of 8, for example, cannot hold the 16-byte header
    // of a sample description, and the "colr" extension claims 100 bytes where 8 are left. The
    // "subp" table has no entries at all, so its failure comes from the kind alone.
    const Case cases[] = {
        {"count 2 with one entry", "vide", stsd(entry("avc1", videoFields() + be32(0)), 2)},
        {"entry larger than the atom", "vide", atom("stsd", full() + be32(1) + be32(500) + "avc1" + std::string(8, '\0'))},
        {"entry size below its header", "soun", atom("stsd", full() + be32(1) + be32(8) + "mp4a" + std::string(8, '\0'))},
        {"video fields cut short", "vide", stsd(entry("avc1", std::string(20, '\0')))},
        {"sound version 3", "soun", stsd(entry("mp4a", be16(3) + std::string(18, '\0')))},
        {"extension atom past the entry", "vide", stsd(entry("avc1", videoFields() + be32(100) + "colr"))},
        {"known extension cut short", "vide", stsd(entry("avc1", videoFields() + atom("pasp", be32(1))))},
        // A kind without a description class of its own (its track keeps the "minf" raw instead).
        {"a kind without a description class", "hint", stsd(entry("rtp ", "x") + entry("efgh", ""), 2)},
        {"the same without entries", "subp", stsd("", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDescriptionAtom a(fourcc(*reinterpret_cast<const char(*)[5]>(c.kind)));
        // Two bytes ahead of the atom make its start differ from the buffer's start, so a reader
        // that rewound to 0 instead of to where it began would be caught.
        const std::string buf = "ab" + c.bytes;
        MemoryByteReader r = reader(buf);
        r.setPosition(2);
        EXPECT_EQ(a.Read(r), kAtomReadFailed);
        EXPECT_EQ(r.position(), 2);
    }
}

// A video description's own children read only an atom of their type: another type,
// as short data, is a failed read (4) with the cursor left at the atom.
TEST(SampleDescriptions, VideoChildrenRefuseAnotherTypeAsAFailedRead) {
    using V = VideoSampleDescription;
    V::PixelAspectAtom pasp;
    V::GammaAtom gama;
    V::ColorAtom colr;
    V::FieldsAtom fiel;
    V::ClearApertureAtom clap;
    const std::pair<const char*, QuickTimeAtom*> children[] = {
        {"pasp", &pasp}, {"gama", &gama}, {"colr", &colr}, {"fiel", &fiel}, {"clap", &clap}};
    // The 32 payload bytes are as many as the eight values of a clear aperture take, and more than
    // pasp, gama or fiel need. The reads therefore fail on the type and not for lack of data.
    const std::string other = atom("free", std::string(32, '\0'));
    for (const auto& [type, child] : children) {
        SCOPED_TRACE(type);
        const std::string buf = "ab" + other;
        MemoryByteReader r = reader(buf);
        r.setPosition(2);
        EXPECT_EQ(child->Read(r), kAtomReadFailed);
        EXPECT_EQ(r.position(), 2);
    }
}

// A read that fails after the count leaves no description behind and the count
// as read; a null description is skipped by the size and the write.
TEST(SampleDescriptions, AFailedReadKeepsNoneAndNullEntriesAreSkipped) {
    const std::string good = stsd(entry("avc1", videoFields() + be32(0)));
    SampleDescriptionAtom v(fourcc("vide"));
    MemoryByteReader r = reader(good);
    ASSERT_EQ(v.Read(r), kAtomOk);
    ASSERT_EQ(v.Entries.size(), 1u);
    // The first entry is too short for the video fields, so the read stops there, after the count
    // of 2 has been taken in. The description left from the good read must be gone by then too.
    const std::string bad = stsd(entry("avc1", std::string(20, '\0')) + entry("avc1", ""), 2);
    MemoryByteReader rb = reader(bad);
    EXPECT_EQ(v.Read(rb), kAtomReadFailed);
    EXPECT_TRUE(v.Entries.empty()) << "the earlier description was kept";
    EXPECT_EQ(v.NumberOfEntries, 2u);

    MemoryByteReader again = reader(good);
    ASSERT_EQ(v.Read(again), kAtomOk);
    v.Entries.emplace_back(nullptr);
    // The count is set by hand because adding to Entries directly does not change it.
    v.NumberOfEntries = 2;
    EXPECT_EQ(v.GetSize(), good.size());
    std::string out(good.size(), '\0');
    MemoryByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
    ASSERT_EQ(v.Write(w), kAtomOk);
    // The first 16 bytes are the atom header, the version and flags, and the count. They are left
    // out because the count was changed above; the rest must match the single description.
    EXPECT_EQ(out.substr(16), good.substr(16)) << "the one description, after the count";
}

// A later extension atom of a known type replaces an earlier one (any unreadable one
// fails the entry); bytes after a timecode entry's fields that are no whole child end
// the search for its name and are kept.
TEST(SampleDescriptions, RepeatedExtensionsAndStrayTimecodeBytes) {
    const std::string tcFields = be32(0) + be32(3) + be32(30000) + be32(1001) + "\x1e" + std::string(1, '\0');
    const std::string name = atom("name", be16(5) + be16(0) + "tape1");
    struct Case {
        const char* name;
        const char* kind;
        std::string bytes;
        AtomStatus status;
        uint32_t paspSpacing;  // video: the held pasp's horizontal spacing
        bool hasName;          // timecode
    };
    // The stray bytes fail to be a child in two ways: a stated size of 5000 runs far past the
    // entry, and a stated size of 4 is less than an atom header. Neither fails the read, unlike
    // the cut-short pasp, which does so even with a good one before it.
    const Case cases[] = {
        {"two pasp: the second held", "vide",
         stsd(entry("avc1", videoFields() + atom("pasp", be32(4) + be32(3)) + atom("pasp", be32(8) + be32(9)) + be32(0))),
         kAtomOk, 8, false},
        {"a good pasp then an unreadable one", "vide",
         stsd(entry("avc1", videoFields() + atom("pasp", be32(4) + be32(3)) + atom("pasp", be32(1)))), kAtomReadFailed,
         0, false},
        {"timecode fields then stray bytes", "tmcd", stsd(entry("tmcd", tcFields + be32(5000) + "junk")), kAtomOk, 0,
         false},
        {"timecode name then stray bytes", "tmcd", stsd(entry("tmcd", tcFields + name + be32(4) + "ab")), kAtomOk, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDescriptionAtom a(fourcc(*reinterpret_cast<const char(*)[5]>(c.kind)));
        MemoryByteReader r = reader(c.bytes);
        ASSERT_EQ(a.Read(r), c.status);
        if (c.status != kAtomOk) continue;
        // In the case with two pasp atoms only the second is held as a field, yet both must be
        // written back, in their places.
        EXPECT_EQ(written(a), c.bytes) << "every byte kept";
        // A null result from entry means that the description is of another class, so each case
        // runs only the checks for its own kind.
        if (auto* v = a.entry<VideoSampleDescription>()) {
            ASSERT_TRUE(v->PixelAspect);
            EXPECT_EQ(v->PixelAspect->HorizontalSpacing, c.paspSpacing);
        }
        if (auto* t = a.entry<TimeCodeSampleDescription>()) {
            EXPECT_EQ(bool(t->Name), c.hasName);
            if (t->Name) EXPECT_EQ(t->Name->text(), "tape1");
        }
    }
}
