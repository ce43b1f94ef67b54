#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "file_ops.h"

namespace kzplatform {
namespace {

struct Entry {
    std::string name;
    bool folder;
};

// Reads one folder completely so that no descriptor stays open while we descend:
// deep trees cannot run out of descriptors.
// A cancel ends the read at once: one folder may hold hundreds of thousands of entries.
std::vector<Entry> readFolder(const std::string& path, const std::atomic<bool>* cancel) {
    std::vector<Entry> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir)
        return out;
    int dfd = dirfd(dir.get());
    while (struct dirent* e = readdir(dir.get())) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        if (e->d_name[0] == '.')
            continue;
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            // lstat: a link to a folder is listed as an entry but never entered.
            struct stat st;
            folder = fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({e->d_name, folder});
    }
    return out;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

}  // namespace

std::vector<KavexFileURI> listTree(const std::string& folder, const std::atomic<bool>* cancel, bool recursive) {
    std::vector<KavexFileURI> result;
    struct Level {
        std::string path;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({folder, readFolder(folder, cancel), 0});
    while (!stack.empty()) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& e = top.entries[top.next++];
        std::string path = joined(top.path, e.name);
        result.push_back(makeFileURI(path));
        if (e.folder && recursive) {
            std::vector<Entry> inner = readFolder(path, cancel);
            stack.push_back({std::move(path), std::move(inner), 0});
        }
    }
    return result;
}

}  // namespace kzplatform
