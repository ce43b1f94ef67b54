/*
 * Answers small system questions for the engine, such as version, path, clock and pixel format
 * queries, through std::filesystem and std::chrono, with a fixed system version instead of the
 * host's own.
 */
#include "engine/import/engine_utilities.h"

#include "engine/render/image/image.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSystemMajor = 6;
constexpr uint32_t kSystemMinor = 3;

// Seconds from 1 January 1601 to 1 January 1970.
constexpr uint64_t kFileTimeEpochSeconds = 11644473600ULL;

}  // namespace

TRStatus getSystemVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
    if (major) *major = kSystemMajor;
    if (minor) *minor = kSystemMinor;
    if (build) *build = 0;
    return kTROk;
}

// Compares major, then minor, then build against the fixed 6.3 build 0: 6.2 with any build passes,
// 6.3 passes only with build 0, and 10.0 does not.
bool isOSVersionAtLeast(uint32_t major, uint32_t minor, uint32_t build) {
    if (kSystemMajor != major) return kSystemMajor > major;
    if (kSystemMinor != minor) return kSystemMinor > minor;
    return 0 >= build;
}

// Sets kind to 2 for a directory and 1 for anything else that exists. fs::status follows links, so
// a link reports its target's kind.
bool getPathKind(const std::string& path, uint32_t* kind) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return false;
    if (kind) *kind = fs::is_directory(st) ? 2 : 1;
    return true;
}

TRStatus getPathSize(const std::string& path, uint64_t* bytes) {
    if (!bytes) return kTRBadArgument;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return kTROk;
    if (!fs::is_directory(st)) {
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec) *bytes = size;
        return kTROk;
    }
    // The default options never enter linked folders, so a link loop ends.
    uint64_t total = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // Each entry has its own error code, so one unreadable file is skipped without ending the
        // walk. is_regular_file follows links, hence the separate test that leaves linked files
        // out.
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError)) {
            const uintmax_t size = it->file_size(entryError);
            if (!entryError) total += size;
        }
    }
    *bytes = total;
    return kTROk;
}

TRStatus getCurrentFileTime(uint64_t* microseconds) {
    // A missing out-parameter would be written through.
    if (!microseconds) return kTRBadArgument;
    // The result counts microseconds from 1601, so the start of 1970 is 11644473600000000.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    *microseconds = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
                    kFileTimeEpochSeconds * 1000000ULL;
    return kTROk;
}

// The smaller time is always subtracted from the larger, so a start time ahead of the clock gives
// the distance, not a wrapped unsigned number.
TRStatus getElapsedMicroseconds(uint64_t since, uint64_t* elapsed) {
    if (!elapsed) return kTRBadArgument;
    uint64_t now = 0;
    getCurrentFileTime(&now);
    *elapsed = now >= since ? now - since : since - now;
    return kTROk;
}

TRStatus sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return kTROk;
}

bool pixelFormatFlag(uint32_t code) { return alphaChannelsForFormat(code) != 0; }
