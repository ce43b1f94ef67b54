#include <libmount/libmount.h>
#include <libudev.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

#include "file_ops.h"
#include "sdk-core/platform/volumes.h"

namespace kzplatform {
namespace {

using MountTable = std::unique_ptr<libmnt_table, void (*)(libmnt_table*)>;
using Udev = std::unique_ptr<udev, udev*(*)(udev*)>;
using UdevDevice = std::unique_ptr<udev_device, udev_device*(*)(udev_device*)>;

MountTable loadMounts() { return MountTable(mnt_new_table_from_file("/proc/self/mountinfo"), mnt_unref_table); }

// The path made absolute and resolved up to its nearest existing parent, so that a
// file about to be written is judged by the folder it will land in.
std::string nearestExisting(const std::string& path) {
    if (path.empty())
        return "";
    std::string p = path;
    if (p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return "";
        p = std::string(cwd) + "/" + p;
    }
    for (;;) {
        char resolved[PATH_MAX];
        if (realpath(p.c_str(), resolved))
            return resolved;
        size_t slash = p.find_last_of('/');
        if (slash == std::string::npos || p == "/")
            return "";
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
}

libmnt_fs* mountOf(libmnt_table* table, const std::string& resolved) {
    if (!table || resolved.empty())
        return nullptr;
    return mnt_table_find_mountpoint(table, resolved.c_str(), MNT_ITER_BACKWARD);
}

bool isNetwork(libmnt_fs* fs) {
    if (mnt_fs_is_netfs(fs))
        return true;
    const char* type = mnt_fs_get_fstype(fs);
    static const char* const kMore[] = {"fuse.sshfs", "davfs", "fuse.davfs2", "ceph", "glusterfs", "fuse.glusterfs"};
    for (const char* t : kMore)
        if (type && std::strcmp(type, t) == 0)
            return true;
    return false;
}

// The whole disk under a block device, or null for virtual file systems.
UdevDevice diskOf(udev* u, dev_t devno) {
    UdevDevice dev(udev_device_new_from_devnum(u, 'b', devno), udev_device_unref);
    if (!dev)
        return UdevDevice(nullptr, udev_device_unref);
    const char* type = udev_device_get_devtype(dev.get());
    if (type && std::strcmp(type, "disk") == 0)
        return dev;
    udev_device* parent = udev_device_get_parent_with_subsystem_devtype(dev.get(), "block", "disk");
    // The parent belongs to dev; take our own reference before dev goes.
    return UdevDevice(parent ? udev_device_ref(parent) : nullptr, udev_device_unref);
}

// The RAM disk: a memory file system, as against other file systems without a disk.
bool isRamDisk(libmnt_fs* fs) {
    const char* type = mnt_fs_get_fstype(fs);
    return type && (std::strcmp(type, "tmpfs") == 0 || std::strcmp(type, "ramfs") == 0);
}

bool isOpticalDrive(udev_device* disk) {
    if (udev_device_get_property_value(disk, "ID_CDROM"))
        return true;
    // Without the udev database (containers), SCSI optical drives still go by "sr<n>".
    const char* name = udev_device_get_sysname(disk);
    return name && std::strncmp(name, "sr", 2) == 0;
}

bool isRemovable(udev_device* disk) {
    const char* removable = udev_device_get_sysattr_value(disk, "removable");
    if (removable && std::strcmp(removable, "1") == 0)
        return true;
    const char* bus = udev_device_get_property_value(disk, "ID_BUS");
    if (bus && std::strcmp(bus, "usb") == 0)
        return true;
    if (udev_device_get_property_value(disk, "ID_CDROM"))
        return true;
    // Without the udev database (containers), the sysfs path still shows the bus.
    const char* sys = udev_device_get_syspath(disk);
    return sys && (std::strstr(sys, "/usb") || std::strstr(sys, "/mmc"));
}

}  // namespace

std::vector<std::string> volumeRoots() {
    std::vector<std::string> out{"/"};
    MountTable table = loadMounts();
    if (!table)
        return out;
    std::set<std::string> seen{"/"};
    libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), it, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        const char* source = mnt_fs_get_source(fs);
        bool real = isNetwork(fs) || (source && std::strncmp(source, "/dev/", 5) == 0 && !mnt_fs_is_swaparea(fs));
        struct stat st;
        if (!real || !target || stat(target, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (seen.insert(target).second)
            out.push_back(target);
    }
    mnt_free_iter(it);
    return out;
}

std::string volumeRootOf(const std::string& path) {
    MountTable table = loadMounts();
    libmnt_fs* fs = mountOf(table.get(), nearestExisting(path));
    const char* target = fs ? mnt_fs_get_target(fs) : nullptr;
    return target ? target : "";
}

VolumeSpace volumeSpace(const std::string& path) {
    VolumeSpace space;
    std::string p = nearestExisting(path);
    struct statvfs vfs;
    if (p.empty() || statvfs(p.c_str(), &vfs) != 0)
        return space;
    space.available = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    space.total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    return space;
}

std::string volumeKindOf(const std::string& path) {
    MountTable table = loadMounts();
    libmnt_fs* fs = mountOf(table.get(), nearestExisting(path));
    if (!fs)
        return "";
    if (isNetwork(fs))
        return "network";
    if (isRamDisk(fs))
        return "external";
    Udev u(udev_new(), udev_unref);
    if (!u)
        return "boot";
    UdevDevice disk = diskOf(u.get(), mnt_fs_get_devno(fs));
    if (!disk)
        return "boot";  // overlay, proc and other file systems without a disk
    if (isOpticalDrive(disk.get()))
        return "external";
    // A volume of a fixed or removable disk is the boot volume when it holds the
    // process's working directory, as it is at this call (another partition of the
    // same disk is not); a working directory whose volume cannot be found counts as on
    // every volume. The device number names the volume however often it is mounted.
    libmnt_fs* cwdFs = mountOf(table.get(), nearestExisting("."));
    if (!cwdFs)
        return "boot";
    return mnt_fs_get_devno(cwdFs) == mnt_fs_get_devno(fs) ? "boot" : "external";
}

}  // namespace kzplatform

bool isRemovableDisk(const std::string& devnodeOrSysPath) {
    using namespace kzplatform;
    if (devnodeOrSysPath.empty())
        return false;
    Udev u(udev_new(), udev_unref);
    if (!u)
        return false;
    UdevDevice disk(nullptr, udev_device_unref);
    if (devnodeOrSysPath.compare(0, 5, "/sys/") == 0) {
        UdevDevice dev(udev_device_new_from_syspath(u.get(), devnodeOrSysPath.c_str()), udev_device_unref);
        const char* subsystem = dev ? udev_device_get_subsystem(dev.get()) : nullptr;
        if (!subsystem || std::strcmp(subsystem, "block") != 0)
            return false;
        disk = diskOf(u.get(), udev_device_get_devnum(dev.get()));
    } else {
        struct stat st;
        if (stat(devnodeOrSysPath.c_str(), &st) != 0)
            return false;
        disk = diskOf(u.get(), S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev);
    }
    return disk && isRemovable(disk.get());
}
