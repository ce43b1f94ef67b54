#include "sdk-core/platform/user_folders.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

constexpr const char* kSystemFolders[] = {"/etc",  "/usr",   "/proc", "/dev",  "/sys",   "/run",    "/boot",
                                          "/var",  "/opt",   "/root", "/bin",  "/sbin",  "/lib",    "/lib32",
                                          "/lib64", "/libx32", "/snap", "/srv", "/lost+found"};

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return !path.empty() && ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// path equals folder or lies below it, by whole components.
bool within(const std::string& path, const std::string& folder) {
    if (folder.empty() || folder == "/") return false;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::vector<std::string> ownPlaces() {
    std::vector<std::string> places;
    const struct passwd* user = ::getpwuid(::getuid());
    const char* home = std::getenv("HOME");
    if ((!home || !*home) && user) home = user->pw_dir;
    if (home) places.push_back(resolved(home));
    if (user && user->pw_name && *user->pw_name) places.push_back(std::string("/run/media/") + user->pw_name);
    places.push_back("/run/user/" + std::to_string(::getuid()) + "/gvfs");
    return places;
}

}  // namespace

bool isUserMediaFolder(const std::string& path, std::string* real) {
    if (real) real->clear();
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
    const std::string r = resolved(path);
    struct stat st;
    if (r.empty() || r == "/" || ::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    bool allowed = true;
    for (const char* system : kSystemFolders) allowed = allowed && !within(r, system);
    for (const std::string& own : ownPlaces()) allowed = allowed || within(r, own);
    if (allowed && real) *real = r;
    return allowed;
}
