// The text form's layout checked line by line against its rules, independently
// of the golden file (which only pins today's output), and Print beside Dump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qt_test_util.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/sample_table.h"
#include "quicktime/user_data.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

std::vector<std::string> lines(const std::string& text, const std::string& end) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        out.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return out;
}

// What Print writes to standard output, zero bytes included.
template <class Atom>
std::string printed(const Atom& atom, int indent) {
    kztest::TempDir dir;
    const std::string path = dir.file("out");
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    FILE* file = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(file), STDOUT_FILENO);
    atom.Print(indent);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(file);
    return kztest::readFile(path);
}

std::string videoEntry() { return entry("avc1", videoFields() + atom("avcC", "cfg") + be32(0)); }
std::string sampleDescriptions() { return atom("stsd", full() + be32(1) + videoEntry()); }

}  // namespace

// A sample description atom at level 0: the frame, its header one unit deep,
// the table's label, and each entry two units deep with its common header's
// own frame right after its Begin line.
TEST(DumpLayout, SampleDescriptionAtomFrameAndEntryFrames) {
    SampleDescriptionAtom stsd;
    const std::string bytes = sampleDescriptions();
    MemoryByteReader r = reader(bytes);
    ASSERT_EQ(stsd.Read(r), kAtomOk);
    std::string text;
    stsd.Dump(text, 0);
    const std::vector<std::string> got = lines(text, "\r\n");
    const std::vector<std::string> head = {
        "***** SampleDescriptionAtom Begin",
        "|\tSize: " + std::to_string(sampleDescriptions().size()),
        "|\tType: stsd",
        "|\tVersion: 0",
        "|\tFlags: 00 00 00",
        "|\tNumberOfEntries: 1",
        "|\tSampleDescriptionTable: ",
        "|\t|\t***** VideoSampleDescription Begin",
        "|\t|\t***** SampleDescriptionTR Begin",
        "|\t|\t|\tSize: " + std::to_string(videoEntry().size()),
        "|\t|\t|\tDataFormat: avc1",
        "|\t|\t|\tReserved: 000000",
        "|\t|\t|\tDataReferenceIndex: 1",
        "|\t|\t***** SampleDescriptionTR End",
    };
    ASSERT_GE(got.size(), head.size() + 2);
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(got[i], head[i]) << "line " << i;
    EXPECT_EQ(got[got.size() - 2], "|\t|\t***** VideoSampleDescription End");
    EXPECT_EQ(got.back(), "***** SampleDescriptionAtom End");
    // Print: the same lines with "\n" alone, the compressor name with all its 31 bytes.
    std::vector<std::string> printedLines = got;
    for (std::string& line : printedLines)
        if (line == "|\t|\t|\tCompressorName: test") line += std::string(27, '\0');
    EXPECT_EQ(lines(printed(stsd, 0), "\n"), printedLines);
}

// Dump ends a code at its first zero byte and cuts lines at 255 characters;
// Print writes the whole code and the whole line, and keeps every payload byte.
TEST(DumpLayout, PrintKeepsWholeCodesLinesAndPayloadBytes) {
    UnparsedAtom fov(uint32_t('F') << 24 | uint32_t('O') << 16 | uint32_t('V') << 8);
    fov.setPayload({'\r', 'z'});
    std::string text;
    fov.Dump(text, 1);
    const std::vector<std::string> dumped = lines(text, "\r\n");
    ASSERT_GE(dumped.size(), 3u);
    EXPECT_EQ(dumped[2], "|\t|\tType: FOV");
    const std::string out = printed(fov, 1);
    EXPECT_NE(out.find(std::string("|\t|\tType: FOV\0\n", 15)), std::string::npos) << out;
    EXPECT_NE(out.find("Data: \rz\n"), std::string::npos) << "a payload byte was dropped";

    // A "meta" payload is not wrapped: one line longer than 255 characters.
    UnparsedAtom meta(fourcc("meta"));
    meta.setPayload(std::vector<uint8_t>(300, 'a'));
    text.clear();
    meta.Dump(text, 0);
    size_t longest = 0;
    for (const std::string& line : lines(text, "\r\n")) longest = std::max(longest, line.size());
    EXPECT_EQ(longest, std::string("|\t").size() + 255) << "Dump cuts lines at 255 characters after their indentation";
    TextSampleDescription named;
    named.TextName.assign(300, 'n');
    text.clear();
    named.Dump(text, 3);
    const size_t at = text.find("TextName: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at - 8, 8), "|\t|\t|\t|\t");
    EXPECT_EQ(text.find("\r\n", at) - at, 255u);
    longest = 0;
    for (const std::string& line : lines(printed(meta, 0), "\n")) longest = std::max(longest, line.size());
    EXPECT_EQ(longest, std::string("|\tData: ").size() + 300) << "Print cut a line";
}

// The compressor name shows the 31 bytes after its count byte, whatever the
// count says: Dump up to the first zero byte, Print every byte. A 32-bit field
// past 2^31 - 1 shows as the negative number "%d" makes of it.
TEST(DumpLayout, CompressorNameShowsItsBytesAndWideFieldsShowSigned) {
    VideoSampleDescription video;
    std::memset(video.CompressorName, 0, sizeof video.CompressorName);
    video.CompressorName[0] = 3;
    std::memcpy(video.CompressorName + 1, "abcdef", 6);
    video.TemporalQuality = 0x80000000u;
    std::string text;
    video.Dump(text, 0);
    EXPECT_NE(text.find("\tCompressorName: abcdef\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tTemporalQuality: -2147483648\r\n"), std::string::npos) << text;
    const std::string out = printed(video, 0);
    EXPECT_NE(out.find("\tCompressorName: abcdef" + std::string(25, '\0') + "\n"), std::string::npos);
}

// 16.16 values are shown as single-precision numbers: 0x7FFFFFFF rounds to
// 32768, where a double would show 32767.999985.
TEST(DumpLayout, FixedPointValuesShowInSinglePrecision) {
    const uint32_t v = 0x7FFFFFFF;
    MovieHeaderAtom mvhd;
    mvhd.PreferredRate = v;
    mvhd.Matrix[0] = v;
    TrackHeaderAtom tkhd;
    tkhd.Width = v;
    tkhd.Height = v;
    EditListAtom elst;
    elst.Entries.push_back({10, 0, v});
    elst.NumberOfEntries = 1;
    struct Case {
        const char* name;
        const QuickTimeAtom& atom;
        std::vector<std::string> shown;
    } cases[] = {
        {"mvhd", mvhd, {"PreferredRate: 32768.000000", "Matrix: 32768.000000 "}},
        {"tkhd", tkhd, {"Width: 32768.000000", "Height: 32768.000000"}},
        {"elst", elst, {"10, 0, 32768.000000"}},
    };
    for (const Case& c : cases) {
        std::string text;
        c.atom.Dump(text, 0);
        for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << s << "\n" << text;
    }
}

// The forms Print words apart from Dump: the dependency entries, the KURI
// begin label and the Lumitag tag lines.
TEST(DumpLayout, PrintOnlyForms) {
    SampleDependenciesAtom sdtp;
    sdtp.Entries = {1, 2, 32};
    KavexCameraKURIAtom kuri;
    kuri.setPayload({'k'});
    KavexLumitagTagAtom tags;
    tags.Count = 1;
    tags.Times[0] = 1005;
    struct Case {
        const char* name;
        const QuickTimeAtom& atom;
        std::string dumped, printed;  // a line of each
    } cases[] = {
        {"sdtp", sdtp, "\r\n|\t0000000001  0000000002  0000000032  \r\n", "\n|\t1, 2, 32, \n"},
        {"KURI", kuri, "***** KURIAtom Begin\r\n", "***** KURItom Begin\n"},
        {"tags", tags, "\r\n|\t|\tTAG: 1.5 sec\r\n", "\nTAG: 1.5 sec \n"},
    };
    for (const Case& c : cases) {
        std::string text;
        c.atom.Dump(text, 0);
        EXPECT_NE(text.find(c.dumped), std::string::npos) << c.name << "\n" << text;
        const std::string out = printed(c.atom, 0);
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.name << "\n" << out;
    }
    std::string text;
    kuri.Dump(text, 0);
    EXPECT_NE(text.find("***** KURIAtom End"), std::string::npos) << "the end label keeps its spelling";
}

// A hex body: 25 bytes to a line, continuation lines indented to depth d + 2
// only; without bytes the end label follows the label on its line.
TEST(DumpLayout, HexBodiesWrapAtTwentyFive) {
    KavexMediaUniqueIdAtom muid;
    muid.setPayload(std::vector<uint8_t>(26, 0xAB));
    std::string text;
    muid.Dump(text, 1);  // d = 1
    std::string first = "|\t|\tMUID: |\t|\t|\t";
    for (int i = 0; i < 25; ++i) first += "ab ";
    EXPECT_NE(text.find("\r\n" + first + "\r\n|\t|\t|\tab \r\n|\t***** MUIDAtom End\r\n"), std::string::npos) << text;
    KavexMediaUniqueIdAtom empty;
    text.clear();
    empty.Dump(text, 1);
    EXPECT_NE(text.find("\r\n|\t|\tMUID: |\t***** MUIDAtom End\r\n"), std::string::npos) << text;
}
