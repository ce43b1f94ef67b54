#include "fixture_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace kzmedia {

namespace fs = std::filesystem;

namespace {

// Without a build tree: a folder of this process's own, removed when it ends
// (by this process only, not by a forked child that exits).
struct ProcessFolder {
    std::unique_ptr<kztest::TempDir> dir = std::make_unique<kztest::TempDir>();
    pid_t owner = getpid();
    ~ProcessFolder() {
        if (getpid() != owner) (void)dir.release();
    }
};

// Fixtures belong to one build of one test executable: a rebuilt executable
// (new fixture code, new atom library) gets a fresh folder and removes the
// folders of its earlier builds.
std::string buildTreeFolder(const std::string& buildDir) {
    struct stat exe;
    if (::stat("/proc/self/exe", &exe) != 0) return {};
    const std::string name = fs::read_symlink("/proc/self/exe").filename().string();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "-%llx-%llx",
                  (unsigned long long)exe.st_mtim.tv_sec * 1000000000ull + (unsigned long long)exe.st_mtim.tv_nsec,
                  (unsigned long long)exe.st_size);
    const fs::path root = fs::path(buildDir) / "fixtures";
    const fs::path folder = root / (name + stamp);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (::mkdir(folder.c_str(), 0755) == 0) {
        for (const auto& entry : fs::directory_iterator(root, ec)) {
            const std::string other = entry.path().filename().string();
            if (other != folder.filename().string() && other.rfind(name + "-", 0) == 0) fs::remove_all(entry.path(), ec);
        }
    } else if (errno != EEXIST) {
        return {};
    }
    return folder.string();
}

std::string makeFolder() {
    const char* buildDir = std::getenv("KZ_BUILD_DIR");
    if (buildDir && *buildDir) {
        const std::string folder = buildTreeFolder(buildDir);
        if (!folder.empty()) return folder;
    }
    static ProcessFolder own;
    return own.dir->path();
}

}  // namespace

std::string fixtureFolder() {
    static const std::string folder = makeFolder();
    return folder;
}

std::string sharedFixture(const std::string& name, const std::function<bool(const std::string&)>& make) {
    // Recursive: one fixture may be made from another.
    static std::recursive_mutex mutex;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::string folder = fixtureFolder();
    if (folder.empty()) return {};
    const std::string path = folder + "/" + name;
    if (::access(path.c_str(), R_OK) == 0) return path;
    // Another process may be making the same file: ours goes in under its own
    // name, and whichever rename comes last leaves a whole file either way.
    const std::string temp = folder + "/.tmp-" + std::to_string(getpid()) + "-" + name;
    if (!make(temp) || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return {};
    }
    return path;
}

}  // namespace kzmedia
