/*
 * Checks what GetRenderInfoAudible reports for a playlist frame: how many samples its block holds,
 * which nodes it lists, and the gains, file names and positions in them. A block's size varies
 * because a video frame rarely spans a whole number of samples, so the tests compare running
 * totals with exact integer arithmetic. Most cases build playlists from silences; the last one
 * creates real clips through the RenderMedia fixture. A layout must be up to date before a query,
 * or the answer is a single silent node.
 */
#include <gtest/gtest.h>

#include "../src/audible_description.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/import/media_probe.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "render_test_util.h"

namespace {

using AudioInfo = TRMediaPlayerPlayListRenderInfoAudible;
using AudioNode = TRMediaPlayerPlayListRenderInfoAudibleNode;

// Gives null when the index is out of range. The tests dereference the result directly, so each
// asserts the node count first. The node still belongs to info and must not be used after info is
// filled again.
const AudioNode* audioAt(const AudioInfo& info, size_t i) {
    return i < info.getNodes().size() ? info.getNodes()[i].get() : nullptr;
}

TEST(AudibleDescription, BlocksAlternateAndAddUpExactly) {
    auto p = makePlayList();
    p->InsertAudibleEntry(silence(100).get(), 0, 0, true, nullptr);
    // At 30000/1001 frames and 48000 samples per second a frame spans 1601.6 samples. The totals
    // round down to 1601, 3203, 4804, 6406 and 8008, and the differences between them are these
    // sizes.
    const uint32_t expected[] = {1601, 1602, 1601, 1602, 1602};
    for (uint32_t q = 0; q < 5; ++q) {
        AudioInfo info;
        ASSERT_EQ(0u, p->GetRenderInfoAudible(q, &info));
        EXPECT_EQ(expected[q], info.frameCount) << q;
        ASSERT_EQ(1u, info.getNodeCount());
        EXPECT_EQ(expected[q], audioAt(info, 0)->numFrames);
        EXPECT_TRUE(audioAt(info, 0)->fileName.empty());
    }

    // Common rates: the first n blocks hold floor(n × rate × sample rate / scale).
    const uint32_t rates[][2] = {{1001, 24000}, {1001, 30000}, {1001, 60000}, {1, 24}, {1, 25}, {1, 30}, {1, 50}};
    for (const auto& r : rates)
        for (uint32_t sampleRate : {44100u, 48000u}) {
            // 64 bits are needed: a million blocks of 1001 × 48000 come to about 4.8e13 before the
            // division. The cast on n in the comparison makes the whole product 64 bits wide for
            // the same reason.
            uint64_t sum = 0;
            for (uint32_t n = 1; n <= 1000000; ++n) {
                sum += playlist_render::audioBlockSize(n - 1, r[0], r[1], sampleRate);
                if (sum != uint64_t(n) * r[0] * sampleRate / r[1]) {
                    ADD_FAILURE() << r[0] << "/" << r[1] << " at " << sampleRate << ": block " << n;
                    // Once a total is off, later ones are likely to be off too, so one failure is
                    // reported for this pair of rates and the loop moves on to the next.
                    break;
                }
            }
        }
    // Spot checks worked out by bc, which nobody here wrote.
    for (uint32_t n : {7u, 999999u, 1000000u}) {
        // With its default scale of 0, bc drops the fraction, which matches rounding down for
        // positive numbers. For n = 7 the quotient is 10300.29 and bc prints 10300. The check
        // needs sh and bc on the machine; without output, stoull throws.
        const std::string expr = std::to_string(n) + "*1001*44100/30000\n";
        const std::string out = kztest::runCommand({"sh", "-c", "echo '" + expr + "' | bc"}).output;
        uint64_t sum = 0;
        for (uint32_t q = 0; q < n; ++q) sum += playlist_render::audioBlockSize(q, 1001, 30000, 44100);
        EXPECT_EQ(std::stoull(out), sum) << n;
    }
}

// Covers the cases that answer with one silent node in place of the tracks' own nodes. The same
// info is passed again and again, so the counts also show that a call replaces the earlier nodes
// and doesn't append to them.
TEST(AudibleDescription, SilenceWhereNothingSounds) {
    auto p = makePlayList();
    p->InsertAudibleEntry(silence(10).get(), 0, 0, true, nullptr);
    AudioInfo info;
    // The status is 2, yet info is still filled in. The block's own frameCount is 0 while the
    // silent node keeps the regular size: block 10 runs from sample 16016 to 17617, which is 1601.
    EXPECT_EQ(2u, p->GetRenderInfoAudible(10, &info));  // past the end
    ASSERT_EQ(1u, info.getNodeCount());
    EXPECT_EQ(10u, info.key);
    EXPECT_EQ(0u, info.frameCount);
    EXPECT_EQ(1601u, audioAt(info, 0)->numFrames);

    // Inserted without a layout update, which leaves the track pending. Unlike a frame past the
    // end, this counts as success and still yields a node with a usable sample rate.
    p->InsertAudibleEntry(silence(10).get(), 0, 1, false, nullptr);  // layout pending
    EXPECT_EQ(0u, p->GetRenderInfoAudible(3, &info));
    ASSERT_EQ(1u, info.getNodeCount());
    EXPECT_EQ(48000u, audioAt(info, 0)->sampleRate);

    EXPECT_EQ(2u, p->GetRenderInfoAudible(3, nullptr));

    // A pending visual track silences the laid-out audible tracks too.
    auto q = makePlayList();
    q->InsertAudibleEntry(silence(10).get(), 0, 0, true, nullptr);
    q->InsertAudibleEntry(silence(10).get(), 1, 0, true, nullptr);
    ASSERT_EQ(0u, q->GetRenderInfoAudible(3, &info));
    // One node per audible track while everything is laid out. The drop to 1 below is what shows
    // that the pending visual track replaced both of them.
    EXPECT_EQ(2u, info.getNodeCount());
    q->InsertVisualEntry(colour(10).get(), 0, 0, false, nullptr);
    ASSERT_EQ(0u, q->GetRenderInfoAudible(3, &info));
    EXPECT_EQ(1u, info.getNodeCount());
}

// Two silences joined by a 10-frame transition: the gains of both sides
// over the overlap. Within the earlier entry's own part the later one comes
// first, past the cut the earlier one does.
TEST(AudibleDescription, TransitionGainsOverTheOverlap) {
    // Both transitions last ten frames at 1001/30000 seconds each, so one loop over k can check
    // either of them.
    auto jl = std::make_unique<TRMediaPlayerPlayListEntryTransitionAudibleJLSplit>();
    jl->setDurationSeconds(10 * 1001 / 30000.0);
    ASSERT_EQ(kTROk, jl->setParameter(0, 0.5));
    auto fade = std::make_unique<TRMediaPlayerPlayListEntryTransitionAudibleDissolve>();
    fade->setDurationSeconds(10 * 1001 / 30000.0);
    struct Gains {
        double nextStart, nextEnd, currentStart, currentEnd;
    };
    // Expected gains are linear and add up to 1 at both ends of a frame. For k = 3 the later entry
    // goes from 0.3 to 0.4 and the earlier one from 0.7 to 0.6.
    auto dissolveRow = [](int k) {
        return Gains{k / 10.0, (k + 1) / 10.0, 1 - k / 10.0, 1 - (k + 1) / 10.0};
    };
    // The parameter 0.5 puts the switch halfway through ten frames, at frame 5. The whole change
    // happens inside that frame, so its start and end gains differ while they are equal in the
    // other nine.
    auto splitRow = [](int k) {
        if (k < 5) return Gains{0, 0, 1, 1};
        if (k == 5) return Gains{0, 1, 1, 0};
        return Gains{1, 1, 0, 0};
    };
    for (int kind = 0; kind < 2; ++kind) {
        auto p = makePlayList();
        TRMediaPlayerPlayListEntryAudible* first = nullptr;
        p->InsertAudibleEntry(silence(40).get(), 0, 0, false, &first);
        p->InsertAudibleEntry(silence(40).get(), 0, 1, false, nullptr);
        p->UpdateTrackLayout(2, uint32_t(-1), true);
        ASSERT_EQ(0u, p->SetAudibleEntryTransition(first, kind == 0 ? static_cast<TRMediaPlayerPlayListEntryTransitionAudible*>(fade.get()) : jl.get(), ""));
        // Laid out a second time because the transition makes the two entries overlap, and the
        // placements read below must include that.
        p->UpdateTrackLayout(2, uint32_t(-1), true);
        uint32_t nextStart = 0, cut = 0, length = 0;
        // The two queries differ on purpose: the plain placement starts where the later entry
        // first becomes audible in the overlap, the effective one starts at the cut.
        ASSERT_EQ(0u, p->GetAudibleEntryPlacement(0, 1, &nextStart, &length, true));
        ASSERT_EQ(0u, p->GetAudibleEntryEffectivePlacement(0, 1, &cut, &length, true));
        for (int k = 0; k < 10; ++k) {
            AudioInfo info;
            ASSERT_EQ(0u, p->GetRenderInfoAudible(nextStart + k, &info));
            ASSERT_EQ(2u, info.getNodeCount()) << k;
            const Gains g = kind == 0 ? dissolveRow(k) : splitRow(k);
            const bool pastCut = nextStart + k >= cut;
            const AudioNode* later = audioAt(info, pastCut ? 1 : 0);
            const AudioNode* earlier = audioAt(info, pastCut ? 0 : 1);
            // Tenths have no exact binary form, so the gains are compared within a tolerance and
            // not for equality.
            EXPECT_NEAR(g.nextStart, later->transitionGainStart, 1e-12) << kind << " frame " << k;
            EXPECT_NEAR(g.nextEnd, later->transitionGainEnd, 1e-12) << kind << " frame " << k;
            EXPECT_NEAR(g.currentStart, earlier->transitionGainStart, 1e-12) << kind << " frame " << k;
            EXPECT_NEAR(g.currentEnd, earlier->transitionGainEnd, 1e-12) << kind << " frame " << k;
        }
    }
}

// A node names its file when the file can be played as it is. Muting keeps the name and sets the
// gain to 0, whereas changed speed or direction leaves the name empty.
TEST_F(RenderMedia, ClipAudioNamesItsFileMutedOrRetimed) {
    // Clip b has twice the frame rate and twice the frames of a, so both last equally long. The
    // loop below expects the same frameIndex for both, because the position counts samples and
    // doesn't depend on the clip's video rate.
    const std::string a = clip("a.mp4", "30000/1001", "64x36", 30);
    const std::string b = clip("b.mp4", "60000/1001", "64x36", 60);
    auto p = makePlayList();
    auto soundA = TRMediaPlayerPlayListEntryAudibleClipAudio::create(a, 0);
    auto soundB = TRMediaPlayerPlayListEntryAudibleClipAudio::create(b, 0);
    ASSERT_NE(nullptr, soundA);
    ASSERT_NE(nullptr, soundB);
    soundB->setMuted(true);
    ASSERT_EQ(0u, p->InsertAudibleEntry(soundA.get(), 0, 0, true, nullptr));
    ASSERT_EQ(0u, p->InsertAudibleEntry(soundB.get(), 1, 0, true, nullptr));

    AudioInfo info;
    ASSERT_EQ(0u, p->GetRenderInfoAudible(5, &info));
    ASSERT_EQ(2u, info.getNodeCount());
    EXPECT_EQ(a, audioAt(info, 0)->fileName);
    EXPECT_EQ(b, audioAt(info, 1)->fileName);
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(0u, audioAt(info, i)->trackIndex);
        EXPECT_EQ(1u, audioAt(info, i)->entryGuid.isSet);
        EXPECT_EQ(8008u, audioAt(info, i)->frameIndex);  // floor(5 × 1601.6)
    }
    EXPECT_EQ(1.0, audioAt(info, 0)->clipGain);
    EXPECT_EQ(0.0, audioAt(info, 1)->clipGain);

    auto retimed = TRMediaPlayerPlayListEntryAudibleClipAudio::create(a, 0);
    ASSERT_EQ(kTROk, retimed->setConstantSpeed(2.0));
    auto q = makePlayList();
    ASSERT_EQ(0u, q->InsertAudibleEntry(retimed.get(), 0, 0, true, nullptr));
    // At double speed the 30-frame clip still covers about 15 frames, so frame 2 lies inside it.
    // The status 0 confirms that the empty name isn't the silence reported past the end, which
    // returns 2.
    ASSERT_EQ(0u, q->GetRenderInfoAudible(2, &info));
    ASSERT_EQ(1u, info.getNodeCount());
    EXPECT_TRUE(audioAt(info, 0)->fileName.empty());

    // Backwards at normal speed is no plain playback of the file either.
    auto backwards = TRMediaPlayerPlayListEntryAudibleClipAudio::create(a, 0);
    ASSERT_EQ(kTROk, backwards->reverseSpeedRamps());
    auto r = makePlayList();
    ASSERT_EQ(0u, r->InsertAudibleEntry(backwards.get(), 0, 0, true, nullptr));
    ASSERT_EQ(0u, r->GetRenderInfoAudible(2, &info));
    ASSERT_EQ(1u, info.getNodeCount());
    EXPECT_TRUE(audioAt(info, 0)->fileName.empty());
}

}  // namespace
