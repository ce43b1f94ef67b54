#pragma once
// Intermediate-codec fixtures the import tests write: samples of a made-up
// picture, and AVI and QuickTime files holding them (an empty sample is an
// empty AVI frame, a repeat of the one before).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trhdfix {

using Bytes = std::vector<uint8_t>;

struct Tuple {
    const char* tag;
    uint32_t type;
    Bytes value;
};

// A BGRA picture whose pixels depend on seed (two views stacked when stereo).
Bytes picture(int32_t width, int32_t height, int seed, bool stereo = false);
// The picture coded losslessly in RGB (format 1, quality 6) unless stated.
Bytes sample(int32_t width, int32_t height, int seed, bool stereo = false, const std::vector<Tuple>& metadata = {},
             int32_t format = 1, int32_t quality = 6);
Bytes encodeBgra(const Bytes& bgra, int32_t width, int32_t height, bool stereo, const std::vector<Tuple>& metadata,
                 int32_t format, int32_t quality);

// Bytes of each frame in order; four-character code as stored ("TRHD").
bool writeAvi(const std::string& path, const std::vector<Bytes>& frames, int32_t width, int32_t height,
              const char* codec = "TRHD");
bool writeMov(const std::string& path, const std::vector<Bytes>& frames, int32_t width, int32_t height,
              uint32_t pixelAspectH = 1, uint32_t pixelAspectV = 1);

// How many descriptors of this process have path open.
int openDescriptors(const std::string& path);

}  // namespace trhdfix
