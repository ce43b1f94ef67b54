// Kept apart from the other file code: the kernel's statx record with the direct-I/O
// alignment fields clashes with the C library's own declaration.
#include <fcntl.h>
#include <linux/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace TessarinQuickTime64Atom {

// fd >= 0 asks about the open file, else about path.
bool directIoAlignment(int fd, const std::string& path, uint32_t* offsetAlign, uint32_t* memoryAlign) {
    struct statx stx {};
    const long rc = fd >= 0 ? syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &stx)
                            : syscall(SYS_statx, AT_FDCWD, path.c_str(), 0, STATX_DIOALIGN, &stx);
    if (rc != 0) return false;
    if (!(stx.stx_mask & STATX_DIOALIGN) || stx.stx_dio_offset_align == 0) return false;
    *offsetAlign = stx.stx_dio_offset_align;
    *memoryAlign = stx.stx_dio_mem_align;
    return true;
}

}  // namespace TessarinQuickTime64Atom
