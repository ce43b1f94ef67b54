#include "engine/render/pipeline/stereo_override.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "sdk-core/platform/user_settings.h"

namespace {
constexpr uint32_t kLeftViewOnly = 8;

int32_t littleEndian32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint32_t stereoModeFor(int32_t active, int32_t mix) {
    if (active == 2) return mix != 0 ? kLeftViewOnly : 16;
    if (active != 3) return kLeftViewOnly;
    switch (mix) {
    case 1: return 32768;
    case 2: return 65536;
    case 3: return 4096;
    case 4: return 8192;
    case 5: return 16384;
    case 7: return 131072;
    case 16: return 32;
    case 17: return 64;
    case 18: return 256;
    case 19: return 512;
    case 20: return 1024;
    case 21: return 2048;
    case 22: return 128;
    default: return kLeftViewOnly;
    }
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

uint32_t readStereoOverrideFile(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return kLeftViewOnly;
    int32_t active = 0, mix = 0;
    int recognised = 0;
    unsigned char record[12];
    while (recognised < 3 && std::fread(record, 1, sizeof record, file.get()) == sizeof record) {
        const std::string tag(reinterpret_cast<const char*>(record), 4);
        const int32_t value = littleEndian32(record + 8);
        if (tag == "CACT") {
            active = value;
            ++recognised;
        } else if (tag == "CMIX") {
            mix = value;
            ++recognised;
        } else if (tag == "CMVL") {
            ++recognised;
        } else {
            // The rest of a longer value; a size below 4 never moves back,
            // and a value running past the end ends the read.
            const uint32_t size = uint32_t(littleEndian32(record + 4)) & 0xFFFFFFu;
            if (size > 4) {
                if (std::fseek(file.get(), long(size - 4), SEEK_CUR) != 0) break;
                const long here = std::ftell(file.get());
                if (std::fseek(file.get(), 0, SEEK_END) != 0) break;
                const long end = std::ftell(file.get());
                if (here < 0 || here > end) break;
                std::fseek(file.get(), here, SEEK_SET);
            }
        }
    }
    return stereoModeFor(active, mix);
}

uint32_t readColorProcessingOverridePath(const std::string& settingsFolder) {
    // The colour-processing tools' "OverridePath" (a registry value under
    // their ColorProcessing key elsewhere) is a user setting here; a missing
    // setting is a missing key: nothing is opened.
    KXUserSettings settings = newUserSettings(settingsFolder);
    if (!settings || !settings->ValueExistsForKey("ColorProcessingOverridePath")) return kLeftViewOnly;
    std::string folder = settings->ValueForKeyString("ColorProcessingOverridePath");
    // An empty setting names no folder: its file would be the file system
    // root's override.colr, which no tool writes.
    if (folder.empty()) return kLeftViewOnly;
    std::string path = folder + "/override.colr";
    if (path.size() >= PATH_MAX) return kLeftViewOnly;
    return readStereoOverrideFile(path);
}
