#pragma once
// A small movie built with the atom library, every byte fixed, for the
// identifier and reader tests.
#include <cstdint>
#include <string>
#include <vector>

namespace zemitest {

struct MovieSpec {
    uint32_t videoSamples = 3;
    uint32_t sampleSize = 700;
    bool sound = true;
    std::vector<uint8_t> muid;  // a "MUID" user-data atom when not empty
    uint32_t creationTime = 0xC0FFEE;
};

// ftyp, mdat (sample bytes from a fixed pattern), moov. False on failure.
bool writeMovie(const std::string& path, const MovieSpec& want);

}  // namespace zemitest
