// The analysis writer: every frame of the range is rendered and checked,
// progress is reported per frame, and no file is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/export/analysis_writer.h"
#include "export_fixtures.h"

namespace {

// Two entries of 0.2 seconds each, a card and a clip, so the range crosses from generated to
// decoded pictures.
TEST(AnalysisWriter, RendersEveryFrameAndWritesNoFile) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    exporttest::Format f;
    f.width = 1280;
    f.height = 720;
    auto list = exporttest::readPlayList(
        exporttest::trackDocument(exporttest::colourCard(0, 1, 0, 0.2) + "," +
                                  exporttest::clipEntry(exporttest::testClip(), 0.2)),
        f);
    ASSERT_NE(nullptr, list);
    const uint32_t n = exporttest::frameCount(list.get());
    exporttest::setRange(list.get(), 0, n);

    TRMediaPlayerExporterEncoderFileWriterAnalysis writer(R"({"kind":"motion"})");
    // The name lies in the empty temporary directory, so a file written by mistake would show in
    // the is_empty check below.
    ASSERT_EQ(kTROk, writer.SetFileName(dir.file("analysis.out")));
    // The listeners and what they fill are declared before the exporter, so they outlive it.
    exporttest::Heard<double> progress;
    exporttest::Heard<uint32_t> finished;
    GlobalCallerCallType_double_Procedure p(&progress, [&](double x) { progress.push(x); });
    GlobalCallerCallType_uint32_t_Procedure done(&finished, [&](uint32_t s) { finished.push(s); });
    TRMediaPlayerExporter exporter;
    ASSERT_EQ(kTROk, exporter.AddNormalizedExportProgressNotificationRequest(&p));
    ASSERT_EQ(kTROk, exporter.AddExportFinishedNotificationRequest(&done));
    ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
    ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
    ASSERT_EQ(kTROk, exporter.Export());
    EXPECT_EQ(kTROk, exporter.Wait());

    const std::vector<double> heard = progress.get();
    ASSERT_EQ(n, heard.size());
    // Progress is the zero-based index over the count and never reaches 1: with n = 10 it runs
    // from 0 to 0.9.
    for (uint32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(double(i) / n, heard[i]);
    EXPECT_EQ(std::vector<uint32_t>{0}, finished.get());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // A frame that the writer failed to hand back would leave one of these counts above zero.
    EXPECT_EQ(0u, exporter.getImageManager()->imagesInUseCount());
    EXPECT_EQ(0u, exporter.getAudioChunkManager()->inUseCount());
    EXPECT_EQ(kTROk, writer.SetFrameTotal(3)) << "the output ended with the export";
}

}  // namespace
