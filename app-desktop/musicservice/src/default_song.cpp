// The endpoint's installation of the shipped default song.
#include <fstream>
#include <memory>

#include "app-desktop/musicservice/music_endpoint.h"
#include "app-desktop/musicservice/music_service_lib.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"

// Every end is answered with code 0: a failure is logged, and the next
// credentials status tries again.
KXReturnCode MusicServiceMsgBusClient::SetupDefaultSong() {
    static const char* const kName = "MusicServiceMsgBusClient::SetupDefaultSong";
    const KXReturnCode done = makeReturnCode(0);
    KX_LOG_INFO("%s: started\n", kName);
    if (m_defaultSongInstalled || m_library->HasDefaultSong()) {
        KX_LOG_INFO("%s: DB has a default song\n", kName);
        return done;
    }
    KX_LOG_INFO("%s: DB does NOT have a default song\n", kName);
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KX_LOG_INFO("%s: has a FileManager\n", kName);
    KavexFileURI installed = files->InstallDirectoryFor(0);
    bool isFolder = false;
    if (!installed || !files->pathExists(installed, &isFolder) || !isFolder) {
        KX_LOG_ERROR("%s: somehow the installed music folder is missing!!", kName);
        return done;
    }
    KX_LOG_INFO("%s: has installMusicDir - Path() = %s\n", kName, installed->getAbsolutePath().c_str());
    KavexFileURI music = files->appDataDirectory()->withChild("Music");
    KX_LOG_INFO("%s: has localMusicDir - Path() = %s\n", kName, music->getAbsolutePath().c_str());
    if (!files->pathExists(music)) files->createFolder(music);
    KavexFileURI catalogFile = installed->withChild("catalog_info.json");
    KX_LOG_INFO("%s: has catalogFile - Path() = %s\n", kName, catalogFile->getAbsolutePath().c_str());
    if (!files->pathExists(catalogFile)) {
        KX_LOG_ERROR("%s: Default music info file not found!!", kName);
        return done;
    }
    KX_LOG_INFO("%s: has catalogFile EXISTS!\n", kName);
    std::ifstream catalogIn(catalogFile->getAbsolutePath(), std::ios::binary);
    if (!catalogIn) {
        KX_LOG_ERROR("%s: somehow not able to open the catalog file", kName);
        return done;
    }
    m_library->UpdateCatalog(
        std::string(std::istreambuf_iterator<char>(catalogIn), std::istreambuf_iterator<char>()));
    int32_t songId = -1;
    std::string packageUrl;
    m_library->GetDefaultSongInfo(songId, packageUrl);
    KX_LOG_INFO("%s: packageURL = %s\n", kName, packageUrl.c_str());
    const size_t slash = packageUrl.find_last_of("/\\");
    const std::string fileName = slash == std::string::npos ? packageUrl : packageUrl.substr(slash + 1);
    KX_LOG_INFO("%s: fileName = %s\n", kName, fileName.c_str());
    const std::string folderName = fileName.substr(0, fileName.rfind('.'));
    KX_LOG_INFO("%s: newFolderName = %s\n", kName, folderName.c_str());
    // Without a stored default song there is no folder to fill: copying would
    // land in "Music" itself and a template would be stored under no song. The
    // name comes from a catalogue: it must stay one folder inside "Music".
    if (songId <= 0 || folderName.empty() || folderName == "." || folderName == ".." ||
        safePathComponent(folderName).value_or(std::string()) != folderName) {
        KX_LOG_ERROR("%s: the shipped catalog names no usable default song\n", kName);
        return done;
    }
    KavexFileURI localSongDir = music->withChild(folderName);
    const std::string songFolder = localSongDir->getAbsolutePath();
    KX_LOG_INFO("%s: has localSongDir - Path() = %s\n", kName, songFolder.c_str());
    if (!files->pathExists(localSongDir)) files->createFolder(localSongDir);
    KavexFileURI trackInfo;
    for (const KavexFileURI& entry : files->listFolder(installed)) {
        KavexFileURI target = localSongDir->withChild(entry->getFileName());
        const int32_t copied = files->copyFile(entry, target);
        KX_LOG_INFO("%s: fileManager->CopyItem((*iter), newFile) err = %d (*iter) = %s newFile = %s\n", kName, copied,
                    entry->getAbsolutePath().c_str(), target->getAbsolutePath().c_str());
        if (entry->getExtension() == "json" && entry->getFileName() != "catalog_info.json") {
            trackInfo = target;
            KX_LOG_INFO("%s: found the newFile = %s\n", kName, target->getAbsolutePath().c_str());
        }
    }
    if (!trackInfo) {
        KX_LOG_ERROR("%s: did NOT find the default song track info file", kName);
        return done;
    }
    KX_LOG_INFO("%s: trackInfoFile->Path().c_str() = %s\n", kName, trackInfo->getAbsolutePath().c_str());
    std::ifstream trackIn(trackInfo->getAbsolutePath(), std::ios::binary);
    if (!trackIn) {
        KX_LOG_ERROR("%s: problem reading the track info file into a stream", kName);
        return done;
    }
    m_library->AddSongTrackData(
        songId, std::string(std::istreambuf_iterator<char>(trackIn), std::istreambuf_iterator<char>()));
    KX_LOG_INFO("%s: CreateSongWaveformDatFiles songID = %d localSongDir = %s\n", kName, songId, songFolder.c_str());
    m_library->CreateSongWaveformDatFiles(songId, music->getAbsolutePath());
    m_defaultSongInstalled = true;
    KX_LOG_INFO("%s: after CreateSongWaveformDatFiles()\n", kName);
    return done;
}
