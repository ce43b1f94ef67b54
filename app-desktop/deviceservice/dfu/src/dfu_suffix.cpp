#include "app-desktop/deviceservice/dfu/dfu_suffix.h"

#include <array>

namespace KavexDfu {

namespace {

constexpr size_t kSuffixBytes = 16;

const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

uint16_t suffixU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

uint32_t DfuCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    const std::array<uint32_t, 256>& table = crcTable();
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

DfuSuffixStatus ReadDfuSuffix(const std::vector<uint8_t>& image, DfuSuffix* suffix) {
    if (image.size() < kSuffixBytes) return DfuSuffixStatus::TooShort;
    const uint8_t* s = image.data() + image.size() - kSuffixBytes;
    if (s[8] != 'U' || s[9] != 'F' || s[10] != 'D') return DfuSuffixStatus::NoSignature;
    DfuSuffix out;
    out.device = suffixU16(s);
    out.product = suffixU16(s + 2);
    out.vendor = suffixU16(s + 4);
    out.dfuVersion = suffixU16(s + 6);
    out.length = s[11];
    out.crc = static_cast<uint32_t>(s[12]) | (static_cast<uint32_t>(s[13]) << 8) | (static_cast<uint32_t>(s[14]) << 16) |
              (static_cast<uint32_t>(s[15]) << 24);
    if (suffix) *suffix = out;
    if (out.length < kSuffixBytes || out.length > image.size()) return DfuSuffixStatus::BadLength;
    if (DfuCrc32(image.data(), image.size() - 4) != out.crc) return DfuSuffixStatus::BadCrc;
    return DfuSuffixStatus::Ok;
}

void AppendDfuSuffix(std::vector<uint8_t>& image, DfuSuffix suffix) {
    const uint16_t words[4] = {suffix.device, suffix.product, suffix.vendor, suffix.dfuVersion};
    for (uint16_t w : words) {
        image.push_back(static_cast<uint8_t>(w & 0xFF));
        image.push_back(static_cast<uint8_t>(w >> 8));
    }
    image.push_back('U');
    image.push_back('F');
    image.push_back('D');
    image.push_back(static_cast<uint8_t>(kSuffixBytes));
    const uint32_t crc = DfuCrc32(image.data(), image.size());
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

}  // namespace KavexDfu
