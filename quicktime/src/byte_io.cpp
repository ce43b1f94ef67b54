/*
 * Reads and writes memory buffers within their bounds, and walks a run of sibling atoms. A request
 * for more bytes than remain moves nothing and clears m_ok. After that writeBytes() and zeros()
 * refuse further output, while read() and skip() still serve requests that fit.
 */
#include "quicktime/byte_io.h"

#include <cstring>

namespace TessarinQuickTime64Atom {

// The highest byte comes first: 0x6D646174 gives "mdat".
std::string fourccText(uint32_t type) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char((type >> (24 - 8 * i)) & 0xFF);
    return s;
}

bool MemoryByteReader::setPosition(int64_t p) {
    if (p < 0 || p > m_size) return false;
    m_position = p;
    return true;
}

// An end before the current position is raised to it, so the copy is empty; read() casts
// remaining() to unsigned, where a negative count would pass as a huge one.
MemoryByteReader MemoryByteReader::limitedTo(int64_t end) const {
    MemoryByteReader r(*this);
    if (end < r.m_position) end = r.m_position;
    if (end < r.m_size) r.m_size = end;
    return r;
}

uint32_t MemoryByteReader::read(void* destination, uint64_t n) {
    if (uint64_t(remaining()) < n) {
        m_ok = false;
        return 3;
    }
    if (n) std::memcpy(destination, m_data + m_position, n);
    m_position += int64_t(n);
    return 0;
}

bool MemoryByteReader::skip(uint64_t n) {
    if (uint64_t(remaining()) < n) {
        m_ok = false;
        return false;
    }
    m_position += int64_t(n);
    return true;
}

// The limit counts from the starting position and bounds where an atom may begin, not where it
// ends. The position moves only on a match, to the start of its header.
uint32_t MemoryByteReader::findAtom(uint32_t type, int64_t limit) {
    const int64_t start = m_position;
    int64_t pos = start;
    while (pos - start < limit && m_size - pos >= 8) {
        const uint8_t* p = m_data + pos;
        uint64_t size = loadU32(p);
        uint32_t t = loadU32(p + 4);
        uint64_t headerLength = 8;
        if (size == 0) return 3;
        if (size == 1) {
            if (m_size - pos < 16) return 3;
            size = loadU64(p + 8);
            headerLength = 16;
        }
        // Without the lower bound, a 64-bit size of 0 would keep the loop on the same atom
        // forever.
        if (size < headerLength || size > uint64_t(m_size - pos)) return 3;
        if (t == type) {
            m_position = pos;
            return 0;
        }
        pos += int64_t(size);
    }
    return 3;
}

uint32_t MemoryByteReader::peekChildType() const {
    if (remaining() < 8) return 0;
    const uint8_t* p = m_data + m_position;
    if (loadU32(p) == 0) return 0;
    return loadU32(p + 4);
}

uint32_t MemoryByteWriter::writeBytes(const void* source, uint64_t n) {
    if (!m_ok || remaining() < n) {
        m_ok = false;
        return 4;
    }
    if (n) std::memcpy(m_buffer + m_position, source, n);
    m_position += n;
    return 0;
}

bool MemoryByteWriter::zeros(uint64_t n) {
    if (!m_ok || remaining() < n) {
        m_ok = false;
        return false;
    }
    std::memset(m_buffer + m_position, 0, n);
    m_position += n;
    return true;
}

}  // namespace TessarinQuickTime64Atom
