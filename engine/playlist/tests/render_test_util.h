/*
 * Gives the tests short names for render infos and nodes, factories for solid and title entries, a
 * stub asset-editing list and the RenderMedia fixture, whose larger methods are defined with the
 * render-description tests.
 */
#pragma once
// Shared by the render-description tests: render infos and their nodes,
// entries of the other visual kinds, and a small asset-editing kind.
#include <gtest/gtest.h>

#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/asset_editing.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "playlist_test_util.h"

using RenderInfo = TRMediaPlayerPlayListRenderInfoVisual;
using SolidNode = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor;
using TitleNode = TRMediaPlayerPlayListRenderInfoVisualNodeTitle;
using VideoNode = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;

// Gives null both for an index past the last node and for a node of another kind, so one null
// check covers both. The node stays owned by the info.
template <typename T>
const T* nodeAt(const RenderInfo& info, size_t i) {
    return i < info.getNodes().size() ? dynamic_cast<const T*>(info.getNodes()[i].get()) : nullptr;
}

// Only red varies, so the red of a node is enough to tell which entry it belongs to.
inline std::unique_ptr<TRMediaPlayerPlayListEntryVisualSolidColor> tinted(double red, uint32_t frames) {
    return TRMediaPlayerPlayListEntryVisualSolidColor::create(red, 0.0, 0.0, 1.0, frames, kRate, kScale);
}

inline const char* dejaVuPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

// Auto-fit is turned off so that the requested height is not scaled to the frame. The result of
// create is used unchecked, so the font file above has to be installed.
inline std::unique_ptr<TRMediaPlayerPlayListEntryVisualTitle> title(const std::string& text, uint32_t frames,
                                                                    float height = 40) {
    TRMediaPlayerStringAttribute style;
    style.setFontName(dejaVuPath());
    style.setHeight(height);
    auto t = TRMediaPlayerPlayListEntryVisualTitle::create(text, &style);
    t->setNumFrames(frames);
    t->setAutoFit(autoFitNone);
    return t;
}

// The story editor's kinds are its own; this one only edits nothing.
class TestAssetEditing : public TRMediaPlayerPlayListAssetEditing {
public:
    explicit TestAssetEditing(bool sourceVideo = false)
        : m_sourceVideo(sourceVideo) {}
    uint32_t GetPlayListType() const override { return 10; }
    TRMediaPlayerPlayListEntry* getSourceEntry() const override { return nullptr; }
    bool IsSourceVideoPlayList() const override { return m_sourceVideo; }
    bool isEditingEntry(const TRMediaPlayerPlayListEntry*) const override { return false; }
    uint32_t detach() override { return 0; }
    uint32_t setPlayheadLocationInRange(double) override { return 0; }
    uint32_t syncParentPlayhead() override { return 0; }
    // This and the two limits below answer 5 and leave the output untouched, so a caller must look
    // at the status before the value.
    uint32_t getSourceFrameCount(uint32_t*) const override { return 5; }
    uint32_t getMaximumDurationFrames(uint32_t*) const override { return 5; }
    uint32_t getMaximumTransitionDurationFrames(uint32_t*) const override { return 5; }

private:
    bool m_sourceVideo;
};

// ffmpeg clips in a temporary folder; tests skip without ffmpeg.
class RenderMedia : public ::testing::Test {
protected:
    void SetUp() override;
    std::string clip(const std::string& name, const std::string& rate, const std::string& size = "320x180",
                     int frames = 30);
    std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> video(const std::string& path);
    // A 30-frame 64x36 clip whose frames past its source give no node (handling 1).
    std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> clipWithoutFramesPastItsSource(const std::string& name);
    // gtest builds a new fixture for each test, so clip names need to be unique only within one
    // test.
    kztest::TempDir dir;
};
