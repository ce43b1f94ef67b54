// The statics bridge: the engine's process-wide start-up, run in child
// processes since it happens once per process.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/media_services.h"
#include "engine/import/decode_runtime.h"
#include "engine/render/engine_statics.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_global_statics.h"
#include "output_bridges_fixtures.h"

namespace staticstest {

std::vector<std::string>& telemetryFolders() {
    static std::vector<std::string> folders;
    return folders;
}

int recordTelemetryStart(const char* folder) {
    telemetryFolders().push_back(folder);
    return telemetryFolders().size() == 1 ? 0 : 2;
}

// Exit codes name the first check that failed (see the test's table).
KZTEST_CHILD_ROLE(GlobalStaticsAcquire) {
    setTelemetryInitializerForTests(&recordTelemetryStart);
    auto idle = std::make_unique<KavexEditQtGlobalStatics>(nullptr);
    // Whatever mode was left before, the start-up runs the graphics path in mode 2.
    setGpuPathMode(1);
    {
        KavexEditQtGlobalStatics first(nullptr);
        if (first.StaticsAcquired() || trMediaServices() || getNullCodecEffectFactory()) return 10;
        if (!first.AcquireStatics(3) || !first.StaticsAcquired()) return 11;
        if (decodingMode() != 2 || !isMediaFoundationLoaded() || !trMediaServices()) return 12;
        if (!getNullCodecEffectFactory()) return 20;
        if (gpuPathMode() != 2 || !graphicsPathStarted() || !graphicsPathFlag()) return 21;
        const int32_t users = mediaFoundationUsers();
        if (first.AcquireStatics(3) || !first.StaticsAcquired()) return 13;
        if (mediaFoundationUsers() != users || telemetryFolders().size() != 1) return 14;
        if (telemetryFolders().front() != std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/telemetrydata") return 15;
        {
            KavexEditQtGlobalStatics second(nullptr);
            if (!second.AcquireStatics(1) || mediaFoundationUsers() != users + 1) return 16;
        }
        if (mediaFoundationUsers() != users) return 17;
    }
    // The shared context's and the graphics path's own loads stay; a bridge
    // that never acquired gives back nothing.
    if (mediaFoundationUsers() != 2) return 18;
    idle.reset();
    if (mediaFoundationUsers() != 2 || !isMediaFoundationLoaded()) return 19;
    return 0;
}

size_t countOf(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST(KavexEditGlobalStatics, AcquiresOncePerBridgeAndGivesBackOnlyItsOwnLoad) {
    static const std::map<int, const char*> failures = {
        {10, "acquired before AcquireStatics"},
        {11, "the first AcquireStatics failed"},
        {12, "decoding through the runtime or the entries' media services are not on"},
        {13, "a second AcquireStatics answered true"},
        {14, "a second AcquireStatics did something"},
        {15, "telemetry started elsewhere than <program folder>/telemetrydata"},
        {16, "a second bridge did not take a runtime load of its own"},
        {17, "destroying the second bridge did not give back its load"},
        {18, "the first bridge did not give back its load"},
        {19, "a bridge that never acquired ended the runtime"},
        {20, "the null-codec effect factory is not installed"},
        {21, "the graphics path did not start in mode 2"},
    };
    const kztest::CommandResult r = outputstest::runRole("GlobalStaticsAcquire", {"KAVEX_GIL_RUNMODE=cpu"});
    const auto failure = failures.find(r.exitCode);
    EXPECT_EQ(0, r.exitCode) << (failure != failures.end() ? failure->second : "crashed") << "\n" << r.output;
    EXPECT_EQ(1u, countOf(r.output, "GIL runmode=CPU")) << r.output;
    // Without a retiming kit beside the test program each start-up says so and goes on
    // (another test program's build may have put one there).
    const bool kitBeside = std::filesystem::exists(
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libKronosKavex.so");
    EXPECT_EQ(kitBeside ? 0u : 2u, countOf(r.output, "Failure to InitializeKronosLibrary\n")) << r.output;
}

}  // namespace staticstest
