#pragma once
// The edit-list reader: turns the "playlist" object of a parsed edit-list
// document into a storyboard play list, creating every entry with its
// timing, picture, sound, transition, effects and telemetry. A document is
// read whole or not at all. Problems are printed on stdout, one line each,
// only when verbose. The reader takes no lock; a file cache serves one
// reading at a time.
#include <cstdint>
#include <memory>
#include <string>

struct cJSON;
class TRMediaPlayerPlayListStoryboard;

namespace kz::story {

class FileCache;

// Dispatches on the document's "playlist_interpretation_method": the user
// and template methods read the play list; "deserialize" and
// "template_edl_source" print that they are not implemented; anything else
// gives none silently.
std::unique_ptr<TRMediaPlayerPlayListStoryboard> CreatePlayList(const cJSON* playList, FileCache* cache,
                                                                const std::string& method, uint32_t width,
                                                                uint32_t height, uint32_t rate, uint32_t scale,
                                                                uint32_t audioSampleRate, double aspectRatio,
                                                                bool verbose);

// The reading itself; none on the first problem. One frame lasts
// rate/scale seconds.
std::unique_ptr<TRMediaPlayerPlayListStoryboard> CreatePlayList_templateEDLUser_CJSON(
    const cJSON* playList, FileCache* cache, uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
    uint32_t audioSampleRate, double aspectRatio, bool verbose);

// How an implicit image sequence learns whether a numbered file exists
// (a regular file by default). Null restores the default.
using SequenceFileTest = bool (*)(const std::string& path);
void setSequenceFileTest(SequenceFileTest test);

}  // namespace kz::story
