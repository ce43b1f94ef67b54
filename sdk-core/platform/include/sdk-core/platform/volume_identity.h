#pragma once
// Which volume holds a path, and where a volume is mounted now, told by the
// file system's UUID: the identity that stays when a disk comes back at another
// mount root. Each question reads the mount table afresh. One owner at a time:
// the table source need not be thread-safe.
#include <string>
#include <vector>

#include "sdk-core/platform/mount_events.h"

struct MountedVolume {
    std::string root;  // mount point
    std::string uuid;  // "" for file systems without one (network, tmpfs, overlay)
};

// True when path is root or lies under it by whole components: "/a/b" lies
// under "/a" and "/", not under "/ab". Both are taken as written.
bool pathLiesUnder(const std::string& path, const std::string& root);
// A path lying under oldRoot, moved to lie the same way under newRoot
// ("/media/a/DCIM", "/media/a", "/media/b" -> "/media/b/DCIM").
std::string rebasePath(const std::string& path, const std::string& oldRoot, const std::string& newRoot);

class VolumeIdentity {
public:
    // Reads options.table and looks UUIDs up through options.uuid ({} gives the
    // real system's); the watching fields are not used.
    explicit VolumeIdentity(MountEventOptions options = {});
    VolumeIdentity(const VolumeIdentity&) = delete;
    VolumeIdentity& operator=(const VolumeIdentity&) = delete;

    // Every mount in table order; false (logged) when the table cannot be read.
    bool mountedVolumes(std::vector<MountedVolume>* volumes);
    // The mount holding the path: the deepest root it lies under, the path
    // resolved through symbolic links as far as it exists (a later mount on the
    // same root hides an earlier one). False when the table cannot be read or
    // the path is not absolute.
    bool volumeOf(const std::string& path, MountedVolume* volume);

private:
    MountEventOptions m_options;
};
