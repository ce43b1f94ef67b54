/*
 * Checks how a pipeline cache behaves when a context is lost or a build fails, by putting wrappers
 * in front of two gil calls. The __wrap_ and __real_ names follow the GNU linker's --wrap option,
 * under which calls to the plain names land in the wrappers first. Atomic counters tell the
 * wrappers how many calls to fail and count the builds asked for and made; the rendertest
 * functions set and read them. The GPU checks run in a child process whose exit code names the
 * failed check, while this process works in CPU mode.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "compositor_fakes.h"
#include "context_loss_seam.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/composite_layers.h"
#include "engine/render/gil_pipeline_cache.h"
#include "engine/render/image/image.h"
#include "testsupport/testsupport.h"

extern "C" {
int __real_gil_pipeline_context_set(gil_pipeline* p);
gil_pipeline* __real_gil_pipeline_initialize(int runmode, const gil_intrinsics* input, const gil_intrinsics* output,
                                             gil_context* share);
}
namespace {
std::atomic<int> g_failingMakeCurrents{0};
std::atomic<int> g_pipelinesMade{0};
std::atomic<int> g_failingBuilds{0};
std::atomic<int> g_buildsAsked{0};
}  // namespace
void rendertest::failNextMakeCurrents(int n) { g_failingMakeCurrents = n; }
int rendertest::pipelinesMade() { return g_pipelinesMade; }
void rendertest::failNextPipelineBuilds(int n) { g_failingBuilds = n; }
int rendertest::pipelineBuildsAsked() { return g_buildsAsked; }
extern "C" int __wrap_gil_pipeline_context_set(gil_pipeline* p) {
    // A null pipeline goes straight through and uses up no failure. The load comes first so that
    // calls made while no failure is pending do not take the counter below zero.
    if (p && g_failingMakeCurrents.load() > 0 && g_failingMakeCurrents.fetch_sub(1) > 0) return 1;
    return __real_gil_pipeline_context_set(p);
}
extern "C" gil_pipeline* __wrap_gil_pipeline_initialize(int runmode, const gil_intrinsics* input,
                                                        const gil_intrinsics* output, gil_context* share) {
    ++g_buildsAsked;
    // The request is counted before the failure is decided, so a failed build raises the asked
    // count but not the made count.
    if (g_failingBuilds.load() > 0 && g_failingBuilds.fetch_sub(1) > 0) return nullptr;
    gil_pipeline* p = __real_gil_pipeline_initialize(runmode, input, output, share);
    if (p) ++g_pipelinesMade;
    return p;
}

namespace {

// Runs as a static initialiser. A child role short-circuits before gil_set_runmode and keeps its
// own run mode; otherwise CPU mode is set. The trailing true makes the value the same either way.
const bool g_cacheCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

#define CHILD_CHECK(cond, code) \
    if (!(cond)) return code

int cacheRebuildsAfterContextLoss() {
    TRMediaPlayerImage source, destination, other;
    if (source.configureSquarePixels(64, 32, 6, 8, 1) != kTROk ||
        destination.configureSquarePixels(32, 16, 6, 8, 1) != kTROk ||
        other.configureSquarePixels(16, 16, 6, 8, 1) != kTROk)
        return 2;
    for (bool lanczos : {false, true}) {
        GilPipelineCache cache(lanczos);
        const int made = rendertest::pipelinesMade();
        int index = -1;
        gil_pipeline* first = cache.scalePipeline(&source, &destination, &index);
        CHILD_CHECK(first && index >= 0, 3);
        CHILD_CHECK(cache.scalePipeline(&source, &destination, &index) == first && rendertest::pipelinesMade() == made + 1, 4);
        CHILD_CHECK(cache.scalePipeline(&source, &other, nullptr) && cache.size() == 2, 5);
        CHILD_CHECK(cache.conversionPipeline(&source, &source) && cache.size() == 3, 6);

        // One failed make-current is enough to empty the cache: find returns null and all three
        // entries go, not just the one asked for. The key starts with the source and destination
        // sizes, here 64 32 and 32 16.
        rendertest::failNextMakeCurrents(1);
        gil_pipeline* lost = cache.find("64 32 32 16 1919378017 1919378017");
        CHILD_CHECK(!lost && cache.size() == 0, 7);
        int again = -1;
        gil_pipeline* rebuilt = cache.scalePipeline(&source, &destination, &again);
        // Three pipelines were built before the loss and one after it, hence made + 4. The index
        // must equal the earlier one although the entry is new.
        CHILD_CHECK(rebuilt && again == index && rendertest::pipelinesMade() == made + 4 && cache.size() == 1, 8);
    }
    return 0;
}

// A combination that cannot be built rests for a while and is then built
// again, and the pipelines of the others stay.
int cacheRemembersAFailedBuild() {
    TRMediaPlayerImage source, destination, other;
    if (source.configureSquarePixels(64, 32, 6, 8, 1) != kTROk ||
        destination.configureSquarePixels(32, 16, 6, 8, 1) != kTROk ||
        other.configureSquarePixels(16, 16, 6, 8, 1) != kTROk)
        return 40;
    GilPipelineCache cache;
    gil_pipeline* good = cache.scalePipeline(&source, &destination, nullptr);
    CHILD_CHECK(good, 41);
    rendertest::failNextPipelineBuilds(1);
    CHILD_CHECK(!cache.scalePipeline(&source, &other, nullptr), 42);
    const int asked = rendertest::pipelineBuildsAsked();
    // The failing call above counts as the first of the rest, so kFailedBuildRest - 1 further
    // requests are refused without a build. A rest of 3 would refuse two more and build on the
    // next.
    for (int frame = 1; frame < GilPipelineCache::kFailedBuildRest; ++frame) {
        CHILD_CHECK(!cache.scalePipeline(&source, &other, nullptr), 43);
        CHILD_CHECK(cache.scalePipeline(&source, &destination, nullptr) == good, 44);
    }
    // The size is 2 because the failed combination keeps an entry beside the good one.
    CHILD_CHECK(rendertest::pipelineBuildsAsked() == asked && cache.size() == 2, 45);
    // Its rest over, the combination is built again, and kept once made.
    gil_pipeline* later = cache.scalePipeline(&source, &other, nullptr);
    CHILD_CHECK(later && rendertest::pipelineBuildsAsked() == asked + 1, 46);
    CHILD_CHECK(cache.scalePipeline(&source, &other, nullptr) == later && rendertest::pipelineBuildsAsked() == asked + 1,
                47);
    return 0;
}

// The compositor's cache builds a combination that failed again at once, in
// place of resting it: its few pipelines go and are built anew.
int compositeRebuildsAFailedBuild() {
    TRMediaPlayerImage output;
    if (output.configureSquarePixels(64, 32, 6, 8, 1) != kTROk) return 50;
    TRMediaPlayerCompositeLayers layers;
    rendertest::failNextPipelineBuilds(1);
    CHILD_CHECK(!compositePipelineFor(&layers, &output), 51);
    const int asked = rendertest::pipelineBuildsAsked();
    gil_pipeline* again = compositePipelineFor(&layers, &output);
    CHILD_CHECK(again && rendertest::pipelineBuildsAsked() == asked + 1, 52);
    CHILD_CHECK(compositePipelineFor(&layers, &output) == again && rendertest::pipelineBuildsAsked() == asked + 1, 53);
    return 0;
}

// The codes keep to separate ranges, 2 to 8, 20, 40 to 47 and 50 to 53, so the value the parent
// prints shows which check failed.
KZTEST_CHILD_ROLE(PipelineCacheContextLoss) {
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 20;
    if (const int code = cacheRebuildsAfterContextLoss()) return code;
    if (const int code = cacheRemembersAFailedBuild()) return code;
    return compositeRebuildsAFailedBuild();
}

TEST(GilPipelineCache, RebuildsPipelinesAfterALostContextAndRetriesFailuresLater) {
    EXPECT_EQ(0, comptest::gpuChildExit("PipelineCacheContextLoss"));
}

TEST(GilPipelineCache, CpuModeStoresNoPipeline) {
    TRMediaPlayerImage source, destination;
    ASSERT_EQ(kTROk, source.configureSquarePixels(8, 8, 6, 8, 1));
    ASSERT_EQ(kTROk, destination.configureSquarePixels(4, 4, 6, 8, 1));
    GilPipelineCache cache;
    EXPECT_EQ(nullptr, cache.scalePipeline(&source, &destination, nullptr));
    EXPECT_EQ(1u, cache.size()) << "the empty entry is kept";
    // A null from find does not tell an empty entry from an absent key, so failed() is asked as
    // well.
    EXPECT_EQ(nullptr, cache.find("8 8 4 4 1919378017 1919378017"));
    EXPECT_TRUE(cache.failed("8 8 4 4 1919378017 1919378017"));
    EXPECT_EQ(1u, cache.size()) << "the failure stays remembered";
    EXPECT_EQ(nullptr, cache.find("absent"));
}

}  // namespace
