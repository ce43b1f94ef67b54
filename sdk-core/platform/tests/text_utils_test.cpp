/*
 * Checks the text helpers: number formatting, ASCII case mapping, conversion between UTF-8 and
 * UTF-16, ISO times, file name cleaning and https origins. Most tests run a table of inputs and
 * expected results and print the failing row's name or input. Several helpers report bad input
 * through an ordinary value, such as an empty string or 0, so the tables fix which inputs count as
 * bad. The time zone test changes TZ for the whole process and has to restore it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "sdk-core/platform/text_utils.h"

TEST(TextUtils, NumberTexts) {
    EXPECT_EQ(intToString(-42), "-42");
    // The smallest value has no positive counterpart in its type, so formatting by negating first
    // would overflow.
    EXPECT_EQ(intToString(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(uint64ToString(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(int64ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    // Six decimals are printed whatever the size: 1e20 gets no exponent, and 0.0000004 rounds to
    // "0.000000".
    struct {
        double in;
        const char* out;
    } doubles[] = {{3.14, "3.140000"}, {-0.5, "-0.500000"}, {1e20, "100000000000000000000.000000"},
                   {200, "200.000000"}, {-2.5, "-2.500000"}, {0.0000004, "0.000000"}};
    for (const auto& d : doubles) EXPECT_EQ(doubleToString(d.in), d.out) << d.out;
}

TEST(TextUtils, CaseMappingTouchesOnlyAscii) {
    EXPECT_EQ(toLower("ABC-\xC3\x84" "b"), "abc-\xC3\x84" "b");
    EXPECT_EQ(toLower(std::string("MiXeD 123")), "mixed 123");
    // The extension starts after the last dot. Without a dot the whole name comes back in upper
    // case, and a dot at the end gives an empty text.
    EXPECT_EQ(upperCaseExtension("clip.final.mp4"), "MP4");
    EXPECT_EQ(upperCaseExtension("README"), "README");
    EXPECT_EQ(upperCaseExtension("trailing."), "");
}

// One bad sequence empties the whole result, even after good text as in "truncated at end"; no
// partial conversion is returned.
TEST(TextUtils, Utf8ToUtf16) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte becomes a pair", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"largest code point", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
        {"lone 0xFF", "a\xFF" "b", u""},
        {"lone continuation byte", "\x80", u""},
        {"over-long slash", "\xC0\xAF", u""},
        {"over-long three-byte", "\xE0\x80\xAF", u""},
        {"encoded surrogate", "\xED\xA0\x80", u""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u""},
        {"truncated at end", "ok\xE2\x82", u""},
        {"bad continuation", "\xE2\x28\xA1", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToWide(c.in), c.out) << c.name;
        // An empty expected text stands for invalid input here, so a row with a valid empty input
        // would not fit this table.
        EXPECT_EQ(isValidUtf8(c.in), !c.out.empty()) << c.name;
    }
}

// An unpaired surrogate anywhere empties the result, just as bad bytes do in the other direction.
TEST(TextUtils, Utf16ToUtf8) {
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    } cases[] = {
        {"pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"lone high surrogate", std::u16string{0xD83D}, ""},
        {"high then non-surrogate", std::u16string{0xD83D, u'a'}, ""},
        {"lone low surrogate", std::u16string{u'a', 0xDE00}, ""},
        {"two highs", std::u16string{0xD83D, 0xD83D, 0xDE00}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wideToUtf8(c.in), c.out) << c.name;
    std::string all;
    // Steps of 97 sample the whole code point range cheaply. Surrogates are left out because they
    // are no characters and would convert to an empty text.
    for (char32_t cp = 1; cp < 0x110000; cp += 97) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string w;
        if (cp < 0x10000) {
            w.push_back(char16_t(cp));
        } else {
            // Splits the 20 bits above 0x10000 into two halves. For U+1F600, 0xF600 >> 10 is 0x3D,
            // giving 0xD83D, and the low ten bits 0x200 give 0xDE00.
            w.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            w.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        ASSERT_EQ(utf8ToWide(wideToUtf8(w)), w) << "U+" << std::hex << uint32_t(cp);
    }
}

TEST(TextUtils, IsoTimes) {
    std::string ts = makeEventTimestamp();
    // Date and time take 19 characters, and the dot and Z one each, which leaves six for the
    // fraction.
    ASSERT_EQ(ts.size(), 27u) << ts;
    EXPECT_EQ(ts[10], 'T');
    EXPECT_EQ(ts[19], '.');
    EXPECT_EQ(ts.back(), 'Z');
    // The later time goes first for a positive result: 10:00:30 less 09:59:00 is 90 seconds.
    EXPECT_EQ(secondsBetween("2024-03-01T10:00:30", "2024-03-01T09:59:00"), 90.0);
    EXPECT_EQ(isoDateTimeSeconds("2024-03-01"), 0);
    EXPECT_EQ(isoDateTimeSeconds("garbage"), 0);
}

// The offset is subtracted to reach UTC: 12:20:30+02:00 and 04:50:30-0530 both mean 10:20:30Z.
// Fractions of a second are dropped, and 0 stands for a text without a readable date and time.
TEST(TextUtils, IsoTimesHonourZonesAndReadZonelessTextsAsLocalTime) {
    const int64_t utc = 1494584430;  // 2017-05-12 10:20:30 UTC
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"2017-05-12T10:20:30Z", utc},
        {"2017-05-12T10:20:30.123Z", utc},
        {"2017-05-12T12:20:30+02:00", utc},
        {"2017-05-12T04:50:30-0530", utc},
        {"2017-05-12", 0},
        {"", 0},
        {"yesterday", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, isoDateTimeSeconds(c.text)) << c.text;

    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text that getenv returned. Afterwards the old
    // pointer only tells whether TZ was set.
    const std::string saved = old ? old : "";
    // Adak is at -9 in May because of daylight saving, so its winter offset of -10 would fail. At
    // +14, local 10:20:30 lies 14 * 3600 = 50400 seconds before the same clock time in UTC.
    for (const auto& zone : std::vector<std::pair<const char*, int>>{{"Pacific/Kiritimati", 14}, {"America/Adak", -9}}) {
        setenv("TZ", zone.first, 1);
        tzset();
        EXPECT_EQ(utc - 3600 * zone.second, isoDateTimeSeconds("2017-05-12T10:20:30")) << zone.first;
        EXPECT_EQ(utc, isoDateTimeSeconds("2017-05-12T10:20:30Z")) << zone.first;
    }
    // An unset TZ is removed again rather than set to an empty text, which the C library treats
    // differently. Later tests in this process would otherwise run in the last zone.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Refused characters become underscores, and so does each byte of a broken sequence, while a valid
// two-byte control gives just one. Names with nothing usable left give no value.
TEST(TextUtils, SafePathComponent) {
    // One byte short of the 255 limit. Adding a two-byte character makes 256, and the character is
    // dropped whole, leaving 254. With ".bb" the cut at 255 leaves a final dot, which is then
    // trimmed too.
    const std::string a254(254, 'a');
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"plain", "a", "a"},
        {"UTF-8 kept", "\xC3\x9C" "ber \xF0\x9F\x8E\xA5.mp4", "\xC3\x9C" "ber \xF0\x9F\x8E\xA5.mp4"},
        {"empty", "", none},
        {"dot", ".", none},
        {"dot dot", "..", none},
        {"dots and blanks", ". . ", none},
        {"slash", "a/b", "a_b"},
        {"backslash", "a\\b", "a_b"},
        {"climbing out stays one component", "../etc", ".._etc"},
        {"leading dash", "-x", "_x"},
        {"NUL alone", std::string("\0", 1), none},
        {"NUL inside", std::string("a\0b", 3), "a_b"},
        {"only separators", "//", none},
        {"controls", "tab\there\x7f" "\xC2\x85", "tab_here__"},
        {"FAT refuses", "a\"*:<>?|b", "a_______b"},
        {"colon", "con:", "con_"},
        {"DOS device", "CON", "_CON"},
        {"DOS device with extension", "nul.txt", "_nul.txt"},
        {"numbered DOS device", "com1", "_com1"},
        {"longer than a device", "console", "console"},
        {"trailing dots and blanks", "clip.mp4. .", "clip.mp4"},
        {"invalid byte", "caf\xE9", "caf_"},
        {"truncated sequence", "ok\xE2\x82", "ok__"},
        {"only invalid bytes", "\xFF\xFE", none},
        {"256 bytes", std::string(256, 'b'), std::string(255, 'b')},
        {"two-byte character across the cut", a254 + "\xC3\xA9", a254},
        {"three-byte character across the cut", a254.substr(1) + "\xE2\x82\xAC", a254.substr(1)},
        {"two-byte character ending at the cut", a254.substr(1) + "\xC3\xA9", a254.substr(1) + "\xC3\xA9"},
        {"dot left at the cut", a254 + ".bb", a254},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = safePathComponent(c.in);
        EXPECT_EQ(got, c.out) << c.name;
        // Whatever the input was, a returned name is valid UTF-8 and at most 255 bytes long.
        if (got) {
            EXPECT_TRUE(isValidUtf8(*got) && got->size() <= 255) << c.name;
        }
    }
}

// The scheme is lowered and a lone final slash removed. A path, user, query, blank or missing host
// gives an empty text.
TEST(TextUtils, HttpsOriginTakesOnlyAPlainHttpsOrigin) {
    struct Row {
        const char* in;
        const char* out;
    } const rows[] = {
        {"https://host.example:8443/", "https://host.example:8443"},
        {"HTTPS://h", "https://h"},
        {"http://h", ""},
        {"https://h/path", ""},
        {"https://user@h", ""},
        {"https://h?x=1", ""},
        {"https:// h", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(httpsOrigin(r.in), r.out) << r.in;
}
