// Laying out a track and finding the entry at a frame, each next to the bare
// computation it wraps (a prefix sum; std::upper_bound over the starts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/entries/entry_solid_color.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list.h"

namespace {

class BenchPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

constexpr uint32_t kEntries = 1000;

uint32_t lengthOf(uint32_t i) { return 30 + i % 17; }

std::unique_ptr<BenchPlayList> makeTrack(bool transitions) {
    auto p = std::make_unique<BenchPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 1920, 1080, 1001, 30000, 48000, 1.0);
    TRMediaPlayerPlayListEntryTransitionVisualDissolve dissolve;
    dissolve.setDurationSeconds(0.5);
    for (uint32_t i = 0; i < kEntries; ++i) {
        auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.1, 0.2, 0.3, 1.0, lengthOf(i), 1001, 30000);
        TRMediaPlayerPlayListEntryVisual* placed = nullptr;
        p->InsertVisualEntry(c.get(), 0, i, false, &placed);
        if (transitions) placed->setTransition(&dissolve);
    }
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

void BM_UpdateTrackLayout(benchmark::State& state) {
    auto p = makeTrack(true);
    for (auto _ : state) benchmark::DoNotOptimize(p->UpdateTrackLayout(1, 0, true));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_UpdateTrackLayout);

void BM_PrefixSumOfLengths(benchmark::State& state) {
    std::vector<uint32_t> lengths(kEntries), starts(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) lengths[i] = lengthOf(i);
    for (auto _ : state) {
        uint32_t running = 0;
        for (uint32_t i = 0; i < kEntries; ++i) {
            starts[i] = running;
            running += lengths[i] - 7;
        }
        benchmark::DoNotOptimize(starts.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PrefixSumOfLengths);

void BM_GetVisualEntryAtFrame(benchmark::State& state) {
    auto p = makeTrack(false);
    uint32_t total = 0, frame = 0;
    p->GetNumPlayableFrames(&total);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p->GetVisualEntryAtFrame(0, frame));
        frame = (frame + 7919) % total;
    }
}
BENCHMARK(BM_GetVisualEntryAtFrame);

void BM_UpperBoundOverStarts(benchmark::State& state) {
    std::vector<uint32_t> starts(kEntries);
    uint32_t running = 0;
    for (uint32_t i = 0; i < kEntries; ++i) {
        starts[i] = running;
        running += lengthOf(i);
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::upper_bound(starts.begin(), starts.end(), frame));
        frame = (frame + 7919) % running;
    }
}
BENCHMARK(BM_UpperBoundOverStarts);

}  // namespace
