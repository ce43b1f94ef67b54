#pragma once
// The music service's request interface, shared by the service's library and
// the pages' music proxy (which leaves every operation doing nothing).
#include <cstdint>
#include <string>

class KXMusicServiceInterface {
public:
    virtual ~KXMusicServiceInterface() = default;
    virtual void UpdateCatalog(const std::string& catalogueJson) = 0;
    virtual void UpdateSongTemplates(const std::string& musicDir) = 0;
    virtual int32_t GetSongRecordCount() = 0;
    virtual void GetSongList(std::string& json, bool onlyWithTemplate) = 0;
    virtual void RemoveSongsFromDatabaseByVersion(int32_t cutoff) = 0;
    virtual bool IsSongInDatabase(int32_t songId) = 0;
    virtual void GetSongInfo(int32_t songId, std::string& json) = 0;
    virtual int32_t GetSongVersionNum(int32_t songId) = 0;
    virtual void RemoveSongFromDatabase(int32_t songId) = 0;
    virtual void GetDefaultSongInfo(int32_t& songId, std::string& packageUrl) = 0;
    virtual void GetDefaultSongInfo(std::string& json) = 0;
    virtual bool HasDefaultSong() = 0;
    virtual void GetSongTrackData(int32_t& songId, std::string& songTemplate, std::string& songFolder,
                                  bool isDefault) = 0;
    virtual void AddSongTrackData(int32_t songId, const std::string& templateJson) = 0;
    virtual void GetGenreList(std::string& json) = 0;
    virtual void GetVibeList(std::string& json) = 0;
    virtual void GetDurationList(std::string& json) = 0;
    virtual void CreateSongWaveformDatFiles(int32_t songId, const std::string& musicDir) = 0;
    virtual void GetSongWaveformData(int32_t songId, int32_t durationSecs, int32_t numSamples, int32_t offsetStart,
                                     int32_t offsetDuration, std::string& data) = 0;
};
