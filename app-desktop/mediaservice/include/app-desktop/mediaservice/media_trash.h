#pragma once
// Moving files and folders of the library to the desktop trash. Only entries
// that lie inside one of the library roots (their folders resolved; a symbolic
// link judged and trashed as the link, never its target) are trashed, so a path
// from the database or the bus cannot reach the rest of the disk.
#include <mutex>
#include <string>
#include <vector>

class MediaTrash {
public:
    // Roots are canonicalised here; none given: the user's home, /media, /mnt and /run/media.
    explicit MediaTrash(std::vector<std::string> roots = {});
    // 0 moved; 2 missing; 5 outside the library roots, or in (or itself) a hidden
    // folder below them; 6 the trash refused it (*why, when given, gets the trash's own words).
    int moveToTrash(const std::string& path, std::string* why = nullptr) const;
    bool isInsideRoots(const std::string& path) const;
    // The watched folders (which hold the offload folder) are library roots too; each call
    // replaces the last list. Thread-safe.
    void setWatchedFolders(const std::vector<std::string>& folders);

private:
    std::vector<std::string> m_roots;
    mutable std::mutex m_watchedLock;
    std::vector<std::string> m_watched;
};

// True when child (canonical) equals root or lies below it.
bool pathIsInside(const std::string& child, const std::string& root);
