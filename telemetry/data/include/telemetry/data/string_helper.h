#pragma once
// Text operations of the telemetry engine. Stateless and thread-safe. White
// space is the classic locale's: blank, tab, line feed, vertical tab, form
// feed and carriage return; bytes of 128 and above never are. Case mapping
// changes ASCII letters only.
#include <string>
#include <vector>

namespace Kinetrax {

class StringHelper {
public:
    // printf-style formatting in the classic locale, cut to at most 1999
    // characters. The format must be a literal: outside text never becomes one.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Every delimiter ends a piece; a trailing empty piece is dropped; a text
    // without delimiters (the empty text included) gives itself.
    static std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
    static std::string Trim(const std::string& text);
    static void TrimStart(std::string& text);
    static void TrimEnd(std::string& text);
    static bool StartsWith(const std::string& text, const std::string& prefix);
    static bool IgnoreCaseStartsWith(const std::string& text, const std::string& prefix);
    static bool IgnoreCaseEquals(const std::string& a, const std::string& b);
    static std::string ToLower(const std::string& text);
    static std::string ToUpper(const std::string& text);
    // True only for the empty text (a text of blanks is not "null or white space").
    static bool IsNullOrWhiteSpace(const std::string& text);
    // Replaces left to right; inserted text is never searched again. An empty
    // find changes nothing.
    static void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement);
    // Drops every byte of value 128 and above.
    static std::string StripNonAscii(const std::string& text);
    // Position of the first exact match, -1 when none.
    static int IndexOf(const std::vector<std::string>& list, const std::string& text);
};

}  // namespace Kinetrax
