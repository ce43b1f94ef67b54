// libFuzzer target: arbitrary text as the cloud's music catalogue and as one
// song's JSON, read the way the music service reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app-desktop/musicservice/music_service_lib.h"
#include "app-desktop/musicservice/song_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MusicCatalog catalogue;
    catalogue.Init(text);
    for (const KXMusicInfo& song : catalogue.getSongs()) (void)song;
    SongData song;
    song.Init(text);
    return 0;
}
