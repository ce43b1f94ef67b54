// The re-mux's movie writer: refused calls and the room its header needs.
#include <gtest/gtest.h>

#include "quicktime/cgibin_writer.h"
#include "quicktime/remux_layout.h"
#include "testsupport/testsupport.h"

using namespace kxshare;
using namespace TessarinQuickTime64Atom;

// The order the writer accepts runs Open, SetVideoTrack, the other tracks, samples, Finish. A
// refused call leaves no lasting state: Open succeeds after the early SetVideoTrack, and
// SetVideoTrack succeeds after the early sample and timecode calls.
TEST(CGIBinWriterTest, RefusesOutOfOrderCalls) {
    CGIBinWriter w;
    VideoTrackSetup video;
    video.width = 320, video.height = 240, video.timeScale = 30000, video.sampleDuration = 1001;
    EXPECT_EQ(w.SetVideoTrack(video), kWriterFailure) << "not open";
    ASSERT_EQ(w.Open(), 0u);
    EXPECT_EQ(w.AddVideoSample(0, 10), kWriterFailure) << "no video track";
    EXPECT_EQ(w.SetTimecodeTrack({}), kWriterFailure) << "the timecode needs the picture";
    ASSERT_EQ(w.SetVideoTrack(video), 0u);
    EXPECT_EQ(w.SetVideoTrack(video), kWriterFailure) << "already set";
    ASSERT_EQ(w.SetMetadataTrack(1000, 500), 0u);
    EXPECT_EQ(w.SetMetadataTrack(1000, 500), kWriterFailure);
    // The offsets are picked to force one chunk break. Video at 100 ends at 110, where the next
    // sample starts, and that one ends at 122. Metadata fills 122 to 152, so the third video
    // sample starts a second chunk at 152.
    ASSERT_EQ(w.AddVideoSample(100, 10), 0u);
    ASSERT_EQ(w.AddVideoSample(110, 12), 0u);
    ASSERT_EQ(w.AddMetadataSample(122, 30), 0u);
    ASSERT_EQ(w.AddVideoSample(152, 9), 0u);
    ASSERT_EQ(w.Finish(0, 0, 1.5), 0u);
    EXPECT_EQ(w.Finish(0, 0, 1.5), kWriterFailure | 3) << "finished once";
    // Offset 161 is 152 + 9, just where the last video sample ended, so the refusal comes from the
    // finished state and not from the position.
    EXPECT_EQ(w.AddVideoSample(161, 9), kWriterFailure);

    const SampleTableAtom& table = *w.movie().findTrack(fourcc("vide"))->Media.MediaInformation->SampleTable;
    EXPECT_EQ(table.ChunkOffset.ChunkOffsetTable, (std::vector<uint64_t>{100, 152}))
        << "adjacent samples share a chunk";
    EXPECT_EQ(table.SampleSize.SampleSizeTable, (std::vector<uint32_t>{10, 12, 9}));
    // The metadata track was set up with 1000 and 500, yet its header duration counts in 30000ths,
    // the number given as the video's timeScale: 1.5 * 30000 = 45000.
    EXPECT_EQ(w.movie().findTrack(fourcc("meta"))->TrackHeader.Duration, 45000u) << "1.5 s at 30000";
}

TEST(CGIBinWriterTest, HeaderMustFitAheadOfTheData) {
    kztest::TempDir dir;
    FileIO file;
    ASSERT_EQ(file.OpenWithMode(dir.file("out.mov"), 1), 0u);
    StdOutFileWriter sink;
    sink.setSink(&file);
    CGIBinWriter w(&sink);
    ASSERT_EQ(w.Open(), 0u);
    ASSERT_EQ(w.SetMetadataTrack(1000, 500), 0u);
    // The header's size has to be known before a sample offset can be chosen, so a second writer
    // without a sink is taken through the same calls. Its offset of 4096 is arbitrary; the
    // HeaderBytes check further down proves that the size is the same with the real offset.
    const uint64_t header = [&] {
        CGIBinWriter probe;
        probe.Open();
        probe.SetMetadataTrack(1000, 500);
        probe.AddMetadataSample(4096, 3);
        probe.Finish(0, 0, 0.5);
        return probe.HeaderBytes(3);
    }();
    // Eight bytes are left between header and data because that is the size of an atom header, and
    // so of the smallest free atom. The sample offset recorded here must equal the data start
    // later passed to WriteMovie.
    ASSERT_EQ(w.AddMetadataSample(header + 8, 3), 0u);
    ASSERT_EQ(w.Finish(0, 0, 0.5), 0u);
    EXPECT_EQ(w.HeaderBytes(3), header);
    EXPECT_EQ(w.WriteMovie(3, header - 1), kWriterFailure | 12) << "the movie atom would overlap the data";
    EXPECT_EQ(w.WriteMovie(3, header + 4), kWriterFailure | 12) << "a gap too small for a free atom";
    ASSERT_EQ(w.WriteMovie(3, header + 8), 0u);
    ASSERT_EQ(w.WriteSample("abc", 3), 0u);
    file.Close();

    MovieAtom back;
    ASSERT_EQ(back.readFromFile(dir.file("out.mov")), 0u);
    uint64_t offset = 0;
    uint32_t size = 0;
    ASSERT_EQ(back.GetMetadataSample(0, 0, &offset, &size), 0u);
    EXPECT_EQ(kztest::readFile(dir.file("out.mov")).substr(offset, size), "abc");
}

namespace {
// Builds samples that lie back to back from offset 0 and start at time 0. With duration 1001 and
// the default size, sample 2 is {20, 10, 1001, 2002}.
std::vector<kxshare::remux::Sample> evenSamples(size_t n, uint32_t duration, uint32_t size = 10) {
    std::vector<kxshare::remux::Sample> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = {i * size, size, duration, i * duration};
    return out;
}
}  // namespace

// Metadata joins a chunk once the clock is a second past the metadata placed
// so far, as many whole samples of its duration as cover that time; the rest
// goes with the last chunk.
TEST(RemuxLayout, MetadataJoinsTheChunksBySampleDuration) {
    kxshare::remux::Sources src;
    src.video.present = true;
    src.video.setup.timeScale = 30000;
    src.video.samples = evenSamples(90, 1001);  // 3 s at 29.97
    src.audio.present = true;
    src.audio.timeScale = 48000;
    src.audio.samples = evenSamples(141, 1024);
    src.metadata.present = true;
    src.metadata.timeScale = 30000;
    src.metadata.sampleDuration = 1001;
    // These 100 samples last about 3.34 s, longer than the picture or the sound, which is why the
    // last chunk has more than a second's worth to take.
    src.metadata.samples = evenSamples(100, 1001);
    std::vector<size_t> metadata;
    for (const auto& c : kxshare::remux::planChunks(src)) metadata.push_back(c.metadata.size());
    // Clock 1.0: 29 samples (29.97 cover the second); 2.0: 30 more; the last chunk the 41 left.
    EXPECT_EQ(metadata, (std::vector<size_t>{0, 29, 0, 30, 0, 41}));
}

// The data starts at the estimate and its room even when that leaves far more
// than the movie atom needs: only an atom that does not fit moves the data.
TEST(RemuxLayout, DataStartsAtTheEstimateWhenTheMovieFits) {
    kztest::TempDir dir;
    const size_t n = 10000;
    ASSERT_TRUE(kztest::writeFile(dir.file("meta.bin"), std::string(n, 'm')));
    kxshare::remux::Sources src;
    src.metadata.present = true;
    src.metadata.timeScale = 1000;
    src.metadata.sampleDuration = 10;
    src.metadata.samples = evenSamples(n, 10, 1);
    src.metadata.seconds = n * 10 / 1000.0;
    uint64_t estimate = 0;
    ASSERT_EQ(kxshare::remux::estimateMovieSize(src, 0, &estimate), 0u);
    FileIO input, output;
    ASSERT_EQ(input.Open(dir.file("meta.bin")), 0u);
    ASSERT_EQ(output.OpenWithMode(dir.file("out.mov"), 1), 0u);
    StdOutFileWriter sink;
    sink.setSink(&output);
    // The first input is null because the sources have metadata only; the metadata bytes come from
    // the second.
    ASSERT_EQ(kxshare::remux::writeMovie(&sink, src, 0, kxshare::remux::Inputs{nullptr, &input}, nullptr, "test"), 0u);
    output.Close();
    const std::string bytes = kztest::readFile(dir.file("out.mov"));
    const size_t mdat = kztest::topLevelAtomOffset(bytes, "mdat");
    ASSERT_NE(mdat, std::string::npos);
    EXPECT_EQ(mdat + 8, estimate + 1024);
    const size_t free = kztest::topLevelAtomOffset(bytes, "free");
    ASSERT_NE(free, std::string::npos);
    EXPECT_GT(mdat - free, 65536u) << "more than 64 KiB spare is kept";
    // The substring runs to the end of the file, so this also shows that nothing is written after
    // the media data.
    EXPECT_EQ(bytes.substr(mdat + 8), std::string(n, 'm'));
}
