// libFuzzer target: arbitrary bytes as a look file, read through the look
// reader from a private folder as a pipeline would name it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/gil/gil_table.h"
#include "engine/import/colour_tables.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/kz-look-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = folder() + "/fuzz.look";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool written = ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    if (!written) return 0;
    uint64_t opened = 0;
    if (gil_lut3d* lut = readLookFile(folder(), "fuzz", &opened)) gil_lut3d_destroy(lut);
    return 0;
}
