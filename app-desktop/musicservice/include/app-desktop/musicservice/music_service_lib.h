#pragma once
// The music library facade: the endpoint, its downloads and the default-song
// set-up reach the song database, the song templates and the waveforms only
// through it. Also the catalogue parser.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/musicservice/music_info.h"
#include "app-desktop/musicservice/song_data.h"
#include "sdk-core/messages/music_service.h"

class KXMusicServiceCallback;
class KXMusicServiceDAL;
class KXMusicWaveformGenerator;

// A catalogue from the cloud or the database's song list.
class MusicCatalog : public JSONHelper {
public:
    ~MusicCatalog() override = default;
    void Init(const std::string& catalogueJson);
    std::vector<KXMusicInfo> getSongs() const { return songs; }

    std::vector<KXMusicInfo> songs;
    std::string text;
    int32_t version = 0;  // the root "version"; 0 when absent
};

// Download order: default songs first, then by title (bytes).
bool musicInfoBefore(const KXMusicInfo& a, const KXMusicInfo& b);

class KXMusicServiceLib : public KXMusicServiceInterface {
public:
    // Opens the music database; a failure leaves the facade without one.
    explicit KXMusicServiceLib(KXMusicServiceCallback* callback);
    ~KXMusicServiceLib() override;
    KXMusicServiceLib(const KXMusicServiceLib&) = delete;
    KXMusicServiceLib& operator=(const KXMusicServiceLib&) = delete;

    // Stores a cloud catalogue in one transaction; nothing changes when it
    // does not parse or any row fails.
    void UpdateCatalog(const std::string& catalogueJson) override;
    void UpdateSongTemplates(const std::string& musicDir) override;
    int32_t GetSongRecordCount() override;
    void GetSongList(std::string& json, bool onlyWithTemplate) override;
    void RemoveSongsFromDatabaseByVersion(int32_t cutoff) override;
    bool IsSongInDatabase(int32_t songId) override;
    void GetSongInfo(int32_t songId, std::string& json) override;
    int32_t GetSongVersionNum(int32_t songId) override;
    void RemoveSongFromDatabase(int32_t songId) override;
    void GetDefaultSongInfo(int32_t& songId, std::string& packageUrl) override;
    void GetDefaultSongInfo(std::string& json) override;
    bool HasDefaultSong() override;
    void GetSongTrackData(int32_t& songId, std::string& songTemplate, std::string& songFolder,
                          bool isDefault) override;
    void AddSongTrackData(int32_t songId, const std::string& templateJson) override;
    void GetGenreList(std::string& json) override;
    void GetVibeList(std::string& json) override;
    void GetDurationList(std::string& json) override;
    void CreateSongWaveformDatFiles(int32_t songId, const std::string& musicDir) override;
    void GetSongWaveformData(int32_t songId, int32_t durationSecs, int32_t numSamples, int32_t offsetStart,
                             int32_t offsetDuration, std::string& data) override;

    virtual bool AddSong(KXMusicInfo song);
    virtual void CreateSongWaveformDatFile(const std::string& musicPath, const std::string& datPath);
    virtual bool SetSafeties(bool on);
    virtual bool BeginTransaction();
    virtual bool CommitTransaction();
    virtual bool RollbackTransaction();

    // The waveform file of the first track lasting durationSecs (rounded); empty when none.
    std::string GetSongDatFilePath(int32_t songId, int32_t durationSecs);

    void SetShowVersion(bool show);
    KXMusicServiceDAL* database() { return m_database.get(); }

private:
    bool showVersion = false;
    KXMusicServiceCallback* m_callback;
    std::unique_ptr<KXMusicServiceDAL> m_database;
    std::unique_ptr<KXMusicWaveformGenerator> m_waveformGenerator;
    std::mutex waveformLock;
};
