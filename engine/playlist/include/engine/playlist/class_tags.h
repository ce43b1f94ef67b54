#pragma once
// The class tags under which play-list kinds are stored. deserializeByClassTag
// compares the six tags in the order below.
#include <string>

std::string PlayListClassTag();
std::string StandardPlayListClassTag();
std::string StoryboardPlayListClassTag();
std::string AudioAgainstBackgroundSourceBinClassTag();
std::string VisualVideoSourceBinClassTag();
std::string TitleAgainstBackgroundSourceBinClassTag();
