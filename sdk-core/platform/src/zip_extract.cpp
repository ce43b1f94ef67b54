#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <memory>

#include "file_ops.h"
#include "sdk-core/gcore/logger.h"

namespace kzplatform {
namespace {

using Zip = std::unique_ptr<void, int (*)(unzFile)>;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::vector<std::string> splitName(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Names from an archive come from outside: nothing absolute, nothing that climbs,
// and "\" counts as a separator as archivers on other systems write it.
bool isSafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2)
                return false;
            start = i + 1;
        }
    }
    return true;
}

bool isSymlinkEntry(const unz_file_info64& info) {
    const unsigned kUnixHost = 3;
    return (info.version >> 8) == kUnixHost && S_ISLNK((info.external_fa >> 16) & 0xFFFF);
}

// Opens parts[first..] below the destination without following any link and
// without creating folders. Returns the file and the folder that holds it.
bool openTarget(int root, const std::vector<std::string>& parts, size_t first, Fd* folder, Fd* file,
                std::string* leaf) {
    if (first >= parts.size() || parts.back().empty())
        return false;
    Fd dir(dup(root));
    for (size_t i = first; i + 1 < parts.size(); ++i) {
        Fd next(openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            return false;
        dir = std::move(next);
    }
    Fd out(openat(dir.get(), parts.back().c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat st;
    if (out.get() < 0 || fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *folder = std::move(dir);
    *file = std::move(out);
    *leaf = parts.back();
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t w = write(fd, data, size);
        if (w < 0)
            return false;
        data += w;
        size -= size_t(w);
    }
    return true;
}

bool currentName(unzFile zip, unz_file_info64* info, std::string* name) {
    if (unzGetCurrentFileInfo64(zip, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name->assign(info->size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, info, &(*name)[0], uLong(name->size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name->resize(info->size_filename);
    return true;
}

}  // namespace

std::vector<std::string> listZipEntries(const std::string& archive) {
    std::vector<std::string> names;
    Zip zip(unzOpen64(archive.c_str()), unzClose);
    unz_global_info64 global;
    if (!zip || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK || global.number_entry == 0)
        return names;
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info;
        std::string name;
        if (currentName(zip.get(), &info, &name))
            names.push_back(name);
    }
    return names;
}

bool extractZip(const std::string& archive, const std::string& destination, const UnzipLimits& limits) {
    Zip zip(unzOpen64(archive.c_str()), unzClose);
    if (!zip) return false;
    Fd root(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    unz_global_info64 global;
    if (root.get() < 0 || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return false;
    // The limits are this program's own refusals of a hostile archive; their lines
    // tell them apart from a damaged one, which the false alone would not.
    if (global.number_entry > limits.maxEntries) {
        KX_LOG_ERROR("KavexFileManager::unzipArchive: %s has %llu entries, more than %llu\n", archive.c_str(),
                     (unsigned long long)global.number_entry, (unsigned long long)limits.maxEntries);
        return false;
    }
    if (global.number_entry == 0)
        return true;

    uint64_t total = 0;
    bool allWritten = true;
    std::vector<char> buf(8192);
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info;
        std::string name;
        // The whole name, not the first 255 bytes: a cut name would write another file than the entry names.
        if (!currentName(zip.get(), &info, &name) || unzOpenCurrentFile(zip.get()) != UNZ_OK) return false;
        Fd folder, file;
        std::string leaf;
        bool usable = isSafeName(name) && !isSymlinkEntry(info) && name.find('\0') == std::string::npos;
        if (!usable) {
            // Skipped as a ".." name is, with a line: the silent skip would hide a hostile archive.
            KX_LOG_WARNING("KavexFileManager::unzipArchive: skipping unsafe entry \"%s\"\n", name.c_str());
        } else {
            std::vector<std::string> parts = splitName(name);
            // Without its folder in the destination, a file lands one level higher.
            usable = openTarget(root.get(), parts, 0, &folder, &file, &leaf) ||
                     (parts.size() > 1 && openTarget(root.get(), parts, 1, &folder, &file, &leaf));
        }
        if (!usable) {
            unzCloseCurrentFile(zip.get());
            continue;
        }
        bool failed = false;
        for (;;) {
            int n = unzReadCurrentFile(zip.get(), buf.data(), unsigned(buf.size()));
            if (n == 0)
                break;
            if (n < 0 || !writeAll(file.get(), buf.data(), size_t(n))) {
                failed = true;
                break;
            }
            total += uint64_t(n);
            if (total > limits.maxTotalBytes) {
                KX_LOG_ERROR("KavexFileManager::unzipArchive: %s expands past %llu bytes\n", archive.c_str(),
                             (unsigned long long)limits.maxTotalBytes);
                unlinkat(folder.get(), leaf.c_str(), 0);
                return false;
            }
        }
        file = Fd();
        if (failed) {
            // A torn entry must not pass for a good file, nor the archive for extracted whole:
            // the file goes, the others still come out, and the result is false.
            KX_LOG_ERROR("KavexFileManager::unzipArchive: entry \"%s\" could not be extracted\n", name.c_str());
            unlinkat(folder.get(), leaf.c_str(), 0);
            unzCloseCurrentFile(zip.get());
            allWritten = false;
            continue;
        }
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK) {
            // What the checksum refused is corrupt: it is not left behind as a good file.
            unlinkat(folder.get(), leaf.c_str(), 0);
            return false;
        }
    }
    return allWritten;
}

}  // namespace kzplatform
