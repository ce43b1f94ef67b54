#include "xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace kzplatform {
namespace {

// The XDG specification ignores relative values.
std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/')
        return "";
    std::string s(v);
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string underHome(const char* variable, const char* fallback) {
    std::string v = absoluteEnv(variable);
    if (!v.empty())
        return v;
    std::string home = homeFolder();
    return home.empty() ? "" : home + fallback;
}

// One line of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures"
std::string userDirFromFile(const std::string& key) {
    std::ifstream in(configHome() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = key + "=\"";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            value = homeFolder() + value.substr(5);
        // Relative values and the home folder itself mean "not set" there.
        if (value.empty() || value[0] != '/' || value == homeFolder() || value == homeFolder() + "/")
            return "";
        return value;
    }
    return "";
}

}  // namespace

std::string homeFolder() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty())
        return home;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string dataHome() { return underHome("XDG_DATA_HOME", "/.local/share"); }
std::string stateHome() { return underHome("XDG_STATE_HOME", "/.local/state"); }
std::string configHome() { return underHome("XDG_CONFIG_HOME", "/.config"); }
std::string runtimeHome() { return absoluteEnv("XDG_RUNTIME_DIR"); }

namespace {

std::string userFolder(const char* key, const char* fallback) {
    std::string v = absoluteEnv(key);
    if (v.empty())
        v = userDirFromFile(key);
    if (!v.empty())
        return v;
    std::string home = homeFolder();
    return home.empty() ? "" : home + fallback;
}

}  // namespace

std::string picturesFolder() { return userFolder("XDG_PICTURES_DIR", "/Pictures"); }
std::string videosFolder() { return userFolder("XDG_VIDEOS_DIR", "/Videos"); }

}  // namespace kzplatform
