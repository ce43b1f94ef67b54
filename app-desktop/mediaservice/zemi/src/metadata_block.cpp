#include "app-desktop/mediaservice/zemi/metadata_block.h"

#include <cstring>

#include "quicktime/byte_io.h"

using TessarinQuickTime64Atom::fourcc;

namespace {

uint32_t swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// Big-endian element of z bytes to native order, in place.
void toNative(uint8_t* p, int z) {
    uint8_t tmp[8];
    if (z != 2 && z != 4 && z != 8) return;
    std::memcpy(tmp, p, z);
    uint64_t v = 0;
    for (int i = 0; i < z; ++i) v = v << 8 | tmp[i];
    if (z == 2) {
        uint16_t x = uint16_t(v);
        std::memcpy(p, &x, 2);
    } else if (z == 4) {
        uint32_t x = uint32_t(v);
        std::memcpy(p, &x, 4);
    } else {
        std::memcpy(p, &v, 8);
    }
}

}  // namespace

KXMFWalker::KXMFWalker(const uint8_t* data, size_t length) : m_data(data), m_words(data ? length / 4 : 0) {
    m_end[0] = m_words;
}

uint32_t KXMFWalker::word(size_t index) const {
    const uint8_t* p = m_data + 4 * index;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t KXMFWalker::payloadWords(size_t at) const {
    const uint32_t w = word(at + 1);
    return uint32_t((uint64_t((w >> 16) & 0xFF) * (w & 0xFFFF) + 3) / 4);
}

bool KXMFWalker::valid() const {
    return m_pos + 2 <= m_words && payloadWords(m_pos) <= m_words - m_pos - 2;
}
uint32_t KXMFWalker::key() const { return m_pos + 2 <= m_words ? word(m_pos) : 0; }
char KXMFWalker::type() const { return m_pos + 2 <= m_words ? char(word(m_pos + 1) >> 24) : 0; }
uint32_t KXMFWalker::structSize() const { return m_pos + 2 <= m_words ? (word(m_pos + 1) >> 16) & 0xFF : 0; }
uint32_t KXMFWalker::repeat() const { return m_pos + 2 <= m_words ? word(m_pos + 1) & 0xFFFF : 0; }
const uint8_t* KXMFWalker::payload() const { return m_data + 4 * (m_pos + 2); }

bool KXMFWalker::validKey(uint32_t key) {
    const uint8_t last = key & 0xFF;
    const bool lastOk = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9') ||
                        last == ' ';
    if (!lastOk) return false;
    for (int shift = 24; shift >= 8; shift -= 8) {
        const uint8_t c = uint8_t(key >> shift);
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c >= 'a')) return false;
    }
    return true;
}

void KXMFWalker::skipZeros() {
    while (m_pos < m_end[m_level] && m_pos < m_words && word(m_pos) == 0) ++m_pos;
}

int KXMFWalker::Step(bool enter) {
    if (m_pos >= m_words) return 3;
    if (m_pos + 2 > m_words) return 2;
    const uint32_t k = word(m_pos);
    const uint64_t c = payloadWords(m_pos);
    const bool container = (word(m_pos + 1) >> 24) == 0;
    // Besides its container, every item must fit in the block itself.
    if (c + 2 > m_words - m_pos) return 2;
    if (k == fourcc("DEVC") && m_level == 0) {
        m_end[0] = m_pos + 2 + c;
        m_start[0] = m_pos + 2;
        m_pos = enter ? m_pos + 2 : m_pos + 2 + c;
    } else {
        if (m_pos + c + 2 > m_end[m_level]) return 2;
        if (enter && container) {
            if (m_level + 1 >= kMaxLevels) return 2;
            ++m_level;
            m_start[m_level] = m_pos + 2;
            m_end[m_level] = m_pos + 2 + c;
            m_pos += 2;
        } else {
            if (!enter && m_pos + c + 2 == m_end[m_level]) return 5;
            m_pos += 2 + c;
        }
    }
    skipZeros();
    while (m_level > 0 && m_pos >= m_end[m_level]) --m_level;
    skipZeros();
    if (m_pos >= m_words) return 3;
    return validKey(word(m_pos)) ? 0 : 2;
}

int KXMFWalker::Find(uint32_t wanted) {
    const KXMFWalker saved = *this;
    for (;;) {
        const int s = Step(true);
        if (s != 0) {
            *this = saved;
            // A malformed item is not the same as an absent key.
            return s == 3 ? 4 : s;
        }
        if (word(m_pos) == wanted) return 0;
    }
}

int KXMFWalker::FindTypeDescriptor() {
    for (int level = m_level; level >= 0; --level) {
        size_t p = m_start[level];
        while (p < m_pos && p + 2 <= m_words) {
            if (word(p) == fourcc("TYPE")) {
                m_level = level;
                m_pos = p;
                return 0;
            }
            const uint64_t c = payloadWords(p);
            if (c + 2 > m_words - p) break;
            p += 2 + c;
        }
    }
    return 4;
}

int KXMFWalker::ElementSize(char type) {
    switch (type) {
    case 'b': case 'B': case 'c': return 1;
    case 's': case 'S': return 2;
    case 'f': case 'F': case 'l': case 'L': case 'q': return 4;
    case 'd': case 'j': case 'J': case 'Q': return 8;
    case 'G': case 'U': return 16;
    default: return 0;
    }
}

int KXMFWalker::ExpandTypeString(const char* text, size_t length, char out[64], size_t* outLength) {
    if (!text || !out) return 1;
    size_t n = 0;
    for (size_t i = 0; i < length && text[i] != 0; ++i) {
        if (text[i] == '[' && i > 0) {
            uint64_t count = 0;
            size_t j = i + 1;
            while (j < length && text[j] >= '0' && text[j] <= '9') {
                count = count * 10 + uint64_t(text[j] - '0');
                if (count > 64) count = 64;  // anything past the output fails anyway
                ++j;
            }
            if (j < length && text[j] == ']') ++j;
            const char previous = text[i - 1];
            for (uint64_t k = 1; k < count; ++k) {
                if (n >= 63) return 1;
                out[n++] = previous;
            }
            i = j - 1;
            continue;
        }
        if (n >= 63) return 1;
        out[n++] = text[i];
    }
    out[n] = 0;
    if (outLength) *outLength = n;
    return 0;
}

int KXMFWalker::StructSizeOfTypeString(const char* text, size_t length) {
    if (!text) return 0;
    char expanded[64];
    size_t n = 0;
    if (std::memchr(text, '[', length)) {
        if (ExpandTypeString(text, length, expanded, &n)) return 0;
        text = expanded;
        length = n;
    }
    int total = 0;
    for (size_t i = 0; i < length && text[i] != 0; ++i) {
        const int z = ElementSize(text[i]);
        if (z == 0) return 0;
        total += z;
    }
    return total;
}

int KXMFWalker::CopySamples(void* buffer, size_t bufferSize, uint32_t first, uint32_t count) const {
    if (!buffer || !valid()) return 1;
    const char t = type();
    const uint32_t size = structSize();
    if (t == 0 || size == 0 || uint64_t(count) * size > bufferSize || uint64_t(first) + count > repeat()) return 1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, payload() + size_t(first) * size, size_t(count) * size);
    if (t == '?') {
        KXMFWalker copy = *this;
        if (copy.FindTypeDescriptor() != 0 || !copy.valid()) return 6;
        char types[64];
        size_t n = 0;
        if (ExpandTypeString(reinterpret_cast<const char*>(copy.payload()), copy.payloadBytes(), types, &n)) return 6;
        // The walk below must cover exactly one sample: every letter a known size, summing to it.
        size_t walked = 0;
        for (size_t i = 0; i < n; ++i) {
            const int z = ElementSize(types[i]);
            if (z == 0) return 6;
            walked += size_t(z);
        }
        if (walked != size) return 6;
        for (uint32_t s = 0; s < count; ++s) {
            uint8_t* p = out + size_t(s) * size;
            for (size_t i = 0; i < n; ++i) {
                const int z = ElementSize(types[i]);
                if (types[i] != 'F') toNative(p, z);
                p += z;
            }
        }
        return 0;
    }
    if (t == 'F') return 0;
    const int z = ElementSize(t);
    if (z == 0) return 1;
    const size_t perStruct = size / z;
    for (uint32_t s = 0; s < count; ++s)
        for (size_t e = 0; e < perStruct; ++e) toNative(out + size_t(s) * size + e * z, z);
    return 0;
}

int KXMFParserBase::Parse(const uint8_t* data, size_t length) {
    m_ready = false;
    if (!data || length == 0) return 3;
    m_data = data;
    m_length = length;
    m_ready = true;
    return 0;
}

int KXMFMediaTypeParser::Parse(const uint8_t* data, size_t length) {
    m_kind = 0;
    if (int s = KXMFParserBase::Parse(data, length)) return s;
    KXMFWalker walker(data, length);
    const int found = walker.Find(fourcc("MTYP"));
    if (found == 4) return 0;
    if (found != 0) return 19;
    if (!walker.valid() || walker.structSize() == 0) return 0;
    uint8_t value = 0;
    if (walker.CopySamples(&value, 1, 0, 1) != 0) return 19;
    static const int kKinds[14] = {2, 5, 11, 6, 0, 0, 0, 0, 10, 3, 4, 8, 9, 1};
    m_kind = value < 14 ? kKinds[value] : 0;
    return 0;
}

int KXMFLumitagParser::Parse(const uint8_t* data, size_t length) {
    m_times.clear();
    m_records.clear();
    if (int s = KXMFParserBase::Parse(data, length)) return s;
    KXMFWalker walker(data, length);
    const int found = walker.Find(fourcc("LTMT"));
    if (found == 4) return 0;
    if (found != 0 || !walker.valid() || walker.structSize() < 36) return 19;
    std::vector<uint8_t> sample(walker.structSize());
    for (uint32_t i = 0; i < walker.repeat(); ++i) {
        if (walker.CopySamples(sample.data(), sample.size(), i, 1) != 0) {
            m_times.clear();
            m_records.clear();
            return 19;
        }
        uint32_t v[9];
        std::memcpy(v, sample.data(), sizeof v);
        LumitagRecord r;
        r.v0 = v[0];
        r.v1 = v[1];
        r.v2 = v[2];
        r.v3 = int32_t(v[3]) / 1e7;
        r.v4 = int32_t(v[4]) / 1e7;
        r.v5 = v[5];
        r.v6 = v[6];
        r.v7 = v[7];
        r.v8 = v[8];
        const bool manual = v[6] == fourcc("MANL") || v[6] == swap32(fourcc("MANL"));
        if (manual) m_times.push_back(v[0]);
        if (manual || m_collectAll) m_records.push_back(r);
    }
    return 0;
}

int KXMFLumitagParser::GetCount(uint32_t* count) const {
    if (!count) return 3;
    *count = uint32_t(m_times.size());
    return 0;
}

int KXMFLumitagParser::GetTime(uint32_t index, uint32_t* time) const {
    if (!time || index >= m_times.size()) return 3;
    *time = m_times[index];
    return 0;
}

int KXMFLumitagParser::GetRecordCount(uint32_t* count) const {
    if (!count) return 3;
    *count = uint32_t(m_records.size());
    return 0;
}

int KXMFLumitagParser::GetRecord(uint32_t index, LumitagRecord* record) const {
    if (!record || index >= m_records.size()) return 3;
    *record = m_records[index];
    return 0;
}
