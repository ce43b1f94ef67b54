// AVI index reader against ffmpeg-made MJPEG + PCM files, with the legacy index
// and with an OpenDML two-level index put in place of the header's reserved space.
#include <gtest/gtest.h>

#include <sstream>

#include "qt_test_util.h"
#include "quicktime/avi_index.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

std::string le32s(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16s(uint16_t v) { return {char(v), char(v >> 8)}; }

// Replaces the video stream list's JUNK with an "indx" pointing at an "ix00"
// appended to the file; every other frame is marked as not a key frame.
std::string withOpenDmlIndex(const std::string& avi, const std::vector<Packet>& video) {
    const size_t junk = avi.find("JUNK", avi.find("strf"));
    const uint32_t junkSize = loadU32(reinterpret_cast<const uint8_t*>(avi.data() + junk + 4));
    const uint32_t junkData = (junkSize >> 24) | ((junkSize >> 8) & 0xFF00) | ((junkSize << 8) & 0xFF0000) | (junkSize << 24);
    std::string ix = le16s(2) + std::string(1, '\0') + std::string(1, '\1') + le32s(uint32_t(video.size())) + "00dc" +
                     le32s(0) + le32s(0) + le32s(0);
    for (size_t i = 0; i < video.size(); ++i) ix += le32s(uint32_t(video[i].pos)) + le32s(uint32_t(video[i].size) | (i % 2 ? 0x80000000u : 0));
    const std::string ixChunk = "ix00" + le32s(uint32_t(ix.size())) + ix;
    std::string indx = le16s(4) + std::string(1, '\0') + std::string(1, '\0') + le32s(1) + "00dc" + std::string(12, '\0') +
                       le32s(uint32_t(avi.size())) + le32s(0) + le32s(uint32_t(ixChunk.size())) + le32s(uint32_t(video.size()));
    indx.resize(junkData, '\0');
    std::string out = avi;
    out.replace(junk, 8 + junkData, "indx" + le32s(junkData) + indx);
    return out + ixChunk;
}

}  // namespace

TEST(AviIndex, SamplesAndAudioMatchFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string legacy = dir.file("legacy.avi"), odml = dir.file("odml.avi");
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=2", "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-ar", "8000",
                                  "-ac", "1", "-reserve_index_space", "4096", legacy})
                  .exitCode,
              0);
    const std::vector<Packet> video = packets(legacy, "v:0");
    ASSERT_EQ(video.size(), 20u);
    ASSERT_TRUE(writeBytes(odml, withOpenDmlIndex(fileBytes(legacy), video)));
    const std::string pcm = kztest::runCommand({"ffmpeg", "-v", "error", "-i", legacy, "-map", "0:a", "-f", "s16le", "-"}).output;
    ASSERT_EQ(pcm.size(), 32000u);

    for (const std::string& path : {legacy, odml}) {
        SCOPED_TRACE(path);
        const bool super = path == odml;
        AVIFileParser parser;
        ASSERT_EQ(parseAviRiff(parser, path), kAviOk);
        ASSERT_TRUE(parser.video.found && parser.audio.found);
        EXPECT_EQ(parser.video.getCodec(), fourcc("MJPG"));
        EXPECT_EQ(parser.totalFrames(), 20u);
        // The header copies, field by field.
        const AVIMainHeader& m = parser.mainHeader;
        EXPECT_EQ(m.microSecPerFrame, 100000u);
        EXPECT_EQ(m.totalFrames, 20u);
        EXPECT_EQ(m.streams, 2u);
        EXPECT_EQ(m.width, 160u);
        EXPECT_EQ(m.height, 120u);
        const AVIStreamHeader& vh = parser.video.header;
        EXPECT_EQ(vh.type, fourcc("vids"));
        EXPECT_EQ(vh.rate / double(vh.scale), 10.0);
        EXPECT_EQ(vh.length, 20u);
        EXPECT_EQ(vh.frameRight, 160);
        EXPECT_EQ(vh.frameBottom, 120);
        const AVIBitmapHeader& b = parser.video.bitmap;
        EXPECT_EQ(b.width, 160);
        EXPECT_EQ(b.height, 120);
        EXPECT_EQ(b.planes, 1);
        EXPECT_EQ(b.compression, fourcc("MJPG"));
        const AVIWaveFormat& w = parser.audio.format;
        EXPECT_EQ(w.formatTag, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.samplesPerSec, 8000u);
        EXPECT_EQ(w.avgBytesPerSec, 16000u);
        EXPECT_EQ(w.blockAlign, 2);
        EXPECT_EQ(w.bitsPerSample, 16);
        EXPECT_EQ(parser.audio.getCodec(), parser.audio.header.handler) << "the audio stream's codec is its handler";
        EXPECT_EQ(parser.audio.header.type, fourcc("auds"));
        ASSERT_EQ(parser.video.ensureIndex(parser.file()), kAviOk);
        EXPECT_EQ(parser.video.superIndex.Entries.empty(), !super);
        if (super) {
            EXPECT_EQ(parser.video.loadStandardIndexes(parser.file()), kAviFail) << "already loaded";
            EXPECT_EQ(parser.video.loadStandardIndexes(nullptr), kAviPointer);
        }
        const AVIIndexBase& index = parser.video.activeIndex();
        for (uint32_t i = 0; i < video.size(); ++i) {
            uint64_t offset = 0;
            uint32_t size = 0;
            ASSERT_EQ(index.lookup(i, &offset, &size), kAviOk);
            EXPECT_EQ(offset, video[i].pos);
            EXPECT_EQ(size, video[i].size);
            EXPECT_EQ(index.isKeyFrame(i), super ? i % 2 == 0 : video[i].key);
        }
        uint64_t offset = 0;
        uint32_t size = 0;
        EXPECT_EQ(index.lookup(20, &offset, &size), kAviFail);

        // Audio across chunks, in two reads (through the parser's own file, then
        // a given one), then a seek back.
        std::string got(pcm.size(), '\0');
        uint32_t read = 0;
        ASSERT_EQ(parser.audio.readSamples(&got[0], 1000, 2, &read), kAviOk);
        EXPECT_EQ(read, 1000u);
        ASSERT_EQ(parser.audio.readSamples(&got[2000], 15000, 2, &read, parser.file()), kAviOk);
        EXPECT_TRUE(got == pcm) << "sound read across chunks equals ffmpeg's decode";
        EXPECT_EQ(parser.audio.readSamples(&got[0], 1, 2, &read), kAviFail) << "past the last chunk";
        ASSERT_EQ(parser.audio.seekToSample(parser.file(), 8000, 2), kAviOk);
        ASSERT_EQ(parser.audio.readSamples(&got[0], 10, 2, &read), kAviOk);
        EXPECT_EQ(got.substr(0, 20), pcm.substr(16000, 20));
        EXPECT_EQ(parser.audio.readSamples(&got[0], 10, 0, &read), kAviFail) << "0 bytes per sample";
        parser.close();
        EXPECT_EQ(parser.audio.readSamples(&got[0], 10, 2, &read), kAviPointer) << "a closed parser has no file";
    }
}

TEST(AviIndex, MalformedFilesFail) {
    kztest::TempDir dir;
    auto chunk = [](const std::string& id, const std::string& data) { return id + le32s(uint32_t(data.size())) + data; };
    auto riff = [&](const std::string& body) { return "RIFF" + le32s(uint32_t(4 + body.size())) + "AVI " + body; };
    const std::string avih = chunk("avih", std::string(56, '\0'));
    const std::string strh = chunk("strh", "vids" + std::string(52, '\0'));
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not RIFF", "RIFX" + le32s(4) + "AVI "},
        {"not AVI", "RIFF" + le32s(4) + "WAVE"},
        {"truncated chunk", riff(avih.substr(0, 30))},
        {"huge chunk size", riff("avih" + le32s(0x7FFFFFF0) + std::string(8, '\0'))},
        {"no movi list", riff(avih)},
        {"strl without strf", riff(avih + "LIST" + le32s(4 + strh.size()) + "strl" + strh)},
        {"short strh", riff(avih + "LIST" + le32s(4 + 20) + "strl" + chunk("strh", std::string(12, '\0')))},
        {"indx count beyond its chunk",
         riff(avih + "LIST" + le32s(4 + strh.size() + 48 + 8 + 40) + "strl" + strh + chunk("strf", std::string(40, '\0')) +
              chunk("indx", le16s(4) + std::string(2, '\0') + le32s(1000) + std::string(16, '\0')) +
              "LIST" + le32s(4) + "movi")},
        {"movi without any index", riff(avih + "LIST" + le32s(4) + "movi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(dir.file("bad.avi"), c.bytes));
        AVIFileParser parser;
        EXPECT_EQ(parseAviRiff(parser, dir.file("bad.avi")), kAviFail);
    }
    AVIAudioStream audio;
    uint32_t read = 0;
    char buf[4];
    EXPECT_EQ(audio.readSamples(buf, 1, 2, &read), kAviPointer) << "no parser, no file";
    EXPECT_EQ(audio.readSamples(nullptr, 1, 2, &read), kAviInvalidArg);
    EXPECT_EQ(audio.seekToStart(nullptr), kAviFail) << "scale 0";
}

// An index too large for the memory left fails the open, and nothing is thrown.
TEST(AviIndex, AnIndexMemoryCannotHoldFailsTheOpen) {
    kztest::TempDir dir;
    std::string idx1;
    for (uint32_t i = 0; i < 1000; ++i) idx1 += "00dc" + le32s(0x10) + le32s(4 * i) + le32s(4);
    const std::string body = "avih" + le32s(56) + std::string(56, '\0') + "LIST" + le32s(4) + "movi" + "idx1" +
                             le32s(uint32_t(idx1.size())) + idx1;
    const std::string path = dir.file("big-index.avi");
    ASSERT_TRUE(writeBytes(path, "RIFF" + le32s(uint32_t(4 + body.size())) + "AVI " + body));
    AVIFileParser parser;
    // The index chunk's 16000 bytes are read; its 1000 entries then need a block of 16384.
    failingAllocationsFrom = idx1.size() + 1;
    const uint32_t status = parseAviRiff(parser, path);
    failingAllocationsFrom = 0;
    EXPECT_EQ(status, kAviFail);
    ASSERT_EQ(parseAviRiff(parser, path), kAviOk);
    EXPECT_EQ(parser.video.oldIndex.count(), 1000u);

    // The same beside a super index: a legacy index memory cannot hold still fails
    // the open, where a missing one is taken.
    const std::string strh = "strh" + le32s(56) + "vids" + std::string(52, '\0');
    const std::string strf = "strf" + le32s(40) + le32s(40) + std::string(36, '\0');
    const std::string indx = "indx" + le32s(40) + le16s(4) + std::string(2, '\0') + le32s(1) + "00dc" +
                             std::string(12, '\0') + std::string(16, '\0');
    const std::string strl = "LIST" + le32s(uint32_t(4 + strh.size() + strf.size() + indx.size())) + "strl" + strh + strf + indx;
    const std::string head = "avih" + le32s(56) + std::string(56, '\0') + strl + "LIST" + le32s(4) + "movi";
    const std::string withSuper = dir.file("super-index.avi");
    const std::string withSuperBody = head + "idx1" + le32s(uint32_t(idx1.size())) + idx1;
    ASSERT_TRUE(writeBytes(withSuper, "RIFF" + le32s(uint32_t(4 + withSuperBody.size())) + "AVI " + withSuperBody));
    failingAllocationsFrom = idx1.size() + 1;
    const uint32_t superStatus = parseAviRiff(parser, withSuper);
    failingAllocationsFrom = 0;
    EXPECT_EQ(superStatus, kAviFail);
    const std::string noLegacy = dir.file("no-legacy-index.avi");
    ASSERT_TRUE(writeBytes(noLegacy, "RIFF" + le32s(uint32_t(4 + head.size())) + "AVI " + head));
    ASSERT_EQ(parseAviRiff(parser, noLegacy), kAviOk);
    EXPECT_EQ(parser.video.superIndex.Entries.size(), 1u);
}

// A chunk of odd size is padded: the next chunk starts one byte after its data.
TEST(AviIndex, OddChunksArePadded) {
    kztest::TempDir dir;
    const std::string bytes = "abcd" + le32s(17) + std::string(17, 'x') + std::string(1, '\0') + "LIST" + le32s(4) + "movi";
    ASSERT_TRUE(writeBytes(dir.file("c.bin"), bytes));
    FileIO f;
    ASSERT_EQ(f.Open(dir.file("c.bin")), 0u);
    RiffChunk c;
    ASSERT_EQ(c.read(f, bytes.size(), 0), kAviOk);
    EXPECT_EQ(c.size, 18u);
    EXPECT_EQ(c.data.size(), 18u);
    EXPECT_EQ(c.next(), 8u + 18);
    RiffChunk list;
    ASSERT_EQ(list.read(f, bytes.size(), c.next()), kAviOk);
    EXPECT_EQ(list.id, fourcc("LIST"));
    EXPECT_EQ(list.listType, fourcc("movi"));
    EXPECT_EQ(list.position, 26u);
    EXPECT_TRUE(list.data.empty());
    EXPECT_EQ(RiffChunk().read(f, bytes.size(), 30), kAviFail) << "past the end";
}
