#pragma once
// Which folders count as the user's own places for media: what the media folder
// service may watch and what an export may write into. Stateless and thread-safe.
#include <string>

// True for an existing folder the user may keep media in: links resolved, not
// "/", and not inside a system folder (/etc, /usr, /proc, /dev, /sys, /run,
// /boot, /var, /opt, /root, /bin, /sbin, /lib...) unless it lies inside the
// user's own places there: the home folder, the drives mounted for the user
// (/run/media/<user>) and the desktop's mounts of cameras on MTP
// (/run/user/<uid>/gvfs). *real gets the resolved path when given.
bool isUserMediaFolder(const std::string& path, std::string* real = nullptr);
