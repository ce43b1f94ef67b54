#pragma once
// The next file of a numbered image sequence: IMG_0099.JPG → IMG_0100.JPG,
// A9.JPG → A10.JPG. The number is the last run of digits ending at or
// before the last "." (or the end when there is none), and it must lie in
// the file name, after the last "/" or "\".
#include <cstdint>
#include <string>

namespace kz::story {

// 0 and the next path in `next`, or 2 (and `next` untouched) when the
// file name holds no such number.
uint32_t nextNumberedPath(const std::string& path, std::string* next);

}  // namespace kz::story
