// libFuzzer target: arbitrary bytes as an intermediate-codec movie, its file
// properties read as the media probe reads them. The first byte picks the
// container the name claims (MOV or AVI).
#include <cstddef>
#include <cstdint>

#include "engine/entries/media_services.h"
#include "engine/import/trhd_importer.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = kztest::writeFuzzInput((data[0] & 1) ? "clip.avi" : "clip.mov", data + 1, size - 1);
    VideoFileProperties properties;
    readTRHDFileProperties(path, &properties);
    return 0;
}
