#pragma once
// The intermediate codec's metadata block that a "kavex_tessarin_metadata_enumerated"
// effect stands for: items laid end to end, each a four-character tag, a
// little-endian word with the type character in its top byte and the value's
// length in its low 24 bits, then the value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kz::story {

// Flip flags: two bits per channel k at bits 2k and 2k+1 (channels past
// the sixteenth have no bits).
uint32_t flipFlags(const std::vector<int32_t>& channelModes);

// Appends one item; the block grows as needed.
void appendMetadataItem(std::vector<uint8_t>* block, const char* tag, char type, const void* value,
                        uint32_t length);

// The room a block starts with; the items of one effect never outgrow it.
constexpr size_t kEnumeratedBlockStartBytes = 512;

// Appends "CHFP" with the flip flags when given, then "PRCS", "LOOK" and
// "LCRC" when the look is asked for.
void appendEnumeratedMetadata(std::vector<uint8_t>* block, std::optional<uint32_t> flip, bool clariskLook);

// Those items in a block of their own.
std::vector<uint8_t> enumeratedMetadataBlock(std::optional<uint32_t> flip, bool clariskLook);

}  // namespace kz::story
