#pragma once
// The class tags under which play-list kinds are stored, and the readers of
// the kinds the story editor defines. deserializeByClassTag compares the six
// tags in the order below; the story editor registers one reader per tag of
// its own kinds. Registration is thread-safe.
#include <cstdint>
#include <string>

class TRMediaPlayerPlayList;
class TRMediaPlayerSerializedObject;

std::string PlayListClassTag();
std::string StandardPlayListClassTag();
std::string StoryboardPlayListClassTag();
std::string AudioAgainstBackgroundSourceBinClassTag();
std::string VisualVideoSourceBinClassTag();
std::string TitleAgainstBackgroundSourceBinClassTag();

// Reads the node into the play list; answers 5 itself when the object is
// not of the class its tag names.
using PlayListClassReader = uint32_t (*)(TRMediaPlayerPlayList* playList, TRMediaPlayerSerializedObject* node);

// Fills (or, with null, empties) the row of one of the six tags; false for
// any other tag.
bool registerPlayListClassReader(const std::string& tag, PlayListClassReader reader);
// The row of a tag, or null.
PlayListClassReader playListClassReader(const std::string& tag);
