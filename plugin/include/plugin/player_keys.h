#pragma once
// The keys the players take from their page: Space plays and pauses, Escape
// leaves full screen, and (with steps) Left and Right step one frame through
// the host's menu items. Outside full screen Space stays with the page, so
// its text fields keep their spaces. GUI thread only.
#include <functional>

class KavexHost;

struct PlayerKeyContext {
    KavexHost* host = nullptr;
    bool fullScreen = false;
    bool steps = true;  // Left and Right step frames
    std::function<void()> exitFullScreen;
};

// True when the key was taken (the page does not see it).
bool handlePlayerKey(int key, const PlayerKeyContext& context);
