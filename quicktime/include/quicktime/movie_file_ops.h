#pragma once
// File-level entry points: read a movie file's header times and display matrix,
// and patch them in place. Each holds the library's process-wide lock from opening
// the file until it is closed again.
// Results: 0; 1 the file is not a movie file; 0x10000 | s the reader or the parse
// failed with s (0x10002: no video track, or a header not read from the file);
// 0x20003 opening for writing or writing failed; 4 a null output; 6 an orientation
// code or matrix outside the four quarter turns.
#include <cstdint>
#include <string>

namespace TessarinQuickTime64Atom {

uint32_t QuickTimeFileGetTimes(const std::string& path, uint32_t* creation, uint32_t* modification);
// Writes both times (seconds since 1904) into the movie header, every track
// header and every media header; version-1 headers get their 64-bit form.
uint32_t QuickTimeFileSetTimes(const std::string& path, uint32_t creation, uint32_t modification);
// The first video track's matrix as numbers: a, b, u, c, d, v, x, y, w.
uint32_t QuickTimeFileGetVideoMatrix(const std::string& path, double matrix[9]);
uint32_t QuickTimeFileSetVideoMatrix(const std::string& path, const double matrix[9]);

// Orientation codes. First set: 0 upright, 1 quarter turn counter-clockwise,
// 3 half turn, 4 quarter turn clockwise. Second set: 0, 5, 3, 2 for the same.
uint32_t QuickTimeFileGetVideoOrientation(const std::string& path, uint32_t* code);
uint32_t QuickTimeFileGetVideoRotation(const std::string& path, uint32_t* code);
// Takes a code of either set.
uint32_t QuickTimeFileSetVideoOrientation(const std::string& path, uint32_t code);
uint32_t QuickTimeFileRotateClockwise(const std::string& path);
uint32_t QuickTimeFileRotateCounterClockwise(const std::string& path);

}  // namespace TessarinQuickTime64Atom
