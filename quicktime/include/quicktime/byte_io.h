#pragma once
// Cursors over in-memory byte ranges from which atoms are parsed and into which
// they are written. Big-endian integers. Not thread-safe; cheap to copy.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace TessarinQuickTime64Atom {

// Runs a read step that allocates what a file's counts and sizes ask for: memory
// running out answers the code given, as for any other input that cannot be
// held, and nothing is thrown out of the reader.
template <class Step>
uint32_t withinMemory(uint32_t outOfMemory, Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    }
}

// Big-endian loads; inline, since atom tables are read a field at a time.
inline uint16_t loadU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t loadU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t loadU64(const uint8_t* p) { return (uint64_t(loadU32(p)) << 32) | loadU32(p + 4); }

// A read cursor over [data, data + size). Positions are relative to data. Typed
// reads past the end return 0 and set a sticky failure flag, so a parser can read
// a run of fields and check ok() once.
class MemoryByteReader {
public:
    MemoryByteReader() = default;
    MemoryByteReader(const uint8_t* data, int64_t size) : m_data(data), m_size(size < 0 ? 0 : size) {}

    const uint8_t* data() const { return m_data; }
    int64_t position() const { return m_position; }
    int64_t size() const { return m_size; }
    int64_t remaining() const { return m_size - m_position; }
    bool ok() const { return m_ok; }
    void clearFailure() { m_ok = true; }

    // Moves to p when 0 <= p <= size; false (and no move) otherwise.
    bool setPosition(int64_t p);
    // The same bytes, ending at end (clamped to this range): the view a container
    // hands to its children so nothing can read past the enclosing atom.
    MemoryByteReader limitedTo(int64_t end) const;

    // Copies n bytes; 3 (nothing consumed) when fewer remain.
    uint32_t read(void* destination, uint64_t n);
    bool skip(uint64_t n);
    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return p ? loadU16(p) : 0;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return p ? loadU32(p) : 0;
    }
    uint64_t u64() {
        const uint8_t* p = take(8);
        return p ? loadU64(p) : 0;
    }
    // Pointer to the next n bytes and consumes them; null (failure) when fewer remain.
    const uint8_t* take(uint64_t n) {
        if (uint64_t(remaining()) < n) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* p = m_data + m_position;
        m_position += int64_t(n);
        return p;
    }

    // Walks sibling atoms from the position for the first of the type within limit
    // bytes; 0 with the position on it, 3 when not found (position undefined).
    uint32_t findAtom(uint32_t type, int64_t limit);
    // Type of the atom at the position without moving; 0 when fewer than 8 bytes
    // remain or its size field is 0.
    uint32_t peekChildType() const;

private:
    const uint8_t* m_data = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
    bool m_ok = true;
};

// A write cursor over a caller's buffer of fixed capacity. A write that does not
// fit writes nothing and sets a sticky failure flag; later writes are refused too.
class MemoryByteWriter {
public:
    MemoryByteWriter(uint8_t* buffer, uint64_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    uint8_t* data() const { return m_buffer; }
    uint64_t position() const { return m_position; }
    uint64_t remaining() const { return m_capacity - m_position; }
    bool ok() const { return m_ok; }

    // 0, or 4 when fewer than n bytes of capacity remain (nothing written).
    uint32_t writeBytes(const void* source, uint64_t n);
    bool u8(uint8_t v) {
        uint8_t* p = reserve(1);
        if (p) p[0] = v;
        return p != nullptr;
    }
    bool u16(uint16_t v) {
        uint8_t* p = reserve(2);
        if (p) {
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        }
        return p != nullptr;
    }
    bool u32(uint32_t v) {
        uint8_t* p = reserve(4);
        if (p) {
            p[0] = uint8_t(v >> 24);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 8);
            p[3] = uint8_t(v);
        }
        return p != nullptr;
    }
    bool u64(uint64_t v) { return u32(uint32_t(v >> 32)) && u32(uint32_t(v)); }
    bool zeros(uint64_t n);

private:
    // The next n bytes, consumed; null (and the failure flag) when they do not fit.
    uint8_t* reserve(uint64_t n) {
        if (!m_ok || remaining() < n) {
            m_ok = false;
            return nullptr;
        }
        uint8_t* p = m_buffer + m_position;
        m_position += n;
        return p;
    }
    uint8_t* m_buffer;
    uint64_t m_capacity;
    uint64_t m_position = 0;
    bool m_ok = true;
};

constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
std::string fourccText(uint32_t type);

}  // namespace TessarinQuickTime64Atom
