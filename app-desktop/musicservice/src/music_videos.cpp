/*
 * Copies the files of an install directory into group folders under "Videos" in the app data
 * directory, then gathers the JSON files found there into one JSON text. That text, kept in
 * m_catalog, is the state the steps share: once it is filled, installing and building both return
 * at once, so installing has to come before the first build. Asking for the catalog builds it on
 * demand but does not install anything.
 */
#include "app-desktop/musicservice/music_videos.h"

#include <cjson/cJSON.h>

#include <fstream>
#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace {

// *ok tells only whether the file opened. An empty file gives true and an empty text, which the
// caller reports separately.
std::string videoFileText(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void MusicServiceVideoManager::InstallDefaultVideos() {
    static const char* const kName = "MusicServiceVideoManager::InstallDefaultVideos";
    if (!m_catalog.empty()) return;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI installed = files->InstallDirectoryFor(2);
    bool isFolder = false;
    if (!installed || !files->pathExists(installed, &isFolder) || !isFolder) return;
    KavexFileURI videos = files->appDataDirectory()->withChild("Videos");
    if (!files->pathExists(videos)) files->createFolder(videos);
    for (const KavexFileURI& entry : files->listFolder(installed)) {
        const std::string name = entry->getFileName();
        // "surf_01.json" has the stem "surf_01" and goes to the group "surf". Without a "_" the
        // whole stem is the group, because substr takes everything when find returns npos.
        const std::string stem = name.substr(0, name.rfind('.'));
        const std::string group = stem.substr(0, stem.find('_'));
        // A name that starts with "_" or "." has no group: it goes into the videos folder itself.
        KavexFileURI groupFolder = group.empty() ? videos : videos->withChild(group);
        if (!files->pathExists(groupFolder)) files->createFolder(groupFolder);
        KavexFileURI target = groupFolder->withChild(name);
        // A file already in place is kept, so a repeated run copies just what is missing.
        if (files->pathExists(target)) continue;
        const int32_t copied = files->copyFile(entry, target);
        if (copied != 0)
            KX_LOG_ERROR("%s: fileManager->CopyItem((*iter), newFile) err = %d (*iter) = %s newFile = %s\n", kName,
                         copied, entry->getAbsolutePath().c_str(), target->getAbsolutePath().c_str());
    }
}

void MusicServiceVideoManager::BuildVideoCatalog() {
    if (!m_catalog.empty()) return;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI videos = files->appDataDirectory()->withChild("Videos");
    cJSON* array = cJSON_CreateArray();
    for (const KavexFileURI& group : files->listFolder(videos))
        for (const KavexFileURI& file : files->listFolder(group))
            if (file->getExtension() == "json") AddFileToCatalog(file, array);
    cJSON* root = cJSON_CreateObject();
    // The root now owns the array and the objects in it, so deleting the root frees the whole
    // tree.
    cJSON_AddItemToObject(root, "videos", array);
    char* text = cJSON_PrintUnformatted(root);
    // With no videos the text is {"videos":[]}, which is not empty and so still counts as built.
    // If printing fails, m_catalog stays empty and the next request builds again.
    m_catalog = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
}

std::string MusicServiceVideoManager::GetVideoCatalog() {
    if (m_catalog.empty()) BuildVideoCatalog();
    return m_catalog;
}

void MusicServiceVideoManager::AddFileToCatalog(const KavexFileURI& file, cJSON* array) {
    static const char* const kName = "MusicServiceVideoManager::AddFileToCatalog";
    bool readable = false;
    const std::string text = videoFileText(file->getAbsolutePath(), &readable);
    if (!readable) {
        KX_LOG_ERROR("%s: problem reading the video info file into a stream", kName);
        return;
    }
    if (text.empty()) {
        KX_LOG_ERROR("%s: Video data string is empty\n", kName);
        return;
    }
    cJSON* object = cJSON_Parse(text.c_str());
    // Only an object can take "folder_path"; any other JSON is left out too.
    if (!cJSON_IsObject(object)) {
        KX_LOG_ERROR("%s: video data JSON has no root element\n", kName);
        // The pointer is null when the text did not parse; cJSON_Delete accepts that.
        cJSON_Delete(object);
        return;
    }
    cJSON_AddStringToObject(object, "folder_path", file->getParent()->getAbsolutePath().c_str());
    // The array takes ownership here, so the object must not be deleted in this method.
    cJSON_AddItemToArray(array, object);
}
