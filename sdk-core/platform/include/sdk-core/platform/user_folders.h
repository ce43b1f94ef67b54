#pragma once
// Which folders count as the user's own places for media: what the media folder
// service may watch and what an export may write into. Stateless and thread-safe.
#include <string>

// True for an existing folder a user could mean to keep media in, links
// resolved: not "/", not the home folder itself (nor a folder that holds it),
// not inside a hidden folder (a component beginning with "."), not another
// account's home folder (nor one that holds it), and not inside a system folder
// (/etc, /usr, /proc, /dev, /sys, /run, /boot, /var, /opt, /root, /bin, /sbin,
// /lib...) unless it lies inside the user's own places there: the home folder,
// the drives mounted for the user (/run/media/<user>) and the desktop's mounts
// of cameras on MTP (/run/user/<uid>/gvfs). A second disk such as /mnt/media
// is one. *real gets the resolved path when given.
bool isUserMediaFolder(const std::string& path, std::string* real = nullptr);

// Why a folder is or is not one (the first rule it breaks), for telling the user.
enum class MediaFolderVerdict { MediaFolder, NotAFolder, HomeFolder, HiddenFolder, SystemFolder, OtherAccount };
MediaFolderVerdict userMediaFolderVerdict(const std::string& path, std::string* real = nullptr);
// "media_folder", "not_a_folder", "home_folder", "hidden_folder", "system_folder", "other_account".
const char* mediaFolderVerdictName(MediaFolderVerdict verdict);
// A folder that is there and breaks a rule. One that is not there yet (a drive
// not plugged in) cannot be judged: it is judged again where it is used.
inline bool isRefusedMediaFolder(MediaFolderVerdict verdict) {
    return verdict != MediaFolderVerdict::MediaFolder && verdict != MediaFolderVerdict::NotAFolder;
}

// True when a component of path below root begins with "." (root's own
// components do not count; a path outside root counts whole). Paths are taken
// as they are: callers pass resolved ones. Exports and trash moves never reach
// into the user's hidden folders, whatever root lets them in.
bool liesInHiddenFolderBelow(const std::string& path, const std::string& root);
