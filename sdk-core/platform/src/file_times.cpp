/*
 * Reports the earlier of a file's modification time and, where the file system records one, its
 * birth time, in whole seconds since the epoch.
 */
#include "sdk-core/platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

bool fileContentTime(const std::string& path, int64_t* seconds) {
    struct statx sx {};
    if (!seconds || statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_MTIME))
        return false;
    int64_t t = int64_t(sx.stx_mtime.tv_sec);
    if ((sx.stx_mask & STATX_BTIME) && int64_t(sx.stx_btime.tv_sec) < t) t = int64_t(sx.stx_btime.tv_sec);
    *seconds = t;
    return true;
}
