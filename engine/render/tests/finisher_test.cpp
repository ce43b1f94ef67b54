/*
 * Checks the stereo finisher by its output bytes, its image accounting and the frames it delivers.
 * Sets built from fixed eye seeds go through finishSync, or through the queue, where
 * enqueueImageSet adds a set and wake lets the stage take one; FinisherRenderer keeps what is
 * delivered. The bytes are held against the row kernels, ffmpeg or the filter library's CPU run,
 * and the pool's images in use against their number at the start. The test process runs in CPU
 * mode, so GPU checks run in child processes that answer by exit code. A finisher is declared
 * after its renderer, whose pool it uses, and so is destroyed first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "compositor_fakes.h"
#include "context_loss_seam.h"
#include "engine/gil/gil.h"
#include "engine/gil/gil_filter.h"
#include "engine/gil/gil_pipeline.h"
#include "engine/import/gl_context.h"
#include "engine/render/finisher.h"
#include "engine/render/stereo_kernels.h"
#include "testsupport/testsupport.h"

// The event waits of the library go through here (see CMakeLists.txt).
extern "C" int __real__ZN5gcore14AutoResetEvent4waitEv(gcore::AutoResetEvent* event);
namespace {
// Address of the event whose next wait is to fail, or null when no failure is pending. It is
// atomic because a test sets it while a worker thread clears it.
std::atomic<const void*> g_failingWait{nullptr};
}  // namespace
void rendertest::failNextWaitOf(const void* event) { g_failingWait = event; }
// Stands in for the library's wait. The exchange succeeds only for the chosen event and clears the
// request in the same step, so one wait answers 1 without blocking and the following ones go to
// the real function.
extern "C" int __wrap__ZN5gcore14AutoResetEvent4waitEv(gcore::AutoResetEvent* event) {
    // A copy is needed because a failed exchange overwrites its expected value with the current
    // one; event itself must stay intact for the real wait.
    const void* failing = event;
    if (g_failingWait.compare_exchange_strong(failing, nullptr)) return 1;
    return __real__ZN5gcore14AutoResetEvent4waitEv(event);
}

namespace {

// The value is always true; what matters is the call made while statics are initialized, before
// the tests run. In a child process the first operand is already true, so the run mode is not set
// here and the child can come up in GPU mode.
const bool g_finisherCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

class FinisherRenderer : public TRMediaPlayerFinisherRendererInterface {
public:
    FinisherRenderer() : pool(this) { pool.maxPooledImages = 64; }
    // Runs before the members are destroyed, so the pool still exists when the delivered sets go
    // back to it. Releasing a set returns its images; the set object itself is deleted separately.
    ~FinisherRenderer() override {
        for (auto* set : delivered) {
            pool.releaseImageSet(set);
            delete set;
        }
    }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    // Takes over the set. Frame and set are added under one lock, so once deliveredFrames shows a
    // frame, its set is in delivered at the same index.
    TRStatus deliverFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) override {
        std::lock_guard<std::mutex> hold(lock);
        frames.push_back(frame);
        delivered.push_back(set);
        return kTROk;
    }
    // Returns a copy made under the lock, because the stage thread may be adding to the list while
    // a test looks at it.
    std::vector<uint32_t> deliveredFrames() {
        std::lock_guard<std::mutex> hold(lock);
        return frames;
    }
    TRMediaPlayerImageManager pool;
    std::mutex lock;
    std::vector<uint32_t> frames;
    std::vector<TRMediaPlayerImageSetAsyncPipeline*> delivered;
};

constexpr uint32_t kW = 16, kH = 10;

// Eyes from seeds 1 and 2 (the same for every set), outputs filled with 7.
TRMediaPlayerImageSetAsyncPipeline* stereoSet(TRMediaPlayerImageManager& pool, uint32_t frame,
                                              const std::vector<uint32_t>& keys) {
    // The caller owns the set until it is dropped or enqueued. Each key takes one image from the
    // pool, which is what the counts in the tests rest on.
    auto* set = new TRMediaPlayerImageSetAsyncPipeline();
    set->frameNumber = frame;
    for (uint32_t key : keys) {
        TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(pool, kW, kH, key == 8 ? 1 : key == 16 ? 2 : 3);
        // The known byte 7 tells an output that was left alone from one that was written,
        // including one cleared to 0.
        if (key != 8 && key != 16) image->fill(7 / 255.0, 7 / 255.0, 7 / 255.0, 7 / 255.0);
        set->images[key] = image;
    }
    return set;
}

std::vector<uint8_t> bytesOfView(TRMediaPlayerImageSetAsyncPipeline* set, uint32_t key) {
    TRMediaPlayerImage* image = set->images.at(key);
    // A rendering made on the GPU is in the texture, so it is fetched before the CPU pixels are
    // read. The bytes are copied and stay valid after the set is dropped.
    if (image->getGPUTexture()) image->downloadFromGPU();
    const auto* b = static_cast<const uint8_t*>(image->getPixelData());
    return std::vector<uint8_t>(b, b + image->getPixelDataSize());
}

void dropSet(TRMediaPlayerImageManager& pool, TRMediaPlayerImageSetAsyncPipeline* set) {
    pool.releaseImageSet(set);
    delete set;
}

TEST(Finisher, BandsOfTheWorkers) {
    using Bands = std::vector<std::pair<int32_t, int32_t>>;
    // 10 rows over 4 workers give 10 / 4 = 2 rows each, and the last band also takes the 2 left
    // over: rows 6 to 9.
    EXPECT_EQ((Bands{{0, 2}, {2, 4}, {4, 6}, {6, 10}}), finisherBands(10, 4));
    // -1 stands for a view that has no stereo filter.
    EXPECT_EQ(-1, stereoFilterType(SideBySideLetterbox));
    EXPECT_EQ(56, stereoFilterType(AnaglyphRedCyan));
    EXPECT_EQ(67, stereoFilterType(SideBySide));
}

// A worker whose wait for its start fails waits again: the start given
// meanwhile still runs the job and answers its caller.
TEST(Finisher, AWorkerOutlivesAFailedWait) {
    TRMediaPlayerImageConversionJob job;
    job.ready = true;
    // Requested before the thread exists, so that the worker's very first wait on this event is
    // the one that fails.
    rendertest::failNextWaitOf(&job.startEvent);
    TRMediaPlayerThread worker;
    ASSERT_EQ(0, startImageConversionThread(&worker, &job));
    // Once the request is cleared the worker has been through the failed wait; only then does the
    // start signal test what comes after it.
    ASSERT_TRUE(kztest::eventually([] { return g_failingWait.load() == nullptr; }));
    // Preset to a failure so that the kTROk checked below can only have been written by the
    // worker.
    job.result = kTRFailed;
    ASSERT_EQ(0, job.startEvent.signal());
    EXPECT_EQ(0, job.doneEvent.timedWait(10000));
    EXPECT_EQ(kTROk, job.result);
    // Cleared before the signal: a worker woken first could still read true, go back to waiting
    // and leave join hanging.
    job.keepRunning.store(false);
    job.startEvent.signal();
    worker.join();
}

TEST(Finisher, SynchronousRenderingsFollowTheRowKernels) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    TRMediaPlayerFinisherManager finisher(&renderer);
    ASSERT_TRUE(finisher.isInitialized());
    // In CPU mode the rows are shared among four workers; the GPU child below expects one.
    EXPECT_EQ(4u, finisher.getWorkerCount());

    auto* set = stereoSet(renderer.pool, 1, {8, 16, 32, 4096, 0x8000, 0x10000, 0x20000});
    // The eyes are copied before finishing, so the expected rows come from the input as it was.
    const std::vector<uint8_t> left = bytesOfView(set, 8), right = bytesOfView(set, 16);
    ASSERT_EQ(kTROk, finisher.finishSync(set));
    const size_t row = kW * 4;
    std::vector<uint8_t> expected(row);
    const std::vector<uint8_t> anaglyph = bytesOfView(set, 32), rows = bytesOfView(set, 4096),
                               overUnder = bytesOfView(set, 0x8000), sideBySide = bytesOfView(set, 0x10000),
                               centred = bytesOfView(set, 0x20000);
    for (uint32_t y = 0; y < kH; ++y) {
        // These kernels take the right eye first, while the letterbox kernel further down takes
        // the left eye first.
        combineRedCyan(&right[y * row], &left[y * row], expected.data(), kW);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &anaglyph[y * row])) << y;
        // Even rows come from the left eye and odd rows from the right, each from its own row
        // number.
        EXPECT_TRUE(std::equal(&rows[y * row], &rows[y * row] + row, &(y % 2 ? right : left)[y * row])) << y;
        combineSideBySide(&right[y * row], &left[y * row], expected.data(), kW);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &sideBySide[y * row])) << y;
    }
    averageRowPair(&right[0], &right[row], expected.data(), kW);  // row 5 of 10: right rows 0 and 1
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &overUnder[5 * row]));
    // The middle half of 10 rows starts at 10 / 4 = 2, so rows 0 and 1 must be 0, not the 7 they
    // were filled with. Output row 2 is then made from rows 0 and 1 of both eyes.
    EXPECT_TRUE(std::all_of(&centred[0], &centred[2 * row], [](uint8_t b) { return b == 0; }))
        << "rows above the middle half are cleared";
    combineSideBySideLetterbox(&left[0], &left[row], &right[0], &right[row], expected.data(), kW);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &centred[2 * row]));
    dropSet(renderer.pool, set);

    // Swapped eyes: the anaglyph of the exchanged set.
    ASSERT_EQ(kTROk, finisher.setSwapEyes(true));
    set = stereoSet(renderer.pool, 2, {8, 16, 32});
    ASSERT_EQ(kTROk, finisher.finishSync(set));
    for (uint32_t y = 0; y < kH; ++y) {
        // The eyes keep their keys in the set; the swap shows only in the exchanged arguments.
        combineRedCyan(&left[y * row], &right[y * row], expected.data(), kW);
        // The vector returned here lives until the whole statement ends, so the address taken into
        // it stays valid for the comparison.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &bytesOfView(set, 32)[y * row])) << y;
    }
    dropSet(renderer.pool, set);
    finisher.setSwapEyes(false);

    // An output entry without image is passed over; the next is made.
    set = stereoSet(renderer.pool, 4, {8, 16, 32, 64});
    // The image goes back to the pool before its entry is cleared; otherwise nothing would refer
    // to it any more and the final count would be one too high.
    renderer.pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(set->images[32]));
    set->images[32] = nullptr;
    auto* reference = stereoSet(renderer.pool, 5, {8, 16, 64});
    // The reference is rendered directly over all rows, without the finisher and its bands.
    ASSERT_EQ(kTROk, renderStereoRows(64, reference->images[8], reference->images[16], reference->images[64], 0, kH));
    EXPECT_EQ(kTROk, finisher.finishSync(set));
    EXPECT_EQ(bytesOfView(reference, 64), bytesOfView(set, 64));
    // The empty entry is taken out first, so the release only meets entries that have an image.
    set->images.erase(32);
    dropSet(renderer.pool, set);
    dropSet(renderer.pool, reference);

    // Sets the finisher leaves alone: no right eye, only the eyes, a left eye not in format 6.
    for (int variant = 0; variant < 3; ++variant) {
        set = stereoSet(renderer.pool, 3, variant == 0 ? std::vector<uint32_t>{8, 32}
                                                       : variant == 1 ? std::vector<uint32_t>{8, 16}
                                                                      : std::vector<uint32_t>{8, 16, 32});
        if (variant == 2) set->images[8]->configureSquarePixels(kW, kH, 3, 8, 1);
        // The variant with eyes alone has no output, so the right eye is the view checked for
        // changes.
        const uint32_t last = variant == 1 ? 16 : 32;
        const std::vector<uint8_t> before = bytesOfView(set, last);
        // Leaving a set alone is not an error: the answer is kTROk and the bytes stay as they
        // were.
        EXPECT_EQ(kTROk, finisher.finishSync(set));
        EXPECT_EQ(before, bytesOfView(set, last)) << variant;
        dropSet(renderer.pool, set);
    }
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

TEST(Finisher, StageDeliversReleasesCancelledFramesAndMatchesFinishSync) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        // The inner scope destroys the finisher before the images are counted, so nothing can be
        // queued or in work at that point.
        TRMediaPlayerFinisherManager finisher(&renderer);
        ASSERT_EQ(kTROk, finisher.start());
        // Frame 2 is cancelled while queued; frame 3 before it arrives (as the
        // frame in work would be); frame 4 is delivered and empties the cancel set.
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 1, {8, 16, 32, 0x20000})));
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 2, {8, 16, 32})));
        ASSERT_EQ(kTROk, finisher.cancelFrames({2}));
        // The wake follows the cancel, so frame 2 is already cancelled when the stage is let loose
        // on the queue.
        finisher.wake(1);
        // Frame 1 must be through before frame 3 is cancelled: a delivered frame empties the
        // cancel set and would take the 3 with it.
        ASSERT_TRUE(kztest::eventually([&] { return renderer.deliveredFrames().size() == 1; }));
        ASSERT_EQ(kTROk, finisher.cancelFrames({3}));
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 3, {8, 16, 32})));
        finisher.wake(1);
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 4, {8, 16, 32})));
        finisher.wake(1);
        ASSERT_TRUE(kztest::eventually([&] { return renderer.deliveredFrames().size() == 2; }));
        EXPECT_EQ((std::vector<uint32_t>{1, 4}), renderer.deliveredFrames());
        EXPECT_EQ(kTRBadArgument, finisher.enqueueImageSet(nullptr));

        // Built from the same seeds as frame 1, so the synchronous path must give the same bytes
        // as the stage gave for delivered[0].
        auto* same = stereoSet(renderer.pool, 9, {8, 16, 32, 0x20000});
        ASSERT_EQ(kTROk, finisher.finishSync(same));
        EXPECT_EQ(bytesOfView(same, 32), bytesOfView(renderer.delivered[0], 32));
        EXPECT_EQ(bytesOfView(same, 0x20000), bytesOfView(renderer.delivered[0], 0x20000));
        dropSet(renderer.pool, same);
    }
    // Frame 1 holds four images and frame 4 holds three: 2 * 4 - 1 = 7.
    EXPECT_EQ(start + 2 * 4 - 1, renderer.pool.imagesInUseCount()) << "only the delivered sets are out";
}

// A set dropped for an output without image is not a finished frame: the
// cancel set waits for the next one that is.
TEST(Finisher, SetWithoutOutputImageKeepsTheCancelledFrames) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    TRMediaPlayerFinisherManager finisher(&renderer);
    ASSERT_EQ(kTROk, finisher.start());
    ASSERT_EQ(kTROk, finisher.cancelFrames({7}));
    auto* broken = stereoSet(renderer.pool, 3, {8, 16});
    broken->images[32] = nullptr;
    ASSERT_EQ(kTROk, finisher.enqueueImageSet(broken));
    finisher.wake(1);
    // The broken set's two eyes are back in the pool, so it has been dropped before frame 7 is
    // queued.
    ASSERT_TRUE(kztest::eventually([&] { return renderer.pool.imagesInUseCount() == start; }));
    // Had the broken set emptied the cancel set, frame 7 would be delivered as well. It is
    // dropped, and frame 8 is the first finished frame.
    for (uint32_t frame : {7u, 8u}) {
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, frame, {8, 16, 32})));
        finisher.wake(1);
    }
    ASSERT_TRUE(kztest::eventually([&] {
        const auto frames = renderer.deliveredFrames();
        return !frames.empty() && frames.back() == 8;
    }));
    // Stopping first makes the list final before it is compared.
    finisher.stop();
    EXPECT_EQ((std::vector<uint32_t>{8}), renderer.deliveredFrames());
}

// A stage thread whose workers cannot be started hands every set back to
// the pool and rests 100 ms after each, instead of spinning on the queue.
TEST(Finisher, StageWithoutWorkersReturnsEverySetAndRests) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        TRMediaPlayerFinisherManager finisher(&renderer);
        ASSERT_TRUE(finisher.isInitialized());
        // Set before start, which still has to succeed: the threads that fail are the workers the
        // stage starts for itself.
        TRMediaPlayerThread::failCreationForTesting(true, "trmp_finish");
        ASSERT_EQ(kTROk, finisher.start());
        const auto begin = std::chrono::steady_clock::now();
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, frame, {8, 16, 32})));
            finisher.wake(1);
        }
        // Holds once both sets are back. The second is handled only after the rest that follows
        // the first, so at least 100 ms pass; the rest after the second is not measured.
        EXPECT_TRUE(kztest::eventually([&] { return renderer.pool.imagesInUseCount() == start; }));
        const auto took = std::chrono::steady_clock::now() - begin;
        // The switch is static and would reach the threads of later tests if it stayed on.
        TRMediaPlayerThread::failCreationForTesting(false);
        EXPECT_GE(took, std::chrono::milliseconds(100)) << "a rest follows the first set";
    }
    EXPECT_TRUE(renderer.deliveredFrames().empty());
}

TEST(Finisher, ThousandFramesWithCancelsReturnEveryImage) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    size_t cancelledQueued = 0;
    {
        TRMediaPlayerFinisherManager finisher(&renderer);
        ASSERT_EQ(kTROk, finisher.start());
        // A fixed seed gives the same choice of cancelled frames on each run; about one in four is
        // cancelled.
        std::mt19937 rng(17);
        // One wake for each set left queued: a wake spare from a cancelled set
        // would let the stage take the next set, and finish it, before its cancel.
        for (uint32_t frame = 1; frame <= 1000; ++frame) {
            ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, frame, {8, 16, 32})));
            if (rng() % 4 == 0) {
                finisher.cancelFrames({frame});
                ++cancelledQueued;
            } else {
                finisher.wake(1);
            }
        }
        // Done when no set is queued or in work: every set out of the pool is a delivered one.
        EXPECT_TRUE(kztest::eventually(
            [&] { return renderer.pool.imagesInUseCount() == start + 3 * renderer.deliveredFrames().size(); },
            60000));
    }
    const size_t delivered = renderer.deliveredFrames().size();
    // An upper bound: with 250 sets cancelled, for example, at most 750 may be delivered, which
    // would leave 3 * 750 = 2250 images out of the pool.
    EXPECT_LE(delivered, 1000 - cancelledQueued);
    EXPECT_EQ(start + 3 * delivered, renderer.pool.imagesInUseCount()) << "every other set went back";
}

// The finisher's red/cyan rendering of a side-by-side testsrc2 frame split
// into its eyes, against ffmpeg's stereo3d of the whole frame.
TEST(Finisher, RedCyanEqualsFfmpegStereo3d) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    // Each eye is half of the 160 pixel wide frame, at its full height.
    const uint32_t eyeW = 80, h = 90;
    kztest::TempDir dir;
    const std::string frame = dir.file("sbs.bgra"), out = dir.file("arcc.bgra");
    auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x90",
                                 "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo", frame});
    ASSERT_EQ(0, r.exitCode) << r.output;
    r = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "160x90", "-i",
                            frame, "-vf", "stereo3d=sbsl:arcc", "-f", "rawvideo", "-pix_fmt", "bgra", out});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const std::string sbs = kztest::readFile(frame), expected = kztest::readFile(out);
    // The sizes are checked before copying, because the row offsets below rely on frames without
    // padding: 160 * 90 * 4 = 57600 bytes in and 80 * 90 * 4 = 28800 out.
    ASSERT_EQ(size_t(2 * eyeW) * h * 4, sbs.size());
    ASSERT_EQ(size_t(eyeW) * h * 4, expected.size());

    FinisherRenderer renderer;
    TRMediaPlayerFinisherManager finisher(&renderer);
    ASSERT_EQ(4u, finisher.getWorkerCount());
    auto* set = new TRMediaPlayerImageSetAsyncPipeline();
    for (uint32_t key : {8u, 16u, 32u}) {
        TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(renderer.pool, eyeW, h, key);
        ASSERT_TRUE(image);
        auto* b = static_cast<uint8_t*>(image->getPixelData());
        // Key 32 is the output, so the loop ends at once for it. A source row has 640 bytes: the
        // left eye takes the first 320 and the right eye, offset by 80 pixels, the rest.
        for (uint32_t y = 0; y < h && key != 32; ++y)
            std::memcpy(b + size_t(y) * eyeW * 4, sbs.data() + (size_t(y) * 2 * eyeW + (key == 16 ? eyeW : 0)) * 4,
                        eyeW * 4);
        set->images[key] = image;
    }
    ASSERT_EQ(kTROk, finisher.finishSync(set));
    const std::vector<uint8_t> ours = bytesOfView(set, 32);
    size_t differing = 0;
    // Every fourth byte is alpha and is not compared. The cast is needed because char may be
    // signed, so a byte above 127 would otherwise never equal its uint8_t.
    for (size_t i = 0; i < ours.size(); ++i)
        if (i % 4 != 3 && ours[i] != uint8_t(expected[i])) ++differing;
    EXPECT_EQ(0u, differing);
    dropSet(renderer.pool, set);
}

// Runs in a GPU child and answers 0 or the number of the first check that failed.
int centredOnBothPaths() {
    FinisherRenderer renderer;
    TRMediaPlayerFinisherManager finisher(&renderer);
    // One worker is the sign of GPU mode here; in CPU mode there are four and the comparison below
    // would not involve the GPU.
    if (finisher.getWorkerCount() != 1) return 2;
    auto* set = stereoSet(renderer.pool, 1, {8, 16, 32, 0x20000});
    for (uint32_t key : {8u, 16u}) {
        TRMediaPlayerImage* eye = set->images[key];
        eye->createGPUTexture();
        eye->uploadToGPU();
    }
    // An output whose texture is current already gets the rows made on the
    // CPU uploaded over it.
    TRMediaPlayerImage* centred = set->images[0x20000];
    centred->createGPUTexture();
    centred->uploadToGPU();
    if (finisher.finishSync(set) != kTROk) return 3;
    // Marks the texture as the changed side, so the bytes read next come from it. Had the rows not
    // been uploaded, the old content would differ from the CPU reference.
    centred->markGpuChanged();
    const std::vector<uint8_t> gpu = bytesOfView(set, 0x20000);
    const std::vector<uint8_t> anaglyph = bytesOfView(set, 32);
    auto* cpuSet = stereoSet(renderer.pool, 2, {8, 16, 0x20000});
    if (renderStereoRows(0x20000, cpuSet->images[8], cpuSet->images[16], cpuSet->images[0x20000], 0, kH) != kTROk)
        return 4;
    if (gpu != bytesOfView(cpuSet, 0x20000)) return 5;
    // An anaglyph that is still all 7 was never rendered. This shows that the set's other output
    // was made alongside the centred one.
    if (std::all_of(anaglyph.begin(), anaglyph.end(), [](uint8_t b) { return b == 7; })) return 6;
    dropSet(renderer.pool, set);
    dropSet(renderer.pool, cpuSet);
    return 0;
}

// The stereo filter of the key run by the filter library in its CPU run mode
// on the eyes' CPU pixels: what each GPU rendering is held to.
std::vector<uint8_t> stereoFilterOnCpu(uint32_t key, TRMediaPlayerImage* left, TRMediaPlayerImage* right,
                                       TRMediaPlayerImage* output) {
    gil_intrinsics in{}, bg{}, out{};
    left->describeForGPU(&in);
    right->describeForGPU(&bg);
    output->describeForGPU(&out);
    // The filter writes into this buffer, not into the output image, which only lends its
    // description. The buffer has to outlive the gil_image that points at it.
    std::vector<uint8_t> result(size_t(output->getPixelDataSize()));
    gil_pipeline* pipeline = gil_pipeline_initialize(GIL_RUNMODE_CPU, &in, &out, nullptr);
    gil_image* l = gil_image_create_empty(&in);
    gil_image* r = gil_image_create_empty(&bg);
    gil_image* o = gil_image_create_empty(&out);
    int index = 0;
    int status = !pipeline || !l || !r || !o;
    if (!status) {
        gil_image_set_interleaved_ptr(l, const_cast<void*>(left->getPixelData()));
        gil_image_set_interleaved_ptr(r, const_cast<void*>(right->getPixelData()));
        gil_image_set_interleaved_ptr(o, result.data());
        // The left eye is the pipeline's input and the right eye its bg parameter. The index
        // filled in by push_back is needed by configure, and later failures are gathered in
        // status.
        status = gil_pipeline_filter_push_back(pipeline, stereoFilterType(key), &index);
        status |= gil_pipeline_filter_compile(pipeline);
        status |= gil_pipeline_filter_configure(pipeline, index, "bg", r);
        status |= gil_pipeline_render(pipeline, l, o);
    }
    for (gil_image* image : {l, r, o})
        if (image) gil_image_destroy(image);
    if (pipeline) gil_pipeline_destroy(pipeline);
    // An empty result marks a failure; its size cannot match the GPU's bytes, so the caller counts
    // it as a difference of 1000.
    if (status) result.clear();
    return result;
}

// Every rendering with a stereo filter: the GPU's equals the filter's own CPU
// output; beside it, whether the row kernels (the CPU finisher) agree.
int stereoFilterRenderings() {
    FinisherRenderer renderer;
    TRMediaPlayerFinisherManager finisher(&renderer);
    // The row kernels differ from the filter where the two were specified
    // apart: grey weights, the optimised matrix, which eye gives amber/blue
    // its colours, rounding of halves, the difference's sign and scale, which
    // eye starts the row interleave, and the placement of the halves.
    struct Row {
        uint32_t key;
        // Checked in both directions: a false row whose kernels turn out equal to the GPU fails as
        // well.
        bool rowKernelsAgree;
    } rows[] = {
        {AnaglyphRedCyan, true},        {AnaglyphRedCyanGray, false},      {AnaglyphRedCyanOptimized, false},
        {AnaglyphAmberBlue, false},     {AnaglyphAmberBlueGray, false},    {AnaglyphGreenMagenta, true},
        {AnaglyphGreenMagentaGray, false}, {RowInterleaved, false},        {Mix, false},
        {Difference, false},            {OverUnder, false},                {SideBySide, false},
    };
    std::vector<uint32_t> keys = {LeftEye, RightEye};
    for (const Row& row : rows) keys.push_back(row.key);
    auto* gpuSet = stereoSet(renderer.pool, 1, keys);
    auto* cpuSet = stereoSet(renderer.pool, 2, keys);
    if (finisher.finishSync(gpuSet) != kTROk) return 2;
    // Codes step by ten per row: for the third row 30 means the row kernels failed and 31 a
    // mismatch, and the twelfth row ends at 121, within an exit code. The first mismatch is kept
    // while the remaining rows are still compared and printed.
    int code = 10, failed = 0;
    for (const Row& row : rows) {
        TRMediaPlayerImage* left = cpuSet->images[LeftEye];
        TRMediaPlayerImage* right = cpuSet->images[RightEye];
        const std::vector<uint8_t> gpu = bytesOfView(gpuSet, row.key);
        const std::vector<uint8_t> filter = stereoFilterOnCpu(row.key, left, right, cpuSet->images[row.key]);
        if (renderStereoRows(row.key, left, right, cpuSet->images[row.key], 0, kH) != kTROk) return code;
        const std::vector<uint8_t> kernels = bytesOfView(cpuSet, row.key);
        int worst = filter.size() == gpu.size() ? 0 : 1000;
        for (size_t i = 0; i < gpu.size() && i < filter.size(); ++i)
            worst = std::max(worst, std::abs(int(gpu[i]) - int(filter[i])));
        // The GPU may differ from the filter's CPU output by 1 per byte, while agreement with the
        // row kernels means equal bytes.
        if (worst > 1 || (gpu == kernels) != row.rowKernelsAgree) {
            std::fprintf(stderr, "view %u: GPU against the filter's CPU output %d, row kernels %s\n", row.key, worst,
                         gpu == kernels ? "equal" : "differ");
            failed = failed ? failed : code + 1;
        }
        code += 10;
    }
    dropSet(renderer.pool, gpuSet);
    dropSet(renderer.pool, cpuSet);
    return failed;
}

// A lost context seen by the finisher's own caches (the synchronous one and
// the thread's): the next set builds its stereo pipeline afresh, comes out
// the same, and every image not delivered is back in the pool.
int finisherRebuildsAfterContextLoss() {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        TRMediaPlayerFinisherManager finisher(&renderer);
        auto* first = stereoSet(renderer.pool, 1, {8, 16, 32});
        if (finisher.finishSync(first) != kTROk) return 30;
        const std::vector<uint8_t> expected = bytesOfView(first, 32);
        // Read after the first set, so the pipeline built for it is already counted.
        const int made = rendertest::pipelinesMade();
        for (uint32_t frame : {2u, 3u}) {
            // Only frame 3 meets the lost context: frame 2 must reuse the pipeline, and frame 3
            // must add exactly one.
            if (frame == 3) rendertest::failNextMakeCurrents(1);
            auto* set = stereoSet(renderer.pool, frame, {8, 16, 32});
            if (finisher.finishSync(set) != kTROk) return 31;
            if (rendertest::pipelinesMade() != made + (frame == 3 ? 1 : 0)) return 32;
            if (bytesOfView(set, 32) != expected) return 33;
            dropSet(renderer.pool, set);
        }
        dropSet(renderer.pool, first);

        if (finisher.start() != kTROk) return 34;
        for (uint32_t frame : {4u, 5u}) {
            if (frame == 5) rendertest::failNextMakeCurrents(1);
            if (finisher.enqueueImageSet(stereoSet(renderer.pool, frame, {8, 16, 32})) != kTROk) return 35;
            finisher.wake(1);
            // Frames 4 and 5 are the first and second delivered, hence frame - 3.
            if (!kztest::eventually([&] { return renderer.deliveredFrames().size() == frame - 3; })) return 36;
            if (bytesOfView(renderer.delivered.back(), 32) != expected) return 37;
        }
        // The stage thread has a cache of its own: one more pipeline after the loss in the
        // synchronous part, one for frame 4 and one after the loss at frame 5 make three.
        if (rendertest::pipelinesMade() != made + 3) return 38;
    }
    // Only frames 4 and 5 were delivered, with three images each; the synchronous sets were
    // dropped above.
    if (renderer.pool.imagesInUseCount() != start + 2 * 3) return 39;
    return 0;
}

KZTEST_CHILD_ROLE(FinisherGpuFilters) {
    // 99 reports that the child did not come up in GPU mode, where these comparisons would say
    // nothing about the GPU.
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    if (const int code = stereoFilterRenderings()) return code;
    return finisherRebuildsAfterContextLoss();
}

TEST(FinisherGpu, RenderingsEqualTheStereoFilterAndSurviveALostContext) {
    EXPECT_EQ(0, comptest::gpuChildExit("FinisherGpuFilters"));
}

// GPU mode: a set whose rendering failed on the GPU is shown with the row
// kernels' rendering, on both paths, and the failed build is tried again
// later; eyes the row kernels would not take (another format, or another
// layout than the output) leave the output as it was and the set is
// delivered, on both paths.
int failedAndUnrenderableSets() {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        TRMediaPlayerFinisherManager finisher(&renderer);
        if (finisher.start() != kTROk) return 50;
        auto* reference = stereoSet(renderer.pool, 0, {8, 16, 64});
        if (renderStereoRows(64, reference->images[8], reference->images[16], reference->images[64], 0, kH) != kTROk)
            return 63;
        const std::vector<uint8_t> rowKernels = bytesOfView(reference, 64);
        dropSet(renderer.pool, reference);
        // One build fails, so frame 1 can only come from the row kernels and must equal the
        // reference made by them.
        rendertest::failNextPipelineBuilds(1);
        if (finisher.enqueueImageSet(stereoSet(renderer.pool, 1, {8, 16, 64})) != kTROk) return 51;
        finisher.wake(1);
        if (!kztest::eventually([&] { return renderer.deliveredFrames().size() == 1; })) return 53;
        if (renderer.deliveredFrames() != std::vector<uint32_t>{1}) return 54;
        if (bytesOfView(renderer.delivered.back(), 64) != rowKernels) return 55;
        // The stage thread's cache: after its rest the build is asked again.
        const int asked = rendertest::pipelineBuildsAsked();
        // Sends as many frames as the rest lasts. The count of builds asked for must rise by
        // exactly one over all of them, so the frames inside the rest ask for none.
        for (uint32_t frame = 2; frame < 2 + GilPipelineCache::kFailedBuildRest; ++frame) {
            if (finisher.enqueueImageSet(stereoSet(renderer.pool, frame, {8, 16, 64})) != kTROk) return 52;
            finisher.wake(1);
        }
        if (!kztest::eventually([&] {
                return renderer.deliveredFrames().size() == size_t(1 + GilPipelineCache::kFailedBuildRest);
            }))
            return 64;
        if (rendertest::pipelineBuildsAsked() != asked + 1) return 65;
        // The synchronous path: the row kernels' rendering, answered 0.
        rendertest::failNextPipelineBuilds(1);
        auto* sync = stereoSet(renderer.pool, 90, {8, 16, 64});
        // The synchronous path keeps its own cache and therefore needs its own failed build; the
        // answer is still kTROk.
        if (finisher.finishSync(sync) != kTROk) return 66;
        if (bytesOfView(sync, 64) != rowKernels) return 67;
        dropSet(renderer.pool, sync);
        // Taken once all earlier frames are delivered, as the base for the two counts awaited
        // below.
        const size_t shown = renderer.deliveredFrames().size();

        for (int kind = 0; kind < 2; ++kind) {
            auto* set = stereoSet(renderer.pool, 10 + uint32_t(kind), {8, 16, 32});
            if (kind == 0) {
                // Both eyes are converted, so they match each other but not the output's format.
                for (uint32_t eye : {8u, 16u}) set->images[eye]->convert(2, 8);
            } else {
                // The output becomes two rows taller than the eyes, 16 * 12 * 4 = 768 bytes, and
                // is filled again because its layout is new.
                set->images[32]->configureSquarePixels(kW, kH + 2, 6, 8, 1);
                set->images[32]->fill(7 / 255.0, 7 / 255.0, 7 / 255.0, 7 / 255.0);
            }
            const size_t outputBytes = size_t(set->images[32]->getPixelDataSize());
            if (finisher.finishSync(set) != kTROk) return 56 + kind;
            std::vector<uint8_t> out = bytesOfView(set, 32);
            if (out != std::vector<uint8_t>(outputBytes, 7)) return 58 + kind;
            // The same set, still untouched, now takes the queued path. The stage owns it from
            // here, so it is not dropped by hand.
            if (finisher.enqueueImageSet(set) != kTROk) return 60;
            finisher.wake(1);
            if (!kztest::eventually([&] { return renderer.deliveredFrames().size() == shown + 1 + kind; })) return 61;
            if (bytesOfView(renderer.delivered.back(), 32) != std::vector<uint8_t>(outputBytes, 7)) return 62;
        }
    }
    // Every set delivered here has three images; the reference and the synchronous set were
    // dropped.
    if (renderer.pool.imagesInUseCount() != start + 3 * renderer.deliveredFrames().size()) return 68;
    return 0;
}

KZTEST_CHILD_ROLE(FinisherGpuFailures) {
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    return failedAndUnrenderableSets();
}

TEST(FinisherGpu, FailedRenderingsAreShownFromTheCpuAndOtherLayoutsAreLeftAlone) {
    EXPECT_EQ(0, comptest::gpuChildExit("FinisherGpuFailures"));
}

KZTEST_CHILD_ROLE(FinisherGpuCentred) {
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    return centredOnBothPaths();
}

TEST(FinisherGpu, CentredHalfSizeEqualOnBothPaths) {
    EXPECT_EQ(0, comptest::gpuChildExit("FinisherGpuCentred"));
}

}  // namespace
