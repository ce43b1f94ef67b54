#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/gil/gil.h"
#include "runmode_internal.h"

namespace {

class Runmode : public ::testing::Test {
protected:
    void SetUp() override { gil::resetRunmodeForTests(); }
    void TearDown() override
    {
        unsetenv("KAVEX_GIL_RUNMODE");
        gil::resetRunmodeForTests();
    }
};

// On llvmpipe the automatic choice counts the renderer as software; the choice
// runs once, and later calls return it silently.
TEST_F(Runmode, SoftwareRendererSelectsTheCpuOnce)
{
    setenv("KAVEX_GIL_RUNMODE", "auto", 1);
    int has422 = 7;
    ::testing::internal::CaptureStdout();
    int first = gil_select_runmode(&has422);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, GIL_RUNMODE_CPU);
    EXPECT_NE(out.find("GIL runmode=CPU, software renderer llvmpipe"), std::string::npos) << out;
    EXPECT_EQ(has422, 0);

    has422 = 7;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode(&has422), first);
    EXPECT_EQ(gil_select_runmode_by_texture_size(1920, 1080), first);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(has422, 7);
}

TEST_F(Runmode, SettingForcesTheGpu)
{
    setenv("KAVEX_GIL_RUNMODE", "gpu", 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode(nullptr), GIL_RUNMODE_GPU);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("GIL runmode=GPU"), std::string::npos);
    gil::resetRunmodeForTests();
    EXPECT_EQ(gil_set_runmode(GIL_RUNMODE_CPU), 0);
    EXPECT_EQ(gil_select_runmode(nullptr), GIL_RUNMODE_CPU);
    EXPECT_EQ(gil_set_runmode(3), 1);
}

TEST_F(Runmode, TextureSizeCheckSeesTheSoftwareRenderer)
{
    unsetenv("KAVEX_GIL_RUNMODE");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode_by_texture_size(1920, 1080), GIL_RUNMODE_CPU);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("OpenGL Renderer:     llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("No OpenGL hardware acceleration found"), std::string::npos);
    EXPECT_TRUE(gil_renderer_is_software("softpipe"));
    EXPECT_FALSE(gil_renderer_is_software("AMD Radeon"));
}

// The measured choice with the real test chain: fliph, geommatrix and a pass
// of convolution5x5 with lgg; one verdict line, then silence.
TEST_F(Runmode, MeasuredChoiceTimesTheTestChain)
{
    setenv("KAVEX_GIL_RUNMODE", "measure", 1);
    ::testing::internal::CaptureStdout();
    int first = gil_select_runmode(nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t pos = out.find("GIL runmode="); pos != std::string::npos; pos = out.find("GIL runmode=", pos + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << out;
    float cpu = -1, gpu = -1;
    const char* verdict = std::strstr(out.c_str(), "GIL runmode=");
    ASSERT_NE(verdict, nullptr);
    char mode[4] = {};
    ASSERT_EQ(std::sscanf(verdict, "GIL runmode=%3[A-Z], CPU=%f GPU=%f", mode, &cpu, &gpu), 3) << verdict;
    EXPECT_GT(cpu, 0.0f);
    EXPECT_GT(gpu, 0.0f);
    EXPECT_EQ(std::string(mode), first == GIL_RUNMODE_GPU ? "GPU" : "CPU");
    EXPECT_EQ(first == GIL_RUNMODE_GPU, gpu <= cpu);
    // The test chain compiles to three GPU passes on this renderer too.
    EXPECT_NE(out.find("vec4 geommatrix(vec4 pixel, mat3 m)"), std::string::npos);
    EXPECT_NE(out.find("pixel = convolution5x5(pixel, convolution5x5_kernel_0);\npixel = lgg_filter(pixel, lgg_lift_1"),
              std::string::npos);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode(nullptr), first);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Concurrent first calls make one choice that every caller gets.
TEST_F(Runmode, ConcurrentFirstCallsAgree)
{
    setenv("KAVEX_GIL_RUNMODE", "auto", 1);
    int results[4] = {};
    std::vector<std::thread> threads;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&results, i] { results[i] = gil_select_runmode(nullptr); });
    for (auto& t : threads)
        t.join();
    std::string out = ::testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t pos = out.find("GIL runmode="); pos != std::string::npos; pos = out.find("GIL runmode=", pos + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    for (int r : results)
        EXPECT_EQ(r, results[0]);
}

} // namespace
