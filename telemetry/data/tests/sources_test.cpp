#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "kxmf_fixture.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_file_source.h"
#include "telemetry/data/simple_file_source.h"

using Kinetrax::KTException;
using Kinetrax::KXMFFileSource;
using Kinetrax::SimpleFileSource;

namespace {

// The message of what f throws as KTException, or "".
template <typename F>
std::string thrownBy(F&& f) {
    try {
        f();
    } catch (const KTException& e) {
        return e.what();
    }
    return "";
}

// A clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    Kinetrax::TelemetrySource::Clock function() {
        return [this] { return now; };
    }
};

TEST(SimpleFileSourceTest, ReadsBytesLinesAndReportsItsEnd) {
    kztest::TempDir dir;
    const std::string path = dir.file("two.txt");
    kztest::writeFile(path, "ab\ncd\n");
    std::vector<float> heard;
    SimpleFileSource bytes(path, true, [&](float p) { heard.push_back(p); });
    EXPECT_EQ(thrownBy([&] { bytes.ReadByte(); }), "File '" + path + "' not open.");
    bytes.Open();
    std::string read;
    for (int i = 0; i < 6; ++i)
        read += char(bytes.ReadByte());
    EXPECT_EQ(read, "ab\ncd\n");
    EXPECT_EQ(thrownBy([&] { bytes.ReadByte(); }), "End of file reached.");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 100.0f);
    EXPECT_TRUE(bytes.IsEndOfFile());

    heard.clear();
    SimpleFileSource lines(path, false, [&](float p) { heard.push_back(p); });
    lines.Open();
    EXPECT_EQ(*lines.ReadLine(), "ab");
    EXPECT_EQ(*lines.ReadLine(), "cd");
    EXPECT_EQ(*lines.ReadLine(), "");
    EXPECT_EQ(heard.back(), 100.0f);
    EXPECT_EQ(thrownBy([&] { lines.GetSampleDuration(); }), "Not implemented for source type.");

    SimpleFileSource missing(dir.file("none.txt"), true, nullptr);
    EXPECT_EQ(thrownBy([&] { missing.Open(); }),
              "Error reading from file '" + dir.file("none.txt") + "': No such file or directory");
    EXPECT_EQ(thrownBy([&] { missing.Skip(1); }), "File '" + dir.file("none.txt") + "' not open.");
}

TEST(TelemetrySourceTest, ProgressReportsAtMostEvery500Milliseconds) {
    std::vector<float> heard;
    SimpleFileSource source("unused", true, [&](float p) { heard.push_back(p); });
    FakeClock clock;
    source.SetClock(clock.function());
    source.ReportProgress(1);
    clock.now += std::chrono::milliseconds(200);
    source.ReportProgress(2);
    clock.now += std::chrono::milliseconds(299);
    source.ReportProgress(3);
    clock.now += std::chrono::milliseconds(1);
    source.ReportProgress(4);
    EXPECT_EQ(heard, (std::vector<float>{1, 4}));
}

struct Packet {
    uint64_t pos;
    uint32_t size;
    double time;
};

std::vector<Packet> ffprobePackets(const std::string& path) {
    const kztest::CommandResult r =
        kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "d", "-show_entries", "packet=pos,size,pts_time",
                            "-of", "csv=p=0", path});
    std::vector<Packet> out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        Packet p{};
        char comma;
        std::istringstream fields(line);
        fields >> p.time >> comma >> p.size >> comma >> p.pos;
        out.push_back(p);
    }
    return out;
}

// Every sample the source hands out, in order, with its start time.
struct ReadSample {
    std::string bytes;
    double time;
};
std::vector<ReadSample> readAll(KXMFFileSource& source, const std::vector<uint32_t>& sizes) {
    std::vector<ReadSample> out;
    source.Open();
    for (uint32_t size : sizes) {
        std::string bytes(size, '\0');
        source.ReadBytes(&bytes[0], size);
        out.push_back({bytes, source.GetCurrentSampleTime()});
    }
    EXPECT_EQ(thrownBy([&] { source.ReadByte(); }), "End of file.");
    EXPECT_TRUE(source.IsEndOfFile());
    return out;
}

uint32_t readBe32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

// Gives the data handler in the media information a counted name, growing
// every atom around it.
bool nameDataHandler(std::string* bytes, const std::string& name) {
    const size_t type = bytes->find(std::string("hdlr") + std::string(4, '\0') + "dhlr");
    if (type == std::string::npos || type < 4)
        return false;
    const size_t start = type - 4, size = readBe32(*bytes, start), nameAt = start + 32;
    const std::string counted = std::string(1, char(name.size())) + name;
    const long delta = long(counted.size()) - long(start + size - nameAt);
    bytes->replace(nameAt, start + size - nameAt, counted);
    auto grow = [&](size_t at) { bytes->replace(at, 4, kzmedia::be32(uint32_t(long(readBe32(*bytes, at)) + delta))); };
    grow(start);
    for (const char* outer : {"minf", "mdia", "trak", "moov"}) {
        const size_t at = bytes->rfind(outer, start);
        if (at == std::string::npos || at < 4)
            return false;
        grow(at - 4);
    }
    return true;
}

std::vector<std::string> distinctSamples(int count) {
    std::vector<std::string> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(std::string(size_t(40 + 13 * i), char('a' + i)));
    return samples;
}

// The source hands out what ffmpeg copies out of the data stream, sample by
// sample at the times ffprobe gives, for movies of the atom library alone and
// beside an ffmpeg video, MP4 and MOV.
TEST(KXMFFileSourceTest, SamplesMatchFfmpegAndFfprobe) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string video = dir.file("video.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(video, 2.0));
    kzmedia::MetadataTrack track;
    track.samples = distinctSamples(5);
    const std::string alone = dir.file("alone.mp4"), besideMp4 = dir.file("beside.mp4"), besideMov = dir.file("beside.mov");
    ASSERT_TRUE(kzmedia::writeMetadataMovie(alone, track));
    ASSERT_TRUE(kzmedia::addMetadataTrack(video, besideMp4, track));
    ASSERT_TRUE(kzmedia::addMetadataTrack(video, besideMov, track));
    for (const std::string& path : {alone, besideMp4, besideMov}) {
        SCOPED_TRACE(path);
        const std::vector<Packet> packets = ffprobePackets(path);
        ASSERT_EQ(packets.size(), 5u);
        const std::string file = kztest::readFile(path);
        std::vector<uint32_t> sizes;
        for (const Packet& p : packets)
            sizes.push_back(p.size);
        KXMFFileSource source(path, nullptr);
        const std::vector<ReadSample> samples = readAll(source, sizes);
        std::string all;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].bytes, file.substr(size_t(packets[i].pos), packets[i].size)) << i;
            EXPECT_NEAR(samples[i].time, packets[i].time, 1e-9) << i;
            all += samples[i].bytes;
        }
        const kztest::CommandResult copied =
            kztest::runCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:d:0", "-c", "copy", "-f", "data", "-"});
        EXPECT_TRUE(copied.output == all) << "the bytes ffmpeg copies";
        EXPECT_DOUBLE_EQ(source.GetSampleDuration(), 1.001);
    }
}

TEST(KXMFFileSourceTest, TwoFilesOfOneRecordingRunOnWithoutABreak) {
    kztest::TempDir dir;
    kzmedia::MetadataTrack first, second;
    first.samples = distinctSamples(10);
    second.samples = distinctSamples(3);
    ASSERT_TRUE(kzmedia::writeMetadataMovie(dir.file("a.mp4"), first));
    ASSERT_TRUE(kzmedia::writeMetadataMovie(dir.file("b.mp4"), second));
    std::vector<float> heard;
    KXMFFileSource source(dir.file("a.mp4") + "|" + dir.file("b.mp4"), [&](float p) { heard.push_back(p); });
    FakeClock clock;
    source.SetClock([&] { return clock.now += std::chrono::seconds(1); });
    EXPECT_EQ(source.GetFileName(), dir.file("a.mp4") + "|" + dir.file("b.mp4"));
    source.Open();
    for (int i = 0; i < 10; ++i)
        source.NextSample();
    heard.clear();
    source.NextSample();
    EXPECT_NEAR(source.GetCurrentSampleTime(), 10 * 1.001, 1e-9);
    EXPECT_EQ(source.GetSampleCount(), 3u);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 50.0f);
    EXPECT_EQ(source.ReadByte(), uint8_t('a'));
    source.NextSample();
    source.NextSample();
    EXPECT_EQ(thrownBy([&] { source.NextSample(); }), "End of file.");
    EXPECT_EQ(heard.back(), 100.0f);
}

// Track choice by handler name, common-size tables, large samples, raw
// streams and files without metadata.
TEST(KXMFFileSourceTest, TablesNamesAndSizes) {
    kztest::TempDir dir;
    struct Case {
        const char* name;
        std::string handler;
        std::vector<std::string> samples;
        std::string failure;  // "" when every sample loads
        bool iso = false;     // the name in the ISO form: NUL-terminated, without a count
        std::string dataHandler = "";  // a name for the data handler before the sample table
    } cases[] = {
        {"met", "Kavex MET", distinctSamples(2), ""},
        {"met, ISO form", "Kavex MET", distinctSamples(2), "", true},
        {"other long name, ISO form", "Other handler", distinctSamples(2), "No metadata in '", true},
        {"txt", "Kavex TXT", distinctSamples(2), ""},
        {"short name kept", "Kavex", distinctSamples(2), ""},
        {"other long name", "Other handler", distinctSamples(2), "No metadata in '"},
        {"long data handler name", "Kavex MET", distinctSamples(2), "", false, "Core Media Data Handler"},
        {"common size", "Kavex MET", std::vector<std::string>(3, std::string(4096, 'c')), ""},
        {"64 KiB", "Kavex MET", {std::string(65536, 'x'), "tail"}, ""},
        {"64 KiB and one", "Kavex MET", {std::string(65537, 'y'), "tail"}, ""},
        {"100 KiB", "Kavex MET", {std::string(100 << 10, 'z'), "tail"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".mov");
        kzmedia::MetadataTrack track;
        track.handlerName = c.handler;
        track.samples = c.samples;
        ASSERT_TRUE(kzmedia::writeMetadataMovie(path, track));
        if (c.iso) {
            std::string bytes = kztest::readFile(path);
            const std::string counted = std::string(1, char(c.handler.size())) + c.handler;
            const size_t at = bytes.find(counted);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, counted.size(), c.handler + std::string(1, '\0'));
            ASSERT_TRUE(kztest::writeFile(path, bytes));
        }
        if (!c.dataHandler.empty()) {
            std::string bytes = kztest::readFile(path);
            ASSERT_TRUE(nameDataHandler(&bytes, c.dataHandler));
            ASSERT_TRUE(kztest::writeFile(path, bytes));
            if (kztest::haveProgram("ffprobe")) {
                EXPECT_EQ(ffprobePackets(path).size(), c.samples.size()) << "the patched movie stays readable";
            }
        }
        KXMFFileSource source(path, nullptr);
        if (!c.failure.empty()) {
            EXPECT_EQ(thrownBy([&] { source.Open(); }), c.failure + path + "'");
            continue;
        }
        std::vector<uint32_t> sizes;
        for (const std::string& s : c.samples)
            sizes.push_back(uint32_t(s.size()));
        const std::vector<ReadSample> read = readAll(source, sizes);
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i].bytes == c.samples[i]) << i;
    }

    // RMRK, DEVC, DEVC, RMRK, DEVC: the two DEVC runs are the samples.
    const std::string devc1 = kzmedia::devcItem("1111"), devc2 = kzmedia::devcItem("22222222"),
                      devc3 = kzmedia::devcItem("33");
    const std::string remark = kztelemetry::kx("RMRK", 'c', 1, 3, "abc");
    kztest::writeFile(dir.file("raw.kxmf"), remark + devc1 + devc2 + remark + devc3);
    KXMFFileSource raw(dir.file("raw.kxmf"), nullptr);
    const std::vector<ReadSample> samples = readAll(raw, {uint32_t(devc1.size() + devc2.size()), uint32_t(devc3.size())});
    EXPECT_EQ(samples[0].bytes, devc1 + devc2);
    EXPECT_EQ(samples[1].bytes, devc3);
    kztest::writeFile(dir.file("noremark.kxmf"), devc1);
    KXMFFileSource noRemark(dir.file("noremark.kxmf"), nullptr);
    EXPECT_EQ(thrownBy([&] { noRemark.Open(); }), "No metadata in '" + dir.file("noremark.kxmf") + "'");

    if (kztest::haveProgram("ffmpeg")) {
        ASSERT_TRUE(kztest::makeTestMp4(dir.file("plain.mp4")));
        KXMFFileSource plain(dir.file("plain.mp4"), nullptr);
        EXPECT_EQ(thrownBy([&] { plain.Open(); }), "No metadata in '" + dir.file("plain.mp4") + "'");
    }
    KXMFFileSource missing(dir.file("missing.mp4"), nullptr);
    EXPECT_EQ(thrownBy([&] { missing.Open(); }), "Error opening file '" + dir.file("missing.mp4") + "'.");
    EXPECT_EQ(thrownBy([&] { missing.ReadLine(); }), "KXMFFileSource::ReadLine() not supported!");
}

// A sample beyond the 16 MiB buffer is logged and skipped alone; the next
// keeps its own time.
TEST(KXMFFileSourceTest, AnOversizedSampleIsSkippedAlone) {
    kztest::TempDir dir;
    kzmedia::MetadataTrack track;
    track.samples = {"first", std::string(KXMFFileSource::kMaxSampleSize + 1, 'o'), "third"};
    const std::string path = dir.file("big.mp4");
    ASSERT_TRUE(kzmedia::writeMetadataMovie(path, track));
    LogCapture log;
    KXMFFileSource source(path, nullptr);
    const std::vector<ReadSample> read = readAll(source, {5, 5});
    EXPECT_EQ(read[1].bytes, "third");
    EXPECT_NEAR(read[1].time, 2 * 1.001, 1e-9);
    EXPECT_TRUE(log.contains("Sample [1] size too big [16777217] in file '" + path + "'"));
}

// Chunk offsets past 4 GiB (a sparse file) are read from the 64-bit table.
TEST(KXMFFileSourceTest, SamplesBeyondFourGigabytes) {
    kztest::TempDir dir;
    kzmedia::MetadataTrack track;
    track.samples = distinctSamples(3);
    track.firstOffset = (5ull << 30) + 3;
    const std::string path = dir.file("sparse.mov");
    if (!kzmedia::writeMetadataMovie(path, track))
        GTEST_SKIP() << "no sparse files here";
    KXMFFileSource source(path, nullptr);
    const std::vector<ReadSample> read = readAll(source, {40, 53, 66});
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i].bytes, track.samples[i]);
    if (kztest::haveProgram("ffmpeg")) {
        const kztest::CommandResult copied =
            kztest::runCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:d:0", "-c", "copy", "-f", "data", "-"});
        EXPECT_EQ(copied.output, track.samples[0] + track.samples[1] + track.samples[2]);
    }
}

}  // namespace
