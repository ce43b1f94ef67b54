/*
 * Tests column names against a stored text, by containment for match type 0 and by equality for
 * any other type, with optional case folding.
 */
#include "telemetry/data/string_matcher.h"

#include "telemetry/data/string_helper.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

int StringMatcher::MatchTypeFromName(const std::string& name) {
    // An unknown name becomes the list size, one past the last type. Matches then tests for
    // equality, and GetMatchModeName falls back to the stored name.
    const int position = Names::PositionOf(MatchTypeNames, name);
    return position >= 0 ? position : int(MatchTypeNames.size());
}

StringMatcher::StringMatcher(int matchType, bool ignoreCase, std::string text, std::string matchModeName)
    : m_matchType(matchType),
      m_ignoreCase(ignoreCase),
      m_text(std::move(text)),
      m_matchModeName(std::move(matchModeName)) {}

bool StringMatcher::Matches(const std::string& columnName) const {
    // An empty text is contained in every string, so with type 0 it matches any column name.
    if (m_matchType == 0) {
        if (m_ignoreCase)
            return StringHelper::ToLower(columnName).find(StringHelper::ToLower(m_text)) != std::string::npos;
        return columnName.find(m_text) != std::string::npos;
    }
    return m_ignoreCase ? StringHelper::IgnoreCaseEquals(m_text, columnName) : columnName == m_text;
}

std::string StringMatcher::GetMatchModeName() const {
    if (m_matchType >= 0 && m_matchType < int(MatchTypeNames.size()))
        return MatchTypeNames[size_t(m_matchType)];
    return m_matchModeName;
}

}  // namespace Kinetrax
