#pragma once
// Soundtrack catalogue, song template, default song and waveform messages.
// Answers go to fixed response topics, to every subscriber.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace MusicService {

#define KX_MUSIC_CATALOG_FIELDS(X) X(MusicCatalog, fields::Str, "MusicCatalog", 1, fields::none, 0)
#define KX_SONG_TEMPLATE_REQUEST_FIELDS(X)                           \
    X(SongTemplate, fields::Str, "SongTemplate", 1, fields::none, 0) \
    X(SongId, fields::Int, "SongId", 2, fields::none, 0)
#define KX_SONG_TEMPLATE_RESPONSE_FIELDS(X)                          \
    X(SongTemplate, fields::Str, "SongTemplate", 3, fields::none, 0) \
    X(SongId, fields::Int, "SongId", 1, fields::none, 0)             \
    X(SongFilePath, fields::Str, "SongFilePath", 2, fields::none, 0)
#define KX_DEFAULT_SONG_REQUEST_FIELDS(X)                          \
    X(DefaultSong, fields::Str, "DefaultSong", 2, fields::none, 0) \
    X(SongId, fields::Int, "SongId", 1, fields::none, 0)
#define KX_DEFAULT_SONG_RESPONSE_FIELDS(X)                         \
    X(DefaultSong, fields::Str, "DefaultSong", 3, fields::none, 0) \
    X(SongId, fields::Int, "SongId", 1, fields::none, 0)           \
    X(SongFilePath, fields::Str, "SongFilePath", 2, fields::none, 0)
#define KX_SONG_UPDATE_FIELDS(X)                                     \
    X(SongInfoJSON, fields::Str, "SongInfoJSON", 2, fields::none, 0) \
    X(SongId, fields::Int, "SongId", 1, fields::none, 0)
#define KX_SONG_DOWNLOADING_FIELDS(X) X(SongId, fields::Int, "SongId", 1, fields::none, 0)
#define KX_WAVEFORM_REQUEST_FIELDS(X)                                        \
    X(SongId, fields::Int, "SongId", 1, fields::none, 0)                     \
    X(DurationSecs, fields::Int, "DurationSecs", 2, fields::none, 0)         \
    X(NumSamples, fields::Int, "NumSamples", 3, fields::none, 0)             \
    X(OffsetStartKey, fields::Int, "OffsetStartKey", 4, fields::none, 0)     \
    X(OffsetDurationKey, fields::Int, "OffsetDurationKey", 5, fields::none, 0)
#define KX_WAVEFORM_RESPONSE_FIELDS(X) \
    KX_WAVEFORM_REQUEST_FIELDS(X)      \
    X(WaveformDataKey, fields::Str, "WaveformDataKey", 6, fields::none, 0)
#define KX_VIDEO_CATALOG_RESPONSE_FIELDS(X) X(VideoCatalogKey, fields::Str, "VideoCatalogKey", 1, fields::none, 0)

class KXMusicCatalogRequestMsg : public fields::TableMessage<KXMusicCatalogRequestMsg> {
public:
    KX_MSG_TYPE("Music::KXMusicCatalogRequestMsg", "kavex/music/command/catalogrequest")
    KX_FIELDS(KXMusicCatalogRequestMsg, KX_MUSIC_CATALOG_FIELDS)
};
// "MusicCatalog" holds "Music Not Ready" while the catalogue is empty.
class KXMusicCatalogResponseMsg : public fields::TableMessage<KXMusicCatalogResponseMsg> {
public:
    KX_MSG_TYPE("Music::KXMusicCatalogResponseMsg", "kavex/music/command/catalogresponse")
    KX_FIELDS(KXMusicCatalogResponseMsg, KX_MUSIC_CATALOG_FIELDS)
};
class KXSongTemplateRequestMsg : public fields::TableMessage<KXSongTemplateRequestMsg> {
public:
    KX_MSG_TYPE("Music::KXSongTemplateRequestMsg", "kavex/music/command/songtemplaterequest")
    KX_FIELDS(KXSongTemplateRequestMsg, KX_SONG_TEMPLATE_REQUEST_FIELDS)
};
class KXSongTemplateResponseMsg : public fields::TableMessage<KXSongTemplateResponseMsg> {
public:
    KX_MSG_TYPE("Music::KXSongTemplateResponseMsg", "kavex/music/command/songtemplateresponse")
    KX_FIELDS(KXSongTemplateResponseMsg, KX_SONG_TEMPLATE_RESPONSE_FIELDS)
};
class KXDefaultSongRequestMsg : public fields::TableMessage<KXDefaultSongRequestMsg> {
public:
    KX_MSG_TYPE("Music::KXDefaultSongRequestMsg", "kavex/music/command/defaultsongrequest")
    KX_FIELDS(KXDefaultSongRequestMsg, KX_DEFAULT_SONG_REQUEST_FIELDS)
};
class KXDefaultSongResponseMsg : public fields::TableMessage<KXDefaultSongResponseMsg> {
public:
    KX_MSG_TYPE("Music::KXDefaultSongResponseMsg", "kavex/music/command/defaultsongresponse")
    KX_FIELDS(KXDefaultSongResponseMsg, KX_DEFAULT_SONG_RESPONSE_FIELDS)
};
class KXSongUpdateMsg : public fields::TableMessage<KXSongUpdateMsg> {
public:
    KX_MSG_TYPE("Music::KXSongUpdateMsg", "kavex/music/command/songinfoupdate")
    KX_FIELDS(KXSongUpdateMsg, KX_SONG_UPDATE_FIELDS)
};
class KXSongDownloadingMsg : public fields::TableMessage<KXSongDownloadingMsg> {
public:
    KX_MSG_TYPE("Music::KXSongDownloadingMsg", "kavex/music/command/songdownloading")
    KX_FIELDS(KXSongDownloadingMsg, KX_SONG_DOWNLOADING_FIELDS)
};
class KXWaveformDataRequestMsg : public fields::TableMessage<KXWaveformDataRequestMsg> {
public:
    KX_MSG_TYPE("Music::KXWaveformDataRequestMsg", "kavex/music/command/waveformdatarequest")
    KX_FIELDS(KXWaveformDataRequestMsg, KX_WAVEFORM_REQUEST_FIELDS)
};
class KXWaveformDataResponseMsg : public fields::TableMessage<KXWaveformDataResponseMsg> {
public:
    KX_MSG_TYPE("Music::KXWaveformDataResponseMsg", "kavex/music/command/waveformdataresponse")
    KX_FIELDS(KXWaveformDataResponseMsg, KX_WAVEFORM_RESPONSE_FIELDS)
};
class KXMusicVideoCatalogRequestMsg : public KXMsgBase {
public:
    KX_MSG_TYPE("Music::KXMusicVideoCatalogRequestMsg", "kavex/music/command/videocatalogrequest")
};
class KXMusicVideoCatalogResponseMsg : public fields::TableMessage<KXMusicVideoCatalogResponseMsg> {
public:
    KX_MSG_TYPE("Music::KXMusicVideoCatalogResponseMsg", "kavex/music/command/videocatalogresponse")
    KX_FIELDS(KXMusicVideoCatalogResponseMsg, KX_VIDEO_CATALOG_RESPONSE_FIELDS)
};

}  // namespace MusicService
}  // namespace KXMessageBus
