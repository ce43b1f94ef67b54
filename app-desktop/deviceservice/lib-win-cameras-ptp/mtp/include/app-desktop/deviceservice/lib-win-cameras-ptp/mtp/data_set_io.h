#pragma once
// Bounded readers and the writers of PTP data sets (all integers little-endian).
// A reader checks the bytes it needs against the buffer's length before it
// touches them and throws CException when they are not there; nothing is read
// beyond length. Strings are UTF-16LE on the wire and UTF-8 here.
#include <cstdint>
#include <string>
#include <vector>

namespace KavexMtp {

// Each advances position past what it read. Failures: "NULL buffer" (E_POINTER),
// "Item's location outside of buffer boundary" (E_UNEXPECTED).
uint16_t ReadUInt16(const uint8_t* buffer, uint32_t& position, uint32_t length);
uint32_t ReadUInt32(const uint8_t* buffer, uint32_t& position, uint32_t length);
uint64_t ReadUInt64(const uint8_t* buffer, uint32_t& position, uint32_t length);
// A count byte N (code units including the terminating NUL), then N code units;
// the text ends at the first NUL, the units after it are consumed. A string that
// runs past the end: "String location is outside of buffer boundary".
std::string ReadString(const uint8_t* buffer, uint32_t& position, uint32_t length);
// A 32-bit count, then that many 16-bit elements, appended to out one by one:
// a count past the data keeps the elements read and fails at the first missing.
void ReadUInt16Array(const uint8_t* buffer, uint32_t& position, uint32_t length, std::vector<uint16_t>& out);

void AppendUInt16(std::vector<uint8_t>& buffer, uint16_t value);
void AppendUInt32(std::vector<uint8_t>& buffer, uint32_t value);
// A count byte with the number of UTF-16 code units (no terminating NUL is
// written or counted), then the units; more than 127 units throws
// "String item too long." (E_UNEXPECTED).
void AppendString(std::vector<uint8_t>& buffer, const std::string& text);

}  // namespace KavexMtp
