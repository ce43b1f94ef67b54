#include "app-desktop/mediaservice/media_trash.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/user_folders.h"

namespace fs = std::filesystem;

namespace {

std::string canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    return ec ? std::string() : p.string();
}

// The entry itself with its folders resolved: a symbolic link stays the link,
// so the link is judged and trashed where it lies, never its target.
std::string entryPath(const std::string& path) {
    const fs::path p = fs::path(path).lexically_normal();
    const fs::path name = p.filename();
    if (name.empty() || name == "." || name == "..") return canonical(path);
    const std::string folder = canonical(p.has_parent_path() ? p.parent_path().string() : ".");
    return folder.empty() ? std::string() : (fs::path(folder) / name).string();
}

}  // namespace

bool pathIsInside(const std::string& child, const std::string& root) {
    if (root.empty() || child.size() < root.size() || child.compare(0, root.size(), root) != 0) return false;
    return child.size() == root.size() || root.back() == '/' || child[root.size()] == '/';
}

namespace {
// Canonical roots; the file system root never counts as one.
std::vector<std::string> canonicalRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (const auto& r : roots) {
        std::string c = canonical(r);
        if (!c.empty() && c != "/") out.push_back(c);
    }
    return out;
}
}  // namespace

MediaTrash::MediaTrash(std::vector<std::string> roots) {
    if (roots.empty()) {
        if (const char* home = std::getenv("HOME")) roots.push_back(home);
        roots.insert(roots.end(), {"/media", "/mnt", "/run/media"});
    }
    m_roots = canonicalRoots(roots);
}

void MediaTrash::setWatchedFolders(const std::vector<std::string>& folders) {
    // The list comes off the bus: only the user's own media folders may have files trashed.
    std::vector<std::string> media;
    for (const auto& f : folders)
        if (isUserMediaFolder(f)) media.push_back(f);
    std::vector<std::string> roots = canonicalRoots(media);
    std::lock_guard<std::mutex> lock(m_watchedLock);
    m_watched = std::move(roots);
}

bool MediaTrash::isInsideRoots(const std::string& path) const {
    const std::string c = entryPath(path);
    if (c.empty()) return false;
    // Never the user's hidden folders (keys, configuration) or what lies in them.
    const auto below = [&c](const std::string& r) {
        return pathIsInside(c, r) && c != r && !liesInHiddenFolderBelow(c, r);
    };
    for (const auto& r : m_roots)
        if (below(r)) return true;
    std::lock_guard<std::mutex> lock(m_watchedLock);
    for (const auto& r : m_watched)
        if (below(r)) return true;
    return false;
}

int MediaTrash::moveToTrash(const std::string& path, std::string* why) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return 2;
    if (!isInsideRoots(path)) {
        KX_LOG_ERROR("MediaTrash::moveToTrash refused %s: outside the library folders\n", path.c_str());
        return 5;
    }
    GFile* file = g_file_new_for_path(entryPath(path).c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) {
        // The trash's own reason, which the callers' lines do not carry.
        KX_LOG_ERROR("MediaTrash::moveToTrash failed for %s: %s\n", path.c_str(), error ? error->message : "unknown");
        if (why) *why = error && error->message ? error->message : "";
        if (error) g_error_free(error);
        return 6;
    }
    return 0;
}
