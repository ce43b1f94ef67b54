/*
 * Holds an error as a code, an optional message and an optional inner error, and renders the chain
 * as text. Code 0 means no error: it keeps no inner error and renders as an empty string.
 */
#include "sdk-core/platform/return_code.h"

#include <utility>

KXReturnCodeObj::KXReturnCodeObj(int32_t code) : m_code(code) {}

KXReturnCodeObj::KXReturnCodeObj(int32_t code, std::string message)
    : m_code(code), m_message(std::move(message)) {}

KXReturnCodeObj::KXReturnCodeObj(int32_t code, std::string message, KXReturnCode inner)
    : m_code(code), m_message(std::move(message)) {
    if (code != 0) m_inner = std::move(inner);
}

// Outermost error first, with an empty line between blocks. Code 5 with message "a" around a bare
// 7 gives "ERROR CODE: 5\nMESSAGE:\na\n\nERROR CODE: 7\n".
void KXReturnCodeObj::appendBlock(std::string* out) const {
    // Iterative so that a very long chain cannot exhaust the stack.
    for (const KXReturnCodeObj* link = this; link; link = link->m_inner.get()) {
        if (link != this) out->append("\n");
        out->append("ERROR CODE: ").append(std::to_string(link->m_code)).append("\n");
        if (!link->m_message.empty()) out->append("MESSAGE:\n").append(link->m_message).append("\n");
    }
}

// Only the outermost code decides whether there is any text.
std::string KXReturnCodeObj::toString() const {
    std::string out;
    if (m_code == 0) return out;
    appendBlock(&out);
    return out;
}

KXReturnCode makeReturnCode(int32_t code) { return std::make_shared<KXReturnCodeObj>(code); }

KXReturnCode makeReturnCode(int32_t code, std::string message) {
    return std::make_shared<KXReturnCodeObj>(code, std::move(message));
}

KXReturnCode makeReturnCode(int32_t code, std::string message, KXReturnCode inner) {
    return std::make_shared<KXReturnCodeObj>(code, std::move(message), std::move(inner));
}
