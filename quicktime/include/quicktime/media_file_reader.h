#pragma once
// The root of the media file readers (stills and videos): it holds the preview
// buffer that a still reader hands out. No virtual operations.
#include <cstdint>
#include <vector>

namespace TessarinQuickTime64Atom {

struct ScreennailBuffer {
    std::vector<uint8_t> bytes;
    uint32_t length() const { return uint32_t(bytes.size()); }
};

class KXMediaFileReader {
protected:
    ScreennailBuffer m_preview;
};

}  // namespace TessarinQuickTime64Atom
