/*
 * Maps the URL of a song package to a folder under "Music" in the app data directory, and judges
 * from the files in that folder whether the song is complete. The check gets its path from the
 * mapping, so both always mean the same folder. An empty path is the mapping's sign of failure,
 * and each refusal is logged.
 */
#include "app-desktop/musicservice/song_folder.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"

std::string GetLocalSongDirFromSongZipURL(const std::string& packageURL) {
    const char* where = "GetLocalSongDirFromSongZipURL";
    KavexFileManager_Win files;
    KavexFileURI appData = files.appDataDirectory();
    if (!appData) {
        KX_LOG_ERROR("%s: Cannot create file manager\n", where);
        return std::string();
    }
    // Either kind of slash ends the directory part: "p/a.zip" leaves "a.zip", and the song's
    // folder is "Music/a".
    const size_t slash = packageURL.find_last_of("/\\");
    std::string name = slash == std::string::npos ? packageURL : packageURL.substr(slash + 1);
    const size_t zip = name.find(".zip");
    if (zip == std::string::npos) {
        KX_LOG_ERROR("%s: Cannot create songFileName, .zip not found\n", where);
        return std::string();
    }
    // Removes just the first ".zip". Text after it stays in the name and has to pass the check
    // below: "a.zip?v=2" becomes "a?v=2".
    name.erase(zip, 4);
    // The name comes from the cloud: it must stay one folder inside "Music".
    if (name.empty() || name == "." || name == ".." || !safePathComponent(name)) {
        KX_LOG_ERROR("%s: Package name is not a safe folder name\n", where);
        return std::string();
    }
    return appData->withChild("Music")->withChild(name)->getAbsolutePath();
}

bool LocalSongIsComplete(const std::string& packageURL) {
    const char* where = "LocalSongIsComplete";
    const std::string folder = GetLocalSongDirFromSongZipURL(packageURL);
    if (folder.empty()) {
        KX_LOG_ERROR("%s: Local song dir came back empty for zip file = %s\n", where, packageURL.c_str());
        return false;
    }
    KavexFileManager_Win files;
    KavexFileURI uri = makeFileURI(folder);
    if (!uri) {
        KX_LOG_ERROR("%s: Problem creating URI from %s\n", where, folder.c_str());
        return false;
    }
    bool isFolder = false;
    if (!files.pathExists(uri, &isFolder) || !isFolder) {
        KX_LOG_ERROR("%s: Local song folder does not exist %s\n", where, folder.c_str());
        return false;
    }
    int json = 0, mp3 = 0, dat = 0;
    for (const KavexFileURI& entry : files.listFolder(uri)) {
        const std::string name = entry->getFileName();
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string ext = name.substr(dot + 1);
        // The comparison is case-sensitive, so "MP3" is not counted. Files with other extensions
        // do not make a song incomplete.
        if (ext == "json") ++json;
        else if (ext == "mp3") ++mp3;
        else if (ext == "dat") ++dat;
    }
    // Only the counts are compared, not the names. One JSON file with 3 mp3 and 3 dat files is
    // complete; 3 mp3 and 2 dat files are not, and neither is a folder without music.
    if ((json == 1 || json == 2) && mp3 == dat && mp3 > 0) return true;
    KX_LOG_ERROR("%s: Found incomplete song folder : numJSONFiles = %d numMP3Files = %d numDatFiles = %d\n", where,
                 json, mp3, dat);
    return false;
}
