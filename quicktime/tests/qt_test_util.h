#pragma once
// Builders for hand-made atoms and ffmpeg-made fixtures shared by the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/atom.h"
#include "quicktime/byte_io.h"
#include "testsupport/failing_allocations.h"

namespace qttest {

using kztest::failingAllocationsFrom;

inline std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
inline std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
inline std::string full(uint8_t version = 0, uint32_t flags = 0) {
    return std::string(1, char(version)) + be32(flags).substr(1);
}
// A complete atom with a 32-bit size field.
inline std::string atom(const std::string& type, const std::string& payload) {
    return be32(uint32_t(8 + payload.size())) + type + payload;
}
// The same with the 64-bit size form.
inline std::string atom64(const std::string& type, const std::string& payload) {
    return be32(1) + type + be64(16 + payload.size()) + payload;
}

inline TessarinQuickTime64Atom::MemoryByteReader reader(const std::string& bytes) {
    return TessarinQuickTime64Atom::MemoryByteReader(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     int64_t(bytes.size()));
}

// Writes an atom into a string of exactly GetSize() bytes; empty on failure.
inline std::string written(TessarinQuickTime64Atom::QuickTimeAtom& a) {
    std::string out(a.GetSize(), '\0');
    TessarinQuickTime64Atom::MemoryByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
    if (a.Write(w) != 0 || w.position() != out.size()) return {};
    return out;
}

// Minimal valid pieces of a movie.
inline std::string mvhd() { return atom("mvhd", full() + std::string(100 - 4, '\0')); }
inline std::string tkhd(uint32_t id) {
    return atom("tkhd", full(0, 0xF) + be32(0) + be32(0) + be32(id) + std::string(84 - 16, '\0'));
}
inline std::string mdhd() { return atom("mdhd", full() + std::string(20, '\0')); }
inline std::string hdlr(const std::string& subtype, const std::string& name = std::string(1, '\0')) {
    return atom("hdlr", full() + "mhlr" + subtype + "appl" + be32(0) + be32(0) + name);
}
inline std::string minimalTrack(uint32_t id, const std::string& extra = "") {
    return atom("trak", tkhd(id) + atom("mdia", mdhd() + hdlr("abcd")) + extra);
}

// Sample description entries: the common header and the fixed fields of each kind.
inline std::string entry(const std::string& format, const std::string& body) {
    return be32(uint32_t(16 + body.size())) + format + std::string(6, '\0') + be16(1) + body;
}
inline std::string videoFields(uint16_t width = 160, uint16_t height = 120) {
    std::string name(32, '\0');
    name[0] = 4;
    name.replace(1, 4, "test");
    return be16(0) + be16(0) + "FFMP" + be32(0) + be32(512) + be16(width) + be16(height) + be32(0x480000) +
           be32(0x480000) + be32(0) + be16(1) + name + be16(24) + be16(0xFFFF);
}
inline std::string soundFields(uint16_t version, uint16_t channels = 2) {
    std::string s = be16(version) + be16(0) + be32(0) + be16(channels) + be16(16) + be16(0) + be16(0) + be32(48000u << 16);
    if (version == 1) s += be32(1) + be32(2) + be32(4) + be32(2);
    if (version == 2) s += be32(72) + be64(0x40E7700000000000ULL) + be32(channels) + be32(0x7F000000) + be32(24) +
                           be32(12) + be32(6) + be32(1);
    return s;
}

// ffmpeg fixtures. Each returns false when ffmpeg fails.
bool makeMp4(const std::string& path, bool faststart);
// H.264 + 16-bit PCM in a MOV with a timecode track.
bool makeMov(const std::string& path);

// One packet of a stream as ffprobe lists it, in file order.
struct Packet {
    uint64_t size, pos;
    bool key;
    int64_t dts;
};
std::vector<Packet> packets(const std::string& path, const std::string& stream);
std::string fileBytes(const std::string& path);
bool writeBytes(const std::string& path, const std::string& bytes);

}  // namespace qttest
