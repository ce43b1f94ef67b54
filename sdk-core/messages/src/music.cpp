#include "sdk-core/messages/music.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::music() {
    return {
        KX_CATALOGUE_ENTRY(MusicService::KXMusicCatalogRequestMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXMusicCatalogResponseMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXSongTemplateRequestMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXSongTemplateResponseMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXDefaultSongRequestMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXDefaultSongResponseMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXSongUpdateMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXSongDownloadingMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXWaveformDataRequestMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXWaveformDataResponseMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXMusicVideoCatalogRequestMsg),
        KX_CATALOGUE_ENTRY(MusicService::KXMusicVideoCatalogResponseMsg),
    };
}

}  // namespace KXMessageBus
