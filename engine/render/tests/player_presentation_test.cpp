// The controller's video outputs and presenter threads: which images each
// kind of output is given, registration, and what destruction leaves.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>

#include "engine/render/presenter.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "player_controller_fixtures.h"

namespace {

using pctest::RecordingVisualizer;

// Linux lists each thread of the process as a directory under /proc/self/task, named by its id. If
// that cannot be opened the set is empty, and a later count of added threads is then 0.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        closedir(d);
    }
    return ids;
}

// Threads alive now that were not alive at the start (one an earlier test left may end meanwhile).
size_t threadsAddedSince(const std::set<std::string>& before) {
    // Compares ids, not totals, so a thread that ended cannot hide a new one: with 10 and 11
    // before and 11, 12 and 13 now, the result is 2.
    size_t n = 0;
    for (const auto& id : threadIds()) n += before.count(id) == 0;
    return n;
}

// Images told apart by their first pixel's red value.
struct Images {
    explicit Images(const std::vector<std::pair<uint32_t, int>>& keys) {
        for (auto [key, red] : keys) {
            auto image = std::make_unique<TRMediaPlayerImageAsyncPipeline>();
            EXPECT_EQ(kTROk, image->configureSquarePixels(4, 4, 6, 8, 1));
            void* pixels = nullptr;
            image->getPixels(&pixels, nullptr);
            std::memset(pixels, 0, 4 * 4 * 4);
            // Only byte 2 of the first pixel is set and the rest stays zero, so a red value must
            // fit 0 to 255.
            static_cast<uint8_t*>(pixels)[2] = uint8_t(red);
            set.images[key] = image.get();
            owned.push_back(std::move(image));
        }
    }
    // The set holds plain pointers to images that the vector below owns, so this object must
    // outlive every use of the set.
    TRMediaPlayerImageSet set;
    std::vector<std::unique_ptr<TRMediaPlayerImageAsyncPipeline>> owned;
};

TEST(PlayerPresentation, EachOutputKindIsGivenItsImages) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<std::pair<uint32_t, int>> keys;
        uint64_t primary;
        int drawnLeft;   // -2 nothing drawn
        int drawnRight;  // -1 no right image
    };
    // With flags 1 the primary key is drawn if present, else key 8, else nothing: primary 16 gives
    // red 20, or 10 when only key 8 exists. With flags 2, key 8 goes left and 16 right; a missing
    // right repeats the left (10, 10), while a missing left draws nothing.
    const Case cases[] = {
        {"single picture, primary 16", 1, {{8, 10}, {16, 20}}, 16, 20, -1},
        {"single picture, primary absent", 1, {{8, 10}}, 16, 10, -1},
        {"single picture, nothing", 1, {{16, 20}}, 32, -2, -1},
        {"pair with both eyes", 2, {{8, 10}, {16, 20}}, 8, 10, 20},
        {"pair with only the left eye", 2, {{8, 10}}, 8, 10, 10},
        {"pair without the left eye", 2, {{16, 20}}, 8, -2, -1},
        {"a rendering's own key", 0x8000 | 0x100000, {{8, 10}, {0x8000, 30}}, 8, 30, -1},
        {"a rendering, absent", 0x20, {{8, 10}}, 8, 10, -1},
        {"no rendering bits", 0x4, {{8, 10}}, 8, -2, -1},
    };
    TRMediaPlayerController c;
    for (const Case& k : cases) {
        RecordingVisualizer out(k.flags);
        ASSERT_EQ(kTROk, c.addVisualizer(&out)) << k.name;
        Images images(k.keys);
        images.set.value = k.primary;
        ASSERT_EQ(kTROk, c.presentToVisualizers(&images.set)) << k.name;
        // Read without waiting, so presentToVisualizers must not return before the presenter
        // thread has drawn.
        const auto draws = out.drawsSoFar();
        if (k.drawnLeft == -2) {
            EXPECT_TRUE(draws.empty()) << k.name;
        } else {
            ASSERT_EQ(1u, draws.size()) << k.name;
            EXPECT_EQ(k.drawnLeft, draws[0].red) << k.name;
            EXPECT_EQ(k.drawnRight, pctest::redOf(draws[0].right)) << k.name;
            EXPECT_NE(std::this_thread::get_id(), draws[0].thread) << k.name;
        }
        EXPECT_EQ(0, out.presents.load()) << k.name;  // an output that presents in its draw
        // The output lives for one pass of the loop, so it is unregistered before it goes out of
        // scope; each case thus also runs with a single output registered.
        ASSERT_EQ(kTROk, c.removeVisualizer(&out));
    }
}

TEST(PlayerPresentation, NoOutputsAndTheLargestSize) {
    TRMediaPlayerController c;
    auto list = pctest::rampList(2);
    Images images({{8, 1}});
    uint32_t w = 0, h = 0;
    EXPECT_EQ(kTROk, c.presentToVisualizers(&images.set));
    EXPECT_EQ(kTRBadArgument, c.presentToVisualizers(nullptr));
    EXPECT_EQ(kTRNotAllowed, c.getLargestVisualizerSize(list.get(), &w, &h));
    EXPECT_EQ(kTROk, c.clearVideo());

    RecordingVisualizer small, large, same;
    small.shownWidth = 320, small.shownHeight = 180;
    large.shownWidth = 1280, large.shownHeight = 720;
    same.shownWidth = 720, same.shownHeight = 1280;
    for (auto* v : {&small, &large, &same}) ASSERT_EQ(kTROk, c.addVisualizer(v));
    ASSERT_EQ(kTROk, c.getLargestVisualizerSize(list.get(), &w, &h));
    // The large and same outputs tie at 921600 pixels, against 57600 for the small one, so the
    // product is checked and either may win.
    EXPECT_EQ(1280u * 720u, w * h);
    EXPECT_EQ(kTROk, c.clearVideo());
    for (auto* v : {&small, &large, &same}) EXPECT_EQ(1, v->clears.load());
    large.shownWidth = 0;
    same.shownWidth = 0;
    small.shownWidth = 0;
    // Outputs that are registered but show no area give kTRFailed, unlike the kTRNotAllowed
    // returned above with none registered.
    EXPECT_EQ(kTRFailed, c.getLargestVisualizerSize(list.get(), &w, &h));
    for (auto* v : {&small, &large, &same}) ASSERT_EQ(kTROk, c.removeVisualizer(v));
}

TEST(PlayerPresentation, RegistrationAndRequestedOutputs) {
    TRMediaPlayerController c;
    RecordingVisualizer stereo(2), single(1);
    EXPECT_EQ(kTRBadArgument, c.addVisualizer(nullptr));
    ASSERT_EQ(kTROk, c.addVisualizer(&stereo));
    // The context is begun on the presenter's own thread, possibly after addVisualizer has
    // returned, hence the polling.
    ASSERT_TRUE(kztest::eventually([&] { return stereo.begins.load() == 1; }));
    EXPECT_EQ(1, stereo.ends.load());  // given up by the registering thread
    EXPECT_EQ((std::set<uint32_t>{8, 16}), c.getRenderer().getRequestedKeys());

    // A second add is refused before a presenter is made: the running output
    // keeps presenting and still draws.
    EXPECT_EQ(kTRFailed, c.addVisualizer(&stereo));
    EXPECT_EQ(1, stereo.ends.load());
    EXPECT_EQ(1, stereo.begins.load());
    Images images({{8, 5}});
    ASSERT_EQ(kTROk, c.presentToVisualizers(&images.set));
    EXPECT_EQ(1, stereo.drawCount.load());

    // Deferred outputs present after every output drew.
    ASSERT_EQ(kTROk, c.addVisualizer(&single));
    // Switched on after registration, so the flag has to be read at each present and not just when
    // the output is added.
    single.deferred = true;
    ASSERT_EQ(kTROk, c.presentToVisualizers(&images.set));
    EXPECT_EQ(1, single.presents.load());
    EXPECT_EQ(0, stereo.presents.load());

    ASSERT_EQ(kTROk, c.removeVisualizer(&single));
    EXPECT_EQ(2u, c.getVisualizerOutputFlags());
    ASSERT_EQ(kTROk, c.removeVisualizer(&stereo));
    EXPECT_EQ(2, stereo.ends.load());  // the presenter thread gave it back
    EXPECT_EQ(0u, c.getVisualizerOutputFlags());
    EXPECT_TRUE(c.getRenderer().getRequestedKeys().empty());
    EXPECT_EQ(kTROk, c.removeVisualizer(&stereo));  // not registered

    // An output that will not give up its context, or a presenter that cannot start.
    RecordingVisualizer stubborn;
    stubborn.endResult = kTRFailed;
    EXPECT_EQ(kTRFailed, c.addVisualizer(&stubborn));
    // This switch is static and affects every presenter, so it must be turned off again before
    // other tests run.
    TRMediaPlayerPresenter::failThreadStartForTesting(true);
    EXPECT_EQ(kTRFailed, c.addVisualizer(&single));
    TRMediaPlayerPresenter::failThreadStartForTesting(false);
    EXPECT_EQ(0u, c.getVisualizerOutputFlags());
}

TEST(PlayerPresentation, DestructionEndsEveryThreadWithOutputsRegistered) {
    const std::set<std::string> before = threadIds();
    // Declared outside the block so that both outlive the controller and their counters can be
    // read after its destruction.
    RecordingVisualizer a(1), b(2);
    {
        auto list = pctest::rampList(8);
        pctest::FakeTimers timers;
        TRMediaPlayerController c(&timers);
        ASSERT_EQ(kTROk, c.setPlayList(list.get()));
        ASSERT_EQ(kTROk, c.addVisualizer(&a));
        ASSERT_EQ(kTROk, c.addVisualizer(&b));
        ASSERT_EQ(kTROk, c.sendCommandAndWait(1));
        timers.fire(pctest::kFrameTimer);
        ASSERT_TRUE(kztest::eventually([&] { return a.drawCount.load() > 0; }));
        // Proves that threads were really added, without which the zero expected after destruction
        // would show nothing.
        EXPECT_GT(threadsAddedSince(before), 0u);
    }
    EXPECT_TRUE(kztest::eventually([&] { return threadsAddedSince(before) == 0; })) << threadsAddedSince(before);
    // One end comes from the registering thread in addVisualizer and the second from destruction,
    // as removeVisualizer is not called here.
    EXPECT_EQ(2, a.ends.load());
    EXPECT_EQ(2, b.ends.load());
}

}  // namespace
