// JPEG stills of rendered frames: the file layout, its Exif block as exiftool
// reads it, the picture against the rendered frame, cadence stills, and the
// still-frame writer that keeps only the last frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unistd.h>

#include "engine/export/jpeg_still_writer.h"
#include "engine/export/still_frame_auto_comp_writer.h"
#include "export_fixtures.h"

namespace {

using exporttest::readPlayList;
using exporttest::RecordingWriter;
using exporttest::setRange;
using exporttest::trackDocument;

// Runs one export of the list through the writer and folds two results into one: a failure of
// Export() itself is returned first, otherwise what Wait() reports. Wait() is called in both
// cases, so the exporter has finished before it is destroyed on return.
TRStatus exportWith(TRMediaPlayerPlayList* list, TRMediaPlayerExporterEncoderFileWriter* writer) {
    TRMediaPlayerExporter exporter;
    EXPECT_EQ(kTROk, exporter.SetPlaylist(list));
    EXPECT_EQ(kTROk, exporter.SetEncoderFileWriter(writer));
    const TRStatus s = exporter.Export();
    const TRStatus final = exporter.Wait();
    // Counted after Wait(): an image that the writer or the pipeline still holds at this point
    // fails the calling test.
    EXPECT_EQ(0u, exporter.getImageManager()->imagesInUseCount());
    return s == kTROk ? final : s;
}

// The frame's rendered BGRA bytes, through a recording writer.
std::string renderedFrame(TRMediaPlayerPlayList* list, uint32_t frame, uint32_t width, uint32_t height) {
    // The one-frame range stays on the list after the return, so a caller that wants another range
    // has to set it again.
    setRange(list, frame, frame);
    RecordingWriter recorder;
    recorder.SetFileName("/nonexistent/raw");
    std::string bytes;
    // The lambda writes to a local by reference. That holds because exportWith() waits for the
    // export to end before bytes is read or goes out of scope.
    recorder.onFrame = [&](TRMediaPlayerImageSetAsyncPipeline*, TRMediaPlayerImage* image) {
        void* pixels = nullptr;
        int32_t rowBytes = 0;
        image->getPixels(&pixels, nullptr);
        image->getRowBytes(&rowBytes);
        // Copied row by row, since a row in memory may be longer than its pixels: 1280 pixels are
        // 5120 bytes, and padding after them would shift each following row in the raw file.
        for (uint32_t y = 0; y < height; ++y)
            bytes.append(static_cast<const char*>(pixels) + size_t(y) * size_t(rowBytes), size_t(width) * 4);
    };
    EXPECT_EQ(kTROk, exportWith(list, &recorder));
    return bytes;
}

// The JSON is an array with one object per file. -G1 puts the group into each key ("IFD0:Make"),
// -n gives Orientation and ColorSpace as numbers instead of words, and -a keeps duplicate tags;
// the lookups in the test rely on this form.
std::string exiftoolJson(const std::string& path) {
    return kztest::runCommand({"exiftool", "-j", "-a", "-G1", "-n", path}).output;
}

// Exports frame 10 and checks the same still in three ways: its first bytes and segments, its
// tags, and its picture against the same frame rendered a second time through renderedFrame().
TEST(JpegStillWriter, AStillOfARenderedClip) {
    REQUIRE_FFMPEG();
    if (!kztest::haveProgram("exiftool")) {
        kztest::reportMissingTool("exiftool");
        GTEST_SKIP();
    }
    kztest::TempDir dir;
    exporttest::Format f;
    f.width = 1280;
    f.height = 720;
    auto list = readPlayList(trackDocument(exporttest::clipEntry(exporttest::testClip(), 1.0)), f);
    ASSERT_NE(nullptr, list);

    setRange(list.get(), 10, 10);
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG writer;
    ASSERT_EQ(kTROk, writer.SetFileName(dir.file("still.jpg")));
    ASSERT_EQ(kTROk, exportWith(list.get(), &writer));
    const std::string jpeg = kztest::readFile(dir.file("still.jpg"));
    ASSERT_GT(jpeg.size(), 4u);
    // FF D8 starts a JPEG and FF E1 is the APP1 segment that carries Exif, so Exif has to be the
    // first segment. The explicit length in the JFIF search below keeps its closing zero byte as
    // part of the pattern.
    EXPECT_EQ(std::string("\xFF\xD8\xFF\xE1", 4), jpeg.substr(0, 4));
    EXPECT_EQ(std::string::npos, jpeg.find(std::string("JFIF\0", 5))) << "no JFIF segment";

    const std::string tags = exiftoolJson(dir.file("still.jpg"));
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> parsed(cJSON_Parse(tags.c_str()), cJSON_Delete);
    ASSERT_TRUE(parsed && cJSON_IsArray(parsed.get())) << tags;
    const cJSON* info = cJSON_GetArrayItem(parsed.get(), 0);
    // A missing tag, or one of the wrong type, becomes "?" here and -1 in number(). No check below
    // expects these values, so it fails as a mismatch and no null pointer is followed.
    auto text = [&](const char* key) {
        const cJSON* v = cJSON_GetObjectItem(info, key);
        return v && cJSON_IsString(v) ? std::string(v->valuestring) : std::string("?");
    };
    auto number = [&](const char* key) {
        const cJSON* v = cJSON_GetObjectItem(info, key);
        return v && cJSON_IsNumber(v) ? v->valuedouble : -1.0;
    };
    EXPECT_EQ("Kavex", text("IFD0:Make")) << tags;
    EXPECT_EQ(1, number("IFD0:Orientation"));
    EXPECT_EQ(1280, number("ExifIFD:ExifImageWidth"));
    EXPECT_EQ(720, number("ExifIFD:ExifImageHeight"));
    EXPECT_EQ(1, number("ExifIFD:ColorSpace"));
    for (const cJSON* item = info ? info->child : nullptr; item; item = item->next)
        EXPECT_NE(0, std::string(item->string).rfind("JFIF:", 0)) << item->string;

    // The picture against the frame as rendered.
    const std::string raw = renderedFrame(list.get(), 10, 1280, 720);
    // Exactly one frame: 1280 * 720 * 4 = 3686400 bytes. A second frame in the range would double
    // it.
    ASSERT_EQ(size_t(1280) * 720 * 4, raw.size());
    ASSERT_TRUE(kztest::writeFile(dir.file("frame.bgra"), raw));
    // Raw BGRA has no header, so ffmpeg must be told format and size. PNG is lossless, which
    // leaves the JPEG coding as the loss being measured.
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                     "1280x720", "-i", dir.file("frame.bgra"), dir.file("frame.png")})
                     .exitCode);
    EXPECT_GE(kztest::psnr(dir.file("still.jpg"), dir.file("frame.png")), 45.0);
}

std::unique_ptr<TRMediaPlayerPlayListStoryboard> whiteThenBlack() {
    return readPlayList(trackDocument(exporttest::colourCard(1, 1, 1, 0.5) + "," +
                                      exporttest::colourCard(0, 0, 0, 0.5)));
}

// No file name is set on the writer; each node brings its own. The last member of a node tells
// which of its two numbers counts: the index for a.jpg, the location for the others. On a list
// that is half white and half black, 0.25 is white and 1.0 has to land on the last frame, not one
// past it.
TEST(JpegStillWriter, ACadenceOfThreeNodesWritesThreeFiles) {
    kztest::TempDir dir;
    auto list = whiteThenBlack();
    ASSERT_NE(nullptr, list);
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG writer;
    std::vector<TRMediaPlayerExporterCadenceNode> nodes(3);
    nodes[0] = {dir.file("a.jpg"), 0, 0.0, TRMediaPlayerExporterCadenceNode::kFrameIndex};
    nodes[1] = {dir.file("b.jpg"), 0, 0.25, TRMediaPlayerExporterCadenceNode::kNormalizedLocation};
    nodes[2] = {dir.file("c.jpg"), 0, 1.0, TRMediaPlayerExporterCadenceNode::kNormalizedLocation};
    ASSERT_EQ(kTROk, writer.SetDiscontiguousCadenceExportNodes(nodes));
    ASSERT_EQ(kTROk, exportWith(list.get(), &writer));
    // Decoded centre pixel: white, white, black.
    const std::pair<const char*, bool> expected[] = {{"a.jpg", true}, {"b.jpg", true}, {"c.jpg", false}};
    for (const auto& [name, white] : expected) {
        // Converting to rgb24 before the crop lets a single pixel be cut out; in a format with
        // subsampled chroma the crop would be tied to chroma blocks.
        const kztest::CommandResult r =
            kztest::runCommand({"ffmpeg", "-v", "error", "-i", dir.file(name), "-vf", "format=rgb24,crop=1:1:160:90", "-f",
                                "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(0, r.exitCode) << name << r.output;
        ASSERT_EQ(3u, r.output.size()) << name;
        for (char c : r.output) EXPECT_TRUE(white ? uint8_t(c) > 240 : uint8_t(c) < 15) << name;
    }
    EXPECT_EQ(2, writer.GetOutputMode()) << "the writer holds its nodes again";
}

TEST(StillFrameAutoCompWriter, WritesTheLastFrameOnlyAtStop) {
    kztest::TempDir dir;
    auto list = whiteThenBlack();
    ASSERT_NE(nullptr, list);
    const uint32_t n = exporttest::frameCount(list.get());

    // The reference: the single-JPEG writer's still of the last frame.
    setRange(list.get(), n - 1, n - 1);
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG single;
    single.SetFileName(dir.file("last.jpg"));
    ASSERT_EQ(kTROk, exportWith(list.get(), &single));

    // The reference export left the range on the last frame, so the whole list is set again here.
    setRange(list.get(), 0, n);
    TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp writer;
    ASSERT_EQ(kTROk, writer.SetFileName(dir.file("comp.jpg")));
    exporttest::Heard<double> progress;
    std::atomic<bool> fileDuringExport{false};
    // The callback and what it captures are declared before the exporter and so are destroyed
    // after it. Its file check runs at each progress notice, and the count of n notices below
    // shows that it did run.
    GlobalCallerCallType_double_Procedure p(&progress, [&](double x) {
        progress.push(x);
        if (::access(dir.file("comp.jpg").c_str(), F_OK) == 0) fileDuringExport = true;
    });
    TRMediaPlayerExporter exporter;
    ASSERT_EQ(kTROk, exporter.AddNormalizedExportProgressNotificationRequest(&p));
    ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
    ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
    ASSERT_EQ(kTROk, exporter.Export());
    ASSERT_EQ(kTROk, exporter.Wait());
    EXPECT_EQ(n, progress.get().size()) << "progress per frame";
    EXPECT_FALSE(fileDuringExport.load());
    const std::string comp = kztest::readFile(dir.file("comp.jpg"));
    // Two files that could not be read would both be empty and compare equal, hence this check
    // first.
    EXPECT_FALSE(comp.empty());
    EXPECT_EQ(kztest::readFile(dir.file("last.jpg")), comp) << "the still of the last frame";

    TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp empty;
    empty.SetFileName(dir.file("none.jpg"));
    ASSERT_EQ(kTROk, empty.Start());
    EXPECT_EQ(kTRNotValid, empty.Stop()) << "no frame arrived";
    EXPECT_NE(0, ::access(dir.file("none.jpg").c_str(), F_OK));
}

TEST(JpegStillWriter, FileErrors) {
    TRMediaPlayerExporter exporter;
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG writer;
    ASSERT_EQ(kTROk, writer.SetExporter(&exporter));
    ASSERT_EQ(kTROk, writer.SetFrameSize(16, 16));
    ASSERT_EQ(kTROk, writer.SetFileName("/nonexistent/folder/still.jpg"));
    std::unique_ptr<TRMediaPlayerImageAsyncPipeline> image(new TRMediaPlayerImageAsyncPipeline());
    ASSERT_EQ(kTROk, image->allocate(16, 16, 6, 8, 1, 1.0, 1.0));
    TRMediaPlayerImageSetAsyncPipeline set;
    set.images[8] = image.get();
    EXPECT_EQ(kTRCannotOpen, writer.EncodeAndWrite(&set, nullptr, 0));
    // An existing file is never written over, a device neither.
    ASSERT_EQ(kTROk, writer.SetFileName("/dev/full"));
    // /dev/full can be opened but fails each write. The result kTRCannotOpen therefore shows that
    // the refusal came before any write.
    EXPECT_EQ(kTRCannotOpen, writer.EncodeAndWrite(&set, nullptr, 0));
    // A disk that fills up: the child's files may not grow past 100 bytes.
    kztest::TempDir dir;
    ASSERT_EQ(kTROk, writer.SetFileName(dir.file("short.jpg")));
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot be raised again without privilege. Ignoring SIGXFSZ turns the kill into a failed
    // write that the writer can report.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _exit() skips destructors, so the child does not run down the objects it shares in copy
        // with the parent. The result travels as the exit status, since an EXPECT in the child
        // would not reach this process.
        _exit(writer.EncodeAndWrite(&set, nullptr, 0) == kTRFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a short write fails the still";
    EXPECT_EQ(1u, set.images.size()) << "a failed still leaves the frame with the caller";
    EXPECT_EQ(kTRBadArgument, writer.EncodeAndWrite(nullptr, nullptr, 0));
}

}  // namespace
