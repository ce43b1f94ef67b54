/*
 * Builds a byte block of tagged metadata items for flip flags and a fixed look.
 * enumeratedMetadataBlock() starts an empty block and appendEnumeratedMetadata() adds the
 * requested items to it through appendMetadataItem(), in a fixed order.
 */
#include "engine/story/codec_metadata_block.h"

#include <cstring>

namespace kz::story {

namespace {

void putLittleEndian32(std::vector<uint8_t>* block, uint32_t value) {
    for (int i = 0; i < 4; ++i) block->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr uint32_t kClariskProcessing = 0xFFFF;
constexpr uint32_t kClariskCheckValue = 0x3F6F5788;
constexpr char kClariskLookName[] = "ClariskLook";

}  // namespace

// Packs two bits per channel, the first channel lowest, and stops after 16 channels because 32
// bits are then full. Modes {1, 2, 3} give 1 + 8 + 48 = 57.
uint32_t flipFlags(const std::vector<int32_t>& channelModes) {
    uint32_t flags = 0;
    for (size_t k = 0; k < channelModes.size() && k < 16; ++k)
        flags |= (static_cast<uint32_t>(channelModes[k]) & 3u) << (2 * k);
    return flags;
}

// The tag must have at least four characters, and the length must fit in 24 bits because the type
// takes the top byte. Type 'H' (0x48) with length 4 is stored as 04 00 00 48.
void appendMetadataItem(std::vector<uint8_t>* block, const char* tag, char type, const void* value,
                        uint32_t length) {
    block->insert(block->end(), tag, tag + 4);
    putLittleEndian32(block, (static_cast<uint32_t>(static_cast<uint8_t>(type)) << 24) | (length & 0xFFFFFFu));
    const auto* bytes = static_cast<const uint8_t*>(value);
    block->insert(block->end(), bytes, bytes + length);
}

void appendEnumeratedMetadata(std::vector<uint8_t>* block, std::optional<uint32_t> flip, bool clariskLook) {
    auto word = [](uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        return std::vector<uint8_t>(b, b + 4);
    };
    if (flip) {
        std::vector<uint8_t> v = word(*flip);
        appendMetadataItem(block, "CHFP", 'H', v.data(), 4);
    }
    if (clariskLook) {
        std::vector<uint8_t> v = word(kClariskProcessing);
        appendMetadataItem(block, "PRCS", 'L', v.data(), 4);
        // sizeof counts the closing zero, so 12 bytes are written for the 11 letters.
        appendMetadataItem(block, "LOOK", 'c', kClariskLookName, sizeof kClariskLookName);
        v = word(kClariskCheckValue);
        appendMetadataItem(block, "LCRC", 'H', v.data(), 4);
    }
}

std::vector<uint8_t> enumeratedMetadataBlock(std::optional<uint32_t> flip, bool clariskLook) {
    std::vector<uint8_t> block;
    block.reserve(kEnumeratedBlockStartBytes);
    appendEnumeratedMetadata(&block, flip, clariskLook);
    return block;
}

}  // namespace kz::story
