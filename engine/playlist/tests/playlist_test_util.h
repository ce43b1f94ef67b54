#pragma once
// Shared by the play-list tests: a concrete play-list kind and entries of a
// chosen length at 29.97 frames per second.
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list.h"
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
