/*
 * Finds the LFLG item in a metadata block and reduces its first value to a flag that is true for 1
 * alone. The JPEG reader passes its maker block to a fresh parser and takes the flag over only
 * after a successful parse, so a failure leaves its members unchanged.
 */
#include "app-desktop/shareservice/media/lumitag_flag.h"

#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace {
constexpr uint32_t kLumitagFlagKey = uint32_t('L') << 24 | uint32_t('F') << 16 | uint32_t('L') << 8 | 'G';
}

int KXMFLumitagFlagParser::Parse(const uint8_t* data, size_t length) {
    m_flag = false;
    if (int s = KXMFParserBase::Parse(data, length)) return s;
    KXMFWalker walker(data, length);
    const int found = walker.Find(kLumitagFlagKey);
    // 4 is the walker's answer for a key that is not there, which is no error.
    if (found == 4) return 0;
    if (found != 0) return 19;
    if (!walker.valid() || walker.structSize() == 0) return 0;
    uint64_t value = 0;
    // A one-byte buffer refuses an element wider than a byte.
    if (walker.CopySamples(&value, 1, 0, 1) != 0) return 19;
    m_flag = (value & 0xFF) == 1;
    return 0;
}

int KXMediaFileReaderJPEG::GetLumitagFlag() {
    if (makerBlock.empty()) return 19;
    KXMFLumitagFlagParser parser;
    if (int s = parser.Parse(makerBlock.data(), makerBlock.size())) return s;
    if (!parser.IsReady()) return 12;
    m_lumitagFlag = parser.lumitagFlag();
    m_lumitagFlagRead = true;
    return 0;
}

}  // namespace kxshare
