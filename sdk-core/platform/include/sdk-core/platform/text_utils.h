#pragma once
// Locale-independent number texts, ASCII case mapping, strict UTF-8/UTF-16
// conversion and the ISO time texts of the services. All functions are
// thread-safe and keep no state beyond one classic-locale object.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

std::string intToString(int32_t value);
std::string uint64ToString(uint64_t value);
std::string int64ToString(int64_t value);
// Fixed notation, six decimals, "." separator whatever the process locale is.
std::string doubleToString(double value);

// Two lower-case hex digits per byte.
std::string lowerHexText(const unsigned char* bytes, size_t size);

// The classic locale's lower-casing of every byte: only 'A'..'Z' change, bytes of
// multi-byte UTF-8 sequences pass unchanged, whatever locale the process set. The
// first form changes the text it is given and returns it, the second returns a
// lower-cased copy.
std::string toLower(std::string&& text);
std::string toLower(const std::string& text);
// The part after the last "." (the whole name when there is none), 'a'..'z' upper-cased.
std::string upperCaseExtension(const std::string& fileName);

// Whole-text conversions: any invalid sequence (bad or over-long UTF-8, surrogate
// code points, values above U+10FFFF, a truncated sequence, an unpaired
// surrogate) gives the empty text, never a partial one.
std::u16string utf8ToWide(const std::string& utf8);
std::string wideToUtf8(const std::u16string& utf16);
// True when the text is well-formed UTF-8 under the same rules.
bool isValidUtf8(const std::string& text);
// The well-formed sequence at the start of at most `available` bytes under the
// same rules: its length and code point, or 0 (code point untouched).
size_t decodeUtf8Sequence(const unsigned char* bytes, size_t available, uint32_t* codePoint);

// Reduces a name from outside (a camera, the bus, a server) to one path component
// that is safe on Linux and on FAT: control characters (C0, DEL, C1), bytes of
// invalid UTF-8, '/', '\\' and the characters FAT refuses ("*:<>?|) each become
// '_'; a leading '-' becomes '_'; trailing dots and spaces (which FAT drops) are
// dropped; a DOS device name ("con", "nul.txt") gets a leading '_'; the result is
// cut to at most 255 bytes on a character boundary. Empty when nothing of the name
// is left (".", "..", "", a name of only dots, spaces or replaced characters).
std::optional<std::string> safePathComponent(const std::string& name);

// "https://host[:port]" from an origin text (the scheme in any case, at most one
// trailing "/"); empty for anything else: another scheme, a path, a query, a
// fragment, credentials or blanks. For server addresses read from configuration.
std::string httpsOrigin(const std::string& text);

// Current UTC time as "%Y-%m-%dT%H:%M:%S.uuuuuuZ", taken from one clock reading.
std::string makeEventTimestamp();
// "Y-M-DTh:m:s" as seconds since 1970: a trailing "Z" or +-hh[:mm] (after
// optional fractions) makes it a UTC instant, without a zone it is local
// calendar time; 0 when fewer than six fields are read or they form no time.
time_t isoDateTimeSeconds(const std::string& text);
// isoDateTimeSeconds(later) - isoDateTimeSeconds(earlier), in seconds.
double secondsBetween(const std::string& later, const std::string& earlier);
