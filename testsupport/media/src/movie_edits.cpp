/*
 * Builds QuickTime and metadata byte strings for tests and rewrites movie files with them. The
 * big-endian helpers feed the item and atom builders, whose output can go into a movie through
 * rewriteMovie, either as media bytes or as user data set in its edit callback. metadataTrackBytes
 * reads samples back from a finished file. forgeSoundCounts does not use the atom classes: it
 * walks the raw bytes and overwrites chosen table fields in place.
 */
#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace kzmedia {

using namespace TessarinQuickTime64Atom;

std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// The size field counts its own 8-byte header, so a 3-byte payload gives a size of 11. The type
// has to be exactly four characters for that sum to hold.
std::string atom(const std::string& type, const std::string& payload) { return be32(uint32_t(8 + payload.size())) + type + payload; }

bool ffmpeg(const std::vector<std::string>& args) {
    // -y replaces an existing output without asking, and -nostdin keeps ffmpeg from reading the
    // test's own input.
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

// The payload is padded with zeros to a multiple of 4, but size and repeat still describe the
// unpadded data: 5 bytes are stored as 8 while the header goes on saying 5.
std::string kxmfItem(const std::string& key, char type, uint8_t size, uint16_t repeat, const std::string& payload) {
    std::string p = payload;
    while (p.size() % 4) p += '\0';
    return key + std::string(1, type) + std::string(1, char(size)) + be16(repeat) + p;
}

// With an element size of 1 the repeat count is the body's length in bytes. It is a 16-bit field,
// so the body has to stay below 65536 bytes.
std::string devcItem(const std::string& body) { return kxmfItem("DEVC", 0, 1, uint16_t(body.size()), body); }

std::string lumitagEntry(uint32_t time, const char* kind) {
    std::string e;
    // The cast keeps the two's complement bits of the negative number, so -20000000 is written as
    // FE CE D3 00.
    for (uint32_t v : {time, 1u, 2u, 30000000u, uint32_t(-20000000), 5u}) e += be32(v);
    return e + kind + be32(7) + be32(8);
}

// The new file is everything before the old moov, then an optional mdat holding extra, then the
// edited moov. Bytes ahead of moov keep their positions, so chunk offsets that point there stay
// valid. Whatever followed the old moov is not carried over. If a step before the final write
// fails, the file is left as it was.
bool rewriteMovie(const std::string& path, const std::string& extra,
                  const std::function<void(MovieAtom&, uint64_t)>& edit) {
    const std::string bytes = kztest::readFile(path);
    const size_t moovAt = kztest::topLevelAtomOffset(bytes, "moov");
    if (moovAt == std::string::npos) return false;
    MovieAtom movie;
    MemoryByteReader r(reinterpret_cast<const uint8_t*>(bytes.data() + moovAt), int64_t(bytes.size() - moovAt));
    if (movie.Read(r) != 0) return false;
    std::string head = bytes.substr(0, moovAt);
    if (!extra.empty()) head += be32(uint32_t(8 + extra.size())) + "mdat" + extra;
    // The mdat starts where the old moov did, so the first byte of extra lies 8 bytes further on:
    // with moov at 1000, the callback gets 1008. The number locates extra only when extra is not
    // empty.
    edit(movie, moovAt + 8);
    std::vector<uint8_t> moov;
    if (movie.writeToBytes(moov) != 0) return false;
    return kztest::writeFile(path, head + std::string(moov.begin(), moov.end()));
}

// An empty argument leaves its atom out altogether instead of adding one with an empty payload.
UserDataAtom makerUserData(const std::string& firmware, const std::vector<uint32_t>& words, size_t byteLength,
                           const std::string& fov) {
    UserDataAtom u;
    if (!firmware.empty()) {
        u.Firmware.reset(new KavexFirmwareAtom());
        u.Firmware->setPayload(std::vector<uint8_t>(firmware.begin(), firmware.end()));
    }
    if (!words.empty()) {
        std::string w;
        for (uint32_t v : words) w += be32(v);
        // byteLength can differ from the size of the words to give odd payloads: two words make 8
        // bytes, a length of 6 cuts the last two and a length of 12 adds four zeros.
        w.resize(byteLength);
        u.CameraSettings.reset(new KavexCameraSettingsAtom());
        u.CameraSettings->setPayload(std::vector<uint8_t>(w.begin(), w.end()));
    }
    if (!fov.empty()) {
        u.CameraFOV.reset(new KavexCameraFOVAtom());
        u.CameraFOV->setPayload(std::vector<uint8_t>(fov.begin(), fov.end()));
    }
    return u;
}

// Joins the samples in index order until GetMetadataSample returns non-zero. An unreadable movie
// gives an empty string, just as a track without samples does.
std::string metadataTrackBytes(const std::string& path, size_t n) {
    MovieAtom movie;
    if (movie.readFromFile(path) != 0) return {};
    const std::string bytes = kztest::readFile(path);
    std::string out;
    uint64_t offset = 0;
    uint32_t size = 0;
    for (uint32_t i = 0; movie.GetMetadataSample(n, i, &offset, &size) == 0; ++i) {
        // substr would quietly shorten a sample that runs past the end of the file, so such a
        // movie gives an empty result instead.
        if (offset + size > bytes.size()) return {};
        out += bytes.substr(size_t(offset), size);
    }
    return out;
}

namespace {

uint32_t readBe32(const std::string& b, size_t at) {
    // Each byte goes through uint8_t first, because a plain char may be signed and 0xFF would then
    // spread ones over the higher bits.
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}

// Offset of the first child of the given type in [begin, end) (plain 32-bit
// sizes only, as ffmpeg writes them); npos when none.
size_t childAt(const std::string& b, size_t begin, size_t end, const char* type) {
    for (size_t at = begin; at + 8 <= end;) {
        const uint32_t size = readBe32(b, at);
        // A size below 8 cannot cover the header, and a size of 0 would keep the loop on the same
        // spot. A child reaching past its parent also ends the search.
        if (size < 8 || at + size > end) return std::string::npos;
        if (b.compare(at + 4, 4, type) == 0) return at;
        at += size;
    }
    return std::string::npos;
}

size_t endOf(const std::string& b, size_t at) { return at + readBe32(b, at); }

}  // namespace

// Takes the first sound track that has a stbl and overwrites the 32-bit fields selected by the
// bits in fields. Each patch replaces four bytes with four, so atom sizes and chunk offsets stay
// unchanged. All four tables must be present, even those that are not patched.
bool forgeSoundCounts(const std::string& path, unsigned fields) {
    std::string b = kztest::readFile(path);
    const size_t moov = kztest::topLevelAtomOffset(b, "moov");
    if (moov == std::string::npos) return false;
    size_t stbl = std::string::npos;
    for (size_t trak = childAt(b, moov + 8, endOf(b, moov), "trak"); trak != std::string::npos && stbl == std::string::npos;
         trak = childAt(b, endOf(b, trak), endOf(b, moov), "trak")) {
        const size_t mdia = childAt(b, trak + 8, endOf(b, trak), "mdia");
        if (mdia == std::string::npos) continue;
        const size_t hdlr = childAt(b, mdia + 8, endOf(b, mdia), "hdlr");
        const size_t minf = childAt(b, mdia + 8, endOf(b, mdia), "minf");
        // The handler subtype follows the 8-byte header, 4 bytes of version and flags, and the
        // 4-byte component type, hence offset 16.
        if (hdlr == std::string::npos || minf == std::string::npos || b.compare(hdlr + 16, 4, "soun") != 0) continue;
        stbl = childAt(b, minf + 8, endOf(b, minf), "stbl");
    }
    if (stbl == std::string::npos) return false;
    auto put = [&b](size_t at, uint32_t v) { b.replace(at, 4, be32(v)); };
    auto table = [&](const char* type) { return childAt(b, stbl + 8, endOf(b, stbl), type); };
    const size_t stsz = table("stsz"), stsc = table("stsc"), stts = table("stts");
    size_t stco = table("stco");
    // co64 has wider entries than stco, but its entry count is also at offset 12, so one patch
    // works for both.
    if (stco == std::string::npos) stco = table("co64");
    if (stsz == std::string::npos || stsc == std::string::npos || stts == std::string::npos || stco == std::string::npos)
        return false;
    // A non-zero common sample size at offset 12 means that stsz needs no table of sizes, so the
    // huge count at offset 16 does not conflict with a table length.
    if (fields & kForgeSampleCount) put(stsz + 12, 1), put(stsz + 16, 0xFFFFFFFF);
    // The first entry starts at 16, after the entry count. In stsc its first field is the first
    // chunk, which puts samples per chunk at 20; in stts the sample count comes first, at 16.
    if (fields & kForgeSamplesPerChunk) put(stsc + 20, 0xFFFFFFFF);
    if (fields & kForgeChunkCount) put(stco + 12, 0xFFFFFFFF);
    if (fields & kForgeTimeCount) put(stts + 16, 0xFFFFFFFF);
    return kztest::writeFile(path, b);
}

}  // namespace kzmedia
