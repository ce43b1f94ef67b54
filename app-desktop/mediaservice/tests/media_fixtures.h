#pragma once
// Hand-built media files for the identifier and reader tests: a small movie
// built with the atom library (deterministic bytes), maker user data written
// into an ffmpeg file's movie atom, and a JPEG with an Exif block.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quicktime/movie_atoms.h"

namespace mediatest {

std::string be16(uint16_t v);
std::string be32(uint32_t v);

struct MovieSpec {
    uint32_t videoSamples = 3;
    uint32_t sampleSize = 700;
    bool sound = true;
    std::vector<uint8_t> muid;  // a "MUID" user-data atom when not empty
    uint32_t creationTime = 0xC0FFEE;
};

// ftyp, mdat (sample bytes from a fixed pattern), moov. False on failure.
bool writeMovie(const std::string& path, const MovieSpec& want);

// Replaces the movie atom of a file whose "moov" is its last atom.
bool rewriteMovie(const std::string& path, const std::function<void(TessarinQuickTime64Atom::MovieAtom&)>& edit);

// A baseline JPEG made by ffmpeg with an APP1 Exif block (Make, ImageDescription,
// MakerNote) put in front of its other segments.
bool writeJpeg(const std::string& path, const std::string& make, const std::string& makerNote,
               const std::string& source);

// One "KXMF" item: key, type, structure size, repeat and payload (padded).
std::string kxmfItem(const std::string& key, char type, uint8_t size, uint16_t repeat, const std::string& payload);

}  // namespace mediatest
