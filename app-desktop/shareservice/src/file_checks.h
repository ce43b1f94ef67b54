#pragma once
// Whether a regular file exists at a path (symbolic links followed). The existence test of the
// share checks: a path whose attributes merely read (a directory, a device) would pass as a file to
// upload, and a directory opened and sought to its end reports a huge size on ext4 (its hash end),
// which would become the upload's size and bit rate; such a path counts as missing (5) instead.
#include <sys/stat.h>

#include <string>

namespace kxshare {

inline bool isRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kxshare
