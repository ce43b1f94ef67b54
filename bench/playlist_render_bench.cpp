// Render descriptions per frame on a 500-entry, 4-track play list: alone,
// beside an editing thread (p50/p99 of single calls), and a bare ordered-map
// lookup over the same entry starts as the floor of one track lookup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "engine/render/renderinfo/render_info_visual.h"

namespace {

// Times render descriptions for one frame at a time, first on a quiet list and then while a second
// thread inserts and deletes entries. makeList builds four tracks of 125 colours and 125 silences
// each and lays them out once. Each benchmark then walks the frames with a fixed stride, wrapping
// at the list's length. The cases beside the editor also record single call times for their
// percentiles, since an average would hide the occasional slow call.
class BenchPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

constexpr uint32_t kRate = 1001, kScale = 30000, kEntries = 500, kTracks = 4, kLength = 30;

std::unique_ptr<BenchPlayList> makeList() {
    auto p = std::make_unique<BenchPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 1920, 1080, kRate, kScale, 48000, 1.0);
    TRMediaPlayerPlayListEntryTransitionVisualDissolve dissolve;
    // Ten frames expressed in seconds, about 0.334 s, which is a third of a 30-frame entry.
    dissolve.setDurationSeconds(10 * 1001 / 30000.0);
    for (uint32_t t = 0; t < kTracks; ++t)
        for (uint32_t i = 0; i < kEntries / kTracks; ++i) {
            auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.5, 0.5, 0.5, 1.0, kLength, kRate, kScale);
            // Even entries carry the dissolve, 63 of the 125 on each track, so the walk meets
            // entries with and without one. It is set before the insert here.
            if (i % 2 == 0) c->setTransition(&dissolve);
            p->InsertVisualEntry(c.get(), t, i, false, nullptr);
            auto s = TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(kRate, kScale, kLength, 48000);
            p->InsertAudibleEntry(s.get(), t, i, false, nullptr);
        }
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

// Callers use the result as a divisor, so the list must already be laid out and hold at least one
// frame.
uint32_t lengthOf(TRMediaPlayerPlayList* p) {
    uint32_t frames = 0;
    p->GetNumPlayableFrames(&frames);
    return frames;
}

void BM_GetRenderInfoVisual(benchmark::State& state) {
    auto p = makeList();
    const uint32_t frames = lengthOf(p.get());
    uint32_t f = 0;
    for (auto _ : state) {
        // The description is made anew for each call, so its construction and destruction are part
        // of the measured time.
        TRMediaPlayerPlayListRenderInfoVisualSync info;
        benchmark::DoNotOptimize(p->GetRenderInfoVisual(f, &info, false, 1));
        f = (f + 37) % frames;
    }
}
BENCHMARK(BM_GetRenderInfoVisual);

void BM_GetRenderInfoAudible(benchmark::State& state) {
    auto p = makeList();
    const uint32_t frames = lengthOf(p.get());
    uint32_t f = 0;
    for (auto _ : state) {
        TRMediaPlayerPlayListRenderInfoAudible info;
        benchmark::DoNotOptimize(p->GetRenderInfoAudible(f, &info));
        f = (f + 37) % frames;
    }
}
BENCHMARK(BM_GetRenderInfoAudible);

// One description per iteration while another thread edits the list; the
// counters give the median and the 99th percentile of single calls.
template <bool Visual>
void describeBesideEditor(benchmark::State& state) {
    auto p = makeList();
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // stop is tested only between rounds, so the editor always finishes its delete after an
        // insert and the list ends with its original entries. The rounds rotate over the four
        // tracks. No lock is taken here: coordination with the timed calls is left to the play
        // list.
        for (uint32_t i = 0; !stop; ++i) {
            auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.2, 0.2, 0.2, 1.0, 20, kRate, kScale);
            p->InsertVisualEntry(c.get(), i % kTracks, 3, true, nullptr);
            p->DeleteVisualEntryAt(i % kTracks, 3, true);
        }
    });
    std::vector<double> times;
    const uint32_t frames = lengthOf(p.get());
    uint32_t f = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Visual) {
            TRMediaPlayerPlayListRenderInfoVisualSync info;
            benchmark::DoNotOptimize(p->GetRenderInfoVisual(f, &info, false, 1));
        } else {
            TRMediaPlayerPlayListRenderInfoAudible info;
            benchmark::DoNotOptimize(p->GetRenderInfoAudible(f, &info));
        }
        // The clock is read before push_back runs, so growth of the vector stays out of the
        // recorded time, though it does count in the benchmark's own time per iteration.
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        f = (f + 37) % frames;
    }
    // The flag must be set before the join, or the join would wait forever; and the join must come
    // before p and stop, which the thread uses by reference, go out of scope.
    stop = true;
    editor.join();
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["p50_us"] = times[times.size() / 2];
        // With 200 samples the median is at index 100 and the 99th percentile at index 198; with a
        // single sample both are index 0.
        state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
}
void BM_GetRenderInfoVisualBesideEditor(benchmark::State& state) { describeBesideEditor<true>(state); }
void BM_GetRenderInfoAudibleBesideEditor(benchmark::State& state) { describeBesideEditor<false>(state); }
// Real time is used because a thread blocked by the editor uses no processor time, so the default
// CPU clock would miss the waiting.
BENCHMARK(BM_GetRenderInfoVisualBesideEditor)->UseRealTime();
BENCHMARK(BM_GetRenderInfoAudibleBesideEditor)->UseRealTime();

// The floor: one ordered-map lookup per track over the same starts.
void BM_MapUpperBound(benchmark::State& state) {
    std::map<uint32_t, uint32_t> starts[kTracks];
    for (uint32_t t = 0; t < kTracks; ++t)
        for (uint32_t i = 0; i < kEntries / kTracks; ++i) starts[t][i * (kLength - 5)] = i;
    // 125 entries at 25 frames make 3,125. The stride of 37 shares no factor with that, so every
    // frame is visited, and it is longer than 25, so a step never stays within one entry.
    const uint32_t frames = (kEntries / kTracks) * (kLength - 5);
    uint32_t f = 0;
    for (auto _ : state) {
        // Each iteration does four lookups, one per track. For frame 37 the result is key 50; the
        // entry holding the frame is the one before, at 25.
        for (auto& track : starts) benchmark::DoNotOptimize(track.upper_bound(f));
        f = (f + 37) % frames;
    }
}
BENCHMARK(BM_MapUpperBound);

}  // namespace
