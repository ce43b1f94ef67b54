// libFuzzer target: arbitrary bytes as a camera's telemetry, imported the way
// a data file is, with the shipped camera profiles. The first byte chooses a
// movie (the track inside an MP4) or a raw stream file (".kxmf"). Import
// refuses bad data by throwing; only sanitizer findings count.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/importer.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/kz-track-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        Kinetrax::DataProfileManager::GetInstance().Initialize(KZ_TELEMETRY_DATA);
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = folder() + ((data[0] & 1) ? "/track.kxmf" : "/track.mp4");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    try {
        auto importer = Kinetrax::DataProfileManager::GetInstance().CreateImporter(path, nullptr);
        if (importer) importer->Import();
    } catch (const std::exception&) {
    }
    return 0;
}
