// The Qt fuzz targets skip the inputs Qt's JSON reader leaks on by name: the
// check must catch every way a member can be named twice, or the long run
// stops on the library's leak.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/fuzz_json.h"

TEST(FuzzJson, MemberNamedTwiceIsFoundWhereverItHides) {
    const struct {
        std::string text;
        bool repeats;
    } cases[] = {
        {R"({"a":[1],"b":{"c":2},"d":"e"})", false},
        {R"([{"a":{}},{"a":{}}])", false},  // one name in two objects
        {R"({"a":{"x":1},"a":1})", true},
        {R"({"b":{"a":[1],"a":2}})", true},  // nested
        {R"({"a" : [1] , "a"	:2})", true},  // spaces before the colon
        {R"({"\u0061":[1],"a":1})", true},  // an escape may spell the other name
        {R"({"u":"{\"a\":[1],\"a\":2}"})", true},  // a document in a string value
        {R"({"u":"{\"a\":[1],\"b\":2}"})", false},
        {"{\"a\":[1]}\n~~\n{\"a\":[1],\"a\":2}", true},  // a later part of a harness input
        {R"({"media":[{"type":"photo"}],"request_id":[{"g":"G"}],"request_id":"autic"}":"autic"})", true},
        {"not json \" at all { [ \\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kztest::repeatsJsonMemberName(c.text), c.repeats) << c.text;
}
