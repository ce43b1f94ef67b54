/*
 * Hands out fixed class-name strings, one per function, with no state behind them. Each call
 * returns a fresh std::string owned by the caller, so changing one result cannot affect later
 * calls.
 */
#include "engine/playlist/class_tags.h"

std::string PlayListClassTag() { return "TRMediaPlayerPlayList"; }
std::string StandardPlayListClassTag() { return "TRMediaPlayerPlayListStandard"; }
std::string StoryboardPlayListClassTag() { return "TRMediaPlayerPlayListStoryboard"; }
std::string AudioAgainstBackgroundSourceBinClassTag() {
    return "TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackgroundSourceBin";
}
std::string VisualVideoSourceBinClassTag() {
    return "TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideoSourceBin";
}
std::string TitleAgainstBackgroundSourceBinClassTag() {
    return "TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackgroundSourceBin";
}

