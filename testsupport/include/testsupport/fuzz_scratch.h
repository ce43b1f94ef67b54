#pragma once
// For libFuzzer targets whose parser reads a file: one private folder per
// process, made on first use, where each input is written before it is read.
// Header-only: fuzz targets build without the test support library.
#include <stdlib.h>

#include <fstream>
#include <string>

namespace kztest {

inline const std::string& fuzzScratchFolder() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/kz-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

// The bytes as the file name in the scratch folder; its full path.
inline std::string writeFuzzInput(const std::string& name, const void* data, size_t size) {
    const std::string path = fuzzScratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return path;
}

}  // namespace kztest
