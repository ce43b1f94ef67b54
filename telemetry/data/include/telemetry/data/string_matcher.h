#pragma once
// Decides whether a source column name carries a mapping's data type: match
// type 0 looks for the text inside the name, every other type compares the
// whole name; either way optionally without regard to ASCII case.
#include <array>
#include <string>

namespace Kinetrax {

class StringMatcher {
public:
    // "Contains", "ExactMatch": the position is the match type.
    static constexpr std::array<const char*, 2> MatchTypeNames = {"Contains", "ExactMatch"};
    // Exact, case-sensitive position in MatchTypeNames; 2 for any other text
    // (which then matches like ExactMatch).
    static int MatchTypeFromName(const std::string& name);

    // matchModeName keeps the text a match type 2 was read from, so that a
    // saved profile writes it back as it was.
    StringMatcher(int matchType, bool ignoreCase, std::string text, std::string matchModeName = std::string());

    bool Matches(const std::string& columnName) const;

    int GetMatchType() const { return m_matchType; }
    bool GetIgnoreCase() const { return m_ignoreCase; }
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    // "Contains", "ExactMatch", or the text a match type 2 was read from.
    std::string GetMatchModeName() const;

private:
    int m_matchType;
    bool m_ignoreCase;
    std::string m_text;
    std::string m_matchModeName;
};

}  // namespace Kinetrax
