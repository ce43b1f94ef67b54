// Look files: a 64-byte header ("TRLK" little-endian or "KLRT" big-endian,
// the data offset at byte 8, the cube size at byte 12) and the cube's RGB
// words. Kept apart from the caches so that the reader builds without GL.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/gil/gil_table.h"
#include "engine/import/colour_tables.h"

namespace {

uint32_t lookWord(const unsigned char* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class LookFileCloser {
public:
    explicit LookFileCloser(int fd) : m_fd(fd) {}
    ~LookFileCloser() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LookFileCloser(const LookFileCloser&) = delete;
    LookFileCloser& operator=(const LookFileCloser&) = delete;

private:
    int m_fd;
};

// pread may return fewer bytes than asked, so it loops until all have arrived. An error or an
// early end of file fails the whole read.
bool readLookBytes(int fd, void* buffer, size_t size, off_t offset) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, offset);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

}  // namespace

// No slash passes, so the name stays a single path component; two dots in a row are refused
// anywhere in it.
bool isPlainLookName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.find("..") != std::string::npos) return false;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '_' || c == '.' || c == '-';
        if (!plain) return false;
    }
    return name != ".";
}

gil_lut3d* readLookFile(const std::string& folder, const std::string& name, uint64_t* opened) {
    namespace fs = std::filesystem;
    if (!isPlainLookName(name) || folder.empty()) return nullptr;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return nullptr;
    // canonical resolves every symlink without opening the file it names.
    const fs::path file = fs::canonical(root / (name + ".look"), ec);
    // A link that leads out of the folder, or into a subfolder, resolves to another parent and is
    // refused.
    if (ec || file.parent_path() != root) return nullptr;

    // The path is already resolved, so a link found here now makes the open fail. O_NONBLOCK keeps
    // a FIFO from stalling the open before the file type is checked.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    LookFileCloser closer(fd);
    // Counts files opened, including those rejected further down.
    if (opened) ++*opened;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

    unsigned char header[64];
    if (st.st_size < off_t(sizeof header) || !readLookBytes(fd, header, sizeof header, 0)) return nullptr;
    bool bigEndian = false;
    if (std::memcmp(header, "TRLK", 4) == 0)
        bigEndian = false;
    else if (std::memcmp(header, "KLRT", 4) == 0)
        bigEndian = true;
    else
        return nullptr;
    const uint64_t dataOffset = lookWord(header + 8, bigEndian);
    const uint32_t n = lookWord(header + 12, bigEndian);
    if (n < 8 || n > 65) return nullptr;
    // Worked out in 64 bits: n = 33 gives 107811 values, or 431244 bytes. The offset has at most
    // 32 bits, so the sum below cannot wrap.
    const uint64_t values = uint64_t(n) * n * n * 3;
    if (dataOffset + values * 4 > uint64_t(st.st_size)) return nullptr;

    std::vector<uint32_t> words(values);
    if (!readLookBytes(fd, words.data(), words.size() * 4, off_t(dataOffset))) return nullptr;
    const bool hostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    // Words are swapped only when the file's byte order differs from the host's. They are handled
    // as raw bits throughout and copied unconverted into the table.
    if (bigEndian != hostBig)
        for (uint32_t& w : words) w = __builtin_bswap32(w);
    // If the table cannot be created, the null is returned as for any other failure.
    gil_lut3d* lut = gil_lut3d_create(int(n), int(n), int(n));
    if (lut) std::memcpy(lut->data, words.data(), words.size() * 4);
    return lut;
}

