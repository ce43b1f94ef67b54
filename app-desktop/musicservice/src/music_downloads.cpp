// The endpoint's catalogue checks and song-package downloads (check thread).
#include <filesystem>
#include <fstream>

#include "app-desktop/musicservice/music_endpoint.h"
#include "app-desktop/musicservice/music_service_lib.h"
#include "app-desktop/musicservice/song_folder.h"
#include "cloudsdk/music_service.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "plugin/analytics/analytics_event.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckTimeKey = "LastMusicCatalogCheckTime";

std::string lastUrlSegment(const std::string& url) {
    const size_t slash = url.find_last_of("/\\");
    return url.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The package's file name: the URL's last segment when it is one safe name
// and, when it holds ".zip", its song folder name is usable; empty otherwise.
std::string packageFileName(const std::string& url) {
    std::string name = lastUrlSegment(url);
    const std::optional<std::string> safe = safePathComponent(name);
    if (!safe || *safe != name) return {};
    if (name.find(".zip") != std::string::npos && GetLocalSongDirFromSongZipURL(url).empty()) return {};
    return name;
}

std::string readJoinedLines(const std::string& path) {
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += line;
    }
    return text;
}

}  // namespace

void MusicServiceMsgBusClient::LoadCatalog() {
    static const char* const kName = "MusicServiceMsgBusClient::LoadCatalog";
    ++m_passCount;
    KX_LOG_INFO("%s: Checking the music catalog\n", kName);
    bool attempted = false;
    if (ShouldDownloadCatalog()) {
        KX_LOG_INFO("%s: Need to download a new music catalog\n", kName);
        m_library->UpdateCatalog(DownloadCatalog());
        attempted = true;
    }
    KavexFileURI music = GetBaseMusicDir();
    m_library->UpdateSongTemplates(music ? music->getAbsolutePath() : std::string());
    if (attempted && !downloadsAborted) {
        KXUserSettings settings = newUserSettings();
        if (settings) settings->SetValueForKey(kCheckTimeKey, m_timing.now());
    }
}

bool MusicServiceMsgBusClient::ShouldDownloadCatalog() {
    static const char* const kName = "MusicServiceMsgBusClient::ShouldDownloadCatalog";
    if (downloadCatalogNow) return true;
    const int32_t songCount = m_library->GetSongRecordCount();
    KX_LOG_INFO("%s: songCount = %d\n", kName, songCount);
    if (songCount <= 1) {
        KX_LOG_INFO("%s: No downloaded music stored in local catalog, should download = true\n", kName);
        return true;
    }
    KXUserSettings settings = newUserSettings();
    if (!settings || !settings->ValueExistsForKey(kCheckTimeKey)) return true;
    // Both read as local calendar time, as the stored text was written.
    auto localSeconds = [](const std::string& text) { return isoDateTimeSeconds(text.substr(0, 19)); };
    const double age = std::difftime(localSeconds(m_timing.now()),
                                     localSeconds(settings->ValueForKeyString(kCheckTimeKey)));
    if (age > 86400) {
        KX_LOG_INFO("%s: Catalog is stale / too old, should download = true\n", kName);
        return true;
    }
    KX_LOG_INFO("%s: Catalog is fresh / recent, should download = false\n", kName);
    return false;
}

std::string MusicServiceMsgBusClient::DownloadCatalog() {
    static const char* const kName = "MusicServiceMsgBusClient::DownloadCatalog";
    if (downloadFromLocalFolder) {
        KavexFileURI file = GetLocalDownloadFile(localDownloadFolderName, "MusicServiceCatalog.json");
        if (!file) {
            KX_LOG_ERROR("%s: problem getting the local download catalog file!", kName);
            return {};
        }
        std::ifstream in(file->getAbsolutePath(), std::ios::binary);
        if (!in) {
            KX_LOG_ERROR("%s: cannot open %s\n", kName, file->getAbsolutePath().c_str());
            return {};
        }
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    KX_LOG_INFO("%s: Downloading music catalog from Cloud Music Service ...\n", kName);
    if (!activeCloudSettings) {
        KX_LOG_ERROR("Failed downloading catalog. Morvane settings have not been setup.\n");
        return {};
    }
    for (int attempt = 1; attempt <= 3; ++attempt) {
        KXSDKMorvane::CallResult result = m_musicCloud->getCatalogue();
        if (result.status == 0) return result.body;
        KX_LOG_ERROR("Failed fetching music catalog from Cloud Music Service failed with code %d - try number #%d\n",
                     result.status, attempt);
    }
    return {};
}

KavexFileURI MusicServiceMsgBusClient::GetBaseMusicDir() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI music = files->appDataDirectory()->withChild("Music");
    KX_LOG_INFO("%s: has localMusicDir - Path() = %s\n", "MusicServiceMsgBusClient::GetBaseMusicDir",
                music->getAbsolutePath().c_str());
    if (!files->pathExists(music)) files->createFolder(music);
    return music;
}

KavexFileURI MusicServiceMsgBusClient::GetLocalDownloadFile(const std::string& folderName,
                                                            const std::string& fileName) {
    static const char* const kName = "MusicServiceMsgBusClient::GetLocalDownloadFile";
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI debug = files->debugDirectory();
    if (!debug) {
        KX_LOG_ERROR("%s: debugPathURI NOT created!", kName);
        return nullptr;
    }
    if (!files->pathExists(debug)) {
        KX_LOG_ERROR("%s: defaultPath does NOT exist!", kName);
        return nullptr;
    }
    KavexFileURI folder = debug->withChild(folderName);
    if (!files->pathExists(folder)) {
        KX_LOG_ERROR("%s: requested local download folder (%s) does NOT exist!", kName, folderName.c_str());
        return nullptr;
    }
    KavexFileURI file = folder->withChild(fileName);
    if (!files->pathExists(file)) {
        KX_LOG_ERROR("%s: requested local download file (%s) does NOT exist!", kName, fileName.c_str());
        return nullptr;
    }
    return file;
}

bool MusicServiceMsgBusClient::DownloadSongTemplateWithRetries(int32_t songId, const std::string& url,
                                                               int32_t packageSize, const std::string& title,
                                                               const std::string& downloadId,
                                                               std::string& templateJson) {
    const bool goOn = !downloadsAborted;
    if (!goOn) return false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::string errorText;
        ReportCatalogDownloadStart(downloadId, songId, title, packageSize, errorText);
        KXReturnCode code = DownloadSongTemplate(url, songId, packageSize, templateJson);
        const bool ok = code && code->GetCode() == 0;
        if (!ok) {
            const int32_t value = code ? code->GetCode() : -1;
            KX_LOG_ERROR("Song template for song '%s' did not download OK [Error %d] numDownloadTries = %d.\n",
                         title.c_str(), value, attempt);
            errorText = "Song template for song did not download. Error = " + std::to_string(value) +
                        " number of tries = " + std::to_string(attempt);
            // An abort cuts the pause short (the event thread waits for this
            // pass); the later tries then fail at once and are still reported.
            pauseUnlessAborted(attempt * m_timing.retryPauseUnit);
        } else {
            std::string info;
            m_library->GetSongInfo(songId, info);
            SendSongInfoUpdate(songId, info);
            std::lock_guard<std::mutex> hold(m_countsLock);
            ++downloadCounts[downloadId];
        }
        int32_t added = 0;
        {
            std::lock_guard<std::mutex> hold(m_countsLock);
            added = downloadCounts[downloadId];
        }
        ReportCatalogDownloadFinish(downloadId, songId, title, packageSize, added, errorText);
        if (ok) break;
    }
    return goOn;
}

KXReturnCode MusicServiceMsgBusClient::DownloadSongTemplate(const std::string& url, int32_t songId,
                                                            int32_t packageSize, std::string& templateJson) {
    static const char* const kName = "MusicServiceMsgBusClient::DownloadSongTemplate";
    KX_LOG_INFO("%s: Downloading song template from [%s]...\n", kName, url.c_str());
    // The name is checked before anything is downloaded, deleted or emptied: a name that
    // could leave "Music" or name the folder itself must never reach the file steps.
    const std::string fileName = packageFileName(url);
    if (fileName.empty()) {
        KX_LOG_ERROR("%s: the package URL does not name one safe package file: %s\n", kName, url.c_str());
        return makeReturnCode(-1, "unusable package name");
    }
    KavexFileURI music = GetBaseMusicDir();
    const fs::path packagePath = fs::path(music->getAbsolutePath()) / fileName;
    std::error_code ec;
    fs::remove(packagePath, ec);
    if (downloadsAborted) return makeReturnCode(-1, "aborted");
    if (downloadFromLocalFolder) {
        KavexFileURI local = GetLocalDownloadFile(localDownloadFolderName, fileName);
        if (!local) {
            KX_LOG_ERROR("%s: Failed locating local file %s.\n", kName, fileName.c_str());
            return makeReturnCode(-1, "no local file");
        }
        std::unique_ptr<KavexFileManager> files(newFileManager());
        const int32_t copied = files->copyFile(local, makeFileURI(packagePath.string()));
        if (copied != 0) {
            KX_LOG_ERROR("%s: Failed copying local download file %s with error = %d.\n", kName, fileName.c_str(),
                         copied);
            return makeReturnCode(-1, "copy failed");
        }
    } else {
        KXReturnCode downloaded = DownloadFile(url, songId, packageSize, packagePath.string());
        if (!downloaded || downloaded->GetCode() != 0) {
            KX_LOG_ERROR("%s: Cannot download song, error in DownloadFile()\n", kName);
            fs::remove(packagePath, ec);  // a partial package is no package
            return downloaded ? downloaded : makeReturnCode(-1);
        }
    }
    if (fileName.find(".zip") == std::string::npos) {
        KX_LOG_ERROR("%s: Cannot create songFileName, .zip not found\n", kName);
        return makeReturnCode(-1, "no .zip in the package name");
    }
    const fs::path songFolder = GetLocalSongDirFromSongZipURL(url);
    const std::string folderName = songFolder.filename().string();
    // Unpacked beside the song folder, which it replaces only when whole.
    const fs::path staging = songFolder.parent_path() / ("." + folderName + ".unpacking");
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (ec || !files->unzipArchive(makeFileURI(packagePath.string()), makeFileURI(staging.string()))) {
        KX_LOG_ERROR("Could not Unzip file!\nSource '%s'\nTarget '%s'\n", packagePath.c_str(), songFolder.c_str());
        fs::remove_all(staging, ec);
        return makeReturnCode(-1, "unzip failed");
    }
    fs::remove_all(songFolder, ec);
    fs::rename(staging, songFolder, ec);
    std::error_code removeError;
    fs::remove(packagePath, removeError);
    if (ec) {
        KX_LOG_ERROR("%s: cannot move the unpacked song into %s\n", kName, songFolder.c_str());
        fs::remove_all(staging, ec);
        return makeReturnCode(-1, "install failed");
    }
    templateJson = readJoinedLines((songFolder / (folderName + ".json")).string());
    return makeReturnCode(0);
}

KXReturnCode MusicServiceMsgBusClient::DownloadFile(const std::string& url, int32_t songId, int32_t expectedSize,
                                                    const std::string& destinationPath) {
    if (!activeCloudSettings) {
        KX_LOG_ERROR("Failed downloading file. Morvane settings have not been setup.\n");
        return makeReturnCode(-1, "no settings");
    }
    SendDownloadingSong(songId);
    int32_t size = expectedSize;
    KXSDKMorvane::CallResult result = m_musicCloud->downloadTemplate(url, &size, destinationPath);
    if (result.status != 0) {
        KX_LOG_ERROR("%s: %s (expected %d bytes) failed: status %d, SDK code %d, HTTP %d\n",
                     "MusicServiceMsgBusClient::DownloadFile", url.c_str(), expectedSize, result.status,
                     result.sdk_result, result.http_status);
        return makeReturnCode(-1, "download failed");
    }
    return makeReturnCode(0);
}

std::string MusicServiceMsgBusClient::NewDownloadId() {
    const std::string id = m_analytics->newUuidText();
    std::lock_guard<std::mutex> hold(m_countsLock);
    downloadCounts[id] = 0;
    return id;
}

void MusicServiceMsgBusClient::ResetDownloadCount(const std::string& downloadId) {
    std::lock_guard<std::mutex> hold(m_countsLock);
    downloadCounts[downloadId] = 0;
}

void MusicServiceMsgBusClient::ReportCatalogDownloadStart(const std::string& downloadId, int32_t songId,
                                                          const std::string& title, int32_t packageSize,
                                                          const std::string& errorText) {
    m_analytics->reportMusicDownloadStart(downloadId, songId, title, std::to_string(packageSize), errorText);
}

void MusicServiceMsgBusClient::ReportCatalogDownloadFinish(const std::string& downloadId, int32_t songId,
                                                           const std::string& title, int32_t packageSize,
                                                           int32_t filesAdded, const std::string& errorText) {
    m_analytics->reportMusicDownloadFinish(downloadId, songId, title, std::to_string(packageSize), filesAdded,
                                           errorText);
}
