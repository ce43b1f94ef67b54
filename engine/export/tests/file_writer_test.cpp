// The file writer interface and the chain-fed base, through a recording
// writer: setters and the started flag, output modes, listener sets, the
// choice of image, the format check and per-frame progress.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/export/jpeg_still_writer.h"
#include "export_fixtures.h"
#include "sdk-core/platform/user_settings.h"

namespace {

using exporttest::Heard;
using exporttest::RecordingWriter;

// A refused setter must leave the old value alone, which the reads after the refusals check
// against the defaults: 4 for the audible requirements, 1 for the frame total and 1920 for the
// width.
TEST(FileWriter, SettersRefuseZeroCountsAndEveryChangeAfterStart) {
    RecordingWriter w;
    ASSERT_TRUE(w.IsValid());
    int32_t v = 0;
    EXPECT_EQ(kTRBadArgument, w.SetFrameTotal(0));
    EXPECT_EQ(kTRBadArgument, w.SetRenderRequirementsAudible(0));
    EXPECT_EQ(kTRBadArgument, w.SetFrameSize(0, 720));
    EXPECT_EQ(kTRBadArgument, w.SetFrameRate(1001, 0));
    EXPECT_EQ(kTRBadArgument, w.SetPictureAspectRatio(0.0));
    EXPECT_EQ(kTRBadArgument, w.GetRenderScale(nullptr));
    ASSERT_EQ(kTROk, w.GetRenderRequirementsAudible(&v));
    EXPECT_EQ(4, v) << "a refused value changes nothing";
    EXPECT_EQ(1, w.sharedState()->frameTotal);
    EXPECT_EQ(1920, w.sharedState()->width);

    ASSERT_EQ(kTROk, w.Start());
    // The setters run while this array is being built, so all of them are called after Start and
    // before Stop. The loop below only compares the statuses they returned.
    const std::pair<const char*, TRStatus> afterStart[] = {
        {"render requirements", w.SetRenderRequirements(16)},
        {"audible requirements", w.SetRenderRequirementsAudible(2)},
        {"first frame", w.SetFirstFrame(3)},
        {"frame total", w.SetFrameTotal(9)},
        {"file name", w.SetFileName("/tmp/x")},
        {"frame size", w.SetFrameSize(640, 360)},
        {"frame rate", w.SetFrameRate(1, 25)},
        {"sample rate", w.SetAudioSampleRate(44100)},
        {"aspect ratio", w.SetPictureAspectRatio(2.0)},
        {"has audio", w.SetHasAudio(false)},
    };
    for (const auto& [name, status] : afterStart) EXPECT_EQ(kTRWriterStarted, status) << name;
    // Getters still answer after the start, and the value is 8 and not the refused 16.
    ASSERT_EQ(kTROk, w.GetRenderRequirements(&v));
    EXPECT_EQ(8, v);
    // Stop takes back the started state, so the writer can be set up for another output.
    w.Stop();
    EXPECT_EQ(kTROk, w.SetFrameTotal(9)) << "the output ended";
}

// A writer exports either to one file or to nodes, and the later setter wins. The output mode
// follows from what is held: 0 for neither, 1 for a file name, 2 for nodes.
TEST(FileWriter, FileNameAndCadenceNodesReplaceEachOther) {
    RecordingWriter w;
    EXPECT_EQ(0, w.GetOutputMode()) << "neither a name nor nodes";
    TRMediaPlayerExporterCadenceNode node;
    node.filePath = "/tmp/a.jpg";
    node.kind = TRMediaPlayerExporterCadenceNode::kFrameIndex;
    ASSERT_EQ(kTROk, w.SetDiscontiguousCadenceExportNodes({node, node}));
    ASSERT_EQ(kTROk, w.SetFileName("/tmp/out.mp4"));
    std::vector<TRMediaPlayerExporterCadenceNode> nodes;
    std::string name;
    ASSERT_EQ(kTROk, w.GetDiscontiguousCadenceExportNodes(&nodes));
    ASSERT_EQ(kTROk, w.GetFileName(&name));
    EXPECT_EQ(1, w.GetOutputMode());
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ("/tmp/out.mp4", name);

    // The other direction: setting nodes empties the name, so the mode cannot be ambiguous.
    ASSERT_EQ(kTROk, w.SetDiscontiguousCadenceExportNodes({node}));
    ASSERT_EQ(kTROk, w.GetDiscontiguousCadenceExportNodes(&nodes));
    ASSERT_EQ(kTROk, w.GetFileName(&name));
    EXPECT_EQ(2, w.GetOutputMode());
    EXPECT_EQ(1u, nodes.size());
    EXPECT_EQ("", name);
}

// A setter replaces one whole set and leaves the other two as they were. ClearListeners empties
// all three.
TEST(FileWriter, ListenerSetsAreReplacedAndCleared) {
    RecordingWriter w;
    Heard<double> progress;
    Heard<uint32_t> frames;
    int starts = 0;
    GlobalCallerCallType_double_Procedure p(&w, [&](double x) { progress.push(x); });
    GlobalCallerCallType_uint32_t_Procedure f(&w, [&](uint32_t n) { frames.push(n); });
    GlobalCallerCallTypeProcedure s(&w, [&] { ++starts; });
    TRMediaPlayerExporterProgressListeners ps;
    TRMediaPlayerExporterFrameListeners fs;
    TRMediaPlayerExporterStartListeners ss;
    ps.add(&p);
    fs.add(&f);
    ss.add(&s);
    ASSERT_EQ(kTROk, w.SetProgressListeners(&ps));
    ASSERT_EQ(kTROk, w.SetFrameListeners(&fs));
    ASSERT_EQ(kTROk, w.SetStartListeners(&ss));
    auto* state = w.sharedState();
    state->NotifyProgress(0.5);
    state->NotifyFrame(7);
    state->NotifyStart();
    EXPECT_EQ(std::vector<double>{0.5}, progress.get());
    EXPECT_EQ(std::vector<uint32_t>{7}, frames.get());
    EXPECT_EQ(1, starts);

    // Null is accepted here and means an empty set, unlike SetExporter, which refuses null.
    ASSERT_EQ(kTROk, w.SetProgressListeners(nullptr));
    EXPECT_EQ(0u, state->progressListeners.size());
    EXPECT_EQ(1u, state->frameListeners.size());
    ASSERT_EQ(kTROk, w.ClearListeners());
    // Adding the sizes checks both sets at once, as the sum is zero only if each is.
    EXPECT_EQ(0u, state->frameListeners.size() + state->startListeners.size());
}

// A writer belongs to one driver at a time. The failed SetExporter(nullptr) is tried both before
// and after attaching, to show that it neither attaches nor detaches anything.
TEST(ChainFedWriter, AttachmentAndRenderFormat) {
    RecordingWriter w;
    TRMediaPlayerExporter a, b;
    EXPECT_EQ(kTRBadArgument, w.SetExporter(nullptr));
    EXPECT_FALSE(w.IsAttachedTo(&a));
    ASSERT_EQ(kTROk, w.SetExporter(&a));
    EXPECT_EQ(kTRBadArgument, w.SetExporter(nullptr));
    EXPECT_TRUE(w.IsAttachedTo(&a)) << "a refused exporter leaves the owner";
    EXPECT_FALSE(w.IsAttachedTo(&b));
    // Pointers to the getters let one loop check them all: each stores its value through the
    // argument and refuses a null one.
    const std::pair<TRStatus (RecordingWriter::*)(int32_t*), int32_t> format[] = {
        {&RecordingWriter::GetVideoPixelFormat, 6},   {&RecordingWriter::GetVideoBitDepth, 8},
        {&RecordingWriter::GetAudioBitsPerSample, 16}, {&RecordingWriter::GetAudioTrackCount, 1},
        {&RecordingWriter::GetAudioChannelCount, 2},  {&RecordingWriter::GetAudioByteOrder, 1},
    };
    for (const auto& [get, expected] : format) {
        // Starts at -1, which no getter is expected to give, so one that stores nothing is caught.
        int32_t v = -1;
        ASSERT_EQ(kTROk, (w.*get)(&v));
        EXPECT_EQ(expected, v);
        EXPECT_EQ(kTRBadArgument, (w.*get)(nullptr));
    }
}

// A BGRA image of the size, owned by the caller until a writer takes its set.
TRMediaPlayerImageAsyncPipeline* bgraImage(uint32_t width, uint32_t height, double red = 0.5) {
    auto* image = new TRMediaPlayerImageAsyncPipeline();
    // The 6 and 8 equal what the writer's GetVideoPixelFormat and GetVideoBitDepth report, so an
    // image from here differs from what a writer expects in its size at most.
    EXPECT_EQ(kTROk, image->allocate(width, height, 6, 8, 1, 1.0, 1.0));
    image->fill(red, 0.25, 0.75, 1.0);
    return image;
}

// The display override file asking for the rendering 0x8000.
void writeDisplayOverride(const std::string& folder, const std::string& settings) {
    std::string bytes;
    // Appends a number as four bytes, lowest first: 3 becomes 03 00 00 00.
    auto put32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // Each record is a four-letter tag, the length of its value, which is 4, and the value itself.
    // That makes 12 bytes a record and 24 for the file.
    for (auto [tag, value] : {std::pair<const char*, uint32_t>{"CACT", 3}, {"CMIX", 1}}) {
        bytes += tag;
        put32(4);
        put32(value);
    }
    // A fatal assertion here returns from this helper only; the calling test carries on without
    // the override.
    ASSERT_TRUE(kztest::writeFile(folder + "/override.colr", bytes));
    // The setting holds the folder, not the file, so a writer has to be pointed at the same
    // settings folder to find the override.
    ASSERT_TRUE(newUserSettings(settings)->SetValueForKey("ColorProcessingOverridePath", folder));
}

// The requirement decides which key of the image set is written. A wanted key that is absent gives
// kTRBadArgument, and a requirement that does not stand for a single image gives kTRNotValid.
TEST(ChainFedWriter, RenderRequirementsChooseTheImage) {
    kztest::TempDir dir, colour;
    writeDisplayOverride(colour.path(), dir.path() + "/settings");
    struct Case {
        const char* name;
        int32_t requirement;
        std::vector<uint32_t> keys;
        bool jpeg;
        TRStatus expected;
        uint32_t chosen;
    };
    // Requirement 4 takes key 32768 even though key 8 is there. Requirement 1 depends on the
    // writer's class: the recording writer refuses it, while the JPEG writer follows the override
    // file and takes 32768. A chosen of 0 means that no image is picked.
    const Case cases[] = {
        {"left eye", 8, {8, 16}, false, kTROk, 8},
        {"right eye missing", 8, {16}, false, kTRBadArgument, 0},
        {"composition for 4", 4, {8, 32768}, false, kTROk, 32768},
        {"not a single view", 3, {8}, false, kTRNotValid, 0},
        {"both eyes", 2, {8, 16}, false, kTRNotValid, 0},
        {"beyond the views", 262144, {8}, false, kTRNotValid, 0},
        {"1 without the override rule", 1, {8, 32768}, false, kTRBadArgument, 0},
        {"1 takes the override's rendering", 1, {8, 32768}, true, kTROk, 32768},
    };
    for (const Case& c : cases) {
        TRMediaPlayerExporter exporter;
        std::unique_ptr<TRMediaPlayerExporterEncoderFileWriterAbstractedChain> writer;
        // A second view of the writer for its recording members, null in the JPEG case. The
        // unique_ptr stays the owner.
        RecordingWriter* recorder = nullptr;
        if (c.jpeg) {
            writer = std::make_unique<TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG>();
        } else {
            writer = std::make_unique<RecordingWriter>();
            recorder = static_cast<RecordingWriter*>(writer.get());
        }
        // Both kinds of writer get the same settings, so the differing results for requirement 1
        // come from the writer and not from the setup.
        writer->setOverrideSettingsFolder(dir.path() + "/settings");
        ASSERT_EQ(kTROk, writer->SetExporter(&exporter));
        ASSERT_EQ(kTROk, writer->SetFrameSize(64, 32));
        ASSERT_EQ(kTROk, writer->SetFileName(dir.file(std::string(c.name) + ".jpg")));
        ASSERT_EQ(kTROk, writer->SetRenderRequirements(c.requirement));
        // On the heap because a successful EncodeAndWrite takes the set over. The set holds plain
        // pointers, and the images belong to the vector until then.
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        std::vector<std::unique_ptr<TRMediaPlayerImageAsyncPipeline>> images;
        for (uint32_t key : c.keys) {
            images.emplace_back(bgraImage(64, 32, key == c.chosen ? 1.0 : 0.0));
            set->images[key] = images.back().get();
        }
        TRMediaPlayerImage* seen = nullptr;
        // The callback runs inside EncodeAndWrite, so capturing the local seen by reference is
        // enough.
        if (recorder) recorder->onFrame = [&](TRMediaPlayerImageSetAsyncPipeline*, TRMediaPlayerImage* i) { seen = i; };
        const TRStatus s = writer->EncodeAndWrite(set, nullptr, 0);
        EXPECT_EQ(c.expected, s) << c.name;
        if (s == kTROk) {
            // The pool took the images and the set is gone.
            for (auto& i : images) i.release();
            if (recorder) {
                EXPECT_NE(nullptr, seen) << c.name;
            } else {
                EXPECT_FALSE(kztest::readFile(dir.file(std::string(c.name) + ".jpg")).empty());
            }
        } else {
            // A refused set stays with the caller. Deleting it leaves its images alone; the vector
            // frees them at the end of the case.
            delete set;
        }
    }
}

// The frame size is never set, so both writers expect the default of 1920 by 1080. The check has
// to come before any output is opened, or an empty still.jpg would remain.
TEST(ChainFedWriter, AnImageOfAnotherSizeIsRefusedAndNothingIsWritten) {
    kztest::TempDir dir;
    TRMediaPlayerExporter exporter;
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG jpeg;
    RecordingWriter recorder;
    for (TRMediaPlayerExporterEncoderFileWriterAbstractedChain* w :
         std::initializer_list<TRMediaPlayerExporterEncoderFileWriterAbstractedChain*>{&jpeg, &recorder}) {
        ASSERT_EQ(kTROk, w->SetExporter(&exporter));
        ASSERT_EQ(kTROk, w->SetFileName(dir.file("still.jpg")));
        std::unique_ptr<TRMediaPlayerImageAsyncPipeline> image(bgraImage(1280, 720));
        // On the stack, which works only because the call is refused: an accepted set would be
        // taken over by the writer.
        TRMediaPlayerImageSetAsyncPipeline set;
        set.images[8] = image.get();
        EXPECT_EQ(kTRFailed, w->EncodeAndWrite(&set, nullptr, 0)) << "the writer expects 1920x1080";
        EXPECT_EQ(1u, set.images.size()) << "a refused frame stays with the caller";
    }
    EXPECT_TRUE(recorder.frames.empty());
    std::ifstream probe(dir.file("still.jpg"));
    EXPECT_FALSE(probe.good()) << "no file is created";
}

// Progress is the number of frames finished before this one over the total: 0/4, 1/4, 2/4, 3/4. It
// is reported once a frame and does not reach 1.0.
TEST(ChainFedWriter, ProgressOfAFourFrameExport) {
    TRMediaPlayerExporter exporter;
    RecordingWriter w;
    Heard<double> progress;
    Heard<uint32_t> frames;
    GlobalCallerCallType_double_Procedure p(&w, [&](double x) { progress.push(x); });
    GlobalCallerCallType_uint32_t_Procedure f(&w, [&](uint32_t n) { frames.push(n); });
    TRMediaPlayerExporterProgressListeners ps;
    TRMediaPlayerExporterFrameListeners fs;
    ps.add(&p);
    fs.add(&f);
    ASSERT_EQ(kTROk, w.SetExporter(&exporter));
    // Size, total and listeners go in before Start, as the size and the total are refused after
    // it.
    ASSERT_EQ(kTROk, w.SetFrameSize(32, 16));
    ASSERT_EQ(kTROk, w.SetFrameTotal(4));
    ASSERT_EQ(kTROk, w.SetProgressListeners(&ps));
    ASSERT_EQ(kTROk, w.SetFrameListeners(&fs));
    ASSERT_EQ(kTROk, w.Start());
    for (int i = 0; i < 4; ++i) {
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        // Key 8 is what the default render requirement picks. Set and image both pass to the
        // writer, so nothing is deleted here.
        set->images[8] = bgraImage(32, 16);
        ASSERT_EQ(kTROk, w.EncodeAndWrite(set, nullptr, 0));
    }
    EXPECT_EQ((std::vector<double>{0, 0.25, 0.5, 0.75}), progress.get());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), frames.get());
    EXPECT_EQ(0u, exporter.getImageManager()->imagesInUseCount());
    // The images were allocated by the test and not taken from the pool, so four free ones show
    // that the writer handed each of them to the attached driver.
    EXPECT_EQ(4u, exporter.getImageManager()->freeImageCount()) << "the frames went back to the driver's pool";
}

}  // namespace
