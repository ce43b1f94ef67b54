#pragma once
// How the player bridge turns an edit-list document into the two play lists
// it plays: the main list (probed at a build format, then rebuilt at the
// format the engine recommends) and the list it rests on while stopped.
// Messages go to standard output, one line each, only when verbose. Main
// thread only; no state of its own.
#include <cstdint>
#include <memory>
#include <string>

class TRMediaPlayerPlayList;

namespace kz::vdv {

struct PlayerLoadSettings {
    bool swapAspect = false;
    uint32_t aspectWidth = 16;
    uint32_t aspectHeight = 9;
    int32_t resolution = 1;   // passed on when 1..4, else as 0
    int32_t stillImport = 6;  // passed on when 1, 6 or 7, else as 0
    bool verbose = false;
    // A bridge without a page previews at an eighth of the recommended size.
    bool eighthSize = false;
};

struct PlayerLists {
    std::unique_ptr<TRMediaPlayerPlayList> main;
    std::unique_ptr<TRMediaPlayerPlayList> frameExtraction;
};

// The status codes the page sees: 5 unreadable JSON, a missing top-level or
// preset key; 1 a wrong version, a failed build or no frame-extraction list;
// 2 a missing track element; the recommendation's own failure code. On
// failure `out` is left empty.
uint32_t loadPlayerDocument(const std::string& text, const PlayerLoadSettings& settings, PlayerLists* out);

// The resolution and still-import options as the loader passes them on.
int32_t loaderResolution(int32_t option);
int32_t loaderStillImport(int32_t option);

}  // namespace kz::vdv
