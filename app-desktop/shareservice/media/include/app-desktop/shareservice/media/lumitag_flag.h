#pragma once
// Whether a photo carries a Lumitag: the "LFLG" item of the camera's metadata
// block. Neither class is shared between threads.
#include <cstddef>
#include <cstdint>

#include "app-desktop/mediaservice/zemi/metadata_block.h"
#include "quicktime/jpeg_reader.h"

namespace kxshare {

class KXMFLumitagFlagParser : public KXMFParserBase {
public:
    // 0 (flag false when the block has no "LFLG"), 3 without data, 19 for a
    // malformed block or an item whose element is wider than one byte.
    int Parse(const uint8_t* data, size_t length) override;
    bool lumitagFlag() const { return m_flag; }

private:
    bool m_flag = false;
};

// The share service's still reader: the atom library's JPEG reader plus the
// Lumitag flag, read at most once per reader.
class KXMediaFileReaderJPEG : public TessarinQuickTime64Atom::KXMediaFileReaderJPEG {
public:
    // After Open: 0 with the flag stored, 19 without a metadata block, 12 when
    // the parser did not become ready, or the parser's failure.
    int GetLumitagFlag();
    bool lumitagFlag() const { return m_lumitagFlag; }
    bool lumitagFlagRead() const { return m_lumitagFlagRead; }

private:
    bool m_lumitagFlag = false;
    bool m_lumitagFlagRead = false;
};

}  // namespace kxshare
