/*
 * Tests the choice between CPU and GPU processing, whether forced through KAVEX_GIL_RUNMODE,
 * measured, or made from a texture size. The choice is kept for the whole process, so the fixture
 * drops it before and after its tests, while the texture-size table gives each case a child
 * process of its own. The printed lines show which path was taken and whether a later call stayed
 * silent, so stdout is captured around the calls. The setting has to be in place before the first
 * selection, because later ones return the stored answer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "engine/gil/gil.h"
#include "testsupport/testsupport.h"
#include "runmode_internal.h"

namespace {

class Runmode : public ::testing::Test {
protected:
    void SetUp() override { gil::resetRunmodeForTests(); }
    void TearDown() override
    {
        // The variable outlives the test body, so without this the next test could inherit a
        // forced mode.
        unsetenv("KAVEX_GIL_RUNMODE");
        gil::resetRunmodeForTests();
    }
};

// On llvmpipe the automatic choice counts the renderer as software, as a
// machine without a usable GL context: the CPU, with no verdict line. The
// choice runs once, and later calls return it silently.
TEST_F(Runmode, SoftwareRendererSelectsTheCpuOnce)
{
    setenv("KAVEX_GIL_RUNMODE", "auto", 1);
    // 7 is a marker: the 0 expected below can then only come from the call itself.
    int has422 = 7;
    ::testing::internal::CaptureStdout();
    int first = gil_select_runmode(&has422);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, GIL_RUNMODE_CPU);
    EXPECT_EQ(out.find("GIL runmode="), std::string::npos) << out;
    EXPECT_EQ(has422, 0);

    // The marker is set again; it must survive this time, since a repeated call leaves the out
    // argument alone.
    has422 = 7;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode(&has422), first);
    // Both selection functions share one stored choice, so the size given here no longer matters.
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
    // Only the stored choice is dropped; the variable still says "gpu". The CPU answer below
    // therefore shows that an explicit gil_set_runmode wins over the setting.
    gil::resetRunmodeForTests();
    EXPECT_EQ(gil_set_runmode(GIL_RUNMODE_CPU), 0);
    EXPECT_EQ(gil_select_runmode(nullptr), GIL_RUNMODE_CPU);
    // A value that is not a run mode is refused with 1.
    EXPECT_EQ(gil_set_runmode(3), 1);
}

TEST_F(Runmode, TextureSizeCheckSeesTheSoftwareRenderer)
{
    // A setting inherited from the shell could otherwise decide the mode before the renderer is
    // looked at.
    unsetenv("KAVEX_GIL_RUNMODE");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode_by_texture_size(1920, 1080), GIL_RUNMODE_CPU);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("OpenGL Renderer:     llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("No OpenGL hardware acceleration found"), std::string::npos);
    // The name check is also tried directly, with one more software renderer and with a hardware
    // name.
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
    // The search resumes one character after the last hit, so a verdict is not counted twice.
    for (size_t pos = out.find("GIL runmode="); pos != std::string::npos; pos = out.find("GIL runmode=", pos + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << out;
    float cpu = -1, gpu = -1;
    const char* verdict = std::strstr(out.c_str(), "GIL runmode=");
    ASSERT_NE(verdict, nullptr);
    // Three letters and the terminator; the %3[A-Z] below keeps sscanf within this size.
    char mode[4] = {};
    // A result of 3 means the mode and both times were parsed. The checks after this line depend
    // on them, so the test stops here otherwise.
    ASSERT_EQ(std::sscanf(verdict, "GIL runmode=%3[A-Z], CPU=%f GPU=%f", mode, &cpu, &gpu), 3) << verdict;
    EXPECT_GT(cpu, 0.0f);
    EXPECT_GT(gpu, 0.0f);
    EXPECT_EQ(std::string(mode), first == GIL_RUNMODE_GPU ? "GPU" : "CPU");
    // A tie goes to the GPU: CPU=2 GPU=2 selects it, CPU=2 GPU=3 does not.
    EXPECT_EQ(first == GIL_RUNMODE_GPU, gpu <= cpu);
    // The test chain compiles to three GPU passes on this renderer too.
    EXPECT_NE(out.find("vec4 geommatrix(vec4 pixel, mat3 m)"), std::string::npos);
    // The two statements must be adjacent in the printed shader, which shows that both filters
    // were merged into one pass.
    EXPECT_NE(out.find("pixel = convolution5x5(pixel, convolution5x5_kernel_0);\npixel = lgg_filter(pixel, lgg_lift_1"),
              std::string::npos);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gil_select_runmode(nullptr), first);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Concurrent first calls make one measured choice that every caller gets.
TEST_F(Runmode, ConcurrentFirstCallsAgree)
{
    setenv("KAVEX_GIL_RUNMODE", "measure", 1);
    // Each thread writes its own element and the test reads them after the joins, so no lock is
    // needed.
    int results[4] = {};
    std::vector<std::thread> threads;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&results, i] { results[i] = gil_select_runmode(nullptr); });
    // Joining comes before the capture ends, so that output from a slower thread is still counted.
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

namespace {

// The texture-size check, once per process: each case runs in a child that
// makes the first choice of its process and then asks again.
struct SizeCheckCase {
    const char* setting;  // KAVEX_GIL_RUNMODE, null for none
    int maxTextureSize;   // 0: what GL reports
    int width, height;
    int mode;
    // Texts the output must contain; absent lists those it must not.
    std::vector<const char*> lines;
    std::vector<const char*> absent;
    bool failMakeCurrent = false;  // the context is made but cannot be made current
};

// The limit has to be larger than both sides: 16384 admits 1920x1080, while 1920 refuses it
// because the width equals the limit, and refuses 1080x1920 because of the height. With "measure"
// the software renderer is no reason to refuse the GPU, unlike in the first case.
const SizeCheckCase kSizeCheckCases[] = {
    {nullptr, 0, 1920, 1080, GIL_RUNMODE_CPU,
     {"opengl context:\n", "OpenGL Vendor:       ", "OpenGL Renderer:     llvmpipe",
      "No OpenGL hardware acceleration found\n"},
     {"OpenGL Max Texture Size"}},
    {"measure", 16384, 1920, 1080, GIL_RUNMODE_GPU,
     {"OpenGL Version:      OpenGL ES 3.", "OpenGL Max Texture Size: 16384\n"},
     {"No OpenGL hardware", "GPU cannot be used"}},
    {"measure", 1920, 1920, 1080, GIL_RUNMODE_CPU,
     {"OpenGL Max Texture Size: 1920\n", "GPU cannot be used, exceeds maximum texture size\n"}, {}},
    {"measure", 1920, 1080, 1920, GIL_RUNMODE_CPU, {"GPU cannot be used"}, {}},
    {"cpu", 0, 16, 16, GIL_RUNMODE_CPU, {"set by KAVEX_GIL_RUNMODE"}, {"opengl context:"}},
    // The context is described before it is made current.
    {"measure", 0, 16, 16, GIL_RUNMODE_CPU,
     {"opengl context:\n  HWND", "  egl context = ", "error acquiring OpenGL context\n"},
     {"OpenGL Vendor"},
     true},
};

// Child side of the test below. It returns the number of faults, so 0 means the case passed.
KZTEST_CHILD_ROLE(RunmodeBySizeCase) {
    // The parent passes an index into the table, which both processes have.
    const SizeCheckCase& c = kSizeCheckCases[std::atoi(std::getenv("KZTEST_SIZE_CASE"))];
    // Both overrides must precede the first selection, which is the one that looks at the context
    // and the limit.
    gil::setMaxTextureSizeForTests(c.maxTextureSize);
    gil::failMakeCurrentForTests(c.failMakeCurrent);
    ::testing::internal::CaptureStdout();
    const int first = gil_select_runmode_by_texture_size(c.width, c.height);
    const std::string out = ::testing::internal::GetCapturedStdout();
    int faults = 0;
    if (first != c.mode) {
        std::fprintf(stderr, "mode %d, expected %d\n", first, c.mode);
        ++faults;
    }
    for (const char* line : c.lines)
        if (out.find(line) == std::string::npos) {
            std::fprintf(stderr, "missing \"%s\" in:\n%s\n", line, out.c_str());
            ++faults;
        }
    for (const char* line : c.absent)
        if (out.find(line) != std::string::npos) {
            std::fprintf(stderr, "unexpected \"%s\" in:\n%s\n", line, out.c_str());
            ++faults;
        }
    // Later calls of either selection answer the first choice silently,
    // whatever the texture limit says now.
    gil::setMaxTextureSizeForTests(c.maxTextureSize == 16384 ? 8 : 65536);
    ::testing::internal::CaptureStdout();
    // The limit has just been turned round: 16384 became 8, which would refuse the GPU, and 1920
    // became 65536, which would admit it. A fresh decision would therefore show up as a different
    // mode.
    const int second = gil_select_runmode_by_texture_size(c.width, c.height);
    const int third = gil_select_runmode(nullptr);
    const std::string later = ::testing::internal::GetCapturedStdout();
    if (second != first || third != first || !later.empty()) {
        std::fprintf(stderr, "later calls %d %d, output \"%s\"\n", second, third, later.c_str());
        ++faults;
    }
    return faults;
}

TEST(RunmodeBySize, DecidesOncePerProcess) {
    for (size_t i = 0; i < sizeof kSizeCheckCases / sizeof kSizeCheckCases[0]; ++i) {
        const SizeCheckCase& c = kSizeCheckCases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << " setting " << (c.setting ? c.setting : "none"));
        std::vector<std::string> env = {"KZTEST_SIZE_CASE=" + std::to_string(i)};
        env.push_back(std::string("KAVEX_GIL_RUNMODE=") + (c.setting ? c.setting : ""));
        const int pid = kztest::spawnChildRole("RunmodeBySizeCase", env);
        ASSERT_GT(pid, 0);
        const int status = kztest::waitChild(pid, 60000);
        // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
        // child killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

}  // namespace
