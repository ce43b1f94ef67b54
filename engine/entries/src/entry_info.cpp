/*
 * Resets an entry info to its defaults while keeping the caller's wholeFramesPerSecond.
 */
#include "engine/entries/entry_info.h"

void resetPlayListEntryInfo(PlayListEntryInfo* info) {
    if (!info) return;
    const float fps = info->wholeFramesPerSecond;
    *info = PlayListEntryInfo{};
    info->wholeFramesPerSecond = fps;
}
