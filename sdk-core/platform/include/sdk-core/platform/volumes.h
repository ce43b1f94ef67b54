#pragma once
// Questions about disks that the file manager and the device services share.
// Stateless and thread-safe.
#include <string>

// True when the disk is removable: removable media, a USB or memory-card disk, or
// an optical drive. The argument is a block device node ("/dev/sdb1"; a
// partition answers for its disk), a sysfs device path ("/sys/block/sdb",
// "/sys/devices/..."), or any other existing path, judged by the disk of the file
// system that holds it. False for virtual file systems and for what cannot be found.
bool isRemovableDisk(const std::string& devnodeOrSysPath);
