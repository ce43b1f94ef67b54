#pragma once
// The engine's 16-byte identifier value in the GUID layout (32-bit, 16-bit,
// 16-bit fields, then eight bytes) and its 36-character upper-case text.
// Identifiers come from the system's random UUID generator. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <string>

struct TRGuidValue {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

bool operator==(const TRGuidValue& a, const TRGuidValue& b);
inline bool operator!=(const TRGuidValue& a, const TRGuidValue& b) { return !(a == b); }

// A new random identifier.
TRGuidValue generateGuidValue();
// A new random (version 4) identifier from a per-thread generator seeded
// from the system's entropy: no system call per identifier. Unique, not
// unpredictable; use generateGuidValue where guessing must be hard.
TRGuidValue generateFastGuidValue();
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, no braces.
std::string guidValueToText(const TRGuidValue& value);
// Accepts exactly the 36-character form (either case); false otherwise, and
// *out is then all zero.
bool guidValueFromText(const std::string& text, TRGuidValue* out);
