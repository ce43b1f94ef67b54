#include "engine/import/colour_tables.h"

#include <GLES3/gl3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "sdk-core/gcore/thread.h"

namespace {

struct CurveTypes {
    int32_t curve, forward, inverse;
};
constexpr CurveTypes kCurveTypes[] = {{0, 4, 3},     {1, 20, 19},   {2, 8, 7},    {3, 10, 9},
                                      {10, 12, 11}, {12, 16, 15}, {13, 18, 17}};

// Gives the new table a texture in the shared context, then hands the thread
// back to the caller's pipeline context (or to none).
bool uploadIntoSharedContext(TRMediaPlayerGLContext& holder, void* table, gil_pipeline* caller) {
    if (!holder.context || gil_opengl_context_make_current(holder.context) != 0) return false;
    const bool ok = gil_opengl_texture_create(table) == 0 && gil_opengl_copy_cpu_to_gpu(table, table) == 0;
    // The pipelines' contexts see the upload only once it is complete.
    glFinish();
    if (caller)
        gil_pipeline_context_set(caller);
    else
        gil_opengl_context_make_current(nullptr);
    return ok;
}

// Makes the shared context when there is none yet; true in GPU mode.
bool sharedContextIsGpu(TRMediaPlayerGLContext& holder) { return holder.isGPU() && holder.context; }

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

int32_t curveTableType(int32_t curve, bool inverse) {
    for (const CurveTypes& row : kCurveTypes)
        if (row.curve == curve) return inverse ? row.inverse : row.forward;
    return 0;
}

TRCurveTableCache::~TRCurveTableCache() {
    for (auto& tables : m_tables)
        for (auto& entry : tables) gil_curve_table_destroy(entry.second);
}

void TRCurveTableCache::deleteTextures() {
    for (auto& tables : m_tables)
        for (auto& entry : tables)
            if (entry.second->texture) gil_opengl_table_texture_destroy(entry.second);
}

gil_curve_table* TRCurveTableCache::get(TRMediaPlayerGLContext& holder, int32_t curve, bool inverse,
                                        gil_pipeline* caller) {
    holder.lock();
    std::map<int32_t, gil_curve_table*>& tables = m_tables[inverse ? 1 : 0];
    auto found = tables.find(curve);
    gil_curve_table* table = found == tables.end() ? nullptr : found->second;
    const int32_t type = curveTableType(curve, inverse);
    if (!table && type != 0) {
        table = gil_curve_table_create(type, 0.0);
        if (table && sharedContextIsGpu(holder) && !uploadIntoSharedContext(holder, table, caller)) {
            gil_curve_table_destroy(table);
            table = nullptr;
        }
        if (table) {
            tables[curve] = table;
            ++m_made;
        }
    }
    holder.unlock();
    return table;
}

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
    if (ec || file.parent_path() != root) return nullptr;

    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    LookFileCloser closer(fd);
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
    const uint64_t values = uint64_t(n) * n * n * 3;
    if (dataOffset + values * 4 > uint64_t(st.st_size)) return nullptr;

    std::vector<uint32_t> words(values);
    if (!readLookBytes(fd, words.data(), words.size() * 4, off_t(dataOffset))) return nullptr;
    const bool hostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (bigEndian != hostBig)
        for (uint32_t& w : words) w = __builtin_bswap32(w);
    gil_lut3d* lut = gil_lut3d_create(int(n), int(n), int(n));
    if (lut) std::memcpy(lut->data, words.data(), words.size() * 4);
    return lut;
}

TRLookCache::~TRLookCache() {
    for (auto& entry : m_looks) gil_lut3d_destroy(entry.second);
}

void TRLookCache::deleteTextures() {
    for (auto& entry : m_looks)
        if (entry.second->texture) gil_opengl_table_texture_destroy(entry.second);
}

gil_lut3d* TRLookCache::get(TRMediaPlayerGLContext& holder, const std::string& name, gil_pipeline* caller) {
    holder.lock();
    auto found = m_looks.find(name);
    gil_lut3d* lut = found == m_looks.end() ? nullptr : found->second;
    if (!lut) {
        lut = readLookFile(holder.lutFolder, name, &m_opened);
        if (lut && sharedContextIsGpu(holder) && !uploadIntoSharedContext(holder, lut, caller)) {
            gil_lut3d_destroy(lut);
            lut = nullptr;
        }
        if (lut) m_looks[name] = lut;
    }
    holder.unlock();
    return lut;
}

gil_curve_table* TRMediaPlayerGLContext::getCurveTable(int32_t curve, gil_pipeline* caller) {
    return m_curveTables->get(*this, curve, false, caller);
}

gil_curve_table* TRMediaPlayerGLContext::getInverseCurveTable(int32_t curve, gil_pipeline* caller) {
    return m_curveTables->get(*this, curve, true, caller);
}

gil_lut3d* TRMediaPlayerGLContext::getLook(const std::string& name, gil_pipeline* caller) {
    return m_looks->get(*this, name, caller);
}
