#pragma once
// Result values of the MTP layer. Every operation reports an HRESULT (negative =
// failure), the transport's status as a driver HRESULT, and the camera's PTP
// response code; an operation succeeded only with 0, 0 and 0x2001.
#include <cstdint>
#include <exception>
#include <string>

namespace KavexMtp {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
// Transport statuses: the camera is gone; the pipe stalled, timed out or failed.
constexpr HRESULT E_NO_DEVICE = static_cast<HRESULT>(0x802A0002);
constexpr HRESULT E_DEVICE_IO = static_cast<HRESULT>(0x8007001F);
// A data phase stopped by its caller (the Cancel request went to the camera).
constexpr HRESULT E_CANCELLED = static_cast<HRESULT>(0x800704C7);

// A system error number as a failure HRESULT (0x8007xxxx).
HRESULT HResultFromErrno(int error);

// "0x" and lower-case hex digits, as the MTP log writes an HRESULT.
std::string HResultText(HRESULT hr);

// PTP response codes used here.
constexpr uint32_t kResponseOk = 0x2001;

// Thrown while a command is built or a data set read; caught at the operation
// boundary, logged with its code and turned into the operation's HRESULT.
class CException : public std::exception {
public:
    static constexpr size_t kMaxMessage = 5000;
    CException(HRESULT code, std::string message);
    HRESULT Code() const { return m_code; }
    const std::string& Message() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    HRESULT m_code;
    std::string m_message;
};

}  // namespace KavexMtp
