#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/render/renderinfo/listeners.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "render_test_util.h"

namespace {

// An editor, a player and a reader on one play list: under the sanitizers
// this shows races, lock-order deadlocks and entries touched after deletion.
TEST(PlayListThreads, EditorPlayerAndReaderShareOnePlayList) {
    auto p = makePlayList();
    fillTrack(p.get(), {40, 40, 40, 40});
    std::atomic<bool> done{false};
    std::atomic<int> heard{0};

    std::thread editor([&] {
        for (int i = 0; i < 200; ++i) {
            p->InsertVisualEntry(colour(20 + i % 7).get(), 0, 1, i % 2 == 0, nullptr);
            p->LockVisualTracks();
            TRMediaPlayerPlayListEntry* e = p->GetPlayListEntryVisual(0, 0);
            if (e) p->SetVisualEntryTransition(e, i % 3 ? dissolve(0.5).get() : nullptr, "");
            p->UnlockVisualTracks();
            p->DeleteVisualEntryAt(0, 2, i % 2 == 1);
            p->UpdateTrackLayout(0, uint32_t(-1), true);
        }
        done = true;
    });
    std::thread player([&] {
        int owner = 0;
        GlobalCallerCallType_uint32_t_Procedure listener(&owner, [&](uint32_t) { ++heard; });
        // A few rounds even when the editor is done first (a loaded machine), so a listener is there to hear.
        for (uint32_t i = 0; !done || i < 20; ++i) {
            if (i % 10 == 0) p->AddFrameIndexPlayheadLocationListener(&listener);
            p->SetFrameIndexPlayheadLocation(i % 150, true);
            p->SetNormalizedPlayheadLocation((i % 100) / 100.0, true);
            if (i % 10 == 5) p->RemoveFrameIndexPlayheadLocationListener(&listener);
        }
    });
    std::thread reader([&] {
        while (!done) {
            uint32_t frames = 0, index = 0, start = 0, length = 0;
            p->GetNumPlayableFrames(&frames);
            p->GetVisualEntryIndexAtFrame(0, frames / 2, &index, true);
            p->GetVisualEntryPlacement(0, index, &start, &length, true);
            std::vector<PlayListSourceRecord> sources;
            p->GetVisualSourcesInRange(0, 100, &sources);
            bool flag = false;
            p->IsVisualRangePlaceholder(0, 0, 50, &flag);
            p->LockVisualTracks();
            if (TRMediaPlayerPlayListEntry* e = p->GetVisualEntryAtFrame(0, 10)) {
                double in = 0;
                e->getPointIn(&in);
            }
            p->UnlockVisualTracks();
            std::string text;
            p->GetPlayheadTimecode(1, &text);
        }
    });
    editor.join();
    player.join();
    reader.join();
    uint32_t count = 0;
    p->GetNumVisualEntries(0, &count);
    EXPECT_EQ(4u, count);
    EXPECT_GT(heard.load(), 0);
}

// An editor, a renderer describing every frame and block, and a player:
// under the sanitizers this shows races, deadlocks and freed entries read.
TEST(PlayListThreads, DescriptionsWhileEditing) {
    auto p = makePlayList();
    fillTrack(p.get(), {40, 40, 40});
    p->InsertVisualEntry(title("T", 60).get(), 1, 0, true, nullptr);
    for (uint32_t i = 0; i < 3; ++i) p->InsertAudibleEntry(silence(40).get(), 0, i, true, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> described{0};

    std::thread editor([&] {
        for (int i = 0; i < 150; ++i) {
            p->InsertVisualEntry(tinted(0.1 * (i % 9), 20 + i % 7).get(), 0, 1, i % 2 == 0, nullptr);
            p->InsertAudibleEntry(silence(20 + i % 5).get(), 0, 1, i % 2 == 1, nullptr);
            p->LockVisualTracks();
            if (TRMediaPlayerPlayListEntryVisual* e = p->GetPlayListEntryVisual(0, 0))
                p->SetVisualEntryTransition(e, i % 3 ? dissolve(0.3).get() : nullptr, "");
            p->UnlockVisualTracks();
            p->DeleteVisualEntryAt(0, 2, i % 2 == 1);
            p->DeleteAudibleEntryAt(0, 2, i % 2 == 0);
            p->UpdateTrackLayout(0, uint32_t(-1), true);
        }
        done = true;
    });
    // The first pass runs whole even when a busy machine lets the editor finish first.
    std::thread renderer([&] {
        for (bool first = true; first || !done; first = false) {
            uint32_t frames = 0;
            p->GetNumPlayableFrames(&frames);
            for (uint32_t f = 0; f <= frames && (first || !done); ++f) {
                TRMediaPlayerPlayListRenderInfoVisualSync info;
                p->GetRenderInfoVisual(f, &info, f % 5 == 0, 1);
                TRMediaPlayerPlayListRenderInfoAudible block;
                p->GetRenderInfoAudible(f, &block);
                RenderInfo upcoming;
                p->GetRenderInfoVisualUpcoming(f, 2, &upcoming);
                ++described;
            }
        }
    });
    std::thread player([&] {
        int owner = 0;
        GlobalCallerCallType_uint32_t_Procedure listener(&owner, [](uint32_t) {});
        p->AddFrameIndexPlayheadLocationListener(&listener);
        for (uint32_t i = 0; !done; ++i) {
            p->SetFrameIndexPlayheadLocation(i % 120, true);
            TRMediaPlayerPlayListEntry* found = nullptr;
            p->FindTitleAtNormalizedPoint(0.1, 0.1, 2, nullptr, &found);
        }
        p->RemoveFrameIndexPlayheadLocationListener(&listener);
    });
    editor.join();
    renderer.join();
    player.join();
    EXPECT_GT(described.load(), 0);
}

// Visual edits mark their tracks while the audible side reads both kinds'
// marks; dumps and audible transition queries, which hold the audible lock,
// run against re-layouts, serialisation and template locking, which take
// the visual lock first, and against playhead moves. A bounded number of
// rounds: under TSan a race on the marks or a lock taken out of order is
// reported even when this run does not happen to deadlock.
TEST(PlayListThreads, AudibleSideAgainstVisualEditsAndWholeListWork) {
    auto p = makePlayList();
    fillTrack(p.get(), {40, 40, 40});
    for (uint32_t i = 0; i < 3; ++i) p->InsertAudibleEntry(silence(40).get(), 0, i, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    auto fade = std::make_unique<TRMediaPlayerPlayListEntryTransitionAudibleDissolve>();
    fade->setDurationSeconds(0.3);
    ASSERT_EQ(0u, p->SetAudibleEntryTransitionAt(0, 0, fade.get()));
    constexpr int kRounds = 60;
    testing::internal::CaptureStdout();  // the dumps

    std::thread visual([&] {
        for (int i = 0; i < kRounds; ++i) {
            p->InsertVisualEntry(colour(20 + i % 5).get(), 0, 1, false, nullptr);
            p->DeleteVisualEntryAt(0, 2, false);
            p->UpdateTrackLayout(0, uint32_t(-1), true);
            TRMediaPlayerSerializedObject node;
            p->serialize(&node);
            p->LockTemplate(0, 0);
        }
    });
    std::thread audible([&] {
        for (int i = 0; i < kRounds; ++i) {
            uint32_t index = 0, first = 0, count = 0;
            p->GetAudibleEntryIndexAtFrame(0, 50, &index, true);
            p->GetAudibleTransitionRangeAt(0, 0, &first, &count, true);
            p->InsertAudibleEntryAtFrame(silence(10).get(), 1, 5, true, true, false, true, nullptr);
            p->DumpPlayList();
            p->SetNormalizedPlayheadLocation((i % 10) / 10.0, false);
        }
    });
    visual.join();
    audible.join();
    testing::internal::GetCapturedStdout();
    uint32_t entries = 0;
    p->GetNumVisualEntries(0, &entries);
    EXPECT_EQ(3u, entries);
}

}  // namespace
