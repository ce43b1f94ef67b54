#pragma once
// The engine's identifier: a GUID with a valid flag. Equal and ordered by
// their text forms, so any two identifiers that are not valid are equal.
#include <string>

#include "engine/render/image/guid.h"

class TRMediaPlayerGUID {
public:
    // A new random identifier, valid.
    TRMediaPlayerGUID();
    // Valid when the text is exactly the 36-character form and parses;
    // otherwise all zero and not valid.
    explicit TRMediaPlayerGUID(const std::string& text);
    TRMediaPlayerGUID(const TRGuidValue& value, bool valid) : m_value(value), m_valid(valid) {}

    // All zero and valid (the identifier of "00000000-0000-0000-0000-000000000000").
    static TRMediaPlayerGUID null();

    // Upper-case 36-character text; empty when not valid.
    std::string toString() const;
    const TRGuidValue& value() const { return m_value; }
    bool isValid() const { return m_valid; }

    bool operator==(const TRMediaPlayerGUID& other) const { return toString() == other.toString(); }
    bool operator!=(const TRMediaPlayerGUID& other) const { return !(*this == other); }
    bool operator<(const TRMediaPlayerGUID& other) const { return toString() < other.toString(); }

private:
    TRGuidValue m_value;
    bool m_valid = false;
};
