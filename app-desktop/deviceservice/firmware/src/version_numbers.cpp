/*
 * Reads and prints four-place versions. Parse calls readNumber for one place after another,
 * sharing a position that moves only past numbers that were accepted, and ToString joins the
 * places again.
 */
#include "app-desktop/deviceservice/firmware/version_numbers.h"

#include <climits>

namespace {

// One signed decimal at text[pos]: an optional sign and at least one digit.
// Out-of-range values are clamped to the 32-bit range.
bool readNumber(const std::string& text, size_t& pos, int32_t& value) {
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
    long long v = 0;
    // v stops growing once it passes INT_MAX, so it cannot overflow, but the remaining digits are
    // still consumed and the next place is found.
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
        if (v <= INT_MAX) v = v * 10 + (text[p] - '0');
    if (negative) v = -v;
    value = static_cast<int32_t>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    pos = p;
    return true;
}

}  // namespace

KXVersionNumbers::KXVersionNumbers() { Parse("-1.-1.-1.-1"); }

void KXVersionNumbers::Parse(const std::string& text) {
    int32_t* slots[4] = {&a, &b, &c, &d};
    for (int32_t* s : slots) *s = 0;
    size_t pos = 0;
    int32_t value = 0;
    // "2.x.1" stops at the x, leaving 2.0.0.0.
    for (int i = 0; i < 4 && readNumber(text, pos, value); ++i) {
        *slots[i] = value;
        if (pos < text.size() && text[pos] == '.') ++pos;
    }
}

std::string KXVersionNumbers::ToString() const {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}
