#pragma once
// Whether a regular file exists at a path (symbolic links followed).
#include <sys/stat.h>

#include <string>

namespace kxshare {

inline bool isRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kxshare
