#pragma once
// Camera chapters for the cloud destination's tests: the shared camera-like
// clip with a creation time and Lumitags written with the atom library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavextest {

// Seconds since 1904 of 2021-06-15T08:30:00 UTC.
constexpr uint32_t kCreation1904 = 1623745800u + 2082844800u;

// A copy of the camera clip of about seconds length with the creation time,
// the Lumitags (manual marks of the metadata block, in milliseconds) and
// padBytes of random bytes in a "free" atom at its end.
bool cameraChapter(const std::string& path, double seconds, uint32_t creation1904,
                   const std::vector<uint32_t>& tagsMs, size_t padBytes = 0);

}  // namespace kavextest
