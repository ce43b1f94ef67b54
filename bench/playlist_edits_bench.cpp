// A trim with its re-layout on a 1,000-entry track next to the re-layout
// alone; and the format suggestion over 1,000 video entries next to one pass
// that builds the same size and rate histograms with std::map.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_video.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/format_suggestion.h"
#include "engine/playlist/play_list.h"
#include "testsupport/testsupport.h"

namespace {

// Times edits and the format suggestion on 1,000-entry lists, each beside a simpler baseline.
// newList sets the format, and colourTrack fills such a list with solid colours and lays it out.
// The trim and re-layout cases both run on that track and both do two operations per iteration, so
// their item rates compare directly. The suggestion case needs a clip made by ffmpeg and is
// skipped with an error when that fails; its baseline uses made-up sizes and rates in plain
// structs.
class EditBenchPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

constexpr uint32_t kEntries = 1000;

std::unique_ptr<EditBenchPlayList> newList() {
    auto p = std::make_unique<EditBenchPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 1920, 1080, 1001, 30000, 48000, 1.0);
    return p;
}

std::unique_ptr<EditBenchPlayList> colourTrack() {
    auto p = newList();
    for (uint32_t i = 0; i < kEntries; ++i) {
        auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.1, 0.2, 0.3, 1.0, 30 + i % 17, 1001, 30000);
        p->InsertVisualEntry(c.get(), 0, i, false, nullptr);
    }
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

// Shortening a title in the middle of the track makes a placeholder; growing
// it again takes the placeholder away: two edits, two re-layouts.
void BM_TrimAndRelayout(benchmark::State& state) {
    auto p = colourTrack();
    for (auto _ : state) {
        // Entry 500 starts at 30 + 500 % 17 = 37 frames, drops to 32 and returns to 37. Each
        // iteration therefore leaves the track as it found it, and the next one measures the same
        // edit; changing only one of the two amounts would make the title drift in length.
        benchmark::DoNotOptimize(p->ResizeVariableLengthVisualEntryAt(0, kEntries / 2, 0, -5, true));
        benchmark::DoNotOptimize(p->ResizeVariableLengthVisualEntryAt(0, kEntries / 2, 0, 5, true));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TrimAndRelayout);

void BM_RelayoutOnly(benchmark::State& state) {
    auto p = colourTrack();
    for (auto _ : state) {
        // Two calls match the two re-layouts of a trim iteration, so the difference between the
        // two benchmarks is the cost of the edits themselves.
        benchmark::DoNotOptimize(p->UpdateTrackLayout(1, 0, true));
        benchmark::DoNotOptimize(p->UpdateTrackLayout(1, 0, true));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RelayoutOnly);

const std::string& benchClip() {
    // dir has to come before path, because the initializer of path calls dir.file. Both are
    // static, so ffmpeg runs once, and a failure is remembered as an empty string rather than
    // tried again.
    static kztest::TempDir dir;
    static std::string path = [] {
        const std::string p = dir.file("clip.mp4");
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30000/1001", "-frames:v",
             "10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", p});
        return r.exitCode == 0 ? p : std::string();
    }();
    return path;
}

void BM_SuggestPlayListFormat(benchmark::State& state) {
    if (benchClip().empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    // The media services are installed before the first video entry is created from the clip.
    installEntryMediaServices();
    auto p = newList();
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(benchClip());
    // One video entry serves for all 1,000 inserts, so every entry has the same size and rate,
    // unlike the mixed sources of the baseline below.
    for (uint32_t i = 0; i < kEntries; ++i) p->InsertVisualEntry(video.get(), 0, i, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    PlayListFormat format;
    for (auto _ : state) benchmark::DoNotOptimize(p->SuggestPlayListFormat(16, 9, &format, PlayListFormatOptions()));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SuggestPlayListFormat);

void BM_HistogramsWithMap(benchmark::State& state) {
    struct Source {
        uint32_t width, height, rate, scale, frames;
    };
    std::vector<Source> sources(kEntries);
    // Every third source is 3840x2160 and the others 1920x1080, while even ones run at 60000/1001
    // and odd ones at 30000/1001, so each map ends up with two keys.
    for (uint32_t i = 0; i < kEntries; ++i)
        sources[i] = {i % 3 ? 1920u : 3840u, i % 3 ? 1080u : 2160u, 1001, i % 2 ? 30000u : 60000u, 10 + i % 7};
    for (auto _ : state) {
        std::map<uint64_t, uint64_t> sizes;
        std::map<uint32_t, uint64_t> rates;
        for (const Source& s : sources) {
            // Widening before the multiplication keeps the pixel count from overflowing 32 bits.
            // Sizes are weighted by frames, not by entries.
            sizes[uint64_t(s.width) * s.height] += s.frames;
            // The key is the frame rate in 1/65536 steps, cut to an integer, so equal rates share
            // a bucket: 30000/1001 gives 1964115.
            rates[uint32_t(float(double(s.scale) / s.rate) * 65536.0f)] += s.frames;
        }
        benchmark::DoNotOptimize(sizes.size() + rates.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HistogramsWithMap);

}  // namespace
