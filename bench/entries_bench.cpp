// Speed-ramp time mapping and integration, and timecode texts: a lookup on
// a prepared ramp of 2, 10 and 100 nodes beside a bare std::map::upper_bound
// over as many segments; an integration per node count and per switch of
// time context; formatTimecode beside libavutil's av_timecode_make_string.
// Entry fades, evaluated once per entry and rendered frame: computeFadeOpacity
// and computeFadeGain beside the closed-form line of the fade, and beside a
// temporary normalised ramp built and evaluated per call.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <map>
#include <random>
#include <vector>

#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/normalized_ramp.h"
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

// A 10 s entry (300 frames at 30 a second) with a 2 s fade in and a 3 s fade
// out, asked at positions across it.
std::vector<double> fadePositions() {
    std::vector<double> positions(4096);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> position(0, 1);
    for (double& p : positions) p = position(random);
    return positions;
}

void BM_ComputeFadeOpacity(benchmark::State& state) {
    auto entry = TRMediaPlayerPlayListEntryVisualSolidColor::create(1, 0, 0, 1, 300, 1, 30);
    entry->setFadeDurations(2, 3);
    const std::vector<double> positions = fadePositions();
    size_t i = 0;
    double factor = 0;
    for (auto _ : state) {
        entry->computeFadeOpacity(1, 30, positions[i++ & 4095], &factor);
        benchmark::DoNotOptimize(factor);
    }
}
BENCHMARK(BM_ComputeFadeOpacity);

void BM_ComputeFadeGain(benchmark::State& state) {
    auto entry = TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(1, 30, 300, 48000);
    entry->setFadeDurations(2, 3);
    const std::vector<double> positions = fadePositions();
    size_t i = 0;
    double gain = 0;
    for (auto _ : state) {
        entry->computeFadeGain(1, 30, positions[i++ & 4095], &gain);
        benchmark::DoNotOptimize(gain);
    }
}
BENCHMARK(BM_ComputeFadeGain);

// The floor: the two fade lines evaluated directly at a time in seconds.
void BM_FadeClosedForm(benchmark::State& state) {
    const std::vector<double> positions = fadePositions();
    size_t i = 0;
    const double seconds = 10, fadeIn = 2, fadeOut = 3;
    for (auto _ : state) {
        const double t = positions[i++ & 4095] * seconds;
        const double rise = t < fadeIn ? t / fadeIn : 1.0;
        const double fall = t > seconds - fadeOut ? (seconds - t) / fadeOut : 1.0;
        benchmark::DoNotOptimize(rise < fall ? rise : fall);
    }
}
BENCHMARK(BM_FadeClosedForm);

// The same fade as a temporary normalised ramp of four nodes per call.
void BM_FadeTemporaryRamp(benchmark::State& state) {
    const std::vector<double> positions = fadePositions();
    size_t i = 0;
    double value = 0;
    for (auto _ : state) {
        TRMediaPlayerNormalizedRamp ramp;
        ramp.addNode(0.0, 0.0);
        ramp.addNode(0.2, 1.0);
        ramp.addNode(0.7, 1.0);
        ramp.addNode(1.0, 0.0);
        ramp.evaluate(positions[i++ & 4095], &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FadeTemporaryRamp);

}  // namespace
