#include "file_ops.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sdk-core/gcore/logger.h"

namespace kzplatform {
namespace {

bool copyFd(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

MakeFolders makeFolders(const std::string& path, unsigned mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return MakeFolders::AlreadyThere;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '/')
            continue;
        std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return MakeFolders::Failed;
    }
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? MakeFolders::Created : MakeFolders::Failed;
}

bool copyRegularFile(const std::string& from, const std::string& to, bool replace) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    // A failed copy never leaves a half-written destination behind.
    std::string tmp = folderOf(to) + "/.kavex-copy-XXXXXX";
    int out = mkstemp(&tmp[0]);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = copyFd(in, out) && fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
    close(in);
    ok = close(out) == 0 && ok;
    if (ok) {
        if (replace)
            ok = rename(tmp.c_str(), to.c_str()) == 0;
        else
            ok = renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

bool movePath(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // File systems without RENAME_NOREPLACE: check, then rename.
        struct stat st;
        if (lstat(to.c_str(), &st) == 0)
            return false;
        return rename(from.c_str(), to.c_str()) == 0;
    }
    if (errno != EXDEV)
        return false;
    if (!copyRegularFile(from, to, false))
        return false;
    return unlink(from.c_str()) == 0;
}

bool trashPath(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    if (!ok) {
        KX_LOG_ERROR("KavexFileManager::moveToRecycleBin failed for %s: %s\n", path.c_str(),
                     error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_object_unref(file);
    return ok;
}

}  // namespace kzplatform
