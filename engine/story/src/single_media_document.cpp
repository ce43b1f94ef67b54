/*
 * Builds the JSON text of a play list whose single video track holds one video entry, the given
 * file from its start. The tree hangs from doc, which frees all of it on return.
 */
#include "engine/story/single_media_document.h"

#include <algorithm>
#include <memory>

#include <cjson/cJSON.h>

namespace kz::story {

std::string singleMediaDocument(const std::string& path) {
    std::string forward = path;
    // A path such as a\b.mp4 is written as a/b.mp4.
    std::replace(forward.begin(), forward.end(), '\\', '/');

    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_CreateObject(), cJSON_Delete);
    cJSON* root = doc.get();
    cJSON_AddNumberToObject(root, "version", 1);
    cJSON_AddStringToObject(root, "playlist_interpretation_method", "reinterpret");
    cJSON* playlist = cJSON_AddObjectToObject(root, "playlist");
    cJSON_AddNumberToObject(playlist, "version", 1);
    cJSON_AddNumberToObject(playlist, "playhead_location_normalized", 0.0);
    const double black[] = {0, 0, 0, 1};
    cJSON_AddItemToObject(playlist, "background_color_normalized", cJSON_CreateDoubleArray(black, 4));
    cJSON* track = cJSON_AddObjectToObject(cJSON_AddObjectToObject(playlist, "video_tracks"), "0");
    cJSON_AddNumberToObject(track, "version", 1);
    cJSON_AddStringToObject(track, "has_attached_audio_track", "true");
    cJSON* entry = cJSON_CreateObject();
    cJSON_AddItemToArray(cJSON_AddArrayToObject(track, "entries"), entry);
    cJSON_AddNumberToObject(entry, "version", 1);
    cJSON_AddStringToObject(entry, "type", "video");
    cJSON_AddStringToObject(entry, "file_path", forward.c_str());
    cJSON_AddNumberToObject(entry, "point_in_seconds", 0);
    // The file is not opened here, so its length is unknown; the entry asks for a million seconds,
    // over 11 days, with "clip" for the edge.
    cJSON_AddNumberToObject(entry, "playback_duration_seconds", 1000000);
    cJSON_AddStringToObject(entry, "terminal_point_edge_behavior", "clip");

    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(root), cJSON_free);
    // An empty string tells the caller that printing failed, as cJSON returns null then.
    return text ? std::string(text.get()) : std::string();
}

}  // namespace kz::story
