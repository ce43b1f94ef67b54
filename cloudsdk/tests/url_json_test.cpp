// URL building, the JSON field readers and the masked JSON log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_json.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::Json;
using cloudtest::parse;

// Copies the result into a std::string before freeing it, so callers own nothing. A call that
// leaves the output null shows up as "<null>" in the comparison instead of crashing the test.
std::string encode(const std::string& text) {
    char* out = nullptr;
    EXPECT_EQ(0, kxsdk_url_encode_string(&out, text.c_str()));
    std::string s = out ? out : "<null>";
    kxsdk_free(out);
    return s;
}

// The byte \xE9 is not valid UTF-8 on its own, so the case shows that encoding goes byte by byte.
// The percent sign is escaped too, so encoding a text twice changes it twice.
TEST(UrlBuilding, EncodesEveryByteOutsideTheUnreservedSet) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"~x-y.z_", "~x-y.z_"},
        {"\xE9", "%E9"},
        {"\t", "%09"},
        {"\r\n", "%0D%0A"},
        {"a+b=c&d?e#f%", "a%2Bb%3Dc%26d%3Fe%23f%25"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, encode(c.in)) << c.in;
    // A null input or a null output is an argument error, unlike the empty text above, which
    // encodes to an empty text with result 0.
    char* out = nullptr;
    EXPECT_EQ(-3, kxsdk_url_encode_string(&out, nullptr));
    EXPECT_EQ(-3, kxsdk_url_encode_string(nullptr, "x"));
}

TEST(UrlBuilding, EncodingMatchesPythonQuoteOnRandomBytes) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 missing";
    // A fixed seed and plain modulo give the same samples on each run, so a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    std::vector<std::string> samples;
    std::string hexLines;
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 23, so empty samples occur; they become an empty line on both
        // sides and keep the lines in step.
        std::string s(size_t(rng() % 24), '\0');
        for (char& c : s)
            c = char(1 + rng() % 255);  // no NUL: the texts are C strings
        samples.push_back(s);
        // The loop variable is unsigned because a plain char such as \xE9 may be negative and
        // would then print as ffffffe9, cut to "ff" by the three-byte buffer.
        for (unsigned char c : s) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            hexLines += hex;
        }
        hexLines += "\n";
    }
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in"), hexLines);
    // The samples travel as hex because raw newlines among them would split the input lines. The
    // safe argument replaces Python's default, which would leave the slash unescaped.
    const auto r = kztest::runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, urllib.parse\n"
         "for line in open(sys.argv[1]):\n"
         "    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe='-._~'))\n",
         dir.file("in")});
    ASSERT_EQ(0, r.exitCode) << r.output;
    size_t at = 0;
    for (const std::string& s : samples) {
        // Lines pair with samples by position. This works because a newline inside a sample comes
        // out as %0A, so a raw newline in the output can only end a line.
        const size_t eol = r.output.find('\n', at);
        ASSERT_NE(std::string::npos, eol);
        EXPECT_EQ(r.output.substr(at, eol - at), encode(s));
        at = eol + 1;
    }
}

// One string grows through the whole test. The calls take the address of url, so the test reads
// the pointer again after each call and frees it once at the end.
TEST(UrlBuilding, BaseUrlAndParametersInCallOrder) {
    char* url = nullptr;
    ASSERT_EQ(0, kxsdk_create_baseurl(&url, "%s/media/%s/moments", "https://api.example", "m1"));
    EXPECT_STREQ("https://api.example/media/m1/moments", url);
    ASSERT_EQ(0, kxsdk_baseurl_add_param(&url, "page", "2"));
    EXPECT_STREQ("https://api.example/media/m1/moments?page=2", url);
    // The first parameter was joined with a question mark; from the second on the separator is an
    // ampersand.
    ASSERT_EQ(0, kxsdk_baseurl_add_param(&url, "per_page", "30"));
    // Name and value are both encoded, so the ampersand and equals sign inside the value cannot be
    // taken for separators.
    ASSERT_EQ(0, kxsdk_baseurl_add_param(&url, "q x", "a&b=c"));
    EXPECT_STREQ("https://api.example/media/m1/moments?page=2&per_page=30&q%20x=a%26b%3Dc", url);
    // A refused parameter must leave the URL built so far intact, which the repeated comparison
    // below checks.
    EXPECT_EQ(-3, kxsdk_baseurl_add_param(&url, "name", nullptr));
    EXPECT_STREQ("https://api.example/media/m1/moments?page=2&per_page=30&q%20x=a%26b%3Dc", url);
    kxsdk_free(url);
    EXPECT_EQ(-3, kxsdk_create_baseurl(nullptr, "%s", "x"));
}

// The nesting limit lies between two neighbouring cases: 100 open arrays parse, 101 are refused.
TEST(JsonTree, ParsesExactlyTheGivenBytesWithBoundedNesting) {
    const struct {
        std::string text;
        size_t length;  // npos: all of it
        int rc;
    } cases[] = {
        {R"({"a":[1,{"b":null}]})", std::string::npos, 0},
        {std::string(100, '[') + std::string(100, ']'), std::string::npos, 0},
        {std::string(101, '[') + std::string(101, ']'), std::string::npos, -1},
        {std::string(200000, '['), std::string::npos, -1},  // no stack overflow
        {R"({"a":1} trailing)", std::string::npos, -1},
        {R"({"a":1} trailing)", 7, 0},  // bytes past the length are not read
        {"", std::string::npos, -1},
        {"not json", std::string::npos, -1},
    };
    for (const auto& c : cases) {
        kxsdk_json* j = nullptr;
        const size_t length = c.length == std::string::npos ? c.text.size() : c.length;
        // The message shows 40 characters at most, since one sample is 200000 brackets long.
        EXPECT_EQ(c.rc, kxsdk_json_parse(c.text.data(), length, &j)) << c.text.substr(0, 40);
        // A tree comes back exactly when the parse succeeds; the delete below therefore also runs
        // with null after the failing cases.
        EXPECT_EQ(c.rc == 0, j != nullptr);
        kxsdk_json_delete(j);
    }
}

// One reader call against {"k": <value>} (or {} when value is empty).
struct ReaderCase {
    std::string value;
    // The bool and double tables carry this value as well, but their readers take no such argument
    // and ignore it.
    int required;
    int rc;
    const char* expected;  // the value read, as text; nullptr: out left as it was
};

// Runs one table against one reader; the read callable hides the key and the reader's argument
// order. The untouched value marks an output that was not written, so no row may expect that same
// value as a result.
template <typename T, typename Read>
void runReaderTable(const char* name, const std::vector<ReaderCase>& cases, T untouched, Read read) {
    for (const ReaderCase& c : cases) {
        // An empty value drops the key altogether, which is a different case from a key holding
        // null.
        Json j = parse(c.value.empty() ? "{}" : "{\"k\":" + c.value + "}");
        // A failed assertion here leaves this helper only; the calling test goes on with its next
        // table.
        ASSERT_TRUE(j) << c.value;
        T out = untouched;
        EXPECT_EQ(c.rc, read(j.get(), c.required, &out)) << name << " " << c.value;
        if (c.expected)
            EXPECT_EQ(c.expected, ::testing::PrintToString(out)) << name << " " << c.value;
        else
            EXPECT_EQ(untouched, out) << name << " " << c.value;
    }
}

TEST(JsonReaders, ConvertOrRefuseByTheTable) {
    // Null counts as missing: -34 when required, otherwise 0 with the output left alone. A wrong
    // type is -35 even when the field is optional, as the [1] row shows. Fractions are cut, so 3.9
    // reads as 3, while a string must be a number from its first character to its last.
    runReaderTable<int32_t>("int",
                            {
                                {"5", 1, 0, "5"},
                                {"-2147483648", 1, 0, "-2147483648"},
                                {"2147483648", 1, -35, nullptr},  // beyond 32 bits: refused, not cut
                                {"-2147483649", 1, -35, nullptr},
                                {"9007199254740993", 1, -35, nullptr},
                                {"3.9", 1, 0, "3"},
                                {"1e10", 1, -35, nullptr},
                                {"true", 1, 0, "1"},
                                {"\"-7\"", 1, 0, "-7"},
                                {"\"12a\"", 1, -35, nullptr},
                                {"\"2147483648\"", 1, -35, nullptr},
                                {"\" 1\"", 1, -35, nullptr},
                                {"null", 1, -34, nullptr},
                                {"null", 0, 0, nullptr},
                                {"", 1, -34, nullptr},
                                {"", 0, 0, nullptr},
                                {"[1]", 0, -35, nullptr},
                            },
                            int32_t(77), [](const kxsdk_json* j, int req, int32_t* out) {
                                return cjson_get_int(j, "k", out, req);
                            });
    // Numbers must equal 0 or 1 exactly, so 0.5 and 2 are refused. Strings are looser: case does
    // not matter and "True!" and "nope" are accepted, yet the single letter "t" is not.
    runReaderTable<int32_t>("bool",
                            {
                                {"1.0", 0, 0, "1"},
                                {"0", 0, 0, "0"},
                                {"0.5", 0, -35, nullptr},
                                {"2", 0, -35, nullptr},
                                {"false", 0, 0, "0"},
                                {"\"True!\"", 0, 0, "1"},
                                {"\"nope\"", 0, 0, "0"},
                                {"\"YES\"", 0, 0, "1"},
                                {"\"0\"", 0, 0, "0"},
                                {"\"t\"", 0, -35, nullptr},
                                {"\"\"", 0, -35, nullptr},
                                {"null", 0, 0, nullptr},
                                {"", 0, 0, nullptr},
                                {"{}", 0, -35, nullptr},
                            },
                            int32_t(77), [](const kxsdk_json* j, int, int32_t* out) {
                                return cjson_get_bool(j, "k", out);
                            });
    // Numeric strings may carry a sign and an exponent, so "-1.25e2" reads as -125, but a trailing
    // letter refuses the whole string.
    runReaderTable<double>("double",
                           {
                               {"2.5", 0, 0, "2.5"},
                               {"3", 0, 0, "3"},
                               {"\"-1.25e2\"", 0, 0, "-125"},
                               {"\"1.5x\"", 0, -35, nullptr},
                               {"true", 0, 0, "1"},
                               {"", 0, 0, nullptr},
                               {"[]", 0, -35, nullptr},
                           },
                           77.0, [](const kxsdk_json* j, int, double* out) { return cjson_get_double(j, "k", out); });
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold; a reader going through double would
// return a value ending in 992. The largest accepted value is 2^64 - 1, and the string one above
// it is refused rather than wrapped.
TEST(JsonReaders, FileSizeReadsExact64BitValues) {
    const struct {
        std::string json;
        int rc;
        uint64_t value;  // 77: left as it was
    } cases[] = {
        {R"({"file_size":9007199254740993})", 0, 9007199254740993ull},
        {R"({"file_size":18446744073709551615})", 0, 18446744073709551615ull},
        {R"({"file_size":"9007199254740993"})", 0, 9007199254740993ull},
        {R"({"file_size":-1})", -35, 77},
        {R"({"file_size":"-1"})", -35, 77},
        {R"({"file_size":"18446744073709551616"})", -35, 77},
        {R"({"file_size":1.5})", -35, 77},
        {R"({"file_size":true})", 0, 1},
        {R"({"file_size":null})", 0, 77},
        {R"({"other":5})", 0, 77},
    };
    for (const auto& c : cases) {
        Json j = parse(c.json);
        uint64_t out = 77;
        EXPECT_EQ(c.rc, cjson_get_file_size(j.get(), &out)) << c.json;
        EXPECT_EQ(c.value, out) << c.json;
    }
}

// The strings read belong to the tree, so it must outlive them and the test frees none of them.
TEST(JsonReaders, StringsPointIntoTheTree) {
    Json j = parse(R"({"s":"text","n":null,"i":5})");
    const char* out = "untouched";
    EXPECT_EQ(0, cjson_get_string(j.get(), "s", &out, 1));
    EXPECT_STREQ("text", out);
    // Unlike the integer reader, a null field satisfies a required string: the result is 0 and the
    // output becomes null.
    EXPECT_EQ(0, cjson_get_string(j.get(), "n", &out, 1));
    EXPECT_EQ(nullptr, out);
    out = "untouched";
    // This and the next two calls must all leave the output as it was, which the single comparison
    // after them checks.
    EXPECT_EQ(-35, cjson_get_string(j.get(), "i", &out, 0));
    EXPECT_EQ(-34, cjson_get_string(j.get(), "missing", &out, 1));
    EXPECT_EQ(0, cjson_get_string(j.get(), "missing", &out, 0));
    EXPECT_STREQ("untouched", out);
    EXPECT_EQ(-3, cjson_get_string(nullptr, "s", &out, 0));
    // A tree that is not an object gives -34 even for an optional field, whereas a null tree gives
    // -3.
    Json array = parse("[1]");
    EXPECT_EQ(-34, cjson_get_string(array.get(), "s", &out, 0));
}

TEST(JsonReaders, ErrorListsAreReadAsFarAsTheyGo) {
    kxsdk_error_record* records = nullptr;
    // Starting at -1 lets the later check for 0 prove that the count was written.
    int32_t count = -1;
    // A reply without an error list is a success with no records, while a list key holding
    // something other than an array is -34.
    Json none = parse(R"({"data":1})");
    EXPECT_EQ(0, json_parse_error_array(none.get(), &records, &count));
    EXPECT_EQ(nullptr, records);
    EXPECT_EQ(0, count);

    Json notArray = parse(R"({"errors":{"code":1}})");
    EXPECT_EQ(-34, json_parse_error_array(notArray.get(), &records, &count));

    // The list is also found under "_errors". The second record has a code that is not a number
    // and the third a reason that is not a string.
    Json list = parse(R"({"_errors":[{"code":422,"description":"bad","id":"e1","reason":"r"},)"
                      R"({"code":"x","description":"half"},{"code":1,"description":"d","reason":5}]})");
    // The call reports failure but still hands over all three records, so the caller has to free
    // them in this case too.
    EXPECT_NE(0, json_parse_error_array(list.get(), &records, &count));
    // This must be an assertion, because the lines below index the records.
    ASSERT_EQ(3, count);
    EXPECT_EQ(422, records[0].code);
    EXPECT_STREQ("bad", records[0].description);
    EXPECT_STREQ("e1", records[0].id);
    EXPECT_STREQ("r", records[0].reason);
    EXPECT_STREQ("half", records[1].description);
    EXPECT_EQ(1, records[2].code);
    // The mistyped reason stays null without costing the record its other fields.
    EXPECT_EQ(nullptr, records[2].reason);
    kxsdk_free(records);

    // Id and reason are optional: a record with just a code and a description is complete.
    Json complete = parse(R"({"errors":[{"code":1,"description":"d"}]})");
    EXPECT_EQ(0, json_parse_error_array(complete.get(), &records, &count));
    EXPECT_EQ(1, count);
    kxsdk_free(records);
}

TEST(JsonWriters, AddStringKeepsOrderAndChecksRequiredValues) {
    Json object(kxsdk_json_object_new());
    // Adding "b" before "a" makes the printed text tell insertion order from sorted order.
    EXPECT_EQ(0, cjson_add_string(object.get(), "b", "2", 1));
    EXPECT_EQ(0, cjson_add_string(object.get(), "a", "quote\" and \\", 1));
    // A null value is skipped with success when optional and refused with -34 when required;
    // neither leaves a key in the text printed below.
    EXPECT_EQ(0, cjson_add_string(object.get(), "skipped", nullptr, 0));
    EXPECT_EQ(-34, cjson_add_string(object.get(), "needed", nullptr, 1));
    // A null object or a null name is -1, distinct from the -34 for a missing required value.
    EXPECT_EQ(-1, cjson_add_string(nullptr, "k", "v", 1));
    EXPECT_EQ(-1, cjson_add_string(object.get(), nullptr, "v", 1));
    char* text = nullptr;
    ASSERT_EQ(0, kxsdk_json_print(object.get(), &text));
    EXPECT_STREQ(R"({"b":"2","a":"quote\" and \\"})", text);
    kxsdk_free(text);
}

// The secrets sit at the top level, in a nested object and inside a list, and the names "Password"
// and "E-Mail" show that matching ignores case.
TEST(JsonLog, MasksSecretsAtEveryDepthAndSkipsNonJson) {
    kztest::TempDir dir;
    const std::string log = dir.file("sdk.log");
    {
        // The inner block ends the sink's life before the log is read back and before the calls
        // that need the log off.
        cloudtest::LogToFile sink(log);
        EXPECT_EQ(0, kxsdk_log_json(8, R"({"user":{"Password":"P-1","name":"n"},"access_token":"T-1",)"
                                       R"("assertion":"A-1","client_secret":"S-1","list":[{"refresh_token":"R-1"}],)"
                                       R"("E-Mail":"m@x","userEmail":"u@x","count":3})",
                                  "call", "request"));
        // Text that does not parse cannot be masked, so it must not reach the log at all; P-2 is
        // among the secrets searched for below.
        EXPECT_EQ(-1, kxsdk_log_json(8, "not json {\"password\":\"P-2\"}", "call", "response"));
    }
    // With the log off a text that is not JSON is still refused.
    EXPECT_EQ(-1, kxsdk_log_json(8, "not json", "call", "response"));
    EXPECT_EQ(0, kxsdk_log_json(8, "{}", "call", "response"));
    const std::string text = kztest::readFile(log);
    for (const char* secret : {"P-1", "T-1", "A-1", "S-1", "R-1", "m@x", "u@x", "P-2"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
    // The mask is ten asterisks for a three-character password, so it does not give away the
    // length. The neighbouring name stays readable.
    EXPECT_NE(std::string::npos, text.find(R"(call request: {"user":{"Password":"**********","name":"n"})")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("count":3)")) << text;
    // Neither the refused text nor the "{}" sent after the sink closed may leave a line.
    EXPECT_EQ(std::string::npos, text.find("call response")) << text;
}

// A line is the time stamp and the format's own text, with no level tag.
TEST(JsonLog, LinesAreTheFormatsOwnText) {
    kztest::TempDir dir;
    const std::string log = dir.file("sdk.log");
    {
        cloudtest::LogToFile sink(log);
        EXPECT_EQ(0, kxsdk_log_json(8, "{}", "call", "request"));
        // Sent at error level on purpose, since that is where a level tag would be expected.
        kxsdk_log(8, KXSDK_LEVEL_ERROR, "%s: invalid params!", "call");
    }
    const std::string text = kztest::readFile(log);
    // The leading space separates the text from the time stamp, and the newline shows that nothing
    // follows the text.
    EXPECT_NE(std::string::npos, text.find(" call request: {}\n")) << text;
    EXPECT_NE(std::string::npos, text.find(" call: invalid params!\n")) << text;
    // Searching the whole file works because neither logged text contains a bracket, so this also
    // holds the time stamp to a form without one.
    EXPECT_EQ(std::string::npos, text.find("[")) << text;
}

}  // namespace
