#pragma once
// The DFU 1.1 file suffix: the last sixteen bytes of a firmware image name the
// device it is for (bcdDevice, idProduct, idVendor; 0xFFFF for any), the DFU
// version, the signature "UFD", the suffix length and a CRC-32 over every
// byte of the file before the CRC itself (reflected, initial value all ones,
// no final inversion).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KavexDfu {

struct DfuSuffix {
    uint16_t device = 0xFFFF;
    uint16_t product = 0xFFFF;
    uint16_t vendor = 0xFFFF;
    uint16_t dfuVersion = 0x0100;
    uint8_t length = 16;
    uint32_t crc = 0;
};

enum class DfuSuffixStatus { Ok, TooShort, NoSignature, BadLength, BadCrc };

uint32_t DfuCrc32(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu);
// Reads and checks the suffix; the payload is the first size - suffix.length bytes.
DfuSuffixStatus ReadDfuSuffix(const std::vector<uint8_t>& image, DfuSuffix* suffix);
// Appends a suffix with the CRC of the image so far.
void AppendDfuSuffix(std::vector<uint8_t>& image, DfuSuffix suffix);

}  // namespace KavexDfu
