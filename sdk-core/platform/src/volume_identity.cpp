/*
 * Finds which mounted volume holds a path and gives its mount point and UUID, and also moves paths
 * between roots purely as text. Both volume queries read the mount table afresh on each call, so
 * nothing is cached between them. The lookup by path resolves symbolic links first, then keeps the
 * deepest mount point above the result.
 */
#include "sdk-core/platform/volume_identity.h"

#include <limits.h>
#include <stdlib.h>

#include "sdk-core/gcore/logger.h"

namespace {

// The longest existing leading part resolved by realpath, the rest appended as written.
std::string resolveExistingPart(const std::string& path) {
    std::string head = path;
    std::string rest;
    for (;;) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved)) {
            std::string out = resolved;
            // Joining "/" and "/new/f" would give "//new/f", so the rest stands alone.
            if (out == "/" && !rest.empty())
                return rest;
            return out + rest;
        }
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos)
            return path;
        rest = head.substr(slash) + rest;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

}  // namespace

bool pathLiesUnder(const std::string& path, const std::string& root) {
    if (root.empty() || path.compare(0, root.size(), root) != 0)
        return false;
    // The match must end at a folder boundary: "/media/disk10" is not under "/media/disk1".
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

// Expects path to lie under oldRoot, which is not checked here: only its length is cut off.
// "/mnt/a/x" moved from "/mnt/a" to "/" gives "/x".
std::string rebasePath(const std::string& path, const std::string& oldRoot, const std::string& newRoot) {
    std::string rest = path.size() > oldRoot.size() ? path.substr(oldRoot.size()) : std::string();
    if (!rest.empty() && rest[0] != '/') rest = "/" + rest;  // oldRoot "/"
    if (rest.empty()) return newRoot;
    return newRoot == "/" ? rest : newRoot + rest;
}

VolumeIdentity::VolumeIdentity(MountEventOptions options) : m_options(std::move(options)) {
    if (!m_options.table)
        m_options.table = newMountInfoSource();
    if (!m_options.uuid)
        m_options.uuid = mountUuidFolderLookup();
}

bool VolumeIdentity::mountedVolumes(std::vector<MountedVolume>* volumes) {
    std::vector<MountEntry> table;
    if (!m_options.table->read(&table)) {
        KX_LOG_ERROR("VolumeIdentity: no mount table\n");
        return false;
    }
    volumes->clear();
    // Major number 0 marks a mount without a block device, so its UUID stays empty.
    for (const MountEntry& e : table)
        volumes->push_back({e.target, e.major != 0 ? m_options.uuid(e.major, e.minor) : std::string()});
    return true;
}

bool VolumeIdentity::volumeOf(const std::string& path, MountedVolume* volume) {
    if (path.empty() || path[0] != '/')
        return false;
    std::vector<MountEntry> table;
    if (!m_options.table->read(&table)) {
        KX_LOG_ERROR("VolumeIdentity: no mount table\n");
        return false;
    }
    const std::string resolved = resolveExistingPart(path);
    const MountEntry* best = nullptr;
    // Equal lengths here mean the same mount point; the later entry wins, since a later mount
    // hides the earlier one.
    for (const MountEntry& e : table)
        if (pathLiesUnder(resolved, e.target) && (!best || e.target.size() >= best->target.size()))
            best = &e;
    if (!best)
        return false;
    volume->root = best->target;
    volume->uuid = best->major != 0 ? m_options.uuid(best->major, best->minor) : std::string();
    return true;
}
