#pragma once
// Cursors over in-memory byte ranges from which atoms are parsed and into which
// they are written. Big-endian integers. Not thread-safe; cheap to copy.
#include <cstddef>
#include <cstdint>
#include <string>

namespace TessarinQuickTime64Atom {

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
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // Pointer to the next n bytes and consumes them; null (failure) when fewer remain.
    const uint8_t* take(uint64_t n);

    // Walks sibling atoms from the position for the first of the type within limit
    // bytes; 0 with the position on it, 3 when not found (position undefined).
    uint32_t findChild(uint32_t type, int64_t limit);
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
    bool u8(uint8_t v);
    bool u16(uint16_t v);
    bool u32(uint32_t v);
    bool u64(uint64_t v);
    bool zeros(uint64_t n);

private:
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

uint16_t loadU16(const uint8_t* p);
uint32_t loadU32(const uint8_t* p);
uint64_t loadU64(const uint8_t* p);

}  // namespace TessarinQuickTime64Atom
