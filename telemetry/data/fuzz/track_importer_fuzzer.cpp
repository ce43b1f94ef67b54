// libFuzzer target: arbitrary bytes as a camera's telemetry, imported the way
// a data file is, with the shipped camera profiles. The first byte chooses a
// movie (the track inside an MP4) or a raw stream file (".kxmf"). Import
// refuses bad data by throwing; only sanitizer findings count.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/importer.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Kinetrax::DataProfileManager::GetInstance().Initialize(KZ_TELEMETRY_DATA);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = kztest::writeFuzzInput((data[0] & 1) ? "track.kxmf" : "track.mp4", data + 1, size - 1);
    try {
        auto importer = Kinetrax::DataProfileManager::GetInstance().CreateImporter(path, nullptr);
        if (importer) importer->Import();
    } catch (const std::exception&) {
    }
    return 0;
}
