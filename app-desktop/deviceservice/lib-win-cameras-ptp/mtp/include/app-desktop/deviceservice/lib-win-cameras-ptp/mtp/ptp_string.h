#pragma once
// The one place where camera text meets UTF-16: PTP strings are UTF-16LE code
// units, everything else in the suite is UTF-8. Both directions are lenient:
// what cannot be converted becomes U+FFFD, never an error or an empty text.
#include <cstddef>
#include <cstdint>
#include <string>

namespace KavexMtp {

// Up to `units` UTF-16LE code units read from bytes, ending at the first NUL;
// a surrogate without its partner becomes U+FFFD.
std::string DecodeUtf16Le(const uint8_t* bytes, size_t units);
// A byte that does not start a well-formed UTF-8 sequence becomes U+FFFD.
std::u16string EncodeUtf16(const std::string& utf8);

}  // namespace KavexMtp
