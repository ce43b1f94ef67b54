// Laying out a track and finding the entry at a frame, each next to the bare
// computation it wraps (a prefix sum; std::upper_bound over the starts); and
// reading and copying a list of 2,000 entries next to making its entries
// alone (from their nodes; as clones).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/serialized_object.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list.h"

namespace {

// Builds play lists of solid colours, some with matching silences, and times list operations next
// to the same work done on plain vectors or entry by entry. makeTrack feeds the layout and
// frame-lookup cases, while makePairs feeds the reading and copying cases. Both insert their
// entries first and then lay the list out once, before a caller asks for frames or entries. Setup
// stays outside the measured loops, and a list or vector of entries built inside a loop is also
// destroyed there, so its teardown counts in both halves of a comparison.
class BenchPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

constexpr uint32_t kEntries = 1000;

// Lengths run from 30 to 46 frames and repeat every 17 entries, so neighbours differ and an
// entry's start cannot be had by one multiplication. Entry 20 gets 30 + 3 = 33 frames; the 1,000
// entries add up to 37,979.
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
        // The transition goes on the entry handed back through placed, so it can only be set once
        // the insert has filled that pointer.
        if (transitions) placed->setTransition(&dissolve);
    }
    // The inserts above pass false for their last flag, which leaves the layout to this one call
    // for the whole track instead of one per entry.
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

void BM_UpdateTrackLayout(benchmark::State& state) {
    auto p = makeTrack(true);
    // The list is already laid out and nothing changes between iterations, so each pass repeats
    // the same work on the same 1,000 entries.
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
            // The shortest length is 30, so the unsigned subtraction cannot wrap. The first starts
            // come out as 0, 23 and 47.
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
        // A stride far longer than one entry keeps successive lookups from landing in the same or
        // the next entry. The list's own total is the divisor, so it must be read first and must
        // not be zero.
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
        // This finds the first start past the frame; the entry holding the frame is the one before
        // it. With starts 0, 30, 61, frame 30 yields the third start, hence the second entry.
        benchmark::DoNotOptimize(std::upper_bound(starts.begin(), starts.end(), frame));
        // running is now the sum of all lengths, 37,979. The stride shares no factor with it, so
        // every frame is visited once before the sequence repeats: 0, 7919, 15838, 23757, 31676,
        // 1616 and so on.
        frame = (frame + 7919) % running;
    }
}
BENCHMARK(BM_UpperBoundOverStarts);

// 1,000 colours on visual track 0, each with its silence on audible track 0.
constexpr uint32_t kPairs = 1000;

std::unique_ptr<BenchPlayList> makePairs() {
    auto p = std::make_unique<BenchPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 1920, 1080, 1001, 30000, 48000, 1.0);
    for (uint32_t i = 0; i < kPairs; ++i) {
        auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.1, 0.2, 0.3, 1.0, lengthOf(i), 1001, 30000);
        // The silence takes the same rate pair and the same lengthOf(i) as its colour, so both
        // cover the same frames: 30 frames at 1001/30000 s are 1.001 s, or 48,048 samples.
        auto s = TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(1001, 30000, lengthOf(i), 48000);
        TRMediaPlayerPlayListEntryVisual* v = nullptr;
        TRMediaPlayerPlayListEntryAudible* a = nullptr;
        p->InsertVisualEntry(c.get(), 0, i, false, &v);
        p->InsertAudibleEntry(s.get(), 0, i, false, &a);
        // Both pointers come from the two inserts above, so attaching has to follow them.
        p->AttachEntries(v, a);
    }
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

void BM_ReadTwoThousandEntries(benchmark::State& state) {
    auto p = makePairs();
    std::unique_ptr<TRMediaPlayerSerializedObject> node(TRMediaPlayerSerializedObject::create());
    // The list is written once, outside the loop; each iteration reads that same node into a new,
    // empty list.
    p->serialize(node.get());
    for (auto _ : state) {
        BenchPlayList back;
        benchmark::DoNotOptimize(back.deserialize(node.get()));
    }
}
BENCHMARK(BM_ReadTwoThousandEntries)->Unit(benchmark::kMillisecond);

void BM_EntriesFromNodesAlone(benchmark::State& state) {
    auto p = makePairs();
    std::vector<std::unique_ptr<TRMediaPlayerSerializedObject>> nodes;
    // Nodes are stored in pairs, the colour of pair i at 2i and its silence at 2i + 1. The reading
    // loop below relies on this order when it steps by two and picks the visual or the audible
    // factory.
    for (uint32_t i = 0; i < kPairs; ++i)
        for (TRMediaPlayerPlayListEntry* e : {static_cast<TRMediaPlayerPlayListEntry*>(p->GetPlayListEntryVisual(0, i)),
                                              static_cast<TRMediaPlayerPlayListEntry*>(p->GetPlayListEntryAudible(0, i))}) {
            nodes.emplace_back(TRMediaPlayerSerializedObject::create());
            e->serialize(nodes.back().get());
        }
    for (auto _ : state) {
        std::vector<std::unique_ptr<TRMediaPlayerPlayListEntry>> made;
        for (size_t i = 0; i < nodes.size(); i += 2) {
            made.push_back(TRMediaPlayerPlayListEntryVisual::createFromSerialized(nodes[i].get()));
            made.push_back(TRMediaPlayerPlayListEntryAudible::createFromSerialized(nodes[i + 1].get()));
        }
        benchmark::DoNotOptimize(made.data());
    }
}
BENCHMARK(BM_EntriesFromNodesAlone)->Unit(benchmark::kMillisecond);

void BM_CopyTwoThousandEntries(benchmark::State& state) {
    auto p = makePairs();
    for (auto _ : state) {
        BenchPlayList copy;
        // The target format repeats the numbers makePairs gave the source, so the copy involves no
        // change of size or rate.
        benchmark::DoNotOptimize(
            TRMediaPlayerPlayList::copyIntoFormat(&copy, p.get(), 1920, 1080, 1001, 30000, 48000, 1.0));
    }
}
BENCHMARK(BM_CopyTwoThousandEntries)->Unit(benchmark::kMillisecond);

void BM_CloneEntriesAlone(benchmark::State& state) {
    auto p = makePairs();
    for (auto _ : state) {
        std::vector<std::unique_ptr<TRMediaPlayerPlayListEntry>> copies;
        for (uint32_t i = 0; i < kPairs; ++i) {
            copies.push_back(TRMediaPlayerPlayListEntryVisual::clone(p->GetPlayListEntryVisual(0, i)));
            copies.push_back(TRMediaPlayerPlayListEntryAudible::clone(p->GetPlayListEntryAudible(0, i)));
        }
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(BM_CloneEntriesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
