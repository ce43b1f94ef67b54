/*
 * Makes random GUIDs and prints them as lowercase hex text.
 */
#include "sdk-core/sqlite/guid.h"

#include <uuid/uuid.h>

void KXGUIDObj::Generate() {
    uuid_t u;
    uuid_generate_random(u);
    for (size_t i = 0; i < m_bytes.size(); ++i) m_bytes[i] = u[i];
}

std::string KXGUIDObj::ToString() const {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 dashes fill
        // the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[m_bytes[i] >> 4];
        out += kHex[m_bytes[i] & 0xf];
    }
    return out;
}
