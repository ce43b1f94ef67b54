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

// Makes the scratch folder the home and every XDG folder of the process, for
// targets whose code finds its files there (settings, databases, logs); called
// from LLVMFuzzerInitialize, before anything reads them.
inline void useFuzzScratchHome() {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setenv(v, fuzzScratchFolder().c_str(), 1);
}

// The bytes as the file name in the scratch folder; its full path.
inline std::string writeFuzzInput(const std::string& name, const void* data, size_t size) {
    const std::string path = fuzzScratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return path;
}

}  // namespace kztest
