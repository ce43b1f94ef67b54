/*
 * Tests the effect that renders a metadata chain onto an image, on its CPU and GPU routes. Helpers
 * turn a fill callback into user data, a property and an effect, apply it under a time mapper and
 * read the pixels back. The math tests call the matrix, kernel and crop functions directly, while
 * the fixture tests render in this process. GPU cases run in child processes that share a
 * directory with the parent: look files must be there before the child starts, and the child
 * leaves its pictures there and answers through its exit code.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "colour_effect_math.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/image/image.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/trhd/trhd.h"
#include "look_fixtures.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both rates are 30/1 and the speed ramp is the default one, so the clip frame is the play-list
// frame less entryStart: fxMapper(20, 5) stands at clip frame 15.
std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> fxMapper(uint32_t frame, uint32_t entryStart = 0) {
    return TRMediaPlayerPlayListRenderInfoTimeMapper::create(30, 1, frame, 300, entryStart, 30, 1, 300, 0, 1,
                                                             TRMediaPlayerNormalizedBidirectionalSpeedRamp());
}

// A mapper that reports the second blur state.
class SecondStateMapper : public TRMediaPlayerPlayListRenderInfoTimeMapper {
public:
    int32_t isValid() const override { return 2; }
};

// An effect type beyond the chain model's. The chain has no append for
// unknown types, so an effect already in a chain takes this one's type.
class FutureFx : public TRMetaData2::BaseFx {
public:
    using BaseFx::operator=;
    // One past 16, the highest type that apply accepts.
    FutureFx() : BaseFx(17) {}
    std::unique_ptr<BaseFx> clone() const override { return std::make_unique<FutureFx>(); }
    void retype(BaseFx& target) const {
        // Naming the operator through FutureFx uses the access that the using-declaration grants,
        // yet the pointer is still a member of BaseFx. It can therefore be called on an effect of
        // another derived class, and it copies just the base part, the type included.
        BaseFx& (BaseFx::*assign)(const BaseFx&) = &FutureFx::operator=;
        (target.*assign)(*this);
    }
};

// User data of a different class, which makes the casts in property creation and updateUserData
// fail.
class OtherCodecUserData : public TRMediaPlayerImporterUserData {
public:
    uint32_t getKindCode() const override { return 0x61766331; }
};

// A null fill and a fill that adds nothing are different inputs. The first gives user data without
// a chain, which the effect develops through the decoder; the second gives an empty chain, which
// takes the filter pipeline and can be updated later.
std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> fxUserData(const std::function<void(TRMetaData2&)>& fill) {
    auto data = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
    if (fill) {
        auto chain = std::make_unique<TRMetaData2>();
        fill(*chain);
        data->setChain(std::move(chain));
    }
    return data;
}

// Both locals die on return. The property keeps its own copy of the user data and the effect stays
// usable, so callers hold nothing but the effect.
std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> fxEffect(const TRMediaPlayerImage& image,
                                                           const std::function<void(TRMetaData2&)>& fill) {
    auto data = fxUserData(fill);
    auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
    return TRMediaPlayerEffectTRHDNullCodec::createForImage(&image, property.get());
}

// Format 6 at 8 bits is the four-byte layout that the helpers below read as blue, green, red,
// alpha.
void fxConfigure(TRMediaPlayerImage& image, int32_t w, int32_t h) {
    ASSERT_EQ(image.configure(uint32_t(w), uint32_t(h), 6, 8, 1, 1.0, 1.0), kTROk);
}

// A BGRA picture with gradients and edges everywhere.
void fxPattern(TRMediaPlayerImage& image, int32_t w, int32_t h) {
    fxConfigure(image, w, h);
    void* p = nullptr;
    image.getPixelsForWriting(&p, nullptr);
    auto* px = static_cast<uint8_t*>(p);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Takes rows as w * 4 bytes without padding: in a 64-wide picture pixel (2, 1) starts
            // at (64 + 2) * 4 = 264.
            uint8_t* q = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // Dividing by w - 1 lets the last column reach 255, so width and height must be at
            // least 2. Blue rises to the right and green downwards, while red alternates in
            // squares of 8 pixels to give sharpening and blur some edges.
            q[0] = uint8_t((x * 255) / (w - 1));
            q[1] = uint8_t((y * 255) / (h - 1));
            q[2] = uint8_t(((x / 8 + y / 8) % 2) ? 200 : 40);
            q[3] = 255;
        }
}

// One 1920x1080 testsrc2 frame as BGRA (cached per process).
const Bytes& fxTestsrc2() {
    static Bytes frame;
    // A failed run leaves the vector empty and is tried again at the next call; callers notice it
    // by the size. A child process makes its own frame, so the comparison relies on ffmpeg drawing
    // the same picture twice.
    if (frame.empty()) {
        kztest::TempDir dir;
        const std::string raw = dir.file("frame.bgra");
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080", "-frames:v",
                            "1", "-f", "rawvideo", "-pix_fmt", "bgra", raw});
        std::ifstream in(raw, std::ios::binary);
        frame.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return frame;
}

void fxFill(TRMediaPlayerImage& image, const Bytes& bgra, int32_t w, int32_t h) {
    fxConfigure(image, w, h);
    void* p = nullptr;
    image.getPixelsForWriting(&p, nullptr);
    // The vector must hold at least w * h * 4 bytes, which is 8294400 for a 1920x1080 frame.
    std::memcpy(p, bgra.data(), size_t(w) * size_t(h) * 4);
}

Bytes fxPixels(TRMediaPlayerImage& image) {
    // A GPU render leaves its result in the texture. Without the download the comparison would see
    // the old bytes in memory.
    if (!image.isCpuCurrent()) image.downloadFromGPU();
    int32_t w = 0, h = 0;
    image.getDimensions(&w, &h);
    void* p = nullptr;
    image.getPixels(&p, nullptr);
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + size_t(w) * size_t(h) * 4);
}

// ffmpeg's filter on the same BGRA frame.
Bytes fxFfmpeg(const Bytes& bgra, int32_t w, int32_t h, const std::string& filter) {
    kztest::TempDir dir;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(dir.file("in.bgra"), std::ios::binary).write(reinterpret_cast<const char*>(bgra.data()), std::streamsize(bgra.size()));
    // Raw video has no header, so size and pixel format are given ahead of the input to describe
    // it, and again as a format for the output.
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const kztest::CommandResult r =
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i",
                            dir.file("in.bgra"), "-vf", filter, "-f", "rawvideo", "-pix_fmt", "bgra", dir.file("out.bgra")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(dir.file("out.bgra"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Largest difference of the colour bytes (alpha left out).
int fxMaxColourDifference(const Bytes& a, const Bytes& b) {
    // 256 is more than two bytes can differ by, so pictures of unequal size fail whatever the
    // tolerance.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// PSNR of the colour bytes inside a margin.
double fxInteriorPsnr(const Bytes& a, const Bytes& b, int32_t w, int32_t h, int32_t margin) {
    // The margin must stay below half of both dimensions, otherwise no pixel is counted and the
    // mean divides by zero.
    double sum = 0;
    size_t n = 0;
    for (int32_t y = margin; y < h - margin; ++y)
        for (int32_t x = margin; x < w - margin; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c);
                const double d = double(a[i]) - double(b[i]);
                sum += d * d;
                ++n;
            }
    const double mse = sum / double(n);
    // Equal pictures would divide by zero, so they get a fixed 99. As a scale for the limit used
    // below, 35 dB is a mean squared error of about 20.6.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct FxCase {
    // Also the file name under which parent and child exchange the picture, so it must be unique
    // in the table.
    const char* name;
    std::function<void(TRMetaData2&)> fill;
    int32_t width = 160, height = 120;
    bool moves = false;  // resampled differently: compared by PSNR
};

// The chains both routes must render alike.
const std::vector<FxCase>& fxAgreementCases() {
    // Parent and child walk this same table, which keeps their file names and settings in step.
    static const std::vector<FxCase> cases = {
        {"exposure", [](TRMetaData2& c) { c.addExposureFx()->amount.value = 1.5; }},
        {"balance then exposure",
         [](TRMetaData2& c) {
             c.addWhiteBalanceFx()->red.value = 2;
             c.addExposureFx()->amount.value = 1.5;
         }},
        {"saturation", [](TRMetaData2& c) { c.addSaturationFx()->amount.value = 0.4; }},
        {"tones",
         [](TRMetaData2& c) {
             c.addShadowsFx()->amount.value = 1.3;
             c.addBrightnessFx()->amount.value = 1.2;
             c.addVibranceFx()->amount.value = 1.4;
             c.addContrastFx()->amount.value = 1.25;
         }},
        {"preset matrix", [](TRMetaData2& c) { c.addColorMatrixFx()->kind = 2; }},
        {"custom matrix",
         [](TRMetaData2& c) {
             auto* m = c.addColorMatrixFx();
             m->kind = 4;
             // Three rows of three factors and an offset: the first output is 0.8, 0.1 and 0.1 of
             // the three inputs plus 0.05. Kind 4 is what selects these numbers over a preset.
             m->custom = {0.8, 0.1, 0.1, 0.05, 0, 1, 0, -0.1, 0.2, 0, 0.8, 0};
         }},
        {"cdl",
         [](TRMetaData2& c) {
             auto* cdl = c.addCdlFx();
             cdl->rgain.value = 1.2;
             cdl->ggamma.value = 0.8;
             cdl->blift.value = 0.05;
         }},
        {"curve", [](TRMetaData2& c) { c.addLutFx()->curve = 2; }},
        {"sharpen", [](TRMetaData2& c) { c.addSharpenFx()->amount.value = 0.5; }},
        {"blur", [](TRMetaData2& c) { c.addSharpenFx()->amount.value = -0.6; }},
        {"vignette",
         [](TRMetaData2& c) {
             auto* v = c.addVignetteFx();
             v->vignette.value = 0.5;
             v->level.value = 0.3;
         }},
        {"mask", [](TRMetaData2& c) { c.addMaskFx()->maskType = 3; }},
        {"look", [](TRMetaData2& c) { c.addLut3DFx()->setLookName("twist"); }},
        {"zoom and turn",
         [](TRMetaData2& c) {
             // Zoom and rotation place pixels between the source's, where the two routes may
             // interpolate differently, so this case is larger and judged by PSNR.
             auto* g = c.addGeometryFx();
             g->zoom.value = 1.5;
             g->rotation.value = 10;
         },
         320, 240, true},
    };
    return cases;
}

// Runs in the parent for the CPU picture and in the child for the GPU one. Any failure gives an
// empty result, which both callers check for.
Bytes fxRenderCase(const FxCase& c, const std::string& lutFolder) {
    // A chain names its look without a path, so the folder has to be set before the effect is
    // applied. Callers pass it with the closing slash.
    TRMediaPlayerGLContext::getInstance()->lutFolder = lutFolder;
    TRMediaPlayerImage source, destination;
    fxPattern(source, c.width, c.height);
    fxConfigure(destination, c.width, c.height);
    auto effect = fxEffect(source, c.fill);
    auto mapper = fxMapper(3);
    if (!effect || effect->apply(&source, &destination, mapper.get()) != kTROk) return {};
    return fxPixels(destination);
}

// The child's environment carries the run mode and the directory that each role reads from
// FX_CASE_DIR. Zero means success; -1 means that the child did not start.
int fxRunRole(const char* role, const std::string& dir) {
    const int pid = kztest::spawnChildRole(role, {"KAVEX_GIL_RUNMODE=gpu", "FX_CASE_DIR=" + dir});
    if (pid < 0) return -1;
    const int status = kztest::waitChild(pid, 240000);
    // A child that did not exit normally gives 100, apart from the codes 1 to 9 that the roles
    // return themselves.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

void fxWrite(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A missing file reads as empty, which the size checks in the comparisons then catch.
Bytes fxRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NullCodecEffect : public ::testing::Test {
protected:
    // Run mode and look folder belong to the whole process, so they are set again for each test.
    // Each test has a fixture object and directory of its own, so looks written by an earlier test
    // are not picked up.
    void SetUp() override {
        gil_set_runmode(1);
        TRMediaPlayerGLContext::getInstance()->lutFolder = dir.path() + "/";
    }
    kztest::TempDir dir;
};

}  // namespace

TEST(NullCodecEffectMath, ColourMatrices) {
    TRMediaPlayerEffectTRHDNullCodec::ColourState state;
    // Compared byte for byte: a neutral state has to give exact ones and zeros, not values close
    // to them.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(colourMatrixFromState(state).matrix, identity, sizeof identity), 0);
    // White balance (red 2), then exposure 1.5 on top of it: neutral saturation.
    state.red = 2;
    state.exposure = 1.5;
    const TRColourMatrix both = colourMatrixFromState(state);
    // Red carries both gains, 2 * 1.5 = 3, the others the exposure alone.
    const float expected[9] = {3, 0, 0, 0, 1.5f, 0, 0, 0, 1.5f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(both.matrix[i], expected[i]) << i;
    // Gains are clamped to 0.4..10.
    state = {};
    state.blue = 20;
    EXPECT_FLOAT_EQ(colourMatrixFromState(state).matrix[8], 10);
    // Saturation mixes towards grey below 1 and towards the boost above.
    state = {};
    state.saturation = 0.5;
    // Half identity and half grey weights: 0.5 + 0.5 * 0.309 = 0.6545 on the diagonal, and 0.5 *
    // 0.609 = 0.3045 beside it.
    EXPECT_FLOAT_EQ(colourMatrixFromState(state).matrix[0], 0.5f * 0.309f + 0.5f);
    EXPECT_FLOAT_EQ(colourMatrixFromState(state).matrix[1], 0.5f * 0.609f);
    state.saturation = 2;
    // At 2 the mix is one third boost and two thirds identity: (4.042 + 2) / 3 = 2.014 on the
    // diagonal. Beside it the identity adds nothing, which leaves -2.681 / 3.
    EXPECT_FLOAT_EQ(colourMatrixFromState(state).matrix[0], 4.042f / 3 + 2.0f / 3);
    EXPECT_FLOAT_EQ(colourMatrixFromState(state).matrix[1], -2.681f / 3);

    TRMetaData2 chain;
    TRMetaData2::ColorMatrixFx fx;
    TRColourMatrix m;
    // False means that there is no matrix to apply, so the caller plans no filter.
    EXPECT_FALSE(colourMatrixForKind(fx, chain.camera, chain.sourceMatrix, &m)) << "neutral";
    fx.kind = 1;
    EXPECT_FALSE(colourMatrixForKind(fx, chain.camera, chain.sourceMatrix, &m)) << "no source matrix";
    // Laid out as three rows of four; the last number of each row is an offset, here 0.02, 0 and
    // -0.01.
    chain.sourceMatrix = {1.1, 0, 0, 0.02, 0, 1, 0, 0, 0, 0, 0.9, -0.01};
    // The camera keeps a flag derived from the matrix, so it is refreshed after the matrix is set
    // and before kind 1 asks for it.
    chain.camera.updateMatrixFlag(chain.sourceMatrix);
    ASSERT_TRUE(colourMatrixForKind(fx, chain.camera, chain.sourceMatrix, &m));
    EXPECT_FLOAT_EQ(m.matrix[0], 1.1f);
    EXPECT_FLOAT_EQ(m.vector[0], 0.02f);
    EXPECT_FLOAT_EQ(m.vector[2], -0.01f);
    fx.kind = 3;
    ASSERT_TRUE(colourMatrixForKind(fx, chain.camera, chain.sourceMatrix, &m));
    EXPECT_FLOAT_EQ(m.matrix[7], -0.509f);
    EXPECT_FLOAT_EQ(m.vector[1], 0);
    fx.kind = 4;
    // Twelve different numbers show where each one goes: 4, 8 and 12 end up in the offset vector,
    // the rest row by row in the matrix.
    fx.custom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(colourMatrixForKind(fx, chain.camera, chain.sourceMatrix, &m));
    const float rows[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    const float offsets[3] = {4, 8, 12};
    EXPECT_EQ(std::memcmp(m.matrix, rows, sizeof rows), 0);
    EXPECT_EQ(std::memcmp(m.vector, offsets, sizeof offsets), 0);
}

TEST(NullCodecEffectMath, SharpenAndBlurKernels) {
    // One amount and mapper state with the kernel they must give. The taps of each row add up to
    // 1, so flat areas keep their brightness: for 0.5 that is -0.375 + 0.5 + 0.875. The filter ids
    // go with the tap count: 111 and 107 for five taps, 112 and 108 for seven, 113 and 109 for
    // nine.
    struct Case {
        double amount;
        int32_t state;
        std::vector<float> taps;
        int32_t horizontal, vertical;
    };
    // The outer taps are a fraction of an even share, and the inner ones split the rest equally.
    // For seven taps d7 is 0.4 / 7, about 0.057, and e7 is (1 - 0.114) / 5, about 0.177.
    const float d7 = 0.4f / 7, e7 = (1 - 2 * d7) / 5, d9 = 0.6f / 9, e9 = (1 - 2 * d9) / 7, n9 = 1.0f / 9;
    const Case cases[] = {
        {0.5, 1, {-0.1875f, 0.25f, 0.875f, 0.25f, -0.1875f}, 111, 107},  // halfway between L2 and L3
        {1.0, 1, {-0.5f, 0, 2, 0, -0.5f}, 111, 107},                     // L5
        {1.3, 1, {-0.03125f, 0.125f, 0.8125f, 0.125f, -0.03125f}, 111, 107},  // level 6.5 uses level 0's rule
        {-0.1, 1, {0, 0.1f, 0.8f, 0.1f, 0}, 111, 107},
        {-0.35, 1, {0.05f, 0.25f, 0.4f, 0.25f, 0.05f}, 111, 107},
        {-0.6, 1, {d7, e7, e7, e7, e7, e7, d7}, 112, 108},
        {-0.9, 1, {d9, e9, e9, e9, e9, e9, e9, e9, d9}, 113, 109},
        {-1.0, 1, {n9, n9, n9, n9, n9, n9, n9, n9, n9}, 113, 109},
        {-0.4, 2, {0.05f, 0.1f, 0.7f, 0.1f, 0.05f}, 111, 107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        TRFirKernel k;
        ASSERT_TRUE(sharpenKernel(c.amount, c.state, &k));
        // Asserted first, because the loop below indexes the kernel by the expected count.
        ASSERT_EQ(size_t(k.taps), c.taps.size());
        for (size_t i = 0; i < c.taps.size(); ++i) EXPECT_NEAR(k.k[i], c.taps[i], 1e-6) << i;
        EXPECT_EQ(k.horizontalId, c.horizontal);
        EXPECT_EQ(k.verticalId, c.vertical);
    }
    TRFirKernel k;
    // An amount of zero needs no filter, so no kernel is made.
    EXPECT_FALSE(sharpenKernel(0, 1, &k));
    EXPECT_FALSE(sharpenKernel(-0.5, 0, &k)) << "blur under an unusable mapper";
}

TEST(NullCodecEffectMath, MaskCrops) {
    float crop[4];
    // Type 3 is 16:9. From 640 columns that keeps 360 of 480 rows, so 60 go at the top and 60 at
    // the bottom: 60 / 480 = 0.125 and 1 - 0.125 = 0.875.
    ASSERT_TRUE(maskCrop(3, 1, 1, 640, 480, 640.0 / 480, crop));
    EXPECT_FLOAT_EQ(crop[2], 0.125f);
    EXPECT_FLOAT_EQ(crop[3], 0.875f);
    EXPECT_FLOAT_EQ(crop[0], 0);
    // This frame is wider than 16:9, so the sides are cropped instead: about 711 of 956 columns
    // stay, and each side loses about 0.128 of the width.
    ASSERT_TRUE(maskCrop(3, 1, 1, 956, 400, 956.0 / 400, crop));
    EXPECT_FLOAT_EQ(crop[2], 0);
    EXPECT_NEAR(crop[0], (956 - 400 * 16.0 / 9) / (2 * 956), 1e-6);
    EXPECT_FALSE(maskCrop(0, 1, 1, 640, 480, 4.0 / 3, crop));
    EXPECT_FALSE(maskCrop(1, 1, 1, 640, 480, 4.0 / 3, crop)) << "the frame's own ratio crops nothing";
    // Type 6 takes its ratio from the two arguments. At 2:1, 640 columns keep 320 rows, and half
    // of the 160 others go at the top.
    ASSERT_TRUE(maskCrop(6, 2, 1, 640, 480, 4.0 / 3, crop));
    EXPECT_FLOAT_EQ(crop[2], 0.5f * (480 - 320) / 480);

    TRMetaData2::CameraInfo camera;
    EXPECT_EQ(gpuGeometryFilterId(camera), 70);
    camera.spherical = true;
    // The ids that exist here fit blocks of seven, 71 + 7 * block + source, with output lenses 0,
    // 4, 6 and 2 as blocks 0 to 3: output 4 and source 6 give 71 + 7 + 6 = 84. The value -1 stands
    // for a pair with no GPU projection.
    struct Lens {
        int32_t output, source, id;
    };
    for (const Lens& l : {Lens{0, 0, 71}, Lens{4, 6, 84}, Lens{6, 6, 91}, Lens{2, 3, 95}, Lens{1, 0, -1},
                          Lens{3, 0, -1}, Lens{5, 0, -1}, Lens{0, 7, -1}}) {
        camera.lensKavex = l.output;
        camera.srcLens = l.source;
        EXPECT_EQ(gpuGeometryFilterId(camera), l.id) << l.output << " " << l.source;
    }
}

// Format and depth are accepted as a pair: 6 goes with 8 bits and 2 with 16, but 6 with 16 is
// refused. An empty width, a missing property and user data of another class give null instead of
// an object.
TEST_F(NullCodecEffect, CreationChecksFormatAndProperty) {
    auto data = fxUserData([](TRMetaData2&) {});
    auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
    ASSERT_TRUE(property);
    EXPECT_EQ(property->getTypeTag(), 0x54524844u);
    EXPECT_TRUE(TRMediaPlayerEffectTRHDNullCodec::create(64, 48, 6, 8, property.get()));
    EXPECT_TRUE(TRMediaPlayerEffectTRHDNullCodec::create(64, 48, 2, 16, property.get()));
    EXPECT_FALSE(TRMediaPlayerEffectTRHDNullCodec::create(64, 48, 6, 16, property.get()));
    EXPECT_FALSE(TRMediaPlayerEffectTRHDNullCodec::create(64, 48, 3, 8, property.get()));
    EXPECT_FALSE(TRMediaPlayerEffectTRHDNullCodec::create(0, 48, 6, 8, property.get()));
    EXPECT_FALSE(TRMediaPlayerEffectTRHDNullCodec::create(64, 48, 6, 8, nullptr));
    EXPECT_FALSE(TRMediaPlayerEffectPropertyTRHDNullCodec::create(nullptr));
    OtherCodecUserData other;
    EXPECT_FALSE(TRMediaPlayerEffectPropertyTRHDNullCodec::create(&other));
    // The render store's factory makes the same property.
    installNullCodecEffectFactory();
    auto made = getNullCodecEffectFactory()(data.get());
    auto* typed = dynamic_cast<TRMediaPlayerEffectPropertyTRHDNullCodec*>(made.get());
    ASSERT_NE(typed, nullptr);
    // Different addresses for the user data and for its chain show that the copy reaches down to
    // the chain, so later edits of the original do not replace the property's own.
    EXPECT_NE(typed->userData(), data.get()) << "the property keeps a copy";
    EXPECT_NE(typed->userData()->getChain(), data->getChain());
    // The factory is process-wide, so it is taken out again for the tests that follow.
    setNullCodecEffectFactory(nullptr);
}

// Each effect in this chain is at its neutral setting or has nothing usable to load, so no filter
// is planned and the picture must pass through byte for byte. The pipeline built for the first
// frame has to serve all three.
TEST_F(NullCodecEffect, NeutralChainBuildsOneEmptyPipeline) {
    TRMediaPlayerImage source, destination;
    fxPattern(source, 64, 48);
    fxConfigure(destination, 64, 48);
    auto effect = fxEffect(source, [](TRMetaData2& c) {
        c.addExposureFx();
        c.addWhiteBalanceFx();
        c.addLut3DFx();
        c.addLut3DFx()->setLookName("missing");  // an unreadable look: the clip shows without it
        c.addLutFx()->curve = 5;                 // no table: neutral
        c.addGeometryFx();
        c.addMaskFx();
        c.addSharpenFx();
    });
    ASSERT_TRUE(effect);
    for (uint32_t frame = 0; frame < 3; ++frame) {
        auto mapper = fxMapper(frame);
        ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    }
    EXPECT_EQ(effect->pipelinesBuilt(), 1u);
    EXPECT_TRUE(effect->plannedFilters().empty());
    EXPECT_EQ(fxPixels(destination), fxPixels(source));
}

TEST_F(NullCodecEffect, KeyedExposureRebuildsOnceWhenItLeavesNeutral) {
    TRMediaPlayerImage source, destination;
    fxPattern(source, 64, 48);
    fxConfigure(destination, 64, 48);
    auto effect = fxEffect(source, [](TRMetaData2& c) {
        auto& amount = c.addExposureFx()->amount;
        // The first key at frame 2 holds the neutral 1.0, and the value starts to rise after it.
        amount.keyTimes = {2, 12};
        amount.keyValues = {1.0, 1.5};
        amount.keyTimeUnits = 1;  // frames
        amount.basis = 1;         // play-list absolute
    });
    std::vector<uint64_t> builds;
    for (uint32_t frame = 0; frame < 8; ++frame) {
        auto mapper = fxMapper(frame);
        ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
        builds.push_back(effect->pipelinesBuilt());
    }
    // Frames 0 to 2 are neutral and share the first pipeline. Frame 3 is the first with a real
    // exposure, which adds a filter and forces one rebuild. From then on the value changes but the
    // list of filters does not, so the count stays at 2.
    EXPECT_EQ(builds, (std::vector<uint64_t>{1, 1, 1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(effect->plannedFilters(), std::vector<int32_t>{5});
}

// Colour settings accumulate along the chain: the balance plans a matrix with its gain, and the
// exposure plans a second one that includes the gain again. Red therefore becomes 40 * 2 * 3 =
// 240, where a single merged matrix would give 120.
TEST_F(NullCodecEffect, BalanceThenExposureGiveTwoMatrices) {
    TRMediaPlayerImage source, destination;
    fxConfigure(source, 8, 8);
    fxConfigure(destination, 8, 8);
    // Dark enough that red times six stays below 255; a clipped result could not tell the factors
    // apart.
    ASSERT_EQ(source.fill(40 / 255.0, 30 / 255.0, 20 / 255.0, 1), kTROk);
    auto effect = fxEffect(source, [](TRMetaData2& c) {
        c.addWhiteBalanceFx()->red.value = 2;
        c.addExposureFx()->amount.value = 1.5;
    });
    auto mapper = fxMapper(0);
    ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    EXPECT_EQ(effect->plannedFilters(), (std::vector<int32_t>{5, 5}));
    // Red: x2, then x3 (gains and exposure); green and blue: x1.5.
    const Bytes out = fxPixels(destination);
    EXPECT_NEAR(out[2], 240, 1);
    EXPECT_NEAR(out[1], 45, 1);
    EXPECT_NEAR(out[0], 30, 1);
}

TEST_F(NullCodecEffect, ExposureAndLookMatchFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    const Bytes& frame = fxTestsrc2();
    ASSERT_EQ(frame.size(), size_t(1920) * 1080 * 4);
    const std::vector<float> lattice = testLattice(33);
    // The look and the cube file hold the same 33-point lattice, so both programs interpolate in
    // one table. The look is written before the child starts, because the child reads it from this
    // directory.
    writeLookFile(dir.file("twist.look"), {33, 64, true, nullptr, 0}, lattice);
    writeCubeFile(dir.file("same.cube"), 33, lattice);
    struct Case {
        const char* name;
        std::function<void(TRMetaData2&)> fill;
        std::string filter;
    };
    const Case cases[] = {
        {"exposure", [](TRMetaData2& c) { c.addExposureFx()->amount.value = 1.5; },
         "colorchannelmixer=rr=1.5:gg=1.5:bb=1.5"},
        {"look", [](TRMetaData2& c) { c.addLut3DFx()->setLookName("twist"); },
         "lut3d=file=" + dir.file("same.cube") + ":interp=trilinear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRMediaPlayerImage source, destination;
        fxFill(source, frame, 1920, 1080);
        fxConfigure(destination, 1920, 1080);
        auto effect = fxEffect(source, c.fill);
        auto mapper = fxMapper(0);
        ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
        const Bytes ours = fxPixels(destination);
        // One level of difference leaves room for rounding alone.
        EXPECT_LE(fxMaxColourDifference(ours, fxFfmpeg(frame, 1920, 1080, c.filter)), 1);
        fxWrite(dir.file(std::string(c.name) + ".cpu"), ours);
    }
    // The GPU route against the same references.
    ASSERT_EQ(fxRunRole("EffectFfmpegCasesGpu", dir.path()), 0);
    // Files are found by case name, so the names here must match the child's own table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(fxMaxColourDifference(fxRead(dir.file(std::string(c.name) + ".gpu")),
                                        fxFfmpeg(frame, 1920, 1080, c.filter)),
                  1);
    }
}

// Exit codes: 1 without a GPU, 2 when the effect cannot be made or applied, 3 when the result is
// not in the texture.
KZTEST_CHILD_ROLE(EffectFfmpegCasesGpu) {
    const std::string dir = std::getenv("FX_CASE_DIR");
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    // Stops before rendering, so that pictures made on the CPU cannot pass for GPU output.
    if (!holder->isGPU()) return 1;
    holder->lutFolder = dir + "/";
    const Bytes& frame = fxTestsrc2();
    const std::pair<const char*, std::function<void(TRMetaData2&)>> cases[] = {
        {"exposure", [](TRMetaData2& c) { c.addExposureFx()->amount.value = 1.5; }},
        {"look", [](TRMetaData2& c) { c.addLut3DFx()->setLookName("twist"); }},
    };
    for (const auto& c : cases) {
        TRMediaPlayerImage source, destination;
        fxFill(source, frame, 1920, 1080);
        fxConfigure(destination, 1920, 1080);
        auto effect = fxEffect(source, c.second);
        auto mapper = fxMapper(0);
        if (!effect || effect->apply(&source, &destination, mapper.get()) != kTROk) return 2;
        // Has to come before fxPixels, whose download is what brings the memory copy up to date.
        if (destination.isCpuCurrent()) return 3;  // rendered into the texture
        fxWrite(dir + "/" + c.first + ".gpu", fxPixels(destination));
    }
    return 0;
}

TEST_F(NullCodecEffect, MaskCropsTheFrameToItsRatio) {
    for (const auto& size : {std::pair<int32_t, int32_t>{64, 48}, {478, 200}}) {
        TRMediaPlayerImage source, destination;
        fxConfigure(source, size.first, size.second);
        fxConfigure(destination, size.first, size.second);
        // White all over, so a cropped pixel reads 0 and a kept one 255.
        source.fill(1, 1, 1, 1);
        auto effect = fxEffect(source, [](TRMetaData2& c) { c.addMaskFx()->maskType = 3; });
        auto mapper = fxMapper(0);
        ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
        const Bytes out = fxPixels(destination);
        // Reads the first byte of a pixel. The probes keep a little away from the crop border, so
        // its exact rounding does not matter.
        auto at = [&](int32_t x, int32_t y) { return out[(size_t(y) * size_t(size.first) + size_t(x)) * 4]; };
        if (size.first == 64) {
            // 0.125 of 48 rows is 6 at the top and 6 at the bottom.
            EXPECT_EQ(at(32, 4), 0);
            EXPECT_EQ(at(32, 7), 255);
            EXPECT_EQ(at(32, 43), 0);
            EXPECT_EQ(at(0, 24), 255);
        } else {
            // 16:9 of 200 rows is 356 columns: 61 on each side go.
            EXPECT_EQ(at(50, 100), 0);
            EXPECT_EQ(at(70, 100), 255);
            EXPECT_EQ(at(428, 100), 0);
            EXPECT_EQ(at(239, 0), 255);
        }
    }
}

// The two size errors differ: a pair of matching images in another size than the effect's fails,
// while a source and destination that disagree are a bad argument, like a null image or mapper.
// None of these calls may spoil the effect for the next valid one.
TEST_F(NullCodecEffect, StatusesOfBadCalls) {
    TRMediaPlayerImage source, destination, small, smallDestination;
    fxPattern(source, 64, 48);
    fxConfigure(destination, 64, 48);
    fxPattern(small, 32, 24);
    fxConfigure(smallDestination, 32, 24);
    auto effect = fxEffect(source, [](TRMetaData2& c) { c.addExposureFx()->amount.value = 1.2; });
    auto mapper = fxMapper(0);
    EXPECT_EQ(effect->apply(&small, &smallDestination, mapper.get()), kTRFailed) << "another size than the effect's";
    EXPECT_EQ(effect->apply(&source, &smallDestination, mapper.get()), kTRBadArgument);
    EXPECT_EQ(effect->apply(&source, nullptr, mapper.get()), kTRBadArgument);
    EXPECT_EQ(effect->apply(&source, &destination, nullptr), kTRBadArgument);
    EXPECT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk) << "still usable";

    auto future = fxEffect(source, [](TRMetaData2& c) { c.addExposureFx()->amount.value = 1.2; });
    // Changes the type inside the effect's own copy of the chain, after creation has succeeded, so
    // it is apply that meets the unknown type.
    FutureFx().retype(*future->property()->userData()->getChain()->effects()[0]);
    EXPECT_EQ(future->apply(&source, &destination, mapper.get()), kTRFailed) << "an effect type above 16";
}

TEST_F(NullCodecEffect, NoChainDevelopsThroughTheCodecAndTellsTheFrame) {
    TRMediaPlayerImage source, destination;
    fxPattern(source, 64, 48);
    fxConfigure(destination, 64, 48);
    auto effect = fxEffect(source, nullptr);
    ASSERT_TRUE(effect);
    auto mapper = fxMapper(20, 5);
    // Asks the mapper for the position itself; the literal 15 at the end, 20 less the entry's
    // start of 5, guards against both sides sharing a mistake.
    const int32_t expectedFrame = int32_t(mapper->mapPosition(20, 1, 2));
    ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    EXPECT_EQ(fxPixels(destination), fxPixels(source));
    uint32_t type = 0, size = 0;
    const void* value = nullptr;
    // The frame number is told to the decoder as metadata, so it is found there after apply.
    ASSERT_EQ(TRHD_GetActiveMetadata(effect->decoder(), TRHD_FOURCC('U', 'F', 'R', 'M'), &type, &value, &size), 0);
    ASSERT_EQ(size, 4u);
    int32_t frame = 0;
    // Copied out because the value comes as an untyped pointer; the size was asserted to be 4
    // first.
    std::memcpy(&frame, value, 4);
    EXPECT_EQ(frame, expectedFrame);
    EXPECT_EQ(frame, 15);
}

TEST_F(NullCodecEffect, UpdateUserDataSharesTheNewChain) {
    TRMediaPlayerImage source, destination;
    fxPattern(source, 64, 48);
    fxConfigure(destination, 64, 48);
    auto effect = fxEffect(source, [](TRMetaData2&) {});
    auto noChain = fxEffect(source, nullptr);
    auto newer = fxUserData([](TRMetaData2& c) {
        c.addContrastFx()->amount.value = 1.3;
        c.camera.sensorCrop = 0.9;
    });
    OtherCodecUserData other;
    auto chainless = fxUserData(nullptr);
    ::testing::internal::CaptureStderr();
    // Three refusals in a fixed order: user data of another class, new data without a chain, and
    // an effect without one. Each writes a single line, and the captured text is compared as a
    // whole, so the order of the calls matters.
    EXPECT_FALSE(effect->updateUserData(&other));
    EXPECT_FALSE(effect->updateUserData(chainless.get()));
    EXPECT_FALSE(noChain->updateUserData(newer.get()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "TRMediaPlayerImporterUserDataTRHD dynamic cast failed\nno src TRMetaData2 failed\n"
              "no dst TRMetaData2 failed\n");

    auto mapper = fxMapper(0);
    // Renders the empty chain first, so that the later apply has to replace a pipeline that
    // exists; this is why the count ends at 2.
    ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    EXPECT_TRUE(effect->plannedFilters().empty());
    ASSERT_TRUE(effect->updateUserData(newer.get()));
    const TRMetaData2* own = effect->property()->userData()->getChain();
    // Equal pointers mean that a later edit of an effect in the newer chain is also seen by this
    // effect, unlike the copy made when a property is created.
    EXPECT_EQ(own->effects()[0], newer->getChain()->effects()[0]) << "shared, not cloned";
    EXPECT_DOUBLE_EQ(own->camera.sensorCrop, 0.9);
    ASSERT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    EXPECT_EQ(effect->plannedFilters(), std::vector<int32_t>{42});
    EXPECT_EQ(effect->pipelinesBuilt(), 2u);

    auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(newer.get());
    // The update is accepted, yet the two queries below answer false, even for the very size and
    // format that the effect was created with.
    EXPECT_TRUE(effect->updateProperty(&source, property.get()));
    EXPECT_FALSE(effect->matchesProperty(&source, property.get()));
    EXPECT_FALSE(effect->isCompatible(64, 48, 6, 8));
}

TEST_F(NullCodecEffect, CpuAndGpuRoutesAgree) {
    // Written before any rendering, as both this process and the child load it.
    writeLookFile(dir.file("twist.look"), {17, 64, false, nullptr, 0}, testLattice(17));
    for (const FxCase& c : fxAgreementCases()) {
        const Bytes cpu = fxRenderCase(c, dir.path() + "/");
        ASSERT_FALSE(cpu.empty()) << c.name;
        fxWrite(dir.file(std::string(c.name) + ".cpu"), cpu);
    }
    ASSERT_EQ(fxRunRole("EffectAgreementGpu", dir.path()), 0);
    for (const FxCase& c : fxAgreementCases()) {
        SCOPED_TRACE(c.name);
        const Bytes cpu = fxRead(dir.file(std::string(c.name) + ".cpu"));
        const Bytes gpu = fxRead(dir.file(std::string(c.name) + ".gpu"));
        ASSERT_EQ(cpu.size(), gpu.size());
        TRMediaPlayerImage source;
        fxPattern(source, c.width, c.height);
        // Without this check, two routes that both ignored the effect would agree perfectly.
        EXPECT_NE(cpu, fxPixels(source)) << "the case changes the picture";
        // The moved picture is compared 8 pixels inside its edges; the others may differ by two
        // levels in any colour byte.
        if (c.moves)
            EXPECT_GE(fxInteriorPsnr(cpu, gpu, c.width, c.height, 8), 35.0);
        else
            EXPECT_LE(fxMaxColourDifference(cpu, gpu), 2);
    }
}

KZTEST_CHILD_ROLE(EffectAgreementGpu) {
    const std::string dir = std::getenv("FX_CASE_DIR");
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 1;
    int result = 0;
    for (const FxCase& c : fxAgreementCases()) {
        const Bytes gpu = fxRenderCase(c, dir + "/");
        // A failed case is remembered while the rest still render. The non-zero code then stops
        // the parent before it compares files.
        if (gpu.empty()) result = 2;
        fxWrite(dir + "/" + c.name + ".gpu", gpu);
    }
    return result;
}

// On the CPU route a shader is skipped: apply succeeds, the picture stays as it was, and two
// frames bring one log message, not two.
TEST_F(NullCodecEffect, ShadersRunOnTheGpuOnly) {
    TRMediaPlayerImage source, destination;
    fxPattern(source, 32, 24);
    fxConfigure(destination, 32, 24);
    auto effect = fxEffect(source, [](TRMetaData2& c) { c.addShaderFx()->fragmentShader = "void main() {}"; });
    auto mapper = fxMapper(0);
    LogCapture log;
    EXPECT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    EXPECT_EQ(effect->apply(&source, &destination, mapper.get()), kTROk);
    EXPECT_EQ(fxPixels(destination), fxPixels(source)) << "the clip shows without the shader";
    EXPECT_EQ(log.messages().size(), 1u);
    ASSERT_EQ(fxRunRole("EffectShaderGpu", dir.path()), 0);
}

KZTEST_CHILD_ROLE(EffectShaderGpu) {
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 1;
    TRMediaPlayerImage source, destination;
    fxPattern(source, 32, 24);
    fxConfigure(destination, 32, 24);
    auto mapper = fxMapper(0);
    auto shaded = fxEffect(source, [](TRMetaData2& c) {
        auto* fx = c.addShaderFx();
        fx->fragmentShader =
            "uniform float a;\nuniform int b;\nuniform vec2 c;\nuniform vec3 d;\nuniform vec4 e;\n"
            "void main() { FragColor = vec4(a + d.z, float(b) / 255.0 + e.w, c.y, 1.0); }\n";
        // One uniform of each type, and the shader reads the last component of each vector, so a
        // vector passed with too few or shifted components changes a channel.
        fx->uniforms1f["a"] = 0.2f;
        fx->uniforms1i["b"] = 51;
        fx->uniforms2f["c"] = {0.0f, 0.8f};
        fx->uniforms3f["d"] = {0.0f, 0.0f, 0.1f};
        fx->uniforms4f["e"] = {0.0f, 0.0f, 0.0f, 0.4f};
    });
    if (!shaded || shaded->apply(&source, &destination, mapper.get()) != kTROk) return 2;
    const Bytes out = fxPixels(destination);
    // Bytes run blue, green, red. Blue is c.y, 0.8 * 255 = 204; green is 51 / 255 + 0.4 = 0.6, or
    // 153; red is 0.2 + 0.1 = 0.3, about 77.
    if (std::abs(out[0] - 204) > 1 || std::abs(out[1] - 153) > 1 || std::abs(out[2] - 77) > 1 || out[3] != 255)
        return 3;

    LogCapture log;
    // Three shaders that must fail: one that does not compile, one pushed past 64 KiB by its
    // leading spaces, and one with 257 uniforms.
    const std::function<void(TRMetaData2&)> refused[] = {
        [](TRMetaData2& c) { c.addShaderFx()->fragmentShader = "void main() { nonsense }"; },
        [](TRMetaData2& c) {
            c.addShaderFx()->fragmentShader = std::string(64 * 1024, ' ') + "void main() {}";
        },
        [](TRMetaData2& c) {
            auto* fx = c.addShaderFx();
            fx->fragmentShader = "void main() { FragColor = vec4(1.0); }";
            for (int i = 0; i < 257; ++i) fx->uniforms1f["u" + std::to_string(i)] = 0.0f;
        },
    };
    for (const auto& fill : refused) {
        auto effect = fxEffect(source, fill);
        if (!effect) return 4;
        for (int i = 0; i < 2; ++i)
            if (effect->apply(&source, &destination, mapper.get()) != kTRFailed) return 5;
        // A shader that does not compile is tried again at the next frame;
        // one refused before compiling is never built.
        if (effect->pipelinesBuilt() != (&fill == &refused[0] ? 2u : 0u)) return 9;
    }
    // Counts just the lines that begin with the effect's name, so other messages in the log do not
    // disturb the numbers.
    auto ownLines = [&] {
        size_t n = 0;
        for (const std::string& m : log.messages()) n += m.rfind("TRMediaPlayerEffectTRHDNullCodec", 0) == 0;
        return n;
    };
    // Three effects failed twice each, six failures in all, but each effect reports once.
    if (ownLines() != 3) return 6;  // once per effect

    // Spherical footage whose lenses have no GPU projection keeps its geometry out.
    auto fisheye = fxEffect(source, [](TRMetaData2& c) {
        c.camera.spherical = true;
        // Output lens 1 is one of those for which gpuGeometryFilterId gives -1. Apply still
        // succeeds with no filter planned, and the two frames add a single fourth line to the log.
        c.camera.lensKavex = 1;
        c.addGeometryFx()->zoom.value = 1.2;
    });
    for (int i = 0; i < 2; ++i)
        if (fisheye->apply(&source, &destination, mapper.get()) != kTROk) return 7;
    if (!fisheye->plannedFilters().empty() || ownLines() != 4) return 8;
    return 0;
}

TEST_F(NullCodecEffect, SixteenBitFramesOnBothRoutes) {
    TRMediaPlayerImage source, destination;
    ASSERT_EQ(source.configure(16, 8, 2, 16, 0, 1.0, 1.0), kTROk);
    ASSERT_EQ(destination.configure(16, 8, 2, 16, 0, 1.0, 1.0), kTROk);
    void* p = nullptr;
    source.getPixelsForWriting(&p, nullptr);
    auto* words = static_cast<uint16_t*>(p);
    // Every word differs, and the largest is 1000 + 97 * 383 = 38151. Times 1.5 that is about
    // 57227, so nothing clips in the exposure check below.
    for (size_t i = 0; i < size_t(16) * 8 * 3; ++i) words[i] = uint16_t(1000 + 97 * i);
    auto mapper = fxMapper(0);

    // Without a chain the decoder handles the frame and must return all 768 bytes unchanged. The
    // exposure effect further down sends the same words through the filters.
    auto developer = fxEffect(source, nullptr);
    ASSERT_TRUE(developer);
    ASSERT_EQ(developer->apply(&source, &destination, mapper.get()), kTROk);
    void* q = nullptr;
    destination.getPixels(&q, nullptr);
    EXPECT_EQ(std::memcmp(p, q, size_t(16) * 8 * 6), 0);

    auto exposure = fxEffect(source, [](TRMetaData2& c) { c.addExposureFx()->amount.value = 1.5; });
    ASSERT_EQ(exposure->apply(&source, &destination, mapper.get()), kTROk);
    destination.getPixels(&q, nullptr);
    const auto* out = static_cast<const uint16_t*>(q);
    // First word, one in the middle and the last of 384. The middle one is 1000 + 9700 = 10700 and
    // must come out near 16050.
    for (size_t i : {size_t(0), size_t(100), size_t(383)})
        EXPECT_NEAR(out[i], std::min(65535.0, words[i] * 1.5), 2) << i;
}

TEST_F(NullCodecEffect, ClipMetadataBlockBecomesActiveOnTheDeveloper) {
    // One item: tag and 3-byte size with its type as little-endian words, value padded to four bytes.
    const uint8_t block[12] = {'N', 'I', 'A', 'G', 4, 0, 0, 2, 7, 0, 0, 0};
    // Starts from a raw metadata block instead of a chain. The block travels through user data and
    // property to the effect's decoder.
    auto data = TRMediaPlayerImporterUserDataTRHD::createFromData(block, sizeof block);
    auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
    ASSERT_TRUE(property);
    auto effect = TRMediaPlayerEffectTRHDNullCodec::create(16, 16, 6, 8, property.get());
    ASSERT_TRUE(effect);
    uint32_t type = 0, size = 0;
    const void* value = nullptr;
    // Looked up without any apply, so the block must already be active once the effect exists. Its
    // second word, bytes 4 0 0 2, reads as 0x02000004: size 4 in the low three bytes and type 2 in
    // the top one.
    ASSERT_EQ(TRHD_GetActiveMetadata(effect->decoder(), TRHD_FOURCC('G', 'A', 'I', 'N'), &type, &value, &size), 0);
    EXPECT_EQ(type, 2u);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(*static_cast<const uint8_t*>(value), 7);
}
