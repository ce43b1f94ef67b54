#include "engine/render/image/guid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace {

// uuid_t holds the identifier in text order (big-endian fields).
TRGuidValue guidFromUuid(const uuid_t u) {
    TRGuidValue g;
    g.data1 = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
    g.data2 = uint16_t(u[4] << 8 | u[5]);
    g.data3 = uint16_t(u[6] << 8 | u[7]);
    std::memcpy(g.data4, u + 8, 8);
    return g;
}

void guidToUuid(const TRGuidValue& g, uuid_t u) {
    u[0] = uint8_t(g.data1 >> 24), u[1] = uint8_t(g.data1 >> 16), u[2] = uint8_t(g.data1 >> 8), u[3] = uint8_t(g.data1);
    u[4] = uint8_t(g.data2 >> 8), u[5] = uint8_t(g.data2);
    u[6] = uint8_t(g.data3 >> 8), u[7] = uint8_t(g.data3);
    std::memcpy(u + 8, g.data4, 8);
}

}  // namespace

bool operator==(const TRGuidValue& a, const TRGuidValue& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

TRGuidValue generateGuidValue() {
    uuid_t u;
    uuid_generate_random(u);
    return guidFromUuid(u);
}

std::string guidValueToText(const TRGuidValue& value) {
    uuid_t u;
    guidToUuid(value, u);
    char text[37] = {};
    uuid_unparse_upper(u, text);
    return text;
}

bool guidValueFromText(const std::string& text, TRGuidValue* out) {
    *out = TRGuidValue{};
    // uuid_parse reads 36 characters and ignores what follows, so the length
    // is checked first.
    if (text.size() != 36) return false;
    uuid_t u;
    if (uuid_parse(text.c_str(), u) != 0) return false;
    *out = guidFromUuid(u);
    return true;
}
