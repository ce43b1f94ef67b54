#include "plugin/player_keys.h"

#include <Qt>

#include "plugin/kavex_host.h"

bool handlePlayerKey(int key, const PlayerKeyContext& context) {
    auto trigger = [&](const char* item) {
        if (context.host) context.host->triggerMenuItem(item);
    };
    switch (key) {
    case Qt::Key_Space:
        if (!context.fullScreen) return false;
        trigger("playPauseMenuItem");
        return true;
    case Qt::Key_Escape:
        if (context.fullScreen && context.exitFullScreen) context.exitFullScreen();
        return true;
    case Qt::Key_Left:
        if (!context.steps) return false;
        trigger("stepBackwardMenuItem");
        return true;
    case Qt::Key_Right:
        if (!context.steps) return false;
        trigger("stepForwardMenuItem");
        return true;
    default:
        return false;
    }
}
