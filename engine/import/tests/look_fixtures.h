#pragma once
// Look files written by the tests: a 64-byte header ("TRLK", or its reverse
// for big-endian fields), the data offset, the cube size N, then N^3 r, g, b
// floats with red fastest; and the same lattice as a .cube file for ffmpeg.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

struct LookFileShape {
    uint32_t n = 33;
    uint32_t offset = 64;
    bool bigEndian = false;
    const char* magic = nullptr;  // default: by byte order
    int64_t dropBytes = 0;        // cut from the end of the cube
};

// A lattice that is far from the identity everywhere (a twist of the channels
// and a curve), so any misplaced entry shows.
inline std::vector<float> testLattice(uint32_t n) {
    std::vector<float> v(size_t(n) * n * n * 3);
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t g = 0; g < n; ++g)
            for (uint32_t r = 0; r < n; ++r) {
                const float R = float(r) / float(n - 1), G = float(g) / float(n - 1), B = float(b) / float(n - 1);
                float* e = &v[(size_t(r) + size_t(n) * g + size_t(n) * n * b) * 3];
                e[0] = 0.7f * G + 0.3f * R * R;
                e[1] = 0.6f * B + 0.4f * R;
                e[2] = 1.0f - 0.8f * R * G;
            }
    return v;
}

inline void lookPutWord(unsigned char* p, uint32_t w, bool big) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(big ? w >> (24 - 8 * i) : w >> (8 * i));
}

inline void writeLookFile(const std::string& path, const LookFileShape& shape, const std::vector<float>& lattice) {
    std::vector<unsigned char> bytes(shape.offset, 0);
    std::memcpy(bytes.data(), shape.magic ? shape.magic : shape.bigEndian ? "KLRT" : "TRLK", 4);
    lookPutWord(&bytes[8], shape.offset, shape.bigEndian);
    lookPutWord(&bytes[12], shape.n, shape.bigEndian);
    for (float f : lattice) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        unsigned char b[4];
        lookPutWord(b, w, shape.bigEndian);
        bytes.insert(bytes.end(), b, b + 4);
    }
    bytes.resize(size_t(int64_t(bytes.size()) - shape.dropBytes));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeCubeFile(const std::string& path, uint32_t n, const std::vector<float>& lattice) {
    std::ofstream out(path);
    out << "LUT_3D_SIZE " << n << "\n";
    char line[96];
    for (size_t i = 0; i < lattice.size(); i += 3) {
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", lattice[i], lattice[i + 1], lattice[i + 2]);
        out << line;
    }
}
