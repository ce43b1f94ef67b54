// The re-mux's movie writer: refused calls and the room its header needs.
#include <gtest/gtest.h>

#include "quicktime/cgibin_writer.h"
#include "testsupport/testsupport.h"

using namespace kxshare;
using namespace TessarinQuickTime64Atom;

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
    ASSERT_EQ(w.AddVideoSample(100, 10), 0u);
    ASSERT_EQ(w.AddVideoSample(110, 12), 0u);
    ASSERT_EQ(w.AddMetadataSample(122, 30), 0u);
    ASSERT_EQ(w.AddVideoSample(152, 9), 0u);
    ASSERT_EQ(w.Finish(0, 0, 1.5), 0u);
    EXPECT_EQ(w.Finish(0, 0, 1.5), kWriterFailure | 3) << "finished once";
    EXPECT_EQ(w.AddVideoSample(161, 9), kWriterFailure);

    const SampleTableAtom& table = *w.movie().findTrack(fourcc("vide"))->Media.MediaInformation->SampleTable;
    EXPECT_EQ(table.ChunkOffset.ChunkOffsetTable, (std::vector<uint64_t>{100, 152}))
        << "adjacent samples share a chunk";
    EXPECT_EQ(table.SampleSize.SampleSizeTable, (std::vector<uint32_t>{10, 12, 9}));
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
    const uint64_t header = [&] {
        CGIBinWriter probe;
        probe.Open();
        probe.SetMetadataTrack(1000, 500);
        probe.AddMetadataSample(4096, 3);
        probe.Finish(0, 0, 0.5);
        return probe.HeaderBytes(3);
    }();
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
