/*
 * Reads and writes the little-endian numbers and counted UTF-16 strings that the camera's data
 * sets consist of. Each reader checks the bounds, takes its bytes and moves the caller's position
 * past them, so consecutive calls walk through a data set in field order. Bad input throws
 * CException, which callers have to turn into a result. The detail helpers at the end format
 * values for the JSON and log texts.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"

#include <cstdio>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_string.h"
#include "data_set_text.h"

namespace KavexMtp {

namespace {

constexpr const char* kOutside = "Item's location outside of buffer boundary";

// Every reader goes through here: the bytes [position, position + size) must lie in the buffer.
void need(const uint8_t* buffer, uint32_t position, uint64_t size, uint32_t length, const char* what = kOutside) {
    if (!buffer) throw CException(E_POINTER, "NULL buffer");
    // Added in 64 bits: in 32 bits a position near the top of the range would wrap round and pass
    // the test.
    if (static_cast<uint64_t>(position) + size > length) throw CException(E_UNEXPECTED, what);
}

uint64_t readLittleEndian(const uint8_t* buffer, uint32_t& position, uint32_t length, unsigned size) {
    need(buffer, position, size, length);
    uint64_t v = 0;
    // Lowest byte first: 0x34 0x12 gives 0x1234, whatever the byte order of the computer.
    for (unsigned i = 0; i < size; ++i) v |= static_cast<uint64_t>(buffer[position + i]) << (8 * i);
    position += size;
    return v;
}

void appendLittleEndian(std::vector<uint8_t>& buffer, uint32_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) buffer.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

uint16_t ReadUInt16(const uint8_t* buffer, uint32_t& position, uint32_t length) {
    return static_cast<uint16_t>(readLittleEndian(buffer, position, length, 2));
}

uint32_t ReadUInt32(const uint8_t* buffer, uint32_t& position, uint32_t length) {
    return static_cast<uint32_t>(readLittleEndian(buffer, position, length, 4));
}

uint64_t ReadUInt64(const uint8_t* buffer, uint32_t& position, uint32_t length) {
    return readLittleEndian(buffer, position, length, 8);
}

// One count byte, then that many two-byte units: a count of 3 takes 7 bytes and a count of 0 just
// one. The position moves only after both checks, so a failed read leaves it at the count byte.
std::string ReadString(const uint8_t* buffer, uint32_t& position, uint32_t length) {
    need(buffer, position, 1, length);
    const uint32_t units = buffer[position];
    need(buffer, position + 1, 2ull * units, length, "String location is outside of buffer boundary");
    std::string text = DecodeUtf16Le(buffer + position + 1, units);
    position += 1 + 2 * units;
    return text;
}

// Appends to out without clearing it.
void ReadUInt16Array(const uint8_t* buffer, uint32_t& position, uint32_t length, std::vector<uint16_t>& out) {
    const uint32_t count = ReadUInt32(buffer, position, length);
    // Each element is read on its own: a count past the data keeps the elements
    // that are there and fails at the first one that is not.
    for (uint32_t i = 0; i < count; ++i) out.push_back(ReadUInt16(buffer, position, length));
}

void AppendUInt16(std::vector<uint8_t>& buffer, uint16_t value) { appendLittleEndian(buffer, value, 2); }

void AppendUInt32(std::vector<uint8_t>& buffer, uint32_t value) { appendLittleEndian(buffer, value, 4); }

void AppendString(std::vector<uint8_t>& buffer, const std::string& text) {
    const std::u16string units = EncodeUtf16(text);
    // Counts UTF-16 units, not characters: 127 units (254 bytes) pass and 128 fail, and a
    // character outside the basic plane uses two. Thrown before the first push, so the buffer is
    // unchanged on failure.
    if (2 * units.size() >= 255) throw CException(E_UNEXPECTED, "String item too long.");
    buffer.push_back(static_cast<uint8_t>(units.size()));
    for (char16_t u : units) appendLittleEndian(buffer, u, 2);
}

namespace detail {

// Zero has no prefix; 255 gives "0xff".
std::string HexText(uint64_t value) {
    if (value == 0) return "0";
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string JsonLine(const std::string& key, const std::string& value, const char* separator) {
    return "\"" + key + "\"" + separator + value;
}

// An empty list gives the brackets with just a line feed between them.
std::string HexList(const std::vector<uint16_t>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        out += "\n      \"" + HexText(values[i]) + "\"";
    }
    out += "\n]";
    return out;
}

}  // namespace detail

}  // namespace KavexMtp
