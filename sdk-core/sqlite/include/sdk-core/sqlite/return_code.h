#pragma once
// Error chain returned by every operation of the access layer. The platform
// library owns the shared type; when it is not built yet the layer carries an
// identical one so that callers are written against the same names.
#if __has_include("sdk-core/platform/return_code.h")
#include "sdk-core/platform/return_code.h"
#else
#include <cstdint>
#include <memory>
#include <string>

// Immutable after construction; safe to share between threads.
class KXReturnCodeObj {
public:
    explicit KXReturnCodeObj(int32_t code) : m_code(code) {}
    KXReturnCodeObj(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}
    KXReturnCodeObj(int32_t code, std::string message, std::shared_ptr<KXReturnCodeObj> inner)
        : m_code(code), m_message(std::move(message)), m_inner(code != 0 ? std::move(inner) : nullptr) {}
    virtual ~KXReturnCodeObj() = default;

    int32_t GetCode() const { return m_code; }
    std::string GetMessage() const { return m_message; }
    std::shared_ptr<KXReturnCodeObj> GetInner() const { return m_inner; }
    // The whole chain, outermost first; empty for success.
    std::string toString() const {
        if (m_code == 0) return std::string();
        std::string out;
        for (const KXReturnCodeObj* r = this; r; r = r->m_inner.get()) {
            if (r != this) out += "\n";
            out += "ERROR CODE: " + std::to_string(r->m_code) + "\n";
            if (!r->m_message.empty()) out += "MESSAGE:\n" + r->m_message + "\n";
        }
        return out;
    }

private:
    int32_t m_code;
    std::string m_message;
    std::shared_ptr<KXReturnCodeObj> m_inner;
};

inline std::shared_ptr<KXReturnCodeObj> makeReturnCode(int32_t code) {
    return std::make_shared<KXReturnCodeObj>(code);
}
inline std::shared_ptr<KXReturnCodeObj> makeReturnCode(int32_t code, std::string message) {
    return std::make_shared<KXReturnCodeObj>(code, std::move(message));
}
inline std::shared_ptr<KXReturnCodeObj> makeReturnCode(int32_t code, std::string message,
                                                       std::shared_ptr<KXReturnCodeObj> inner) {
    return std::make_shared<KXReturnCodeObj>(code, std::move(message), std::move(inner));
}
#endif
