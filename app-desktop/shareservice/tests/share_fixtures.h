#pragma once
// Media files for the share service tests: clips made by ffmpeg, with the
// movie atom edited through the atom library to look like a camera recording
// (maker user data, a metadata track of known bytes).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quicktime/movie_atoms.h"

namespace sharetest {

std::string be16(uint16_t v);
std::string be32(uint32_t v);

// Runs ffmpeg quietly with the arguments; false when it fails.
bool ffmpeg(const std::vector<std::string>& args);

// Appends an mdat holding the extra bytes and rewrites the movie atom of a file
// whose "moov" is its last atom; edit gets the movie and where the extra bytes begin.
bool rewriteMovie(const std::string& path, const std::string& extra,
                  const std::function<void(TessarinQuickTime64Atom::MovieAtom&, uint64_t)>& edit);

// Maker user data: firmware text, settings words (byteLength of them kept) and a field-of-view payload.
TessarinQuickTime64Atom::UserDataAtom makerUserData(const std::string& firmware, const std::vector<uint32_t>& words,
                                                    size_t byteLength, const std::string& fov);

// A camera-like recording: H.264 + AAC at 29.97 frames per second with a
// drop-frame timecode starting at 01:00:00;00, maker user data, and
// metadataTracks tracks named "Kavex MET data" whose samples hold distinct
// bytes (one sample per half second, the edit starting a quarter second in).
// False on failure.
bool makeCameraClip(const std::string& path, double seconds, int metadataTracks = 1);

// One "KXMF" item: key, type, structure size, repeat and payload (padded).
std::string kxmfItem(const std::string& key, char type, uint8_t size, uint16_t repeat, const std::string& payload);

// The bytes of every sample of the n-th metadata track of a movie file, in order.
std::string metadataTrackBytes(const std::string& path, size_t n = 0);

}  // namespace sharetest
