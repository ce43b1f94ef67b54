/*
 * Opens and closes POSIX file descriptors wrapped in a heap-allocated kxsdk_file, translating the
 * SDK's flag bits to open() flags.
 */
#include "cloudsdk/kxsdk_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "cloudsdk/kxsdk.h"

int kxsdk_open_file(const char* path, uint32_t flags, kxsdk_file** out) {
    if (!path || !out)
        return KXSDK_ERR_PARAM;
    *out = nullptr;
    // Read-write wins over the other access flags; write or append gives O_RDWR only when the read
    // flag is set too.
    int access = O_RDONLY;
    if (flags & KXSDK_FILE_READ_WRITE)
        access = O_RDWR;
    else if (flags & (KXSDK_FILE_WRITE | KXSDK_FILE_APPEND))
        access = (flags & KXSDK_FILE_READ) ? O_RDWR : O_WRONLY;
    int disposition = 0;
    // Create empties an existing file; append keeps its contents and writes at the end.
    if (flags & KXSDK_FILE_CREATE)
        disposition |= O_CREAT | O_TRUNC;
    if (flags & KXSDK_FILE_APPEND)
        disposition |= O_CREAT | O_APPEND;
    const int fd = ::open(path, access | disposition | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved first, because printf and the log call may change errno.
        const int error = errno;
        // Linux has no share modes: 0 stands in their place.
        std::printf("Open failed, access:%08x, share:%08x, disposition:%08x, flags:%08x error:%d\n", access, 0,
                    disposition, flags, error);
        kxsdk_log(KXSDK_LOG_TRANSPORT, KXSDK_LEVEL_ERROR,
                  "Open failed, access:%08x, share:%08x, disposition:%08x, flags:%08x error:%d", access, 0,
                  disposition, flags, error);
        return 1;
    }
    auto* file = new (std::nothrow) kxsdk_file{fd, flags, 1};
    if (!file) {
        ::close(fd);
        return 4;
    }
    *out = file;
    return 0;
}

int kxsdk_close_file(kxsdk_file* file) {
    if (!file)
        return 0;
    int rc = 0;
    // A descriptor that is not owned stays open. The struct is deleted even when close fails, so
    // the pointer is dead after this call.
    if (file->owns_handle && file->fd >= 0 && ::close(file->fd) != 0)
        rc = errno;
    delete file;
    return rc;
}
