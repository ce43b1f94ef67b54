#pragma once
// One song of a music catalogue, as the song database stores it.
#include <cstdint>
#include <string>
#include <vector>

class KXMusicInfo {
public:
    virtual ~KXMusicInfo() = default;
    int32_t id = 0;
    std::string package_url;
    bool active = false;
    bool isDefault = false;
    int32_t bpm = -1;
    int32_t version = -1;
    int32_t package_size = 0;
    std::string effective_date, expiry_date, song_blob;
    std::string title, artist, author, genre, song_guid;
    std::vector<std::string> vibes;
    std::vector<uint32_t> durations;
};
