#pragma once
// Where downloaded cloud media and thumbnails go, and what they are called.
#include <optional>
#include <string>
#include <vector>

// "YYYY-MM-DD" of a cloud capture time, the calendar date as written
// whatever this computer's zone; "" when the time does not parse.
std::string dateFolderName(const std::string& capturedAt);

// The names of a multi-file medium's files from its first name: chapters
// KAVX0001.mp4, KX000001.mp4, KX010001.mp4 ...; numbered K0010009.mp4,
// K0010010.mp4 ... (also .jpg). Any other name gives itself alone.
std::vector<std::string> makeSequenceNames(const std::string& first, int extra);

// A cloud-given file name (split at "/" or "\") as one safe name of a file
// inside its folder, or nothing when no safe name is left.
std::optional<std::string> cloudFileName(const std::string& name);

// The path of a thumbnail of that name in "cache" under the application-data
// folder (made when missing); "" when the name gives no safe file name.
std::string thumbnailCachePath(const std::string& name);
