#pragma once
// Shared by the play-list tests: a concrete play-list kind and entries of a
// chosen length at 29.97 frames per second.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/serialized_object.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/transition.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "engine/playlist/play_list_extractable.h"
#include "testsupport/testsupport.h"

class TestPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

constexpr uint32_t kRate = 1001;
constexpr uint32_t kScale = 30000;

inline std::unique_ptr<TestPlayList> makePlayList() {
    auto p = std::make_unique<TestPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 320, 180, kRate, kScale, 48000, 1.0);
    return p;
}

// An editing list for a storyboard's creator rows (any kind, the transition
// row too): it edits nothing, but while it is out the storyboard refuses
// its inserts and deletes.
inline TRMediaPlayerPlayListAssetEditing* anyEditing(const PlayListExtractionArguments& a) {
    class Editing : public TRMediaPlayerPlayListAssetEditing {
    public:
        explicit Editing(TRMediaPlayerPlayListEntry* entry) : m_entry(entry) {}
        uint32_t GetPlayListType() const override { return 12; }
        TRMediaPlayerPlayListEntry* getSourceEntry() const override { return m_entry; }
        bool isEditingEntry(const TRMediaPlayerPlayListEntry* e) const override { return e == getSourceEntry(); }
        uint32_t detach() override {
            m_entry = nullptr;
            return forgetParent(), 0u;
        }
        uint32_t setPlayheadLocationInRange(double) override { return 0; }
        uint32_t syncParentPlayhead() override { return 0; }
        uint32_t getSourceFrameCount(uint32_t* f) const override { return *f = 1, 0; }
        uint32_t getMaximumDurationFrames(uint32_t* f) const override { return *f = 1, 0; }
        uint32_t getMaximumTransitionDurationFrames(uint32_t* f) const override { return *f = 0, 0; }

    private:
        TRMediaPlayerPlayListEntry* m_entry;
    };
    return new Editing(a.entry);
}

// A play list whose read failed after the class check: every operation
// answers 1 from then on.
inline void makeNotValid(TRMediaPlayerPlayList* p) {
    TRMediaPlayerSerializedObject node;
    node.setClassName("TRMediaPlayerPlayList");
    node.setVersion(9);
    p->deserialize(&node);
}

inline std::unique_ptr<TRMediaPlayerPlayListEntryVisualSolidColor> colour(uint32_t frames, bool placeholder = false) {
    auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.5, 0.5, 0.5, 1.0, frames, kRate, kScale);
    c->setSystemOwnedPlaceholder(placeholder);
    return c;
}

inline std::unique_ptr<TRMediaPlayerPlayListEntryAudibleSilence> silence(uint32_t frames) {
    return TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(kRate, kScale, frames, 48000);
}

// Appends solid colours of these lengths to visual track 0 and lays it out.
inline void fillTrack(TRMediaPlayerPlayList* p, const std::vector<uint32_t>& lengths, uint32_t track = 0) {
    uint32_t count = 0;
    uint32_t index = p->GetVisualTrackNumEntries(track, &count) == 0 ? count : 0;
    for (uint32_t n : lengths) p->InsertVisualEntry(colour(n).get(), track, index++, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
}

inline std::unique_ptr<TRMediaPlayerPlayListEntryTransitionVisualDissolve> dissolve(double seconds) {
    auto d = std::make_unique<TRMediaPlayerPlayListEntryTransitionVisualDissolve>();
    d->setDurationSeconds(seconds);
    return d;
}

// Every placement of every track of both kinds, in order: (kind, track,
// index, actual start and length, effective start and length).
inline std::vector<std::vector<uint32_t>> allPlacements(TRMediaPlayerPlayList* p) {
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t kind = 0; kind < 2; ++kind) {
        int32_t last = -1;
        if (kind == 0 ? p->GetLastVisualTrackIndex(&last) : p->GetLastAudibleTrackIndex(&last)) continue;
        for (uint32_t t = 0; t <= uint32_t(last); ++t) {
            uint32_t count = 0;
            if (kind == 0 ? p->GetVisualTrackNumEntries(t, &count) : p->GetAudibleTrackNumEntries(t, &count)) continue;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t a = 0, b = 0, c = 0, d = 0;
                if (kind == 0) {
                    p->GetVisualEntryPlacement(t, i, &a, &b, true);
                    p->GetVisualEntryEffectivePlacement(t, i, &c, &d, true);
                } else {
                    p->GetAudibleEntryPlacement(t, i, &a, &b, true);
                    p->GetAudibleEntryEffectivePlacement(t, i, &c, &d, true);
                }
                out.push_back({kind, t, i, a, b, c, d});
            }
        }
    }
    return out;
}

// A longer story: `pairs` colours of varied lengths, some with a dissolve,
// each with its silence (some of those with a dissolve of their own), on
// track 0 of both kinds; a second picture track and a music track beside
// them. Laid out entry by entry as it is built.
template <typename List = TestPlayList>
std::unique_ptr<List> longStory(uint32_t pairs) {
    auto p = std::make_unique<List>();
    TRMediaPlayerPlayList::setFormat(p.get(), 320, 180, kRate, kScale, 48000, 1.0);
    for (uint32_t i = 0; i < pairs; ++i) {
        TRMediaPlayerPlayListEntryVisual* v = nullptr;
        TRMediaPlayerPlayListEntryAudible* a = nullptr;
        p->InsertVisualEntry(colour(20 + i % 13).get(), 0, i, true, &v);
        p->InsertAudibleEntry(silence(20 + i % 13).get(), 0, i, true, &a);
        p->AttachEntries(v, a);
        if (i % 4 == 1) p->SetVisualEntryTransition(v, dissolve(0.3).get(), "");
        if (i % 5 == 2) {
            TRMediaPlayerPlayListEntryTransitionAudibleDissolve fade;
            fade.setDurationSeconds(0.2);
            p->SetAudibleEntryTransition(a, &fade, "");
        }
    }
    for (uint32_t i = 0; i < pairs / 4; ++i) p->InsertVisualEntry(colour(40 + i % 7).get(), 1, i, true, nullptr);
    for (uint32_t i = 0; i < pairs / 8; ++i) p->InsertAudibleEntry(silence(90 + i % 5).get(), 1, i, true, nullptr);
    return p;
}

// A clip of testsrc and sine made by ffmpeg: `frames` frames at `rate`
// ("30000/1001", whose numerator becomes the track's time scale so that
// the rate stays exact) and `size` ("320x180"); an empty path on failure.
inline std::string makeClip(const std::string& path, const std::string& rate, const std::string& size = "320x180",
                            int frames = 30) {
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=" + size + ":rate=" + rate, "-f", "lavfi",
         "-i", "sine", "-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest", "-r", rate, "-video_track_timescale", rate.substr(0, rate.find('/')), path});
    return r.exitCode == 0 ? path : std::string();
}

// A 25 fps clip with sound for the stand-alone sound cases, made in dir once
// the entry media services are in: none without ffmpeg, empty when it fails.
inline std::optional<std::string> musicClip(const kztest::TempDir& dir) {
    if (!kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("ffmpeg");
        return std::nullopt;
    }
    installEntryMediaServices();
    return makeClip(dir.file("music.mp4"), "25/1", "64x36", 25);
}

// A stand-alone sound of the clip read back from a node whose VideoFrameRate
// is 0, as a sound saved before it had a time base reads; null on failure.
// Needs the entry media services (installEntryMediaServices).
inline std::unique_ptr<TRMediaPlayerPlayListEntryAudibleStandaloneAudio> standaloneWithoutRate(const std::string& clip) {
    auto music = TRMediaPlayerPlayListEntryAudibleStandaloneAudio::create(clip, 0);
    if (!music) return nullptr;
    TRMediaPlayerSerializedObject node;
    if (music->serialize(&node) != kTROk) return nullptr;
    // The audible base's values lie in the node of its "BaseClass", some levels down.
    TRMediaPlayerSerializedObject* level = &node;
    TRMediaPlayerSerializedObject* rate = nullptr;
    while (level && !rate) {
        TRSerializedProperties children;
        level->getProperties(&children);
        const auto found = children.find("VideoFrameRate");
        rate = found == children.end() ? nullptr : found->second;
        const auto base = children.find("BaseClass");
        level = base == children.end() ? nullptr : base->second;
    }
    if (!rate || rate->setUInt32(0) != kTROk) return nullptr;
    auto back = std::make_unique<TRMediaPlayerPlayListEntryAudibleStandaloneAudio>();
    if (back->deserialize(&node) != kTROk || !back->isValid()) return nullptr;
    return back;
}
