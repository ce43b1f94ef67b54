#pragma once
// Standard Base64 (RFC 4648, "=" padding, no line breaks). Thread-safe, no state.
// Written here rather than through the cipher library's Base64 filter, which reads a damaged
// text in part; this decoder checks the whole text before it writes anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string base64Encode(const unsigned char* bytes, size_t count);
std::string base64Encode(const std::string& bytes);

// Number of bytes the text decodes to, worked out from its length and padding;
// the text is not checked here.
size_t base64DecodedLength(const std::string& text);

// Decodes into the caller's buffer. False, with nothing written, when the
// buffer is smaller than base64DecodedLength(text) or the text is not canonical
// Base64: a length that is not a multiple of 4, a character outside the
// alphabet, or "=" anywhere but the last one or two places. The empty text
// decodes to nothing and succeeds. A text that is not canonical is refused rather
// than read in part: callers take base64DecodedLength bytes, and a partial read
// would leave some of them unwritten.
bool base64Decode(const std::string& text, unsigned char* buffer, size_t capacity);
bool base64Decode(const std::string& text, std::vector<uint8_t>* out);
