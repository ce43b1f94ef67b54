/*
 * Formats numbers, converts and checks UTF-8 and UTF-16, turns names into single path components,
 * and reads and writes ISO times. UTF-8 decoding rests on decodeUtf8Sequence; nextCodePoint adds a
 * moving position to it for the functions that walk a string. Bad input shows in the return value
 * (false, empty, nullopt or 0), except that safePathComponent replaces what it cannot keep.
 */
#include "sdk-core/platform/text_utils.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ios>
#include <locale>
#include <sstream>

#include <sys/time.h>

std::string intToString(int32_t value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId32, value);
    return buf;
}

std::string uint64ToString(uint64_t value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRIu64, value);
    return buf;
}

std::string int64ToString(int64_t value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    return buf;
}

std::string doubleToString(double value) {
    // A stream with the classic locale: printf would follow a host that called setlocale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Six decimals, never an exponent: 1.5 gives "1.500000" and 1e-7 gives "0.000000".
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(6);
    out << value;
    return out.str();
}

namespace {
// toupper as the C runtime does it in its "C" locale, also after a host set another one.
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
}  // namespace

namespace {
// Made once, on the first call (thread-safe), and kept until the program ends.
const std::ctype<char>& classicCtype() {
    static const std::locale classic = std::locale::classic();
    return std::use_facet<std::ctype<char>>(classic);
}
}  // namespace

std::string toLower(std::string&& text) {
    // The classic locale changes only ASCII letters, so the bytes of multi-byte UTF-8 characters
    // survive.
    if (!text.empty()) classicCtype().tolower(&text[0], &text[0] + text.size());
    return std::move(text);
}

// The copy is a temporary, which selects the overload above instead of calling this one again.
std::string toLower(const std::string& text) { return toLower(std::string(text)); }

std::string upperCaseExtension(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    // A name without a dot counts as an extension itself: "jpg" gives "JPG", "a.tar.gz" gives "GZ"
    // and "photo." gives an empty string.
    std::string ext = dot == std::string::npos ? fileName : fileName.substr(dot + 1);
    for (char& c : ext) c = asciiUpper(c);
    return ext;
}

namespace {

// Decodes one code point at text[*pos]; false on any ill-formed sequence (RFC 3629).
bool nextCodePoint(const std::string& text, size_t* pos, char32_t* out) {
    uint32_t cp = 0;
    const size_t length =
        decodeUtf8Sequence(reinterpret_cast<const unsigned char*>(text.data()) + *pos, text.size() - *pos, &cp);
    // Neither pos nor out has changed here, so the caller decides whether to give up or step over
    // the byte.
    if (length == 0) return false;
    *out = cp;
    *pos += length;
    return true;
}

// Expects a valid code point; wideToUtf8 turns away lone surrogates first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Returns the bytes used, 1 to 4, or 0 for an ill-formed or cut-off sequence, in which case
// codePoint is not written.
size_t decodeUtf8Sequence(const unsigned char* bytes, size_t available, uint32_t* codePoint) {
    if (!bytes || available == 0) return 0;
    const unsigned lead = bytes[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length;
    uint32_t value, smallest;
    // The lead byte's high bits give the length and its low bits the first part of the value;
    // smallest is the lowest value that needs that length.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // Has to precede the loop, which reads all the bytes of the sequence.
    if (length > available) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // Refuses longer spellings than needed, values beyond Unicode and surrogates. C0 AF would
    // decode to 0x2F, below 0x80, giving the slash a second spelling.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

bool isValidUtf8(const std::string& text) {
    char32_t cp;
    for (size_t pos = 0; pos < text.size();)
        if (!nextCodePoint(text, &pos, &cp)) return false;
    return true;
}

std::u16string utf8ToWide(const std::string& utf8) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    char32_t cp;
    for (size_t pos = 0; pos < utf8.size();) {
        // One bad sequence discards the whole result. Empty input gives the same empty string;
        // isValidUtf8 tells the two apart.
        if (!nextCodePoint(utf8, &pos, &cp)) return {};
        if (cp < 0x10000) {
            out.push_back(char16_t(cp));
        } else {
            // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 | (cp >> 10)));
            out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
        }
    }
    return out;
}

std::string wideToUtf8(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // Pairs are consumed together below, so a low surrogate met here has no high one before
        // it.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return {};
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 == utf16.size()) return {};
            char32_t low = utf16[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return {};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        appendUtf8(&out, cp);
    }
    return out;
}

namespace {

bool isDosDeviceName(const std::string& name) {
    // The name counts up to its first dot and without trailing blanks: "NUL.tar.gz" and "con .txt"
    // both match.
    std::string base = toLower(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kNames[] = {"con", "prn", "aux", "nul"};
    for (const char* n : kNames)
        if (base == n) return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

void dropTrailingDotsAndSpaces(std::string* name) {
    while (!name->empty() && (name->back() == '.' || name->back() == ' ')) name->pop_back();
}

}  // namespace

std::optional<std::string> safePathComponent(const std::string& name) {
    constexpr size_t kMaxBytes = 255;
    std::string out;
    out.reserve(name.size());
    bool kept = false;  // some character of the name itself is left
    char32_t cp;
    for (size_t pos = 0; pos < name.size();) {
        size_t start = pos;
        if (!nextCodePoint(name, &pos, &cp)) {
            out.push_back('_');  // one per bad byte, then resynchronise
            pos = start + 1;
            continue;
        }
        // strchr narrows its argument to char, so without the cp < 0x80 test U+012F would pass for
        // "/" (0x2F).
        bool bad = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) ||
                   (cp < 0x80 && std::strchr("/\\\"*:<>?|", int(cp)) != nullptr);
        if (bad) {
            out.push_back('_');
        } else {
            out.append(name, start, pos - start);
            if (cp != '.' && cp != ' ') kept = true;
        }
    }
    if (!kept) return std::nullopt;
    // A leading dash could be taken for an option on a command line.
    if (out[0] == '-') out[0] = '_';
    if (isDosDeviceName(out)) out.insert(0, 1, '_');
    if (out.size() > kMaxBytes) {
        // out[cut] is the first byte to go. If it continues a character, the cut moves back to
        // that character's start: a three-byte one at 254 to 256 is dropped whole.
        size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // Comes after the cut, which may leave a dot or space at the end. A long run of dots before
    // the only letter can thus end up empty.
    dropTrailingDotsAndSpaces(&out);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string makeEventTimestamp() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    struct tm utc;
    gmtime_r(&secs, &utc);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    // Padded to six digits, so 42 microseconds read ".000042Z" and not as a larger fraction.
    std::snprintf(buf + n, sizeof buf - n, ".%06ldZ", long(tv.tv_usec));
    return buf;
}

time_t isoDateTimeSeconds(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n is not counted in the result, and used is set only once all six numbers were read. The 0
    // for unreadable text is also the value of the epoch itself.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) < 6)
        return 0;
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;

    // A zone makes the text one instant, whatever this computer's zone is.
    size_t i = static_cast<size_t>(used);
    // Fractions of a second are skipped, not rounded.
    if (i < text.size() && (text[i] == '.' || text[i] == ','))
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));) ++i;
    if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) return timegm(&t);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        const int sign = text[i] == '-' ? -1 : 1;
        int digits[4] = {0, 0, 0, 0};
        int n = 0;
        // Accepts "+02", "+0200" and "+02:00"; a colon is allowed only after the second digit.
        for (size_t j = i + 1; j < text.size() && n < 4; ++j) {
            if (std::isdigit(static_cast<unsigned char>(text[j])))
                digits[n++] = text[j] - '0';
            else if (!(text[j] == ':' && n == 2))
                break;
        }
        // Local time ahead of UTC is taken back: 12:00+02:00 gives 10:00 UTC. With any other count
        // of digits the text is read as local time.
        if (n == 2 || n == 4)
            return timegm(&t) - sign * ((digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60);
    }
    // Without a zone, the daylight-saving rule of the date decides (-1), not
    // always standard time: a summer local time would otherwise be an hour off
    // the instant it names, against times read with their zone.
    t.tm_isdst = -1;
    time_t result = mktime(&t);
    return result == time_t(-1) ? 0 : result;
}

// Negative when later is in fact the earlier one; an unreadable text counts as the epoch.
double secondsBetween(const std::string& later, const std::string& earlier) {
    return std::difftime(isoDateTimeSeconds(later), isoDateTimeSeconds(earlier));
}

std::string httpsOrigin(const std::string& text) {
    const std::string scheme = "https://";
    // The scheme matches in any case and is returned in lower case; the host keeps its spelling.
    if (toLower(text.substr(0, scheme.size())) != scheme) return std::string();
    std::string host = text.substr(scheme.size());
    if (!host.empty() && host.back() == '/') host.pop_back();
    // A path, query, fragment, user name or blank refuses the text instead of being cut off. A
    // port may stay, as ":" is not in the list.
    if (host.empty() || host.find_first_of("/?#@\\ \t\r\n") != std::string::npos) return std::string();
    return scheme + host;
}

std::string lowerHexText(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    // High half first: 0x3F gives "3f".
    for (size_t i = 0; i < size; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}
