// Speed-ramp time mapping and integration, and timecode texts: a lookup on
// a prepared ramp of 2, 10 and 100 nodes beside a bare std::map::upper_bound
// over as many segments; an integration per node count and per switch of
// time context; formatTimecode beside libavutil's av_timecode_make_string.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <map>
#include <random>
#include <vector>

#include "engine/entries/speed_ramp.h"
#include "engine/entries/timecode.h"

namespace {

const TRTimeContext kNtsc{1001, 30000, 1001, 30000, 54000};
const TRTimeContext kNtsc60{1001, 30000, 1001, 60000, 54000};

// A forward ramp of n nodes whose speeds alternate between slow and fast.
void buildRamp(TRMediaPlayerNormalizedBidirectionalSpeedRamp* ramp, int n) {
    ramp->resetToForward();
    for (int i = 1; i < n; ++i) {
        ramp->insertNodeAfter(uint32_t(i - 1));
        ramp->setNode(uint32_t(i), double(i) / n, i % 2 ? 0.5 : 2.0);
    }
}

void BM_MapOutputToSourceFrame(benchmark::State& state) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    buildRamp(&ramp, int(state.range(0)));
    double total = 0;
    ramp.getRangeDuration(kNtsc, 0, 1, &total);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> offset(0, total - 2);
    std::vector<double> offsets(4096);
    for (double& o : offsets) o = offset(random);
    size_t i = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        ramp.mapOutputToSourceFrame(kNtsc, 0, 1, offsets[i++ & 4095], &frame);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_MapOutputToSourceFrame)->Arg(2)->Arg(10)->Arg(100);

// The floor of any segment lookup: an ordered map searched by time.
void BM_MapUpperBound(benchmark::State& state) {
    std::map<double, int> segments;
    for (int i = 0; i < state.range(0); ++i) segments[i * 10.0] = i;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> time(0, state.range(0) * 10.0);
    std::vector<double> times(4096);
    for (double& t : times) t = time(random);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(segments.upper_bound(times[i++ & 4095]));
}
BENCHMARK(BM_MapUpperBound)->Arg(2)->Arg(10)->Arg(100);

void BM_PrepareAfterEdit(benchmark::State& state) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    buildRamp(&ramp, int(state.range(0)));
    for (auto _ : state) {
        ramp.invalidate();
        benchmark::DoNotOptimize(ramp.prepare(kNtsc));
    }
}
BENCHMARK(BM_PrepareAfterEdit)->Arg(2)->Arg(10)->Arg(100);

// Two callers alternating between two time contexts pay an integration per switch.
void BM_PrepareContextSwitch(benchmark::State& state) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    buildRamp(&ramp, int(state.range(0)));
    bool other = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ramp.prepare(other ? kNtsc60 : kNtsc));
        other = !other;
    }
}
BENCHMARK(BM_PrepareContextSwitch)->Arg(2)->Arg(10)->Arg(100);

void BM_FormatTimecode(benchmark::State& state) {
    const bool drop = state.range(0) != 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatTimecode(1001, 30000, frame, drop, 0, 0, 0, 0));
        frame = (frame + 7919) % 2000000;
    }
}
BENCHMARK(BM_FormatTimecode)->Arg(0)->Arg(1);

void BM_LibavTimecode(benchmark::State& state) {
    AVTimecode tc;
    av_timecode_init(&tc, AVRational{30000, 1001}, state.range(0) ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr);
    char buf[AV_TIMECODE_STR_SIZE];
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(av_timecode_make_string(&tc, buf, frame));
        frame = (frame + 7919) % 2000000;
    }
}
BENCHMARK(BM_LibavTimecode)->Arg(0)->Arg(1);

}  // namespace
