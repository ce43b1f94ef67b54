#pragma once
// When a file's contents date from: the earlier of its birth and modification
// times. A copy that kept its source's modification time (a camera file taken
// off its card) is as old as its source, not as the copy; a file system that
// keeps no birth time gives the modification time. Thread-safe.
#include <cstdint>
#include <string>

// Seconds since 1970; false when the file's times cannot be read.
bool fileContentTime(const std::string& path, int64_t* seconds);
