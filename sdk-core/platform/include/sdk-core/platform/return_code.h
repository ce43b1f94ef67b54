#pragma once
// Error chains returned by the services' internal functions: a code (0 = success),
// a message and the error that caused it. Immutable after construction, so a
// chain may be shared between threads freely.
#include <cstdint>
#include <memory>
#include <string>

class KXReturnCodeObj;
using KXReturnCode = std::shared_ptr<KXReturnCodeObj>;

class KXReturnCodeObj {
public:
    explicit KXReturnCodeObj(int32_t code);
    KXReturnCodeObj(int32_t code, std::string message);
    // A success never carries a cause: the inner error is dropped when code is 0.
    KXReturnCodeObj(int32_t code, std::string message, KXReturnCode inner);
    virtual ~KXReturnCodeObj() = default;

    int32_t GetCode() const { return m_code; }
    std::string GetMessage() const { return m_message; }
    KXReturnCode GetInner() const { return m_inner; }
    bool ok() const { return m_code == 0; }

    // The whole chain, outermost first, for a log line; empty for code 0.
    std::string toString() const;

private:
    void appendBlock(std::string* out) const;

    int32_t m_code;
    std::string m_message;
    KXReturnCode m_inner;
};

KXReturnCode makeReturnCode(int32_t code);
KXReturnCode makeReturnCode(int32_t code, std::string message);
KXReturnCode makeReturnCode(int32_t code, std::string message, KXReturnCode inner);
