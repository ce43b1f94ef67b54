#include "kxmf_sample_tables.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Kinetrax {
namespace detail {

namespace {

uint32_t fourCC(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

// Positioned reads over the file with the position kept here (64-bit).
class ScanReader {
public:
    ScanReader(std::FILE* file, uint64_t size) : m_file(file), m_size(size) {}

    uint64_t position() const { return m_position; }
    uint64_t size() const { return m_size; }
    uint64_t remaining() const { return m_position < m_size ? m_size - m_position : 0; }
    bool seek(uint64_t position) {
        if (position > m_size || fseeko(m_file, off_t(position), SEEK_SET) != 0)
            return false;
        m_position = position;
        return true;
    }
    // All n bytes or false; the position moves by what was read.
    bool read(void* out, size_t n) {
        const size_t got = n <= remaining() ? std::fread(out, 1, n, m_file) : 0;
        m_position += got;
        return got == n;
    }

private:
    std::FILE* m_file;
    uint64_t m_size;
    uint64_t m_position = 0;
};

bool isLetterOrDigit(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The fourth character a letter, digit or blank; each of the first three an
// uppercase letter, a digit, a blank or any byte from 'a' up.
bool plausibleType(const uint8_t* t) {
    for (int i = 0; i < 3; ++i) {
        const uint8_t c = t[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c >= 'a'))
            return false;
    }
    return isLetterOrDigit(t[3]) || t[3] == ' ';
}

bool isContainer(uint32_t type) {
    static const uint32_t kContainers[] = {fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"),
                                           fourCC("dinf"), fourCC("stbl"), fourCC("udta"), fourCC("stsd"),
                                           fourCC("stss"), fourCC("stsc"), fourCC("gmin"), fourCC("kxmd"),
                                           fourCC("alis")};
    return std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers);
}

bool isMetadataHandler(uint32_t handler) {
    return handler == fourCC("meta") || handler == fourCC("kxmf") || handler == fourCC("text");
}

bool makersName(const uint8_t* p, size_t n) {
    return n >= 9 && (std::memcmp(p, "Kavex MET", 9) == 0 || std::memcmp(p, "Kavex TXT", 9) == 0);
}

// A handler name is kept unless it is long and not the maker's. It comes either
// as a QuickTime counted string or in the ISO form, a NUL-terminated string
// that begins right away.
bool isMakersHandlerName(const uint8_t* name, size_t n) {
    if (makersName(name, n)) return true;
    const uint8_t counted = name[0];
    if (counted < 9 || n - 1 < 9) return true;
    return makersName(name + 1, n - 1);
}

// Reads count big-endian entries of width bytes, at most what the atom holds.
template <typename T>
bool readTable(ScanReader& in, uint64_t atomEnd, uint64_t count, size_t width, std::vector<T>* out) {
    const uint64_t room = atomEnd > in.position() ? (atomEnd - in.position()) / width : 0;
    count = std::min(count, room);
    std::vector<uint8_t> bytes(size_t(count) * width);
    if (!in.read(bytes.data(), bytes.size()))
        return false;
    out->resize(size_t(count));
    for (size_t i = 0; i < out->size(); ++i)
        (*out)[i] = T(width == 8 ? be64(&bytes[i * 8]) : be32(&bytes[i * 4]));
    return true;
}

void walkAtoms(ScanReader& in, KXMFSampleTables* tables, double* sampleDuration) {
    uint32_t handler = 0;
    uint64_t lastValidSize = 0;
    uint32_t timeScale = 0;
    for (;;) {
        const uint64_t start = in.position();
        uint8_t header[8];
        if (!in.read(header, sizeof header))
            return;
        if (!plausibleType(header + 4)) {
            // Steps over the rest of a container whose children are not atoms
            // (sample descriptions, sync and chunk tables).
            if (lastValidSize <= 16 || !in.seek(in.position() + (lastValidSize - 16)))
                return;
            continue;
        }
        const uint32_t type = be32(header + 4);
        uint64_t size = be32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            uint8_t large[8];
            if (!in.read(large, sizeof large))
                return;
            size = be64(large);
            headerSize = 16;
        } else if (size == 0) {
            size = in.size() - start;
        }
        if (size < headerSize)
            return;
        lastValidSize = size;
        const uint64_t end = size > in.size() - start ? in.size() : start + size;
        if (isContainer(type))
            continue;

        uint8_t fields[32];
        if (type == fourCC("mdhd")) {
            // Version 1 (64-bit times) puts the timescale at byte 20: read at 12,
            // it would give the track wrong sample durations.
            if (in.read(fields, 4)) {
                const bool version1 = fields[0] == 1;
                if (in.read(fields + 4, version1 ? 28 : 20))
                    timeScale = be32(fields + (version1 ? 20 : 12));
            }
        } else if (type == fourCC("hdlr")) {
            if (in.read(fields, 12)) {
                // A data handler says where the media lives, not what it is. In a
                // movie file it sits in the media information before the sample
                // table: taking its type dropped the metadata track's tables.
                // Its name is not the track's either ("Core Media Data Handler").
                const bool taken = be32(fields + 4) != fourCC("dhlr");
                if (taken)
                    handler = be32(fields + 8);
                // The name, at most ten bytes of it and never past the atom.
                uint8_t name[10];
                size_t length = 0;
                if (taken && isMetadataHandler(handler) && in.seek(in.position() + 12)) {
                    length = size_t(std::min<uint64_t>(end > in.position() ? end - in.position() : 0, sizeof name));
                    if (length > 0 && in.read(name, length) && !isMakersHandlerName(name, length))
                        handler = 0;
                }
            }
        } else if (isMetadataHandler(handler) && type == fourCC("stts")) {
            if (in.read(fields, 8)) {
                const int32_t count = int32_t(be32(fields + 4));
                const uint64_t room = end > in.position() ? (end - in.position()) / 8 : 0;
                const uint64_t entries = count > 0 ? std::min<uint64_t>(uint64_t(count), room) : 0;
                // Only the last entry's delta counts. A timescale of 0 (no mdhd
                // before, or a zero field) keeps the duration it had (1.001 s
                // until a table sets one): the quotient would make every sample
                // time after the first infinite or NaN.
                if (entries > 0 && in.seek(in.position() + (entries - 1) * 8) && in.read(fields, 8) && timeScale != 0)
                    *sampleDuration = double(int32_t(be32(fields + 4))) / double(timeScale);
            }
        } else if (isMetadataHandler(handler) && type == fourCC("stsz")) {
            if (in.read(fields, 12)) {
                tables->commonSize = be32(fields + 4);
                tables->commonCount = be32(fields + 8);
                tables->sampleSizes.clear();
                if (tables->commonSize == 0)
                    readTable(in, end, tables->commonCount, 4, &tables->sampleSizes);
            }
        } else if (isMetadataHandler(handler) && (type == fourCC("stco") || type == fourCC("co64"))) {
            // 64-bit offsets too: a recording past 4 GiB keeps its chunk offsets
            // in co64, and its telemetry was otherwise lost ("No metadata").
            if (in.read(fields, 8))
                readTable(in, end, be32(fields + 4), type == fourCC("co64") ? 8 : 4, &tables->sampleOffsets);
        }
        if (end > in.position() && !in.seek(end))
            return;
    }
}

// A raw stream: samples are runs of DEVC entries, one per RMRK entry.
void scanRaw(ScanReader& in, KXMFSampleTables* tables) {
    struct Entry {
        uint32_t key;
        uint64_t start;
    };
    // The next top-level entry, or false at the end; the reader moves past it.
    auto next = [&in](Entry* e) {
        uint8_t header[8];
        e->start = in.position();
        if (!in.read(header, sizeof header))
            return false;
        e->key = be32(header);
        const uint64_t payload = (uint64_t(uint16_t(header[6] << 8 | header[7])) * header[5] + 3) & ~uint64_t(3);
        if (!in.seek(std::min(in.size(), in.position() + payload)))
            return false;
        return true;
    };
    const uint32_t devc = fourCC("DEVC"), rmrk = fourCC("RMRK");
    uint32_t remarks = 0;
    Entry e{};
    while (next(&e) && (e.key == devc || e.key == rmrk))
        remarks += e.key == rmrk;
    if (remarks == 0)
        return;

    tables->sampleSizes.assign(size_t(remarks) + 1, 0);
    tables->sampleOffsets.assign(size_t(remarks) + 1, 0);
    tables->commonSize = 0;
    uint32_t runs = 0;
    bool inRun = false;
    uint64_t runStart = 0;
    auto endRun = [&](uint64_t at) {
        if (inRun && runs < remarks) {
            tables->sampleOffsets[runs] = runStart;
            tables->sampleSizes[runs] = uint32_t(std::min<uint64_t>(at - runStart, std::numeric_limits<uint32_t>::max()));
            ++runs;
        }
        inRun = false;
    };
    in.seek(0);
    for (;;) {
        if (!next(&e)) {
            endRun(std::min(in.position(), in.size()));
            break;
        }
        if (e.key == devc) {
            if (!inRun)
                runStart = e.start;
            inRun = true;
        } else if (e.key == rmrk) {
            endRun(e.start);
        } else {
            endRun(e.start + 4);
            break;
        }
    }
    tables->sampleSizes.resize(remarks);
    tables->sampleOffsets.resize(remarks);
}

}  // namespace

uint32_t KXMFSampleTables::Count() const {
    const uint64_t sizeCount = commonSize != 0 ? commonCount : sampleSizes.size();
    return uint32_t(std::min<uint64_t>({sizeCount, sampleOffsets.size(), std::numeric_limits<uint32_t>::max()}));
}

void ScanKXMFFile(std::FILE* file, uint64_t fileSize, KXMFSampleTables* tables, double* sampleDuration) {
    *tables = KXMFSampleTables();
    ScanReader in(file, fileSize);
    char magic[4];
    if (in.seek(0) && in.read(magic, sizeof magic) && (std::memcmp(magic, "DEVC", 4) == 0 || std::memcmp(magic, "RMRK", 4) == 0)) {
        in.seek(0);
        scanRaw(in, tables);
        return;
    }
    if (in.seek(0))
        walkAtoms(in, tables, sampleDuration);
}

}  // namespace detail
}  // namespace Kinetrax
