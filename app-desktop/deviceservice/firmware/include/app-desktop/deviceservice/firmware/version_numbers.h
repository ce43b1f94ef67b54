#pragma once
// Four signed numbers joined by dots ("1.2.3.4"). The unset value is
// -1.-1.-1.-1; a camera keeps one as the version it expects after a firmware
// reboot. A plain value.
#include <cstdint>
#include <string>

class KXVersionNumbers {
public:
    KXVersionNumbers();  // the unset value
    virtual ~KXVersionNumbers() = default;

    // Sets all four to 0, then reads dot-separated signed decimals into them in
    // order, stopping where no number can be read; numbers after the fourth are ignored.
    void Parse(const std::string& text);
    // Decimal, no leading zeros, joined by ".".
    std::string ToString() const;
    bool isUnknown() const { return a == -1 && b == -1 && c == -1 && d == -1; }

    bool operator==(const KXVersionNumbers& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
    bool operator!=(const KXVersionNumbers& o) const { return !(*this == o); }
    // Place by place from the first: the first place that differs decides.
    bool operator<(const KXVersionNumbers& o) const {
        if (a != o.a) return a < o.a;
        if (b != o.b) return b < o.b;
        if (c != o.c) return c < o.c;
        return d < o.d;
    }

    int32_t a = -1, b = -1, c = -1, d = -1;
};
