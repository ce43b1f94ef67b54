// libFuzzer target: arbitrary bytes as an intermediate-codec movie, its file
// properties read as the media probe reads them. The first byte picks the
// container the name claims (MOV or AVI).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "engine/entries/media_services.h"
#include "engine/import/trhd_importer.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/kz-trhd-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = folder() + ((data[0] & 1) ? "/clip.avi" : "/clip.mov");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    VideoFileProperties properties;
    readTRHDFileProperties(path, &properties);
    return 0;
}
