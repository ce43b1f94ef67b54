/*
 * Renames a damaged file, with its companion files, to a free name beside it so that a new one can
 * start. setAsideDamagedFile also records the move in a process-wide list and then calls the
 * listener; takeSetAsideFiles hands that list over and empties it. The list and the listener have
 * a mutex each.
 */
#include "sdk-core/platform/set_aside.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "sdk-core/gcore/logger.h"

namespace {

std::mutex& registryLock() {
    // Allocated and never freed, so it can still be used while static objects are destroyed at
    // exit.
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::vector<SetAsideFile>& registry() {
    static auto* files = new std::vector<SetAsideFile>();
    return *files;
}

std::function<void()>& listener() {
    static auto* call = new std::function<void()>();
    return *call;
}

// Held while the listener runs: replacing it waits for a call under way.
std::mutex& listenerLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A rename that never replaces what is there: EEXIST when the name is taken.
int renameNoReplace(const std::string& from, const std::string& to) {
    const long rc = ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc == 0 || errno != EINVAL) return int(rc);
    // A file system without the flag: looked at first, then renamed.
    if (exists(to)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

std::string stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

}  // namespace

bool moveDamagedFileAside(const std::string& path, const std::vector<std::string>& companionSuffixes,
                          std::string* movedTo) {
    // The stamp counts whole seconds; a second move within the same second gets "-2" appended.
    const std::string base = path + ".damaged-" + stamp();
    std::string target;
    int rc = -1;
    for (int n = 1; n < 1000; ++n) {
        target = n == 1 ? base : base + "-" + std::to_string(n);
        bool free = true;
        // The companions take the same target name plus their suffix, so a name is usable only if
        // all of those are free too.
        for (const std::string& suffix : companionSuffixes) free = free && !exists(target + suffix);
        if (!free) continue;
        rc = renameNoReplace(path, target);
        // Only a taken name is worth another number; other errors would come back each time.
        if (rc == 0 || errno != EEXIST) break;
    }
    if (rc != 0) {
        KX_LOG_ERROR("%s is damaged and could not be moved aside: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // The main file has already moved, so a companion that cannot follow is logged and the move
    // still counts as done.
    for (const std::string& suffix : companionSuffixes)
        if (exists(path + suffix) && renameNoReplace(path + suffix, target + suffix) != 0)
            KX_LOG_ERROR("%s could not follow its damaged file aside: %s\n", (path + suffix).c_str(),
                         std::strerror(errno));
    KX_LOG_WARNING("%s was damaged: moved aside to %s; a new one starts\n", path.c_str(), target.c_str());
    if (movedTo) *movedTo = target;
    return true;
}

bool setAsideDamagedFile(const std::string& path, const std::vector<std::string>& companionSuffixes,
                         std::string* movedTo) {
    std::string target;
    if (!moveDamagedFileAside(path, companionSuffixes, &target)) return false;
    if (movedTo) *movedTo = target;
    {
        // Recorded before the listener runs, and the lock released by then, so the listener may
        // call takeSetAsideFiles. It must not call setSetAsideListener or setAsideDamagedFile:
        // listenerLock is held and not recursive.
        std::lock_guard<std::mutex> hold(registryLock());
        registry().push_back({path, target});
    }
    std::lock_guard<std::mutex> calling(listenerLock());
    if (listener()) listener()();
    return true;
}

std::vector<SetAsideFile> takeSetAsideFiles() {
    std::lock_guard<std::mutex> hold(registryLock());
    std::vector<SetAsideFile> files;
    // Swapping with an empty list means each move is handed out once.
    files.swap(registry());
    return files;
}

void setSetAsideListener(std::function<void()> call) {
    std::lock_guard<std::mutex> calling(listenerLock());
    listener() = std::move(call);
}
