#pragma once
// Small services the import code shares: the system version, path kinds and
// sizes, clock readings, and the metadata search inside an intermediate-codec
// sample. Every function is safe to call from any thread; nothing logs.
#include <cstdint>
#include <string>

#include "engine/render/image/engine_status.h"

// The version the engine's minimums are checked against. Every minimum the
// engine asks for is met here, so this answers 6.3 (build 0). Any out may be null.
TRStatus getSystemVersion(uint32_t* major, uint32_t* minor, uint32_t* build);
// (major, minor, build) of the system compared with the arguments in order.
bool isOSVersionAtLeast(uint32_t major, uint32_t minor, uint32_t build);

// True when the path exists; kind (optional) 1 file, 2 folder.
bool getPathKind(const std::string& path, uint32_t* kind);
// A file's size, or the total of every file below a folder (symbolic links
// are counted as links, never followed). A missing path leaves bytes alone.
// 2 for a null out, else 0.
TRStatus getPathSize(const std::string& path, uint64_t* bytes);

// Now, in microseconds since 1 January 1601 UTC.
TRStatus getCurrentFileTime(uint64_t* microseconds);
// |now - since| in microseconds; 2 for a null out.
TRStatus getElapsedMicroseconds(uint64_t since, uint64_t* elapsed);
TRStatus sleepMilliseconds(uint32_t milliseconds);

// Whether images of an engine pixel format carry an alpha channel (3, 4, 6,
// 7 and 16); passed to an image's geometry call with the format.
bool pixelFormatFlag(uint32_t code);

// The value of the metadata tuple `key` (four bytes as stored, e.g. "UFRM")
// in an intermediate-codec sample's tag stream, with its size in bytes and
// its type; null when the stream does not hold it or any header or value
// would reach past the sample's bytes.
const uint8_t* findSampleMetadataTuple(const uint8_t* sample, uint64_t byteCount, const char key[4], uint32_t* size,
                                       uint32_t* type);
