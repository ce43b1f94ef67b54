// The engine's process-wide start-up and shut-down. Run-mode choice, binding
// and the decode runtime are once per process, so the sequence runs in child
// processes whose output the test reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/render/engine_statics.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/pixel_generator.h"
#include "sdk-core/platform/kronos_binding.h"
#include "testsupport/testsupport.h"

namespace {

// One list shared by the recorder and the checks, because the initializer is a plain function
// pointer and can carry no state of its own.
std::vector<std::string>& telemetryFolders() {
    static std::vector<std::string> folders;
    return folders;
}

// Answers 0 for the first folder recorded and 2 for later ones, so the answer depends on the list
// being empty beforehand.
int recordTelemetryStart(const char* folder) {
    telemetryFolders().push_back(folder);
    return telemetryFolders().size() == 1 ? 0 : 2;
}

size_t countOf(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Exit codes name the first check that failed.
KZTEST_CHILD_ROLE(EngineStaticsStartUp) {
    const bool kitBeside = std::getenv("KZ_KIT_BESIDE") != nullptr;
    setTelemetryInitializerForTests(&recordTelemetryStart);
    if (startEngineStatics(3) != kTROk) return 10;
    if (decodingMode() != 2) return 11;
    if (!getNullCodecEffectFactory()) return 18;
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    // Four threads repeat the mode choice and the plug-in's acquire at the same time. The holder
    // must stay the same object, and the user count checked below must not grow with the calls.
    std::vector<std::thread> again;
    for (int i = 0; i < 4; ++i)
        again.emplace_back([] {
            setPipelineMode(3);
            TRMediaPlayerGLContext::acquireForPlugin();
        });
    for (std::thread& t : again) t.join();
    if (TRMediaPlayerGLContext::getInstance() != holder) return 12;
    // The plug-ins' load and the graphics path's.
    if (!isMediaFoundationLoaded() || mediaFoundationUsers() != 2 || !graphicsPathFlag()) return 13;
    // A repeated start from the graphics path must not add a third user.
    startMediaFoundationForGraphicsPath();
    if (mediaFoundationUsers() != 2) return 17;
    // The whole list is compared, so a second telemetry start fails here just as a wrong folder
    // does.
    if (telemetryFolders() != std::vector<std::string>{kronos::programFolder() + "/telemetrydata"}) return 14;
    if (kronos::isKronosBound() != kitBeside) return 15;
    // Released twice on purpose: the user count, 2 until now, must end at exactly 0.
    releaseEngineStatics();
    releaseEngineStatics();
    if (isMediaFoundationLoaded() || mediaFoundationUsers() != 0) return 16;
    return 0;
}

// A copy of this program in a folder of its own: first alone, then with the
// stand-in kit beside it.
TEST(EngineStatics, StartUpRunsOncePerProcessWithOrWithoutTheKit) {
    kztest::TempDir dir;
    const std::string program = dir.file("engine_render_tests");
    std::filesystem::copy_file(kronos::programFolder() + "/engine_render_tests", program);
    // The pass without the kit has to come first, because the copied kit stays in the folder until
    // the test ends.
    for (bool kitBeside : {false, true}) {
        SCOPED_TRACE(kitBeside ? "kit beside the program" : "no kit");
        if (kitBeside) std::filesystem::copy_file(FAKE_RETIME_KIT, TRMediaPlayerPixelGeneratorOpticalFlowSync::kronosLibraryPath(dir.path()));
        // The variables are set through env for the child alone, so this process keeps its own run
        // mode.
        std::vector<std::string> argv = {"env", "KZTEST_CHILD_ROLE=EngineStaticsStartUp", "KAVEX_GIL_RUNMODE=cpu"};
        if (kitBeside) argv.push_back("KZ_KIT_BESIDE=1");
        argv.push_back(program);
        const kztest::CommandResult r = kztest::runCommand(argv);
        EXPECT_EQ(0, r.exitCode) << r.output;
        // Exactly one line is expected although the child calls setPipelineMode from four more
        // threads after the start.
        EXPECT_EQ(1u, countOf(r.output, "GIL runmode=CPU")) << r.output;
        EXPECT_EQ(kitBeside ? 0u : 1u, countOf(r.output, "Failure to InitializeKronosLibrary\n")) << r.output;
    }
}

TEST(EngineStatics, TelemetryStartsOnTheDataFolderAndReportsNonZeroAnswers) {
    // The list lives as long as the process. With entries left in it the first start below would
    // answer 2 instead of 0, and the comparison at the end would see extra folders.
    telemetryFolders().clear();
    setTelemetryInitializerForTests(&recordTelemetryStart);
    EXPECT_FALSE(initializeTelemetry("/opt/kavex zuno"));
    EXPECT_TRUE(initializeTelemetry("/opt/kavex zuno")) << "an engine started before answers 2";
    setTelemetryInitializerForTests(nullptr);
    EXPECT_EQ((std::vector<std::string>{"/opt/kavex zuno/telemetrydata", "/opt/kavex zuno/telemetrydata"}),
              telemetryFolders());
}

}  // namespace
