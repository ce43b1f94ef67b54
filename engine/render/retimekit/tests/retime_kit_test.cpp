// The real kit, bound from the programs' folder as the engine binds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/render/pixel_generator.h"
#include "sdk-core/platform/kronos_binding.h"
#include "testsupport/testsupport.h"

namespace {

// The pictures are 320 by 180 windows cut from a 480 by 270 still, so a pan can shift the window
// by at most 160 pixels. The longest pan used here, five frames from offset 0, ends at x = 24.
constexpr int kW = 320;
constexpr int kH = 180;
constexpr int kMargin = 16;  // new content enters at the borders of a panned picture

using Rgb = std::vector<uint8_t>;

// Frames of a still testsrc2 picture panned 6 pixels per frame, starting at offset pixels.
std::vector<Rgb> pannedFrames(const kztest::TempDir& dir, int offset, int frames) {
    const std::string still = dir.file("still.png");
    // The still is made once per directory, so two calls from one test, such as offsets 0 and 3,
    // cut their windows from the very same picture.
    if (!kztest::readFile(still).size()) {
        auto made = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=480x270",
                                        "-frames:v", "1", still});
        EXPECT_EQ(made.exitCode, 0) << made.output;
    }
    const std::string raw = dir.file("pan" + std::to_string(offset) + ".rgb");
    // -loop 1 repeats the still without end, so -frames:v is what stops the run. The crop's x is
    // worked out anew for each frame: offset 3 gives 3, 9, 15, 21.
    auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", still, "-vf",
                                 "crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":x='n*6+" +
                                     std::to_string(offset) + "':y=40",
                                 "-frames:v", std::to_string(frames), "-pix_fmt", "rgb24", "-f", "rawvideo", raw});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string bytes = kztest::readFile(raw);
    std::vector<Rgb> out;
    const size_t size = size_t(kW) * kH * 3;
    // One frame is 320 * 180 * 3 = 172800 bytes; a trailing partial frame is dropped.
    for (size_t at = 0; at + size <= bytes.size(); at += size) out.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    // gtest's ASSERT macros need a function that returns void, so a bad decode is only recorded
    // here and the caller may receive fewer frames than it asked for.
    EXPECT_EQ(out.size(), size_t(frames));
    return out;
}

// Likeness in dB, from the mean squared error of all three channels together; higher means more
// alike.
double interiorPsnr(const Rgb& a, const Rgb& b) {
    double sum = 0;
    size_t n = 0;
    for (int y = kMargin; y < kH - kMargin; ++y) {
        // x counts bytes, not pixels, hence the tripled margins: it runs from 48 to 911 in a row
        // of 960 bytes.
        for (int x = 3 * kMargin; x < 3 * (kW - kMargin); ++x) {
            double d = double(a[size_t(y) * kW * 3 + x]) - double(b[size_t(y) * kW * 3 + x]);
            sum += d * d;
            ++n;
        }
    }
    double mse = sum / double(n);
    // Equal pictures would divide by zero, so they score a fixed 99. A mean squared error of 1
    // scores about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The baseline that ignores motion, which the kit has to beat. The + 1 rounds halves up: 10 and 13
// give 12.
Rgb plainBlend(const Rgb& a, const Rgb& b) {
    Rgb out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = uint8_t((int(a[i]) + int(b[i]) + 1) / 2);
    return out;
}

// The caller's side of the kit: source frames of one depth, with a count of fetches.
struct Source {
    // Held as 8-bit RGB whatever the depth; fetch widens the samples on the way out.
    std::vector<Rgb> frames;
    int depth = 1;  // bytes per sample
    int fetches = 0;
    // The index the kit uses for frames[0]. With first = 10, a request for index 11 is answered
    // with frames[1].
    int32_t first = 0;

    // Makes a new image of the source's depth on each call. Nothing on this side keeps the handle,
    // so returning it gives the image to the kit.
    static void* fetch(void* context, uint32_t index) {
        auto* s = static_cast<Source*>(context);
        // Counted before the range check, so a request answered with null counts too.
        ++s->fetches;
        // The lower bound is tested first, so the unsigned subtraction after it cannot wrap.
        if (index < uint32_t(s->first) || index - uint32_t(s->first) >= s->frames.size()) return nullptr;
        const Rgb& f = s->frames[index - uint32_t(s->first)];
        if (s->depth == 1) {
            void* image = kronos::KronosCreateRGB8(kW, kH);
            // One copy for the whole picture relies on rows that follow each other without
            // padding. The loops below and the read-back in retimeTo rely on the same layout.
            std::memcpy(kronos::KronosPixelAddrRGB8ForKavex(image, 0, 0), f.data(), f.size());
            return image;
        }
        if (s->depth == 2) {
            void* image = kronos::KronosCreateRGB16(kW, kH);
            auto* p = static_cast<uint16_t*>(kronos::KronosPixelAddrRGB16ForKavex(image, 0, 0));
            // 257 stretches 0..255 over the whole 16-bit range: 255 becomes 65535 and 128 becomes
            // 32896. retimeTo divides by the same number.
            for (size_t i = 0; i < f.size(); ++i) p[i] = uint16_t(f[i] * 257);
            return image;
        }
        void* image = kronos::KronosCreateRGB32(kW, kH);
        auto* p = static_cast<float*>(kronos::KronosPixelAddrRGB32ForKavex(image, 0, 0));
        for (size_t i = 0; i < f.size(); ++i) p[i] = float(f[i]) / 255.f;
        return image;
    }
    static void range(void* context, int32_t* first, int32_t* count) {
        auto* s = static_cast<Source*>(context);
        *first = s->first;
        *count = int32_t(s->frames.size());
    }
};

// Filled by position in braces, so the field order matters: {0.4f, 0.5f, 0.8f} sets position,
// scale and strength and leaves the shutter at its defaults.
struct RetimeArgs {
    float position = 0.f;
    float scale = 1.f;
    float strength = 1.f;
    float shutterTime = 0.f;
    float shutterSamples = 1.f;
};

// Retimes at the source's depth and answers the picture as 8-bit RGB (rounded).
int retimeTo(Source& source, void* cache, const RetimeArgs& a, Rgb* out) {
    // The output has to match the depth of the retime call; an 8-bit image given to the 16-bit
    // call is refused, as a test below checks.
    void* image = source.depth == 1   ? kronos::KronosCreateRGB8(kW, kH)
                  : source.depth == 2 ? kronos::KronosCreateRGB16(kW, kH)
                                      : kronos::KronosCreateRGB32(kW, kH);
    auto call = source.depth == 1   ? kronos::RaveduRURRetime8
                : source.depth == 2 ? kronos::RaveduRURRetime16
                                    : kronos::RaveduRURRetime32;
    // &source comes back as the context of both callbacks, which is how the fetch count reaches
    // the test.
    int rc = call(&Source::fetch, &Source::range, &source, a.position, a.scale, a.strength, a.shutterTime,
                  a.shutterSamples, 0, cache, image);
    // The picture is read back whatever rc says, so callers check rc before they look at out.
    out->assign(size_t(kW) * kH * 3, 0);
    for (size_t i = 0; i < out->size(); ++i) {
        if (source.depth == 1) {
            (*out)[i] = static_cast<uint8_t*>(kronos::KronosPixelAddrRGB8ForKavex(image, 0, 0))[i];
        } else if (source.depth == 2) {
            (*out)[i] = uint8_t(std::lround(static_cast<uint16_t*>(kronos::KronosPixelAddrRGB16ForKavex(image, 0, 0))[i] / 257.0));
        } else {
            // Float samples may lie outside 0..1. Without the clamp 1.02 would round to 260 and
            // wrap to 4 in a byte.
            float v = static_cast<float*>(kronos::KronosPixelAddrRGB32ForKavex(image, 0, 0))[i];
            (*out)[i] = uint8_t(std::lround(std::min(1.f, std::max(0.f, v)) * 255.0));
        }
    }
    // Each depth needs its own delete function, because the kit ignores a delete of the wrong kind
    // and the image would stay alive.
    if (source.depth == 1) kronos::KronosDeleteRGB8(image);
    if (source.depth == 2) kronos::KronosDeleteRGB16(image);
    if (source.depth == 4) kronos::KronosDeleteRGB32(image);
    return rc;
}

class RetimeKit : public ::testing::Test {
protected:
    // Binds the library once for the whole suite, before the first SetUp calls into it.
    static void SetUpTestSuite() { ASSERT_EQ(kronos::bindKronosLibrary(TRMediaPlayerPixelGeneratorOpticalFlowSync::kronosLibraryPath(KIT_LIBRARY_DIR)), 0); }
    // A new cache for each test keeps the fetch counts free of frames left by another test.
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg")) kztest::reportMissingTool("ffmpeg");
        cache = kronos::KronosCreateCache();
        ASSERT_NE(cache, nullptr);
    }
    void TearDown() override { kronos::KronosDeleteCache(cache); }

    kztest::TempDir dir;
    void* cache = nullptr;
};

// Compares retimed in-between pictures with real ones. The window moves 6 pixels per frame, so
// position 1.5 lies at x = 9, which is frame 1 of the pan that starts at offset 3.
TEST_F(RetimeKit, PannedInBetweenFramesFollowTheMotion) {
    Source source;
    source.frames = pannedFrames(dir, 0, 5);
    std::vector<Rgb> truth = pannedFrames(dir, 3, 4);  // the picture at positions k + 0.5
    // Guards the truth[k] indexing below, since pannedFrames can return a short list.
    ASSERT_EQ(truth.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        Rgb out;
        ASSERT_EQ(retimeTo(source, cache, {k + 0.5f}, &out), 0);
        double moved = interiorPsnr(out, truth[k]);
        double blended = interiorPsnr(plainBlend(source.frames[k], source.frames[k + 1]), truth[k]);
        std::printf("position %d.5: retimed %.2f dB, plain blend %.2f dB\n", k, moved, blended);
        // 6 dB more means about a quarter of the blend's mean squared error.
        EXPECT_GE(moved, blended + 6.0) << "position " << k << ".5";
    }
    // Whole positions must give back the source frame almost unchanged: 50 dB allows a mean
    // squared error of 0.65. Position 4 is the last frame and has no successor to blend with.
    for (int k : {0, 2, 4}) {
        Rgb out;
        ASSERT_EQ(retimeTo(source, cache, {float(k)}, &out), 0);
        EXPECT_GE(interiorPsnr(out, source.frames[k]), 50.0) << "position " << k;
    }
}

TEST_F(RetimeKit, OneIntervalIsFetchedOnceAndPositionsStayInRange) {
    Source source;
    source.frames = pannedFrames(dir, 0, 4);
    // The four frames now answer to indices 10 to 13.
    source.first = 10;
    Rgb out;
    for (float p : {11.25f, 11.5f, 11.75f}) ASSERT_EQ(retimeTo(source, cache, {p}, &out), 0);
    // All three positions lie between frames 11 and 12, so the two are fetched by the first call
    // and then come from the cache.
    EXPECT_EQ(source.fetches, 2);
    ASSERT_EQ(retimeTo(source, cache, {12.5f}, &out), 0);
    EXPECT_EQ(source.fetches, 3) << "frame 12 is kept from the previous interval";
    // Outside the reported range: the nearest end frame, unchanged.
    ASSERT_EQ(retimeTo(source, cache, {20.4f}, &out), 0);
    // Index 13, the end of the range, is frames[3]. The comparison is exact, so nothing may be
    // resampled here.
    EXPECT_EQ(out, source.frames[3]);
    ASSERT_EQ(retimeTo(source, cache, {3.f}, &out), 0);
    EXPECT_EQ(out, source.frames[0]);
    // Without a cache every call fetches afresh.
    source.fetches = 0;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(retimeTo(source, nullptr, {11.5f}, &out), 0);
    // Two calls with two frames each.
    EXPECT_EQ(source.fetches, 4);

    // Starting from -1 shows whether the call really wrote both results.
    int32_t first = -1, count = -1;
    EXPECT_EQ(kronos::RaveduRURGetFramesNeeded(10.7f, 0.5f, &first, &count), 0);
    // 10.7 lies between frames 10 and 11, hence first 10 and count 2.
    EXPECT_EQ(first, 10);
    EXPECT_EQ(count, 2);
}

// Runs one retime at 8-bit, 16-bit and float depth and compares the results as 8-bit pictures.
// Scale and strength differ from their defaults so that they take part as well.
TEST_F(RetimeKit, DepthsGiveTheSamePicture) {
    std::vector<Rgb> frames = pannedFrames(dir, 0, 3);
    Rgb reference;
    for (int depth : {1, 2, 4}) {
        Source source;
        source.frames = frames;
        source.depth = depth;
        Rgb out;
        ASSERT_EQ(retimeTo(source, nullptr, {0.4f, 0.5f, 0.8f}, &out), 0) << "depth " << depth;
        // True only for depth 1, the first in the list, because retimeTo always fills out. The
        // 8-bit result is therefore the reference.
        if (reference.empty()) {
            reference = out;
            continue;
        }
        int worst = 0;
        for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(int(out[i]) - int(reference[i])));
        // One level of difference is allowed, as the depths round at different steps.
        EXPECT_LE(worst, 1) << "depth " << depth;
    }
}

TEST_F(RetimeKit, ShutterSamplesBlurOnlyWhatMoves) {
    // A still picture with a 24-pixel square moving 8 pixels per frame along row 60.
    Rgb still = pannedFrames(dir, 0, 1)[0];
    Source source;
    for (int f = 0; f < 4; ++f) {
        Rgb frame = still;
        for (int y = 60; y < 84; ++y) {
            for (int x = 40 + 8 * f; x < 64 + 8 * f; ++x) {
                // A checker of 4-pixel cells. It is computed from picture coordinates, yet it
                // travels with the square, because a move of 8 pixels is exactly two cells: x = 40
                // in frame 0 and x = 48 in frame 1 are both 250 on row 60.
                for (int c = 0; c < 3; ++c) frame[(size_t(y) * kW + x) * 3 + c] = ((x / 4 + y / 4) % 2) ? 250 : 10;
            }
        }
        source.frames.push_back(frame);
    }
    Rgb sharp, blurred;
    // The two calls differ only in the number of shutter samples, 1 against 3, so any difference
    // between the pictures comes from the blur.
    ASSERT_EQ(retimeTo(source, cache, {1.5f, 1.f, 1.f, 1.f, 1.f}, &sharp), 0);
    ASSERT_EQ(retimeTo(source, cache, {1.5f, 1.f, 1.f, 1.f, 3.f}, &blurred), 0);
    int stillDiff = 0;
    double stillSum = 0, movingDiff = 0;
    int stillCount = 0;
    int movingCount = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The flow spreads a few pixels around what moves.
            const bool nearSquare = y >= 28 && y < 116 && x >= 16 && x < 128;
            // Over the four frames the square covers x 40 to 87 and y 60 to 83; the box around it
            // leaves at least 24 pixels on each side.
            for (int c = 0; c < 3; ++c) {
                size_t i = (size_t(y) * kW + x) * 3 + c;
                int d = std::abs(int(sharp[i]) - int(blurred[i]));
                if (nearSquare) {
                    movingDiff += d;
                    ++movingCount;
                } else {
                    stillSum += d;
                    ++stillCount;
                    stillDiff = std::max(stillDiff, d);
                }
            }
        }
    }
    // The flow's coarse levels carry a trace of the motion along strong edges.
    EXPECT_LE(stillDiff, 4);
    EXPECT_LT(stillSum / stillCount, 0.05);
    // The mean also takes in the box's unmoved pixels, so the change on the square itself is
    // larger than this limit suggests.
    EXPECT_GT(movingDiff / movingCount, 2.0);
    std::printf("still: max %d mean %.4f, moving mean %.2f\n", stillDiff, stillSum / stillCount, movingDiff / movingCount);
}

void* noFrame(void*, uint32_t) { return nullptr; }
// A pointer that is not null but that the kit never handed out.
void* garbageFrame(void*, uint32_t) { return reinterpret_cast<void*>(uintptr_t(0x1000)); }
void* smallFrame(void*, uint32_t) { return kronos::KronosCreateRGB8(8, 8); }
void* frame16(void*, uint32_t) { return kronos::KronosCreateRGB16(kW, kH); }
void emptyRange(void*, int32_t* first, int32_t* count) { *first = 0, *count = 0; }
// Promises frames 0 and 1, so that a call at 0.5 gets as far as asking the fetch callback for
// them.
void twoFrames(void*, int32_t* first, int32_t* count) { *first = 0, *count = 2; }

// Feeds the kit wrong handles, sizes and parameters. Each must come back as a null pointer or a
// nonzero status, and the objects that are still valid must keep working.
TEST_F(RetimeKit, BadHandlesSizesAndParametersAreRefused) {
    for (auto size : {std::make_pair(0, 10), std::make_pair(10, 0), std::make_pair(-4, 4), std::make_pair(1 << 20, 2)}) {
        EXPECT_EQ(kronos::KronosCreateRGB8(size.first, size.second), nullptr);
        EXPECT_EQ(kronos::KronosCreateRGB16(size.first, size.second), nullptr);
        EXPECT_EQ(kronos::KronosCreateRGB32(size.first, size.second), nullptr);
    }
    void* garbage = reinterpret_cast<void*>(uintptr_t(0x1000));
    void* image8 = kronos::KronosCreateRGB8(kW, kH);
    void* deleted = kronos::KronosCreateRGB8(4, 4);
    kronos::KronosDeleteRGB8(deleted);
    kronos::KronosDeleteRGB8(deleted);  // twice: refused, no double free
    kronos::KronosDeleteRGB16(image8);  // wrong kind: refused, image stays
    kronos::KronosDeleteRGB8(garbage);
    kronos::KronosDeleteCache(garbage);
    uint8_t rgb8[3];
    uint16_t rgb16[3];
    float rgb32[3];
    // Also proves that image8 survived the delete of the wrong kind above.
    EXPECT_EQ(kronos::KronosGetRGB8(image8, 0, 0, rgb8), 0);
    EXPECT_NE(kronos::KronosGetRGB8(image8, kW, 0, rgb8), 0);
    EXPECT_NE(kronos::KronosGetRGB8(image8, 0, -1, rgb8), 0);
    EXPECT_NE(kronos::KronosGetRGB8(image8, 0, 0, nullptr), 0);
    // No image is created after the delete, so the old address cannot have come back as a new
    // handle.
    EXPECT_NE(kronos::KronosGetRGB8(deleted, 0, 0, rgb8), 0);
    EXPECT_NE(kronos::KronosGetRGB8(garbage, 0, 0, rgb8), 0);
    EXPECT_NE(kronos::KronosGetRGB16(image8, 0, 0, rgb16), 0);
    EXPECT_NE(kronos::KronosGetRGB32(nullptr, 0, 0, rgb32), 0);
    // The last valid pixel is (319, 179); one column further is refused.
    EXPECT_EQ(kronos::KronosPixelAddrRGB8ForKavex(image8, kW - 1, kH - 1) != nullptr, true);
    EXPECT_EQ(kronos::KronosPixelAddrRGB8ForKavex(image8, kW, 0), nullptr);
    EXPECT_EQ(kronos::KronosPixelAddrRGB16ForKavex(image8, 0, 0), nullptr);
    EXPECT_EQ(kronos::KronosPixelAddrRGB32ForKavex(garbage, 0, 0), nullptr);

    Source source;
    source.frames = pannedFrames(dir, 0, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case departs from a call that would succeed, so a refusal points at the thing named in
    // what.
    struct Case {
        const char* what;
        KronosFetchFrameFn fetch;
        KronosSourceRangeFn range;
        void* cache;
        void* output;
        RetimeArgs args;
    };
    const Case cases[] = {
        {"null output", &Source::fetch, &Source::range, cache, nullptr, {0.5f}},
        {"garbage output", &Source::fetch, &Source::range, cache, garbage, {0.5f}},
        {"garbage cache", &Source::fetch, &Source::range, garbage, image8, {0.5f}},
        {"no fetch", nullptr, &Source::range, cache, image8, {0.5f}},
        {"no range", &Source::fetch, nullptr, cache, image8, {0.5f}},
        {"scale 0", &Source::fetch, &Source::range, cache, image8, {0.5f, 0.f}},
        {"scale above 1", &Source::fetch, &Source::range, cache, image8, {0.5f, 1.5f}},
        {"NaN position", &Source::fetch, &Source::range, cache, image8, {nan}},
        {"strength above 1", &Source::fetch, &Source::range, cache, image8, {0.5f, 1.f, 2.f}},
        {"no shutter samples", &Source::fetch, &Source::range, cache, image8, {0.5f, 1.f, 1.f, 1.f, 0.f}},
        {"empty range", &Source::fetch, &emptyRange, cache, image8, {0.5f}},
        {"no frame", &noFrame, &twoFrames, cache, image8, {0.5f}},
        {"frame not made by the kit", &garbageFrame, &twoFrames, cache, image8, {0.5f}},
        {"frame of another size", &smallFrame, &twoFrames, cache, image8, {0.5f}},
        {"frame of another depth", &frame16, &twoFrames, cache, image8, {0.5f}},
    };
    for (const Case& c : cases) {
        EXPECT_NE(kronos::RaveduRURRetime8(c.fetch, c.range, &source, c.args.position, c.args.scale, c.args.strength,
                                           c.args.shutterTime, c.args.shutterSamples, 0, c.cache, c.output),
                  0)
            << c.what;
    }
    EXPECT_NE(kronos::RaveduRURRetime16(&Source::fetch, &Source::range, &source, 0.5f, 1.f, 1.f, 0.f, 1.f, 0, cache,
                                        image8),
              0)
        << "8-bit output to the 16-bit retime";
    // After the refusals the cache still serves a good call.
    Rgb out;
    // The same cache went through most of the refused calls, including those with frames of the
    // wrong size and depth.
    EXPECT_EQ(retimeTo(source, cache, {0.5f}, &out), 0);

    int32_t first = 0, count = 0;
    EXPECT_NE(kronos::RaveduRURGetFramesNeeded(1.5f, 1.f, nullptr, &count), 0);
    EXPECT_NE(kronos::RaveduRURGetFramesNeeded(1.5f, 1.f, &first, nullptr), 0);
    EXPECT_NE(kronos::RaveduRURGetFramesNeeded(nan, 1.f, &first, &count), 0);
    // A negative position is refused here, while the retime call moves a position below its range
    // to the first frame: this function is given no range to move it into.
    EXPECT_NE(kronos::RaveduRURGetFramesNeeded(-1.5f, 1.f, &first, &count), 0);
    EXPECT_NE(kronos::RaveduRURGetFramesNeeded(1.5f, 0.f, &first, &count), 0);
    kronos::KronosDeleteRGB8(image8);
}

// Binding a library that lacks a function must fail with 1 and name the symbol on standard error.
// The text is compared whole, newline included.
TEST(RetimeKitBinding, AKitWithoutOneEntryPointIsRefused) {
    testing::internal::CaptureStderr();
    int rc = kronos::bindKronosLibrary(INCOMPLETE_KIT);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(printed, "Couldn't find Symbols KronosGetRGB16. DLL cannot be loaded.\n");
}

}  // namespace
