/*
 * Makes HRESULTs from errno values, writes them as hex text and caps an exception's message.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

#include <cstdio>

namespace KavexMtp {

HRESULT HResultFromErrno(int error) {
    if (error <= 0) return E_FAIL;
    // 0x8007 marks a Win32 error code: errno 2 gives 0x80070002.
    return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

std::string HResultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(hr));
    return buf;
}

CException::CException(HRESULT code, std::string message) : m_code(code), m_message(std::move(message)) {
    if (m_message.size() > kMaxMessage) m_message.resize(kMaxMessage);
}

}  // namespace KavexMtp
