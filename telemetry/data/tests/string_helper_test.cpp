#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/data/string_helper.h"

using Kinetrax::StringHelper;

namespace {

struct SplitCase {
    std::string text;
    std::string delimiters;
    std::vector<std::string> pieces;
};

TEST(StringHelperTest, SplitKeepsInnerEmptyPiecesAndDropsATrailingOne) {
    const std::vector<SplitCase> cases = {
        {"a|b", "|", {"a", "b"}},         {"a||", "|", {"a", ""}}, {"", "|", {""}},  {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},        {",a", ",", {"", "a"}},  {",", ",", {""}}, {"abc", ",", {"abc"}},
        {"a;b|c", ";|", {"a", "b", "c"}}, {"a|b", "", {"a|b"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(StringHelper::Split(c.text, c.delimiters), c.pieces) << "'" << c.text << "'";
}

TEST(StringHelperTest, TrimAndWhiteSpaceFollowTheClassicLocale) {
    EXPECT_EQ(StringHelper::Trim(" \t\n\v\f\r"), "");
    EXPECT_EQ(StringHelper::Trim("  a b\t"), "a b");
    // A byte of 128 or above is never white space.
    EXPECT_EQ(StringHelper::Trim("\xa0x\xa0"), "\xa0x\xa0");
    std::string start = "  x ", end = "  x ";
    StringHelper::TrimStart(start);
    StringHelper::TrimEnd(end);
    EXPECT_EQ(start, "x ");
    EXPECT_EQ(end, "  x");
    EXPECT_TRUE(StringHelper::IsNullOrWhiteSpace(""));
    EXPECT_FALSE(StringHelper::IsNullOrWhiteSpace(" "));
}

TEST(StringHelperTest, PrefixAndCaseComparisons) {
    EXPECT_TRUE(StringHelper::StartsWith("abc", ""));
    EXPECT_FALSE(StringHelper::StartsWith("ab", "abc"));
    EXPECT_FALSE(StringHelper::StartsWith("ABC", "ab"));
    EXPECT_TRUE(StringHelper::IgnoreCaseStartsWith("ABCdef", "abc"));
    EXPECT_TRUE(StringHelper::IgnoreCaseEquals("Speed", "SPEED"));
    EXPECT_FALSE(StringHelper::IgnoreCaseEquals("Speed", "Speed2"));
    // Only ASCII letters change case.
    EXPECT_EQ(StringHelper::ToUpper("a\xc3\xa9z"), "A\xc3\xa9Z");
    EXPECT_EQ(StringHelper::ToLower("A\xc3\x89Z"), "a\xc3\x89z");
}

TEST(StringHelperTest, ReplaceAllNeverSearchesInsertedText) {
    struct Case {
        std::string text, find, replacement, result;
    };
    const std::vector<Case> cases = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"abcabc", "bc", "", "aa"},
        {"abc", "", "x", "abc"},
        {"%S.1f and %S.1f", "%S.1f", "%04.1f", "%04.1f and %04.1f"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        StringHelper::ReplaceAll(text, c.find, c.replacement);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(StringHelperTest, StripNonAsciiAndIndexOf) {
    EXPECT_EQ(StringHelper::StripNonAscii("a\xc3\xa9"
                                          "b\x7f"),
              "ab\x7f");
    EXPECT_EQ(StringHelper::IndexOf({"x", "y", "x"}, "x"), 0);
    EXPECT_EQ(StringHelper::IndexOf({"x", "y"}, "Y"), -1);
}

TEST(StringHelperTest, FormatCutsAt1999Characters) {
    EXPECT_EQ(StringHelper::Format("[%d|%s|%.2f]", -3, "x", 2.5), "[-3|x|2.50]");
    const std::string longText(3000, 'q');
    EXPECT_EQ(StringHelper::Format("%s", longText.c_str()), std::string(1999, 'q'));
}

}  // namespace
