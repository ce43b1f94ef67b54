#pragma once
// Damaged files of the user's (a settings file, a database) that a program
// found and moved aside instead of reading or overwriting them: they stay
// beside the original under a dated name and are never deleted, and each
// program lists what it moved so that it can tell the user once.
// Thread-safe.
#include <functional>
#include <string>
#include <vector>

struct SetAsideFile {
    std::string path;     // where the file was
    std::string movedTo;  // where it is now
};

// Renames path to path + ".damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3"...
// added when that name is taken), and each companion that exists (path +
// suffix, such as "-wal") to the new name + the same suffix, replacing
// nothing. False, logged, when path itself could not be moved; the move is
// recorded for takeSetAsideFiles.
bool setAsideDamagedFile(const std::string& path, const std::vector<std::string>& companionSuffixes = {},
                         std::string* movedTo = nullptr);

// The same move without the listing: for a file the user need not hear of.
bool moveDamagedFileAside(const std::string& path, const std::vector<std::string>& companionSuffixes = {},
                          std::string* movedTo = nullptr);

// What this process moved aside since the last call, oldest first.
std::vector<SetAsideFile> takeSetAsideFiles();

// Called (on the thread that moved it) after each file is set aside; one
// listener per process, replaced by the next call (which waits for a call
// under way), none after an empty one. The listener must not set files aside.
void setSetAsideListener(std::function<void()> listener);
