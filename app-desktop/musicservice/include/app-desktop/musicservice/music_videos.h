#pragma once
// The default videos: copied from the installation into one folder per video
// group under "<appData>/Videos", and listed for the pages as JSON.
#include <string>

#include "sdk-core/platform/file_uri.h"

struct cJSON;

class MusicServiceVideoManager {
public:
    virtual ~MusicServiceVideoManager() = default;
    // Copies the shipped videos into their group folders; existing files stay.
    void InstallDefaultVideos();
    // {"videos":[...]}: every ".json" of a group folder with its "folder_path".
    void BuildVideoCatalog();
    std::string GetVideoCatalog();
    void AddFileToCatalog(const KavexFileURI& file, cJSON* array);

private:
    std::string m_catalog;
};
