#pragma once
// Shared by the edit tests: a play list whose placeholder factory can be
// made to fail, an entry that refuses to be shortened, and checks that every
// track stays consistent and every frame and audio block can be described.
#include <gtest/gtest.h>

#include "engine/entries/entry_audible.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "playlist_test_util.h"

class FailingPlayList : public TestPlayList {
public:
    // The next `count` placeholders after `skip` successful ones cannot be made.
    void failPlaceholders(int count, int skip = 0) {
        m_fail = count;
        m_skip = skip;
    }

protected:
    std::unique_ptr<TRMediaPlayerPlayListEntry> makePlaceholderEntry(PlayListTrackKind kind,
                                                                     uint32_t frames) override {
        if (m_fail > 0 && m_skip-- <= 0) {
            --m_fail;
            return nullptr;
        }
        return TestPlayList::makePlaceholderEntry(kind, frames);
    }

private:
    int m_fail = 0;
    int m_skip = 0;
};

inline std::unique_ptr<FailingPlayList> makeFailingPlayList() {
    auto p = std::make_unique<FailingPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 320, 180, kRate, kScale, 48000, 1.0);
    return p;
}

// A colour that refuses every change of its length or points once armed.
class StubbornColour : public TRMediaPlayerPlayListEntryVisualSolidColor {
public:
    explicit StubbornColour(uint32_t frames) : TRMediaPlayerPlayListEntryVisualSolidColor(*colour(frames)) {}
    bool refuse = false;
    TRStatus setNumFrames(uint32_t count) override {
        return refuse ? kTRNotAllowed : TRMediaPlayerPlayListEntryVisualSolidColor::setNumFrames(count);
    }
    TRStatus setPointIn(double x) override {
        return refuse ? kTRNotAllowed : TRMediaPlayerPlayListEntryVisualSolidColor::setPointIn(x);
    }
    TRStatus setPointOut(double x) override {
        return refuse ? kTRNotAllowed : TRMediaPlayerPlayListEntryVisualSolidColor::setPointOut(x);
    }
};

// A colour whose source frames cannot be read once broken: a layout of its
// track then fails.
class LayoutBreakingColour : public TRMediaPlayerPlayListEntryVisualSolidColor {
public:
    explicit LayoutBreakingColour(uint32_t frames) : TRMediaPlayerPlayListEntryVisualSolidColor(*colour(frames)) {}
    bool broken = false;
    using TRMediaPlayerPlayListEntryVisualSolidColor::getSourceFrame;
    TRStatus getSourceFrame(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                            uint32_t* sourceFrame) override {
        if (broken) return kTRFailed;
        return TRMediaPlayerPlayListEntryVisualSolidColor::getSourceFrame(rate, scale, from, to, outputFrame,
                                                                           sourceFrame);
    }
};

// Effective lengths of a laid-out track (empty while it is pending).
inline std::vector<uint32_t> visualLengths(TRMediaPlayerPlayList* p, uint32_t track = 0) {
    std::vector<uint32_t> d;
    p->GetVisualEntryEffectiveDurations(track, &d);
    return d;
}
inline std::vector<uint32_t> audibleLengths(TRMediaPlayerPlayList* p, uint32_t track = 0) {
    std::vector<uint32_t> d;
    p->GetAudibleEntryEffectiveDurations(track, &d);
    return d;
}

inline bool placeholderAt(TRMediaPlayerPlayList* p, uint32_t track, uint32_t index) {
    bool is = false;
    return p->IsVisualEntryPlaceholderAt(track, index, &is) == 0 && is;
}

// Every track: dense indices, effective spans end to end, a total that is
// their sum, and attachments only between entries of the play list. Then
// every frame and audio block is described (under ASan a dangling entry
// shows up here).
inline void expectConsistent(TRMediaPlayerPlayList* p) {
    ASSERT_FALSE(p->HasPendingTrackLayout());
    for (int kind = 0; kind < 2; ++kind) {
        int32_t last = -1;
        if (kind == 0 ? p->GetLastVisualTrackIndex(&last) : p->GetLastAudibleTrackIndex(&last)) continue;
        for (uint32_t t = 0; t <= uint32_t(last); ++t) {
            uint32_t count = 0;
            if ((kind == 0 ? p->GetVisualTrackNumEntries(t, &count) : p->GetAudibleTrackNumEntries(t, &count)))
                continue;
            uint32_t running = 0;
            for (uint32_t i = 0; i < count; ++i) {
                TRMediaPlayerPlayListEntry* e = kind == 0 ? static_cast<TRMediaPlayerPlayListEntry*>(
                                                                p->GetPlayListEntryVisual(t, i))
                                                          : p->GetPlayListEntryAudible(t, i);
                ASSERT_NE(nullptr, e) << kind << "/" << t << "/" << i;
                EXPECT_EQ(i, e->getEntryIndex());
                uint32_t start = 0, length = 0;
                ASSERT_EQ(0u, kind == 0 ? p->GetVisualEntryEffectivePlacement(t, i, &start, &length, true)
                                        : p->GetAudibleEntryEffectivePlacement(t, i, &start, &length, true));
                EXPECT_EQ(running, start) << kind << "/" << t << "/" << i;
                running += length;
                TRMediaPlayerPlayListEntry* partner = nullptr;
                if (p->GetAttachedEntry(e, &partner) == 0) {
                    EXPECT_TRUE(p->ContainsEntry(0, -1, partner, true));
                }
            }
            uint32_t total = 0;
            kind == 0 ? p->GetVisualTrackNumFrames(t, &total, true) : p->GetAudibleTrackNumFrames(t, &total, true);
            EXPECT_EQ(running, total) << kind << "/" << t;
        }
    }
    uint32_t frames = 0;
    ASSERT_EQ(0u, p->GetNumPlayableFrames(&frames));
    for (uint32_t f = 0; f <= frames; ++f) {
        TRMediaPlayerPlayListRenderInfoVisual picture;
        EXPECT_EQ(0u, p->GetRenderInfoVisual(f, &picture, false, 2)) << f;
        TRMediaPlayerPlayListRenderInfoAudible sound;
        p->GetRenderInfoAudible(f, &sound);
    }
}
