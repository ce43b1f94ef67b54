// libFuzzer target: arbitrary text as a video description file of a video
// group folder, listed into the video catalogue the pages get; the catalogue
// must stay one JSON object with a "videos" array.
#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "app-desktop/musicservice/music_videos.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/fuzz_scratch.h"

namespace {
std::string groupFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kztest::useFuzzScratchHome();
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const KavexFileURI group = files->appDataDirectory()->withChild("Videos")->withChild("waves");
    files->createFolder(group);
    groupFolder = group->getAbsolutePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kztest::writeFuzzInput("clip.json", data, size);
    const std::string path = groupFolder + "/waves_clip.json";
    if (std::rename((kztest::fuzzScratchFolder() + "/clip.json").c_str(), path.c_str()) != 0) return 0;
    MusicServiceVideoManager videos;
    cJSON* catalogue = cJSON_Parse(videos.GetVideoCatalog().c_str());
    if (!cJSON_IsArray(cJSON_GetObjectItem(catalogue, "videos"))) std::abort();
    cJSON_Delete(catalogue);
    return 0;
}
