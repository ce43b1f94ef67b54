#pragma once
// Text-to-value conversions of the engine's XML readers. Numbers are read in
// the classic locale from the leading part of the text (leading white space
// skipped, trailing characters ignored). A failed conversion writes one log
// line ("Exception:  at Kinetrax::Helper::TryParse:<n>") and answers false;
// nothing throws.
#include <string>

namespace Kinetrax {

class Helper {
public:
    // Fails without digits or outside the 32-bit range.
    static bool TryParse(const std::string& text, int& value);
    // Fails when nothing converts or the conversion reports a range error.
    static bool TryParse(const std::string& text, double& value);
    // Read as a double, then narrowed: beyond the float range gives infinity.
    static bool TryParse(const std::string& text, float& value);
    // True when the first character is 't' or 'T'; always succeeds.
    static bool TryParse(const std::string& text, bool& value);
};

}  // namespace Kinetrax
