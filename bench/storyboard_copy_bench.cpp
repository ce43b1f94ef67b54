// A storyboard of 500 colours and titles with their silences: createCopy and
// a serialize/deserialize round trip, next to cloning the entries alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/entry_audible.h"
#include "engine/playlist/play_list_storyboard.h"

namespace {

// Times three ways of duplicating a storyboard of 500 visual entries, each attached to a silence
// of its own length. board500 builds the board, and each benchmark calls it once before its loop,
// so building is not measured. Cloning the entries alone leaves out the tracks and attachments,
// which shows what the two whole-board copies add.
constexpr uint32_t kBoardEntries = 500;

std::unique_ptr<TRMediaPlayerPlayListStoryboard> board500() {
    auto b = TRMediaPlayerPlayListStoryboard::create(1920, 1080, 1001, 30000, 48000, 1.0);
    TRMediaPlayerStringAttribute style;
    style.setFontName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    for (uint32_t i = 0; i < kBoardEntries; ++i) {
        std::unique_ptr<TRMediaPlayerPlayListEntryVisual> v;
        // Entries 0, 5, 10 and so on to 495 are titles: 100 titles beside 400 colours.
        if (i % 5 == 0) {
            auto t = TRMediaPlayerPlayListEntryVisualTitle::create("Title", &style);
            t->setNumFrames(60);
            v = std::move(t);
        } else {
            // 30 + i % 17 varies from 30 to 46, so neighbouring colours differ: i = 18 gives 31.
            v = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.1, 0.2, 0.3, 1.0, 30 + i % 17, 1001, 30000);
        }
        uint32_t frames = 0;
        // Read back from the entry, so titles and colours share one path and the silence gets the
        // matching length.
        v->getNumFrames(&frames);
        TRMediaPlayerPlayListEntryVisual* pv = nullptr;
        TRMediaPlayerPlayListEntryAudible* pa = nullptr;
        // v still owns the entry passed in and destroys it at the end of this pass. The attach
        // below therefore needs the pointers handed back in pv and pa.
        b->InsertVisualEntry(v.get(), 0, i, false, &pv);
        b->InsertAudibleEntry(TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(1001, 30000, frames, 48000).get(),
                              0, i, false, &pa);
        b->AttachEntries(pv, pa);
    }
    // Runs once, after all 500 pairs are in, rather than after each insert.
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    return b;
}

void BM_CreateCopy(benchmark::State& state) {
    auto b = board500();
    for (auto _ : state) benchmark::DoNotOptimize(TRMediaPlayerPlayListStoryboard::createCopy(b.get()));
}
BENCHMARK(BM_CreateCopy)->Unit(benchmark::kMillisecond);

// The serialized tree and the receiving storyboard are new in each iteration, so their creation
// and destruction count towards the time.
void BM_SerializeRoundTrip(benchmark::State& state) {
    auto b = board500();
    for (auto _ : state) {
        std::unique_ptr<TRMediaPlayerSerializedObject> n(TRMediaPlayerSerializedObject::create());
        b->serialize(n.get());
        TRMediaPlayerPlayListStoryboard back;
        benchmark::DoNotOptimize(back.deserialize(n.get()));
    }
}
BENCHMARK(BM_SerializeRoundTrip)->Unit(benchmark::kMillisecond);

// Makes 1000 clones per iteration, a visual and an audible one for each index. Growing the vector
// and freeing the clones are timed as well.
void BM_CloneEntriesAlone(benchmark::State& state) {
    auto b = board500();
    for (auto _ : state) {
        std::vector<std::unique_ptr<TRMediaPlayerPlayListEntry>> copies;
        for (uint32_t i = 0; i < kBoardEntries; ++i) {
            copies.push_back(TRMediaPlayerPlayListEntryVisual::clone(b->GetPlayListEntryVisual(0, i)));
            copies.push_back(TRMediaPlayerPlayListEntryAudible::clone(b->GetPlayListEntryAudible(0, i)));
        }
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(BM_CloneEntriesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
