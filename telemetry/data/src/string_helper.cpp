/*
 * Formats, splits, trims, compares and edits strings for the rest of the library. The helpers for
 * blanks and upper case know only ASCII and ignore the locale, so other bytes are neither trimmed
 * nor changed by them. Several operations run inside detail::RethrowPlain, and the in-place ones
 * change the caller's string directly.
 */
#include "telemetry/data/string_helper.h"

#include <cstdarg>
#include <cstdio>

#include "engine_detail.h"
#include "sdk-core/platform/text_utils.h"

namespace Kinetrax {

namespace {

constexpr size_t kFormatBuffer = 2000;

bool isEngineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string StringHelper::Format(const char* format, ...) {
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    int n;
    {
        detail::ClassicLocaleScope classic;
        // Output beyond 1999 characters is cut off, since the last place in the buffer is for the
        // terminating zero. A null format counts as an empty one.
        n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    }
    va_end(args);
    // A negative count means that formatting failed, so the buffer's content is not used.
    return detail::RethrowPlain("Kinetrax::StringHelper::Format", __LINE__,
                                [&] { return n < 0 ? std::string() : std::string(buffer); });
}

// Each character of delimiters splits on its own. With a comma, "a,,b" gives "a", "" and "b",
// while "a," gives only "a". Empty text gives one empty entry, so the result has at least one
// element; without delimiters the whole text is that element.
std::vector<std::string> StringHelper::Split(const std::string& text, const std::string& delimiters) {
    return detail::RethrowPlain("Kinetrax::StringHelper::Split", __LINE__, [&] {
        std::vector<std::string> result;
        size_t start = 0;
        size_t p = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, start);
        while (p != std::string::npos) {
            result.push_back(text.substr(start, p - start));
            start = p + 1;
            p = start < text.size() ? text.find_first_of(delimiters, start) : std::string::npos;
        }
        if (start != text.size())
            result.push_back(text.substr(start));
        if (result.empty())
            result.push_back(text);
        return result;
    });
}

std::string StringHelper::Trim(const std::string& text) {
    return detail::RethrowPlain("Kinetrax::StringHelper::Trim", __LINE__, [&] {
        std::string copy = text;
        TrimStart(copy);
        TrimEnd(copy);
        return copy;
    });
}

void StringHelper::TrimStart(std::string& text) {
    size_t i = 0;
    while (i < text.size() && isEngineSpace(text[i]))
        ++i;
    text.erase(0, i);
}

void StringHelper::TrimEnd(std::string& text) {
    size_t n = text.size();
    while (n > 0 && isEngineSpace(text[n - 1]))
        --n;
    text.resize(n);
}

// The size test comes first, so a text shorter than the prefix fails at once. An empty prefix
// matches any text.
bool StringHelper::StartsWith(const std::string& text, const std::string& prefix) {
    return detail::RethrowPlain("Kinetrax::StringHelper::StartsWith", __LINE__, [&] {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    });
}

bool StringHelper::IgnoreCaseStartsWith(const std::string& text, const std::string& prefix) {
    return detail::RethrowPlain("Kinetrax::StringHelper::IgnoreCaseStartsWith", __LINE__,
                                [&] { return StartsWith(ToUpper(text), ToUpper(prefix)); });
}

bool StringHelper::IgnoreCaseEquals(const std::string& a, const std::string& b) {
    // Equal sizes are also what lets the loop index b with the positions of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

std::string StringHelper::ToLower(const std::string& text) { return toLower(text); }

std::string StringHelper::ToUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

bool StringHelper::IsNullOrWhiteSpace(const std::string& text) {
    return detail::RethrowPlain("Kinetrax::StringHelper::IsNullOrWhiteSpace", __LINE__, [&] { return text.empty(); });
}

void StringHelper::ReplaceAll(std::string& text, const std::string& find, const std::string& replacement) {
    // An empty search text is found at every position, so the loop below would not end.
    if (find.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::string::npos) {
        text.replace(pos, find.size(), replacement);
        // Continues behind the inserted text, so a replacement that contains the search text is
        // not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
        pos += replacement.size();
    }
}

std::string StringHelper::StripNonAscii(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Where plain char is signed, bytes from 128 up are negative and would pass a direct
    // comparison, hence the cast to unsigned. A two-byte UTF-8 letter loses both its bytes.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 128)
            out.push_back(c);
    return out;
}

// The first of several equal entries wins; -1 means that none matches. The comparison respects
// case.
int StringHelper::IndexOf(const std::vector<std::string>& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text)
            return int(i);
    return -1;
}

}  // namespace Kinetrax
