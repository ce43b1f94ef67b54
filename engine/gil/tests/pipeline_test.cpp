/*
 * Checks filter pipelines from the planning of passes to the rendered pixels, on the CPU and the
 * GPU. Filters are pushed onto a pipeline, a compile turns the enabled ones into a run list or
 * into passes, and a render sends an image through them; impl() shows the stages between and
 * sample() the result. A change after a compile must show in the next render. Pass planning is
 * tested on plain lists of kinds and needs no pipeline. GPU tests that call GL themselves set the
 * pipeline's context first and clear it afterwards.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "gil_test_util.h"
#include "pass_grouping.h"

using giltest::fillRandom;
using giltest::impl;
using giltest::makeImage;
using giltest::makePipeline;
using giltest::PipelinePtr;
using giltest::push;
using giltest::pushConfigured;
using giltest::sample;

namespace {

// kinds has one entry per filter, and passes holds filter indexes grouped by pass. An empty passes
// list has two readings: with usePasses false the filters were not grouped, with true none is left
// to run.
struct PlanCase {
    const char* name;
    std::vector<int> kinds;
    std::vector<int> enable;
    std::vector<std::vector<int>> passes;
    bool usePasses;
};

class PassPlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PassPlanning, GroupsByPassKind)
{
    const PlanCase& c = GetParam();
    // An empty enable list in a case is shorthand for every filter enabled; the planner gets a
    // list as long as kinds.
    std::vector<int> enable = c.enable.empty() ? std::vector<int>(c.kinds.size(), 1) : c.enable;
    gil::PassPlan plan = gil::planPasses(c.kinds, enable);
    EXPECT_EQ(plan.passes, c.passes);
    EXPECT_EQ(plan.usePasses, c.usePasses);
}

// Kind 2 takes followers into its pass only at the start of the chain: {2, 0, 0} becomes one pass,
// but in mixed the 2 at index 2 stands alone and the 0 after it opens pass {3}. In nothingMerged
// each filter would be a pass of its own, so no passes are used. middleDisabled shows that a
// disabled filter does not separate its neighbours: 0 and 2 still share a pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassPlanning,
    ::testing::Values(PlanCase{"mixed", {0, 0, 2, 0, 3, 0}, {}, {{0, 1}, {2}, {3}, {4}, {5}}, true},
                      PlanCase{"movingFirstOpens", {2, 0, 0}, {}, {{0, 1, 2}}, true},
                      PlanCase{"nothingMerged", {0, 2, 0}, {}, {}, false},
                      PlanCase{"pseudoThenMoving", {0, 0, 3, 2}, {}, {{0, 1}, {2}, {3}}, true},
                      PlanCase{"middleDisabled", {0, 0, 0}, {1, 0, 1}, {{0, 2}}, true},
                      PlanCase{"allDisabled", {0, 0}, {0, 0}, {}, true},
                      PlanCase{"single", {0}, {}, {}, false},
                      PlanCase{"twoInputsAlone", {0, 4, 0}, {}, {}, false},
                      PlanCase{"benchmarkChain", {2, 2, 1, 0}, {}, {{0}, {1}, {2, 3}}, true}),
    [](const ::testing::TestParamInfo<PlanCase>& i) { return std::string(i.param.name); });

// An input that is not plain RGBA needs a conversion ahead of the first filter. It takes an index
// like any other filter, so the first one pushed by the caller gets index 1, and callers must use
// the index reported by the push instead of counting their own pushes.
TEST(Pipeline, InputConversionTakesIndexZero)
{
    gil_intrinsics bgra;
    gil_intrinsics_default(&bgra, 8, 8);
    bgra.channel_order = GIL_ORDER_BGRA;
    auto p = makePipeline(GIL_RUNMODE_CPU, &bgra, nullptr);
    int index = -1;
    ASSERT_EQ(gil_pipeline_filter_push_back(p.get(), GIL_FILTER_FLIPH, &index), 0);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(impl(p.get())->cpuFilters().size(), 2u);
    EXPECT_EQ(impl(p.get())->cpuFilters()[0]->type, GIL_FILTER_INTERLEAVE_TO_RGBA);
    EXPECT_TRUE(impl(p.get())->gpuFilters().empty());
    // Indexes 0 and 1 are taken, so 2 is the first one out of range.
    EXPECT_EQ(gil_pipeline_filter_configure(p.get(), 2, "enable", &index), 1);
    // A CPU pipeline has no GL context to make current, and asking for one is reported as a
    // failure.
    EXPECT_EQ(gil_pipeline_context_set(p.get()), 1);

    gil_intrinsics planar;
    gil_intrinsics_default(&planar, 8, 8);
    planar.planar = 1;
    planar.channels = 3;
    planar.colormodel = GIL_MODEL_YUV;
    auto q = makePipeline(GIL_RUNMODE_CPU, &planar, &planar);
    // Nothing has been pushed to this pipeline, so the compile alone has to supply both
    // conversions, to RGBA at the front and from RGBA at the end.
    ASSERT_EQ(gil_pipeline_filter_compile(q.get()), 0);
    ASSERT_EQ(impl(q.get())->cpuFilters().size(), 2u);
    EXPECT_EQ(impl(q.get())->cpuFilters()[0]->type, GIL_FILTER_PLANAR_TO_RGBA);
    EXPECT_EQ(impl(q.get())->cpuFilters()[1]->type, GIL_FILTER_PLANAR_FROM_RGBA);
    // A second compile after a change does not append the output conversion again.
    gil_pipeline_filter_enable(q.get(), 0, 1);
    gil_pipeline_filter_compile(q.get());
    EXPECT_EQ(impl(q.get())->cpuFilters().size(), 2u);
}

TEST(Pipeline, PendingKeysAndEnableOnTheCpu)
{
    auto p = makePipeline(GIL_RUNMODE_CPU);
    int zero = 0;
    // Index -1 addresses the next filter to be pushed. That push uses the key up, so SET_R starts
    // disabled while SET_G, pushed after it, keeps its default of enabled. The value is kept as a
    // pointer until then, so the variable has to stay alive up to the push.
    ASSERT_EQ(gil_pipeline_filter_configure(p.get(), -1, "enable", &zero), 0);
    ASSERT_EQ(gil_pipeline_filter_push_back(p.get(), GIL_FILTER_SET_R, nullptr), 0);
    int second = -1;
    ASSERT_EQ(gil_pipeline_filter_push_back(p.get(), GIL_FILTER_SET_G, &second), 0);
    EXPECT_EQ(impl(p.get())->cpuFilters()[0]->enable, 0);
    EXPECT_EQ(impl(p.get())->cpuFilters()[1]->enable, 1);
    // Configuring by index works on a CPU pipeline.
    float green[4] = {0, 0.5f, 0, 0};
    ASSERT_EQ(gil_pipeline_filter_configure(p.get(), second, "rgba", green), 0);

    auto in = makeImage(4, 3);
    auto out = makeImage(4, 3);
    // With every byte at 7, a channel that still reads 7 after the render was not written by a
    // filter.
    std::memset(in->pixels, 7, in->size);
    ASSERT_EQ(gil_pipeline_render(p.get(), in.get(), out.get()), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 3, 0), 7); // the disabled red set did not run
    // 0.5 * 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 3, 1), 128);

    ASSERT_EQ(gil_pipeline_filter_enable(p.get(), 0, 1), 0);
    ASSERT_EQ(gil_pipeline_render(p.get(), in.get(), out.get()), 0);
    // No colour was configured for SET_R, so 255 is its default.
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 3, 0), 255);
    // Destroyed with a run list in place: the list only borrows its records.
    ASSERT_EQ(gil_pipeline_filter_enable(p.get(), 1, 0), 0);
    ASSERT_EQ(gil_pipeline_filter_compile(p.get()), 0);
    // With the second of the two filters disabled, the list holds just the first.
    EXPECT_EQ(impl(p.get())->cpuRunList().size(), 1u);
}

// A blit or bind whose push fails (here its input conversion, which takes a
// pending key without value) records no key for the next push: the value
// would be the dead parameter of the call.
TEST(Pipeline, FailedBlitAndBindLeaveNoPendingKey)
{
    gil_intrinsics bgra;
    gil_intrinsics_default(&bgra, 8, 8);
    bgra.channel_order = GIL_ORDER_BGRA;
    // Each call gets a pipeline of its own, so a key left by one cannot affect the check of the
    // other.
    for (bool bind : {false, true}) {
        auto p = makePipeline(GIL_RUNMODE_CPU, &bgra, nullptr);
        ASSERT_EQ(gil_pipeline_filter_configure(p.get(), -1, "mask", nullptr), 0);
        EXPECT_EQ(bind ? gil_pipeline_push_bind(p.get(), 3, 0) : gil_pipeline_push_blit(p.get(), 3), 1);
        // The failed push must add nothing, neither the conversion nor the filter behind it.
        EXPECT_TRUE(impl(p.get())->cpuFilters().empty());
        EXPECT_EQ(impl(p.get())->pendingKeys().count("src_image"), 0u) << bind;
        EXPECT_EQ(impl(p.get())->pendingKeys().count("src_index"), 0u) << bind;
    }
}

TEST(Pipeline, CpuRenderEdgesAndStatus)
{
    auto empty = makePipeline(GIL_RUNMODE_CPU);
    auto in = makeImage(5, 4);
    auto out = makeImage(5, 4);
    fillRandom(in.get(), 51);
    // A pipeline without filters copies its input to the output.
    ASSERT_EQ(gil_pipeline_render(empty.get(), in.get(), out.get()), 0);
    EXPECT_EQ(std::memcmp(in->pixels, out->pixels, in->size), 0);
    EXPECT_EQ(gil_pipeline_render(empty.get(), in.get(), nullptr), 1);
    EXPECT_STREQ(gil_last_error()->message, "images NULL in GilPipelineImpl::render");

    // A flip that is not in place reads a copy when input and output are one image.
    auto flip = makePipeline(GIL_RUNMODE_CPU);
    gil_pipeline_filter_push_back(flip.get(), GIL_FILTER_FLIPV, nullptr);
    auto img = makeImage(5, 4);
    fillRandom(img.get(), 52);
    auto copy = makeImage(5, 4);
    // The render overwrites img, so the original is kept here for comparison.
    std::memcpy(copy->pixels, img->pixels, img->size);
    ASSERT_EQ(gil_pipeline_render(flip.get(), img.get(), img.get()), 0);
    // Flipping 4 rows puts source row 3 into output row 0, and 5 pixels of 4 bytes make the 20
    // bytes compared.
    EXPECT_EQ(std::memcmp(img->pixels, static_cast<uint8_t*>(copy->pixels) + 3 * copy->rowstride, 20), 0);

    // The real status of a failing kernel comes back from render.
    auto shader = makePipeline(GIL_RUNMODE_CPU);
    // The result of the push is not checked, because the failure under test has to come out of the
    // render.
    gil_pipeline_shader_push_back(shader.get(), "void main() {}\n", nullptr, nullptr);
    EXPECT_EQ(gil_pipeline_render(shader.get(), in.get(), out.get()), 1);

    EXPECT_EQ(gil_pipeline_render(nullptr, in.get(), out.get()), 1);
    EXPECT_EQ(gil_pipeline_filter_push_back(nullptr, 0, nullptr), 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL object in gil_pipeline_filter_push_back()");
}

// Gives each test a new GPU pipeline with no input or output layout declared. gtest builds a new
// fixture object for every test, so no filters carry over from one to the next.
class GpuPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_p = makePipeline(GIL_RUNMODE_GPU);
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use the
        // pipeline without checking its context again.
        ASSERT_NE(impl(m_p.get())->context(), nullptr);
    }
    PipelinePtr m_p;
};

// Repeats the shape of the mixed planning case with real filter types: six filters give five
// passes, because only SET_R and CROP share one. The shared pass becomes a composite, while a pass
// of one filter keeps that filter's type.
TEST_F(GpuPipeline, GroupsRealFiltersIntoPasses)
{
    for (int type : {GIL_FILTER_SET_R, GIL_FILTER_CROP, GIL_FILTER_FLIPV, GIL_FILTER_SWAPCHANNEL, GIL_FILTER_NOP,
                     GIL_FILTER_SET_B})
        push(m_p.get(), type);
    ASSERT_EQ(gil_pipeline_filter_compile(m_p.get()), 0);
    const auto& passes = impl(m_p.get())->gpuPasses();
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_EQ(passes[0]->type, GIL_FILTER_COMPOSITE);
    EXPECT_EQ(passes[1]->type, GIL_FILTER_FLIPV);
    EXPECT_EQ(passes[3]->type, GIL_FILTER_NOP);
}

// The chain the run-mode measurement times: the two warps move pixels and
// pass alone, the convolution and lgg share the third pass.
TEST_F(GpuPipeline, RunmodeChainIsThreePasses)
{
    // This has the shape of the benchmarkChain planning case: the flip does not take the matrix
    // warp into its pass, and the convolution opens a new one that lgg can join.
    for (int type : {GIL_FILTER_FLIPH, GIL_FILTER_GEOMMATRIX, GIL_FILTER_CONVOLUTION5X5, GIL_FILTER_LGG})
        push(m_p.get(), type);
    ASSERT_EQ(gil_pipeline_filter_compile(m_p.get()), 0);
    const auto& passes = impl(m_p.get())->gpuPasses();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0]->type, GIL_FILTER_FLIPH);
    EXPECT_EQ(passes[1]->type, GIL_FILTER_GEOMMATRIX);
    EXPECT_EQ(passes[2]->type, GIL_FILTER_COMPOSITE);
}

// A push after a compile: the next render builds the passes again, and the
// composite of the first compile goes (the leak checker of sanitizer builds
// sees one that stays).
TEST_F(GpuPipeline, PushAfterCompileRebuildsThePasses)
{
    float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    // The input is black and each filter sets one channel, so three channels at 255 show that the
    // late green filter runs along with the two from before the first compile.
    pushConfigured(m_p.get(), GIL_FILTER_SET_R, "rgba", red);
    pushConfigured(m_p.get(), GIL_FILTER_SET_B, "rgba", blue);
    ASSERT_EQ(gil_pipeline_filter_compile(m_p.get()), 0);
    ASSERT_EQ(impl(m_p.get())->gpuPasses().size(), 1u);
    pushConfigured(m_p.get(), GIL_FILTER_SET_G, "rgba", green);
    auto in = makeImage(4, 4);
    auto out = makeImage(4, 4);
    std::memset(in->pixels, 0, in->size);
    ASSERT_EQ(gil_pipeline_render(m_p.get(), in.get(), out.get()), 0);
    // Still one pass, now with three filters: the new composite has to replace the old one, not
    // join it in the list.
    ASSERT_EQ(impl(m_p.get())->gpuPasses().size(), 1u);
    EXPECT_EQ(impl(m_p.get())->gpuPasses()[0]->type, GIL_FILTER_COMPOSITE);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, k), 255) << k;
}

// Two filters of the same type need one copy of their function but a uniform each, numbered by
// filter. GLSL rejects a second definition of the same function, and a shared uniform would force
// one colour on both.
TEST_F(GpuPipeline, SharedFunctionTextOncePerPass)
{
    push(m_p.get(), GIL_FILTER_SET_R);
    push(m_p.get(), GIL_FILTER_SET_R);
    ASSERT_EQ(gil_pipeline_filter_compile(m_p.get()), 0);
    const std::string& text = impl(m_p.get())->lastFragmentText();
    // The search resumes one character after each hit, so each occurrence is counted once.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("vec4 set_r_filter("), 1u);
    EXPECT_EQ(count("uniform vec4 set_0;"), 1u);
    EXPECT_EQ(count("uniform vec4 set_1;"), 1u);
    // GLSL ES wants the version line first, so the header must sit at position 0, ahead of
    // anything the filters add.
    EXPECT_EQ(text.find("#version 300 es\nprecision highp float;"), 0u);
    // GLSL ES has no sampler2DRect, so none may be left in the text that is compiled.
    EXPECT_EQ(text.find("sampler2DRect"), std::string::npos);
}

TEST_F(GpuPipeline, DisabledFiltersNeverRunAndEnableRebuilds)
{
    float red[4] = {1, 0, 0, 1};
    pushConfigured(m_p.get(), GIL_FILTER_SET_R, "rgba", red);
    float blue[4] = {0, 0, 1, 1};
    pushConfigured(m_p.get(), GIL_FILTER_SET_B, "rgba", blue);
    // The flip moves pixels and stays out of the pass that red and blue share. With red disabled,
    // blue has no partner left and runs on its own, so the renders below go from the grouped chain
    // to single filters and back.
    push(m_p.get(), GIL_FILTER_FLIPH);
    auto in = makeImage(6, 4);
    auto out = makeImage(6, 4);
    // The input has one colour throughout, so the flip cannot change what is sampled.
    std::memset(in->pixels, 0, in->size);
    ASSERT_EQ(gil_pipeline_render(m_p.get(), in.get(), out.get()), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 0), 255);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 2), 255);
    ASSERT_EQ(gil_pipeline_filter_enable(m_p.get(), 0, 0), 0);
    ASSERT_EQ(gil_pipeline_render(m_p.get(), in.get(), out.get()), 0);
    // Red is back at the input's 0, so neither the disabled filter nor the earlier composite has
    // run.
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 0), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 2), 255);
    // Back to the grouped chain: uniform locations follow the program in use.
    ASSERT_EQ(gil_pipeline_filter_enable(m_p.get(), 0, 1), 0);
    ASSERT_EQ(gil_pipeline_render(m_p.get(), in.get(), out.get()), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 0), 255);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 2), 255);
}

// Red is stored, green is painted over it, and the blit brings the stored red back. The final
// sample must therefore read 255 in red and 0 in green.
TEST_F(GpuPipeline, StoreAndBlitRestoreAnEarlierResult)
{
    float red[4] = {1, 0, 0, 1};
    float green[4] = {0, 1, 0, 1};
    pushConfigured(m_p.get(), GIL_FILTER_SET_RGBA, "rgba", red);
    int store = -1;
    // The push reports the index of the store filter, and the blit below uses it to name the
    // result it wants.
    ASSERT_EQ(gil_pipeline_push_store(m_p.get(), &store), 0);
    pushConfigured(m_p.get(), GIL_FILTER_SET_RGBA, "rgba", green);
    ASSERT_EQ(gil_pipeline_push_blit(m_p.get(), store), 0);
    auto in = makeImage(4, 4);
    auto out = makeImage(4, 4);
    ASSERT_EQ(gil_pipeline_render(m_p.get(), in.get(), out.get()), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 2, 0), 255);
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 2, 1), 0);

    // Blit of nothing stored: reported, and no read-back of a wrong result.
    auto q = makePipeline(GIL_RUNMODE_GPU);
    // The index is not looked up yet, so pushing a blit of something that does not exist succeeds
    // and the render is what fails.
    ASSERT_EQ(gil_pipeline_push_blit(q.get(), 9), 0);
    push(q.get(), GIL_FILTER_NOP);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_pipeline_render(q.get(), in.get(), out.get()), 1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("error: blit cannot find stored image"),
              std::string::npos);
}

// For ARGB input red is texture component 1, green 2, blue 3 and alpha 0, so SWIZZLE_RGBA has to
// turn into gbar. The caller's shader gets index 1, because the input conversion holds index 0.
TEST_F(GpuPipeline, ShaderFilterGetsTheInputSwizzleAndReportsItsProgram)
{
    gil_intrinsics argb;
    gil_intrinsics_default(&argb, 4, 4);
    argb.channel_order = GIL_ORDER_ARGB;
    auto p = makePipeline(GIL_RUNMODE_GPU, &argb, nullptr);
    int program = 0, index = -1;
    ASSERT_EQ(gil_pipeline_shader_push_back(p.get(), "void main() { FragColor = texelFetch(image, ivec2(TexCoord), 0).SWIZZLE_RGBA; }\n",
                                            &program, &index),
              0);
    EXPECT_EQ(index, 1);
    // The program id comes from the push itself, so the shader is built at that point and not at a
    // later compile; a caller can set uniforms on it straight away.
    EXPECT_GT(program, 0);
    EXPECT_NE(impl(p.get())->lastFragmentText().find(".gbar;"), std::string::npos);

    // A broken shader fails its push and leaves no GPU record behind.
    EXPECT_EQ(gil_pipeline_shader_push_back(p.get(), "void main() { nonsense }\n", &program, nullptr), 1);
    // The two records are the input conversion and the first shader.
    EXPECT_EQ(impl(p.get())->gpuFilters().size(), 2u);
}

TEST(PipelineBenchmark, ChoosesAModeAndPrintsItsLine)
{
    auto cpu = makePipeline(GIL_RUNMODE_CPU);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_pipeline_benchmark(cpu.get(), 64, 64), 0);
    // A CPU pipeline has no other mode to choose, so the benchmark succeeds without printing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    auto gpu = makePipeline(GIL_RUNMODE_GPU);
    push(gpu.get(), GIL_FILTER_FLIPH);
    push(gpu.get(), GIL_FILTER_SET_R);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_pipeline_benchmark(gpu.get(), 64, 64), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GIL runmode="), std::string::npos) << out;
    // Which mode is faster depends on the machine. The test therefore asks which one was chosen
    // and checks that the printed line agrees with it.
    int mode = gil_pipeline_runmode(gpu.get());
    EXPECT_NE(out.find(mode == GIL_RUNMODE_CPU ? "GIL runmode=CPU, CPU=" : "GIL runmode=GPU, CPU="), std::string::npos);
    // Whatever was chosen, the pipeline still renders.
    auto in = makeImage(8, 8);
    // The images are 8 by 8 after a benchmark at 64 by 64, so the render must not depend on the
    // size that was measured.
    auto o = makeImage(8, 8);
    EXPECT_EQ(gil_pipeline_render(gpu.get(), in.get(), o.get()), 0);
    // SET_R writes its default red of 255 in either mode.
    EXPECT_EQ(sample<uint8_t>(o.get(), 0, 0, 0), 255);
}

} // namespace

namespace {

// Pixel-centre coordinates stay exact across a full-HD row on the GPU.
TEST(GpuWide, FlipsAreExactAtFullHdWidth)
{
    for (int type : {GIL_FILTER_FLIPH, GIL_FILTER_MOSAIC_GRBG}) {
        auto in = makeImage(1920, 2);
        // With random pixels a coordinate that is off by one column picks a different value, which
        // a smooth image might hide.
        fillRandom(in.get(), 71);
        auto cpuOut = makeImage(1920, 2);
        auto gpuOut = makeImage(1920, 2);
        auto cpu = makePipeline(GIL_RUNMODE_CPU);
        auto gpu = makePipeline(GIL_RUNMODE_GPU);
        push(cpu.get(), type);
        push(gpu.get(), type);
        ASSERT_EQ(gil_pipeline_render(cpu.get(), in.get(), cpuOut.get()), 0);
        ASSERT_EQ(gil_pipeline_render(gpu.get(), in.get(), gpuOut.get()), 0);
        // The CPU result is the reference, and the comparison is exact, with no tolerance for
        // rounding.
        EXPECT_EQ(std::memcmp(cpuOut->pixels, gpuOut->pixels, cpuOut->size), 0) << type;
    }
}

} // namespace

namespace {

// A planar input binds the plane holding each channel to that channel's unit
// (r, g, b, a on units 1 to 4), whatever the order of the planes.
TEST(GpuPlanar, PlanesBindByTheirChannelLetter)
{
    auto p = makePipeline(GIL_RUNMODE_GPU);
    ASSERT_NE(impl(p.get())->context(), nullptr);
    // Each plane is a texture with one channel, so the shader reads .r from all four samplers. The
    // sampler type is the desktop one, which has to be rewritten before GLSL ES accepts the
    // source.
    const char* code =
        "uniform sampler2DRect image_r;\nuniform sampler2DRect image_g;\n"
        "uniform sampler2DRect image_b;\nuniform sampler2DRect image_a;\n"
        "void main() {\n    ivec2 p = ivec2(TexCoord);\n"
        "    FragColor = vec4(texelFetch(image_r, p, 0).r, texelFetch(image_g, p, 0).r,"
        " texelFetch(image_b, p, 0).r, texelFetch(image_a, p, 0).r);\n}\n";
    int program = 0;
    ASSERT_EQ(gil_pipeline_shader_push_back(p.get(), code, &program, nullptr), 0);

    gil_intrinsics in;
    gil_intrinsics_default(&in, 4, 2);
    in.planar = 1;
    // In this order plane 0 is alpha, 1 blue, 2 green and 3 red, the reverse of the units, so
    // binding the planes by their number would swap the channels.
    in.channel_order = GIL_ORDER_ABGR;
    gil_image* cpuPlanes = gil_image_create_empty(&in);
    ASSERT_EQ(gil_image_alloc(cpuPlanes), 0);
    // Plane 0 is filled with 10 and plane 3 with 40, so each output value names the plane it came
    // from. The size covers a single plane, which makes it the right length for each fill.
    for (int plane = 0; plane < 4; ++plane)
        std::memset(cpuPlanes->planes[plane], 10 * (plane + 1), cpuPlanes->size);

    // The texture and uniform calls below need the pipeline's own context to be current.
    ASSERT_EQ(gil_pipeline_context_set(p.get()), 0);
    gil_image* gpuPlanes = gil_opengl_image_create(&in);
    ASSERT_NE(gpuPlanes, nullptr);
    ASSERT_EQ(gil_opengl_copy_cpu_to_gpu(cpuPlanes, gpuPlanes), 0);
    glUseProgram(GLuint(program));
    const char* names[4] = {"image_r", "image_g", "image_b", "image_a"};
    // glUniform1i() writes to the program in use, hence the glUseProgram() call before it. The
    // values stay with the program, so they still hold when the render uses it later.
    for (int i = 0; i < 4; ++i)
        glUniform1i(glGetUniformLocation(GLuint(program), names[i]), i + 1);
    glUseProgram(0);
    gil_pipeline_context_clear(p.get());

    auto out = makeImage(4, 2);
    // The input is already on the GPU as four plane textures, while the output is an interleaved
    // CPU image that the result is read back into.
    ASSERT_EQ(gil_pipeline_render(p.get(), gpuPlanes, out.get()), 0);
    // Plane 0 holds alpha, plane 3 red.
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 2, 0), 40);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 2, 1), 30);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 2, 2), 20);
    EXPECT_EQ(sample<uint8_t>(out.get(), 1, 2, 3), 10);

    // The plane textures were made in the pipeline's context, so it has to be current again for
    // their deletion.
    gil_pipeline_context_set(p.get());
    gil_opengl_image_destroy(gpuPlanes);
    gil_pipeline_context_clear(p.get());
    gil_image_destroy(cpuPlanes);
}

} // namespace
