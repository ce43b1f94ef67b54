/*
 * Makes folder chains and copies, moves or trashes paths, answering each call with a status and no
 * error detail. Copies go through writeThroughTemporary, while a move tries a rename that cannot
 * replace and copies only when the two paths lie on different volumes.
 */
#include "file_ops.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kzplatform {

MakeFolders makeFolders(const std::string& path, unsigned mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return MakeFolders::AlreadyThere;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    // For "/a/b" this makes "/a", then "/a/b"; starting at 1 skips the empty part before the
    // leading slash. EEXIST is accepted for each part, so the stat after the loop decides whether
    // the last one is a folder.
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
    bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) &&
              writeThroughTemporary(to, descriptorReader(in), {}, replace, int(st.st_mode & 0777)).ok();
    close(in);
    return ok;
}

bool movePath(const std::string& from, const std::string& to) {
    int err = renameNoReplace(from, to);
    if (err == 0)
        return true;
    if (err == EPERM) {
        // Neither RENAME_NOREPLACE nor hard links (a folder, or such a file system):
        // check, then rename.
        struct stat st;
        if (lstat(to.c_str(), &st) == 0)
            return false;
        return rename(from.c_str(), to.c_str()) == 0;
    }
    if (err != EXDEV)
        return false;
    // With replace false an existing target still stops the move, and the source goes only after
    // the copy is complete.
    if (!copyRegularFile(from, to, false))
        return false;
    return unlink(from.c_str()) == 0;
}

bool trashPath(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(file);
    return ok;
}

}  // namespace kzplatform
