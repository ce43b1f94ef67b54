#include "sdk-core/platform/user_folders.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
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

// Some component of the path, from the given offset on, begins with a dot.
bool hiddenComponentFrom(const std::string& path, size_t from) {
    for (size_t slash = path.find('/', from); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (slash + 1 < path.size() && path[slash + 1] == '.') return true;
    return from == 0 && !path.empty() && path[0] == '.';
}

std::string ownHome() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        if (const struct passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
    return home ? resolved(home) : std::string();
}

// The drives mounted for the user and the desktop's mounts of cameras on MTP:
// inside /run, yet the user's own.
std::vector<std::string> ownMountPlaces() {
    std::vector<std::string> places;
    if (const struct passwd* user = ::getpwuid(::getuid()); user && user->pw_name && *user->pw_name)
        places.push_back(std::string("/run/media/") + user->pw_name);
    places.push_back("/run/user/" + std::to_string(::getuid()) + "/gvfs");
    return places;
}

// The home folders of the other accounts of this machine, resolved; those that
// hold the own home (a shared parent such as "/") are no other user's.
std::vector<std::string> otherHomes(const std::string& home) {
    static std::mutex lock;  // the account list is one stream per process
    std::vector<std::string> homes;
    std::lock_guard<std::mutex> hold(lock);
    ::setpwent();
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    while (::getpwent_r(&entry, buffer, sizeof buffer, &found) == 0 && found) {
        if (found->pw_uid == ::getuid() || !found->pw_dir || !*found->pw_dir) continue;
        const std::string r = resolved(found->pw_dir);
        if (!r.empty() && r != "/" && !within(home, r)) homes.push_back(r);
    }
    ::endpwent();
    return homes;
}

}  // namespace

MediaFolderVerdict userMediaFolderVerdict(const std::string& path, std::string* real) {
    if (real) real->clear();
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return MediaFolderVerdict::NotAFolder;
    const std::string r = resolved(path);
    struct stat st;
    if (r.empty() || ::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return MediaFolderVerdict::NotAFolder;
    if (r == "/") return MediaFolderVerdict::SystemFolder;
    const std::string home = ownHome();
    // The home itself (or what holds it) is no media folder: it holds the
    // user's keys and configuration.
    if (!home.empty() && within(home, r)) return MediaFolderVerdict::HomeFolder;
    if (hiddenComponentFrom(r, 0)) return MediaFolderVerdict::HiddenFolder;
    bool own = within(r, home);
    for (const std::string& place : ownMountPlaces()) own = own || within(r, place);
    if (!own) {
        for (const char* system : kSystemFolders)
            if (within(r, system)) return MediaFolderVerdict::SystemFolder;
        for (const std::string& other : otherHomes(home))
            if (within(r, other) || within(other, r)) return MediaFolderVerdict::OtherAccount;
    }
    if (real) *real = r;
    return MediaFolderVerdict::MediaFolder;
}

bool isUserMediaFolder(const std::string& path, std::string* real) {
    return userMediaFolderVerdict(path, real) == MediaFolderVerdict::MediaFolder;
}

const char* mediaFolderVerdictName(MediaFolderVerdict verdict) {
    switch (verdict) {
    case MediaFolderVerdict::MediaFolder: return "media_folder";
    case MediaFolderVerdict::NotAFolder: return "not_a_folder";
    case MediaFolderVerdict::HomeFolder: return "home_folder";
    case MediaFolderVerdict::HiddenFolder: return "hidden_folder";
    case MediaFolderVerdict::SystemFolder: return "system_folder";
    case MediaFolderVerdict::OtherAccount: return "other_account";
    }
    return "not_a_folder";
}

bool liesInHiddenFolderBelow(const std::string& path, const std::string& root) {
    if (!within(path, root)) return hiddenComponentFrom(path, 0);
    return hiddenComponentFrom(path, root.size());
}
