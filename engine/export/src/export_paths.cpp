#include "engine/export/export_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/no_replace_writer.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_folders.h"
#include "sdk-core/platform/user_settings.h"

namespace {

// The folders the media folder service watches, read from its database
// without waiting on (or changing) it.
void addWatchedFolders(const std::string& databases, std::vector<std::string>* folders) {
    const std::string path = databases + "/MediaFolders.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT MediaFolderPath FROM tblMediaFolders", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                if (const unsigned char* text = sqlite3_column_text(stmt, 0))
                    folders->push_back(reinterpret_cast<const char*>(text));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

}  // namespace

std::vector<std::string> defaultExportWriteRoots() {
    std::vector<std::string> roots;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (!files) return roots;
    // The suite's own folders are roots as they are. A folder the user's
    // settings name (pictures, videos, offload, the watched folders) is one
    // only when a user keeps media in it: an offload folder set to the home or
    // ~/.ssh, or a watched row of "/", must not let an export write the
    // user's login files or keys.
    for (const KavexFileURI& folder : {files->appDataDirectory(), files->tempDirectory()})
        if (folder) roots.push_back(folder->getPath());
    std::vector<std::string> chosen;
    for (const KavexFileURI& folder : {files->picturesDirectory(), files->videosDirectory()})
        if (folder) chosen.push_back(folder->getPath());
    if (KXUserSettings settings = newUserSettings()) {
        const std::string offload = settings->ValueForKeyString("OffloadDirectoryURI");
        if (!offload.empty()) chosen.push_back(makeFileURI(offload)->getPath());
    }
    if (KavexFileURI databases = files->databasesDirectory()) addWatchedFolders(databases->getPath(), &chosen);
    for (const std::string& folder : chosen)
        if (isUserMediaFolder(folder))
            roots.push_back(folder);
        else if (::access(folder.c_str(), F_OK) == 0)
            KX_LOG_WARNING("Exports are not written into %s: not a media folder\n", folder.c_str());
    return roots;
}

namespace {

std::mutex& checkedLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::map<std::string, std::pair<dev_t, ino_t>>& checkedFolders() {
    static auto* folders = new std::map<std::string, std::pair<dev_t, ino_t>>();
    return *folders;
}

}  // namespace

std::string openedFolderPath(const std::string& folder, struct stat* st) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char link[64], buffer[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, buffer, sizeof buffer - 1);
    const bool known = n > 0 && ::fstat(fd, st) == 0;
    ::close(fd);
    return known ? std::string(buffer, size_t(n)) : std::string();
}

void rememberCheckedExportFolder(const std::string& folder, const struct stat& st) {
    std::lock_guard<std::mutex> hold(checkedLock());
    checkedFolders()[folder] = {st.st_dev, st.st_ino};
}

namespace {

// The folder of an output, opened (flags added to O_DIRECTORY), when it is
// still the one the check saw; -1 with errno (ESTALE: another folder now).
int openCheckedFolder(const std::string& folder, const std::string& output, int flags) {
    const int dir = ::open(folder.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st;
    bool same = ::fstat(dir, &st) == 0;
    {
        std::lock_guard<std::mutex> hold(checkedLock());
        auto found = checkedFolders().find(folder);
        if (same && found != checkedFolders().end())
            same = found->second == std::make_pair(st.st_dev, st.st_ino);
    }
    if (!same) {
        ::close(dir);
        KX_LOG_ERROR("Export output %s refused: its folder is no longer the one checked\n", output.c_str());
        errno = ESTALE;
        return -1;
    }
    return dir;
}

// The process id of an export temporary's name ("." + name + ".part<pid>-<n>"), or 0.
long temporaryWriter(const char* name) {
    if (name[0] != '.') return 0;
    const char* part = std::strstr(name + 1, ".part");
    for (const char* next = part; next; next = std::strstr(next + 1, ".part")) part = next;
    if (!part || part == name + 1) return 0;
    char* end = nullptr;
    const long pid = std::strtol(part + 5, &end, 10);
    if (pid <= 0 || end == part + 5 || *end != '-' || !std::isdigit(static_cast<unsigned char>(end[1]))) return 0;
    for (const char* c = end + 1; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return 0;
    return pid;
}

bool processLives(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// The name a temporary's name stands for ("." + name + ".part<pid>-<n>"), or empty.
std::string progressFileOfCompanion(const char* temporary) {
    const char* part = std::strstr(temporary + 1, ".part");
    for (const char* next = part; next; next = std::strstr(next + 1, ".part")) part = next;
    return part && part > temporary + 1 ? std::string(temporary + 1, part) : std::string();
}

}  // namespace

size_t removeStaleExportTemporaries(const std::string& folder) {
    const int dir = openCheckedFolder(folder, folder + "/", O_RDONLY);
    if (dir < 0) return 0;
    const int listed = ::dup(dir);
    DIR* list = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!list) {
        if (listed >= 0) ::close(listed);
        ::close(dir);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = ::readdir(list)) {
        const long writer = temporaryWriter(entry->d_name);
        // A writer still at work holds a lock on its temporary; one of a live
        // process without the lock (an earlier build's) is left as well.
        if (writer == 0 || processLives(writer)) continue;
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino && ::unlinkat(dir, entry->d_name, 0) == 0) {
            KX_LOG_INFO("Export temporary %s/%s of ended process %ld removed\n", folder.c_str(), entry->d_name, writer);
            ++removed;
            // A second name is the file the companion stood for (a progress file): it goes with it.
            const std::string named = progressFileOfCompanion(entry->d_name);
            struct stat other;
            if (held.st_nlink > 1 && !named.empty() &&
                ::fstatat(dir, named.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 && other.st_dev == held.st_dev &&
                other.st_ino == held.st_ino && ::unlinkat(dir, named.c_str(), 0) == 0)
                KX_LOG_INFO("Export progress file %s/%s of ended process %ld removed\n", folder.c_str(), named.c_str(),
                            writer);
        }
        ::close(fd);
    }
    ::closedir(list);
    ::close(dir);
    return removed;
}

std::string linkExportCompanion(const std::string& path, int fd) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    if (fd < 0 || slash == std::string::npos || slash + 1 == path.size()) return {};
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {};
    struct stat mine, linked;
    std::string companion;
    for (int attempt = 0; attempt < 100 && ::fstat(fd, &mine) == 0; ++attempt) {
        const std::string candidate =
            "." + name + ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        if (::linkat(dir, name.c_str(), dir, candidate.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        // The name may have been replaced since it was made: only a link to this file stays.
        if (::fstatat(dir, candidate.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 && linked.st_dev == mine.st_dev &&
            linked.st_ino == mine.st_ino)
            companion = path.substr(0, slash + 1) + candidate;
        else
            ::unlinkat(dir, candidate.c_str(), 0);
        break;
    }
    ::close(dir);
    return companion;
}

int openExportOutput(const std::string& path, unsigned mode) {
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return -1;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const int dir = openCheckedFolder(folder, path, O_PATH);
    if (dir < 0) return -1;
    const int fd = ::openat(dir, path.c_str() + slash + 1, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode_t(mode));
    const int err = errno;
    ::close(dir);
    if (fd < 0) {
        KX_LOG_ERROR("Export output %s not made: %s\n", path.c_str(), std::strerror(err));
        errno = err;
    }
    return fd;
}


namespace {
std::mutex g_failureLock;
ExportOutputFailure g_failure;
}  // namespace

void noteExportOutputError(int err, const std::string& path) {
    std::lock_guard<std::mutex> hold(g_failureLock);
    if (err != 0 && g_failure.error == 0) g_failure = {err, path};
}

ExportOutputFailure takeExportOutputFailure() {
    std::lock_guard<std::mutex> hold(g_failureLock);
    ExportOutputFailure taken = g_failure;
    g_failure = {};
    return taken;
}

ExportOutputFile::ExportOutputFile(std::string path) : m_path(std::move(path)) {}

ExportOutputFile::~ExportOutputFile() { abandon(); }

int ExportOutputFile::open() {
    static std::atomic<unsigned> counter{0};
    if (m_fd >= 0) return m_fd;
    // The name is never taken over: a file there now would make the commit fail after all the work.
    struct stat st;
    if (::lstat(m_path.c_str(), &st) == 0) {
        KX_LOG_ERROR("Export output %s not made: %s\n", m_path.c_str(), std::strerror(EEXIST));
        failed(EEXIST);
        errno = EEXIST;
        return -1;
    }
    const size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : m_path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    // What a killed export left in this folder goes with the next export into it.
    removeStaleExportTemporaries(slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash));
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = folder + "." + name + ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        m_fd = openExportOutput(m_temporary);
        if (m_fd >= 0 || errno != EEXIST) break;
    }
    // Held until the temporary is named or removed, and with this process: a
    // later export tells a temporary still being written from one left behind.
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX | LOCK_NB);
    if (m_fd < 0) {
        const int err = errno;
        m_temporary.clear();
        failed(err);
        errno = err;
    }
    return m_fd;
}

std::FILE* ExportOutputFile::openStream() {
    const int fd = open() < 0 ? -1 : ::dup(m_fd);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
}

bool ExportOutputFile::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        size -= size_t(n);
        m_unsynced += size_t(n);
    }
    // The written pages start for the disk as the export goes: the sync at the
    // commit then waits for the last few megabytes, not for the whole movie.
    if (m_unsynced >= kWritebackBytes) {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        m_unsynced = 0;
    }
    return true;
}

void ExportOutputFile::failed(int err) {
    if (m_error == 0) m_error = err ? err : EIO;
    noteExportOutputError(m_error, m_path);
}

int ExportOutputFile::commit() {
    if (m_fd < 0) return m_error ? m_error : EBADF;
    if (m_error == 0 && ::fsync(m_fd) != 0) failed(errno);
    if (::close(m_fd) != 0 && m_error == 0) failed(errno);
    m_fd = -1;
    if (m_error == 0) {
        if (const int err = kzplatform::renameNoReplace(m_temporary, m_path)) failed(err);
    }
    if (m_error != 0) {
        KX_LOG_ERROR("Export output %s not written: %s\n", m_path.c_str(), std::strerror(m_error));
        ::unlink(m_temporary.c_str());
    }
    m_temporary.clear();
    return m_error;
}

void ExportOutputFile::abandon() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}
