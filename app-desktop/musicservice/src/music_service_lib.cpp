#include "app-desktop/musicservice/music_service_lib.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app-desktop/musicservice/music_service_callback.h"
#include "app-desktop/musicservice/music_service_dal.h"
#include "app-desktop/musicservice/music_waveform.h"
#include "app-desktop/musicservice/song_folder.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/text_utils.h"

namespace {

bool libCodeOk(const KXReturnCode& code) { return !code || code->GetCode() == 0; }

KXMusicInfo musicInfoFromSong(const SongData& song) {
    KXMusicInfo info;
    info.id = song.id;
    info.package_url = song.packageURL;
    info.active = song.active;
    info.isDefault = song.isDefault;
    info.bpm = song.bpm;
    info.version = song.version;
    info.package_size = song.packageSize;
    info.effective_date = song.effectiveDate;
    info.expiry_date = song.expiryDate;
    info.song_blob = song.songBlob;
    info.title = song.title;
    info.artist = song.artist;
    info.author = song.author;
    info.genre = song.genre;
    info.song_guid = song.songGUID;
    info.vibes = song.vibes;
    for (int32_t d : song.durations) info.durations.push_back(static_cast<uint32_t>(d));
    return info;
}

// A file named by a song template: one plain name inside the song folder.
bool libTrackFileName(const std::string& name) {
    const std::optional<std::string> safe = safePathComponent(name);
    return safe && *safe == name;
}

}  // namespace

void MusicCatalog::Init(const std::string& catalogueJson) {
    static const char* const kName = "MusicCatalog::Init";
    KX_LOG_INFO("%s: Parsing catalog JSON\n", kName);
    songs.clear();
    text.clear();
    if (catalogueJson.empty()) {
        KX_LOG_ERROR("%s: Catalog string is empty\n", kName);
        return;
    }
    cJSON* root = cJSON_Parse(catalogueJson.c_str());
    if (!root) {
        KX_LOG_ERROR("%s: Catalog JSON has no root element\n", kName);
        return;
    }
    text = catalogueJson;
    const cJSON* templates = cJSON_GetObjectItem(root, "templates");
    if (!templates) {
        KX_LOG_ERROR("%s: Catalog JSON has no 'templates' element\n", kName);
    } else {
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, templates) {
            SongData song;
            song.InitFromObject(element);
            songs.push_back(musicInfoFromSong(song));
        }
    }
    if (cJSON_GetObjectItem(root, "version")) version = std::atoi(GetStringValue(root, "version").c_str());
    cJSON_Delete(root);
}

bool musicInfoBefore(const KXMusicInfo& a, const KXMusicInfo& b) {
    if (a.isDefault != b.isDefault) return a.isDefault;
    return a.title < b.title;
}

KXMusicServiceLib::KXMusicServiceLib(KXMusicServiceCallback* callback)
    : m_callback(callback), m_database(new KXMusicServiceDAL()), m_waveformGenerator(new KXMusicWaveformGenerator()) {
    m_database->Initialize();
    m_waveformGenerator->Initialize();
}

KXMusicServiceLib::~KXMusicServiceLib() {
    m_database.reset();
    m_waveformGenerator.reset();
}

void KXMusicServiceLib::SetShowVersion(bool show) {
    showVersion = show;
    m_database->SetShowVersion(show);
}

void KXMusicServiceLib::UpdateCatalog(const std::string& catalogueJson) {
    static const char* const kName = "KXMusicServiceLib::UpdateCatalog";
    KX_LOG_INFO("%s: Checking the music catalog\n", kName);
    KX_LOG_INFO("%s: catalog size = %llu\n", kName, static_cast<unsigned long long>(catalogueJson.size()));
    if (catalogueJson.empty()) {
        KX_LOG_ERROR("%s: catalog from server is empty\n", kName);
        return;
    }
    MusicCatalog catalogue;
    catalogue.Init(catalogueJson);
    // Safeties are set on, never off: the call still reopens a database that
    // failed to open, and the journal must stay DELETE (below).
    SetSafeties(true);
    // The journal stays DELETE (a crash mid-update must not corrupt the file)
    // and the statement lock is held from BEGIN to COMMIT, so the event
    // thread's reads and the default-song set-up cannot land inside. A song
    // that cannot be stored rolls the whole update back, so a half catalogue
    // is never stored; the DAL's AddSongToTable is called directly because
    // AddSong answers only whether a download is needed, never a failure.
    std::lock_guard<std::recursive_mutex> hold(m_database->Lock());
    if (!BeginTransaction()) {
        KX_LOG_ERROR("%s: cannot begin the catalog transaction\n", kName);
        return;
    }
    for (const KXMusicInfo& song : catalogue.songs) {
        bool needsDownload = false;
        if (!libCodeOk(m_database->AddSongToTable(song, needsDownload))) {
            KX_LOG_ERROR("%s: song %d could not be stored; the catalog update is rolled back\n", kName, song.id);
            RollbackTransaction();
            return;
        }
    }
    if (!CommitTransaction()) {
        KX_LOG_ERROR("%s: the catalog commit failed; rolled back\n", kName);
        RollbackTransaction();
        return;
    }
}

void KXMusicServiceLib::UpdateSongTemplates(const std::string& musicDir) {
    std::string list;
    GetSongList(list, false);
    MusicCatalog catalogue;
    catalogue.Init(list);
    std::vector<KXMusicInfo> wanted;
    for (const KXMusicInfo& song : catalogue.songs) {
        const bool needsDownload = AddSong(song);
        if (song.isDefault) {
            if (!LocalSongIsComplete(song.package_url)) wanted.push_back(song);
        } else if (needsDownload) {
            wanted.push_back(song);
        } else if (!song.song_blob.empty()) {
            SongTrackData tracks;
            tracks.Init(song.song_blob);
            if (GetSongVersionNum(song.id) != tracks.version) wanted.push_back(song);
        }
    }
    if (wanted.size() > 1) std::stable_sort(wanted.begin(), wanted.end(), musicInfoBefore);
    const std::string downloadId = m_callback ? m_callback->NewDownloadId() : std::string();
    bool goOn = true;
    for (const KXMusicInfo& song : wanted) {
        if (!goOn || !m_callback) break;
        std::string templateJson;
        goOn = m_callback->DownloadSongTemplateWithRetries(song.id, song.package_url, song.package_size, song.title,
                                                            downloadId, templateJson);
        if (goOn) {
            AddSongTrackData(song.id, templateJson);
            CreateSongWaveformDatFiles(song.id, musicDir);
        }
    }
    if (m_callback) m_callback->ResetDownloadCount(downloadId);
    if (goOn) RemoveSongsFromDatabaseByVersion(catalogue.version);
}

int32_t KXMusicServiceLib::GetSongRecordCount() { return m_database->GetSongRecordCount(); }

void KXMusicServiceLib::GetSongList(std::string& json, bool onlyWithTemplate) {
    static const char* const kName = "KXMusicServiceLib::GetSongList";
    if (!libCodeOk(m_database->GetSongList(json, onlyWithTemplate))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the song_list\n", kName);
        KX_LOG_INFO("KXMusicServiceLib: %s song_json = %s\n", kName, json.c_str());
    }
}

void KXMusicServiceLib::RemoveSongsFromDatabaseByVersion(int32_t cutoff) {
    if (!libCodeOk(m_database->RemoveSongsFromDatabaseByVersion(cutoff)))
        KX_LOG_INFO("KXMusicServiceLib: %s error removing songs from DB with cutoff version number = %d\n",
                    "KXMusicServiceLib::RemoveSongsFromDatabaseByVersion", cutoff);
}

bool KXMusicServiceLib::IsSongInDatabase(int32_t songId) { return m_database->IsSongInTable(songId); }

void KXMusicServiceLib::GetSongInfo(int32_t songId, std::string& json) {
    static const char* const kName = "KXMusicServiceLib::GetSongInfo";
    if (!libCodeOk(m_database->GetSongTrackData(songId, json))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the track data for songID = %d\n", kName, songId);
        KX_LOG_INFO("KXMusicServiceLib: %s track_json = %s\n", kName, json.c_str());
    }
}

int32_t KXMusicServiceLib::GetSongVersionNum(int32_t songId) { return m_database->GetSongVersionNum(songId); }

void KXMusicServiceLib::RemoveSongFromDatabase(int32_t songId) {
    if (!libCodeOk(m_database->RemoveSongFromDatabase(songId)))
        KX_LOG_INFO("KXMusicServiceLib: %s error removing song from DB - songID = %d\n",
                    "KXMusicServiceLib::RemoveSongFromDatabase", songId);
}

void KXMusicServiceLib::GetDefaultSongInfo(int32_t& songId, std::string& packageUrl) {
    std::string json;
    if (!libCodeOk(m_database->GetDefaultSongInfo(json))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the default song info\n",
                     "KXMusicServiceLib::GetDefaultSongInfo");
        KX_LOG_INFO("KXMusicServiceLib: %s track_json = %s\n", "KXMusicServiceLib::GetDefaultSongInfo", json.c_str());
        return;
    }
    SongData song;
    song.Init(json);
    songId = song.id;
    packageUrl = song.packageURL;
}

void KXMusicServiceLib::GetDefaultSongInfo(std::string& json) {
    if (!libCodeOk(m_database->GetDefaultSongInfo(json))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the default song info\n",
                     "KXMusicServiceLib::GetDefaultSongInfo");
        KX_LOG_INFO("KXMusicServiceLib: %s track_json = %s\n", "KXMusicServiceLib::GetDefaultSongInfo", json.c_str());
    }
}

bool KXMusicServiceLib::HasDefaultSong() { return m_database->HasDefaultSong(); }

void KXMusicServiceLib::GetSongTrackData(int32_t& songId, std::string& songTemplate, std::string& songFolder,
                                         bool isDefault) {
    static const char* const kName = "KXMusicServiceLib::GetSongTrackData";
    std::string info;
    if (!isDefault) {
        GetSongInfo(songId, info);
        if (info.empty()) KX_LOG_ERROR("%s - Error song template is empty\n", kName);
    }
    if (info.empty()) GetDefaultSongInfo(info);
    if (info.empty()) {
        KX_LOG_ERROR("%s - Error find default song info\n", kName);
        return;
    }
    SongData song;
    song.Init(info);
    songTemplate = song.songBlob;
    songFolder = GetLocalSongDirFromSongZipURL(song.packageURL);
    songId = song.id;
}

void KXMusicServiceLib::AddSongTrackData(int32_t songId, const std::string& templateJson) {
    static const char* const kName = "KXMusicServiceLib::AddSongTrackData";
    if (!libCodeOk(m_database->AddSongTrackData(songId, templateJson))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the track data for songID = %d\n", kName, songId);
        KX_LOG_INFO("KXMusicServiceLib: %s track_json = %s\n", kName, templateJson.c_str());
    }
}

void KXMusicServiceLib::GetGenreList(std::string& json) {
    if (!libCodeOk(m_database->GetGenreList(json))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the genre_list\n", "KXMusicServiceLib::GetGenreList");
        KX_LOG_INFO("KXMusicServiceLib: %s genre_json = %s\n", "KXMusicServiceLib::GetGenreList", json.c_str());
    }
}

void KXMusicServiceLib::GetVibeList(std::string& json) {
    if (!libCodeOk(m_database->GetVibeList(json))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the vibe_list\n", "KXMusicServiceLib::GetVibeList");
        KX_LOG_INFO("KXMusicServiceLib: %s vibe_json = %s\n", "KXMusicServiceLib::GetVibeList", json.c_str());
    }
}

void KXMusicServiceLib::GetDurationList(std::string& json) {
    if (!libCodeOk(m_database->GetDurationList(json))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error retrieving the duration_list\n",
                     "KXMusicServiceLib::GetDurationList");
        KX_LOG_INFO("KXMusicServiceLib: %s duration_json = %s\n", "KXMusicServiceLib::GetDurationList", json.c_str());
    }
}

void KXMusicServiceLib::CreateSongWaveformDatFiles(int32_t songId, const std::string&) {
    static const char* const kName = "KXMusicServiceLib::CreateSongWaveformDatFiles";
    if (!IsSongInDatabase(songId)) {
        KX_LOG_INFO("%s : songID = %d is NOT in the DB\n", kName, songId);
        return;
    }
    KX_LOG_INFO("%s : songID = %d is in the DB\n", kName, songId);
    std::string info;
    GetSongInfo(songId, info);
    SongData song;
    song.Init(info);
    SongTrackData tracks;
    tracks.Init(song.songBlob);
    const std::string folder = GetLocalSongDirFromSongZipURL(song.packageURL);
    KX_LOG_INFO("%s: songtracks.size() = %d\n", kName, static_cast<int>(tracks.tracks.size()));
    if (folder.empty()) return;  // no song folder: the names would land at the root
    for (const SongTrack& track : tracks.tracks) {
        if (!libTrackFileName(track.musicFile) || !libTrackFileName(track.waveformFile)) {
            KX_LOG_ERROR("%s: a track names a file outside its song folder (\"%s\", \"%s\"); skipped\n", kName,
                         track.musicFile.c_str(), track.waveformFile.c_str());
            continue;
        }
        const std::string musicPath = folder + "/" + track.musicFile;
        KX_LOG_INFO("%s: mp3Filename = %s\n", kName, musicPath.c_str());
        for (int32_t d : song.durations) {
            if (d - 5 <= track.durationSeconds && track.durationSeconds <= d + 5) {
                const std::string datPath = folder + "/" + track.waveformFile;
                KX_LOG_INFO("%s: datFilePath = %s\n", kName, datPath.c_str());
                CreateSongWaveformDatFile(musicPath, datPath);
                break;
            }
        }
    }
}

std::string KXMusicServiceLib::GetSongDatFilePath(int32_t songId, int32_t durationSecs) {
    std::string info;
    GetSongInfo(songId, info);
    if (info.empty()) {
        KX_LOG_ERROR("%s - Error song template is empty\n", "KXMusicServiceLib::GetSongDatFilePath");
        return std::string();
    }
    SongData song;
    song.Init(info);
    SongTrackData tracks;
    tracks.Init(song.songBlob);
    const std::string folder = GetLocalSongDirFromSongZipURL(song.packageURL);
    if (folder.empty()) return std::string();  // as for making the files: no folder, no path
    for (const SongTrack& track : tracks.tracks)
        if (std::lround(track.durationSeconds) == durationSecs && libTrackFileName(track.waveformFile))
            return folder + "/" + track.waveformFile;
    return std::string();
}

void KXMusicServiceLib::GetSongWaveformData(int32_t songId, int32_t durationSecs, int32_t numSamples,
                                            int32_t offsetStart, int32_t offsetDuration, std::string& data) {
    static const char* const kName = "KXMusicServiceLib::GetSongWaveformData";
    std::lock_guard<std::mutex> hold(waveformLock);
    if (!m_waveformGenerator) return;
    const std::string path = GetSongDatFilePath(songId, durationSecs);
    if (!libCodeOk(m_waveformGenerator->GetSongWaveformData(path, numSamples, offsetStart, offsetDuration, data))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error getting song waveform data\n", kName);
        KX_LOG_INFO("KXMusicServiceLib: %s Waveform dat file retrieval failed for dat file = %s\n", kName,
                    path.c_str());
    }
}

bool KXMusicServiceLib::AddSong(KXMusicInfo song) {
    bool needsDownload = false;
    m_database->AddSongToTable(song, needsDownload);
    return needsDownload;
}

void KXMusicServiceLib::CreateSongWaveformDatFile(const std::string& musicPath, const std::string& datPath) {
    static const char* const kName = "KXMusicServiceLib::CreateSongWaveformDatFile";
    std::lock_guard<std::mutex> hold(waveformLock);
    if (!m_waveformGenerator) return;
    if (!libCodeOk(m_waveformGenerator->CreateSongWaveformDatFile(musicPath, datPath))) {
        KX_LOG_ERROR("KXMusicServiceLib: %s error creating song waveform dat file\n", kName);
        KX_LOG_INFO("KXMusicServiceLib: %s Waveform dat file creation failed for song = %s\n", kName,
                    musicPath.c_str());
    }
}

bool KXMusicServiceLib::SetSafeties(bool on) {
    m_database->Initialize();
    return libCodeOk(m_database->SetSafeties(on));
}

bool KXMusicServiceLib::BeginTransaction() { return libCodeOk(m_database->BeginTransaction()); }
bool KXMusicServiceLib::CommitTransaction() { return libCodeOk(m_database->CommitTransaction()); }
bool KXMusicServiceLib::RollbackTransaction() { return libCodeOk(m_database->RollbackTransaction()); }
