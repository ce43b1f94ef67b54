// Wire texts byte for byte, the value-reading rules, and cross-checks of every
// golden text with python's json and Debian's cJSON.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk-core/msgbus/msg_base.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;

namespace {

class ReturnCodeArray : public ArrayValueObj<KXMsgReturnCode> {
public:
    using ArrayValueObj::ArrayValueObj;
    void writeValue(JsonItem* parent) const override { writeRecordArray(parent, getKey(), m_value); }
    void readValue(const JsonItem* item) override {
        if (readRecordArray(item, m_value))
            m_set = true;
    }
};

class TestMsg : public KXMsgBase {
public:
    explicit TestMsg(std::string guid = "Test::Msg") : m_guid(std::move(guid)) {}
    std::string getMsgGUID() const override { return m_guid; }
    std::string getDefaultTopic() const override { return "kavex/test/command/msg"; }

    IntValueObj count{"count"};
    Int64ValueObj big{"big"};
    FloatingPtValueObj ratio{"ratio"};
    StringArrayValueObj names{"names"};
    KXMsgReturnCode rc;
    ReturnCodeArray codes{"codes"};

protected:
    std::vector<SerializableObj*> messageFields() override { return {&count, &big, &ratio, &names, &rc, &codes}; }

private:
    std::string m_guid;
};

struct Golden {
    const char* name;
    std::string (*build)();
    std::string text;
};

std::string emptyMsg() { return TestMsg("").serialize(); }
std::string headerOrder() {
    TestMsg m;
    m.setPriority(0);
    m.setVersion("2");
    m.setReplyTopic("kavex/a/response/a_1");
    m.setSender("a");
    m.setId("id\"1");
    return m.serialize();
}
std::string nestedEmpty() {
    auto root = JsonItem::makeObject();
    JsonItem* a = root->addObject("a");
    a->addObject("b");
    root->addObject("c");
    root->addArray("d")->append(JsonItem::makeObject());
    return jsonPrint(*root);
}
std::string arrayOfObjects() {
    TestMsg m;
    KXMsgReturnCode first, unset, third;
    first.setCode(0);
    third.setDebugMessage("x");
    m.codes.setValue({first, unset, third});
    m.names.setValue({"a", "b\n"});
    return m.serialize();
}
std::string numbers() {
    auto root = JsonItem::makeObject();
    root->addNumber("quarter", 0.25);
    root->addNumber("big", 2.5e10);
    root->addNumber("tiny", 1e-7);
    root->addNumber("seven", 7);
    root->addNumber("neg", -7);
    root->addInt64("exact", 9007199254740993LL);
    root->addNumber("half", -0.5);
    return jsonPrint(*root);
}

const std::vector<Golden>& goldens() {
    static const std::vector<Golden> g = {
        {"empty", emptyMsg, "{\n}"},
        {"header_order", headerOrder,
         "{\n\t\"msgGUID\":\t\"Test::Msg\",\n\t\"id\":\t\"id\\\"1\",\n\t\"sender\":\t\"a\",\n"
         "\t\"replyTopic\":\t\"kavex/a/response/a_1\",\n\t\"version\":\t\"2\",\n\t\"priority\":\t0\n}"},
        {"nested_empty", nestedEmpty, "{\n\t\"a\":\t{\n\t\t\"b\":\t{\n\t}\n\t},\n\t\"c\":\t{\n},\n\t\"d\":\t[{\n\t}]\n}"},
        {"array_of_objects", arrayOfObjects,
         "{\n\t\"msgGUID\":\t\"Test::Msg\",\n\t\"names\":\t[\"a\", \"b\\n\"],\n\t\"codes\":\t[{\n\t\t\t\"Code\":\t0\n\t\t}, {\n"
         "\t\t\t\"DebugMessage\":\t\"x\"\n\t\t}]\n}"},
        {"numbers", numbers,
         "{\n\t\"quarter\":\t0.25000000000000000000,\n\t\"big\":\t25000000000,\n\t\"tiny\":\t1.000000e-07,\n"
         "\t\"seven\":\t7,\n\t\"neg\":\t-7,\n\t\"exact\":\t9007199254740993,\n\t\"half\":\t-0.50000000000000000000\n}"},
    };
    return g;
}

TEST(WireFormat, GoldenTextsByteForByte) {
    for (const Golden& g : goldens())
        EXPECT_EQ(g.text, g.build()) << g.name;

    TestMsg m;
    m.setSender("a");
    EXPECT_EQ("{\n\t\"msgGUID\":\t\"Test::Msg\",\n\t\"sender\":\t\"a\"\n}", m.serialize());
    m.setId("");  // an empty text is not written
    EXPECT_EQ(std::string::npos, m.serialize().find("\"id\""));
    EXPECT_EQ("\"\\u0001\\u001f/\xc3\xa9\"", jsonQuote("\x01\x1f/\xc3\xa9"));
}

// Two trees hold equal values: same kinds (64-bit and plain numbers compare by value).
void expectSameTree(const JsonItem& a, const JsonItem& b, const std::string& where) {
    bool aNum = a.isNumber() || a.isInt64(), bNum = b.isNumber() || b.isInt64();
    ASSERT_EQ(aNum, bNum) << where;
    if (aNum) {
        if (a.isInt64() || b.isInt64()) {
            EXPECT_EQ(a.integer(), b.integer()) << where;
        }
        EXPECT_EQ(a.number(), b.number()) << where;
        return;
    }
    ASSERT_EQ(int(a.kind()), int(b.kind())) << where;
    EXPECT_EQ(a.text(), b.text()) << where;
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a.child(i)->name(), b.child(i)->name()) << where;
        expectSameTree(*a.child(i), *b.child(i), where + "/" + a.child(i)->name());
    }
}

void expectSameAsCJson(const JsonItem& ours, const cJSON* peer, const std::string& where) {
    switch (ours.kind()) {
    case JsonKind::Number:
    case JsonKind::Int64:
        ASSERT_TRUE(cJSON_IsNumber(peer)) << where;
        EXPECT_EQ(ours.number(), peer->valuedouble) << where;
        return;
    case JsonKind::String:
        ASSERT_TRUE(cJSON_IsString(peer)) << where;
        EXPECT_EQ(ours.text(), peer->valuestring) << where;
        return;
    case JsonKind::Object:
    case JsonKind::Array: {
        ASSERT_TRUE(ours.isObject() ? cJSON_IsObject(peer) : cJSON_IsArray(peer)) << where;
        ASSERT_EQ(int(ours.size()), cJSON_GetArraySize(peer)) << where;
        const cJSON* c = peer->child;
        for (size_t i = 0; i < ours.size(); ++i, c = c->next) {
            if (ours.isObject()) {
                EXPECT_EQ(ours.child(i)->name(), c->string) << where;
            }
            expectSameAsCJson(*ours.child(i), c, where + "/" + ours.child(i)->name());
        }
        return;
    }
    default:
        EXPECT_EQ(ours.kind() == JsonKind::True, cJSON_IsTrue(peer) != 0) << where;
    }
}

TEST(WireFormat, GoldenTextsParseEquallyInPythonAndCJson) {
    kztest::TempDir dir;
    std::vector<std::string> names;
    for (const Golden& g : goldens()) {
        ASSERT_TRUE(kztest::writeFile(dir.file(g.name), g.text));
        names.push_back(g.name);
        cJSON* peer = cJSON_Parse(g.text.c_str());
        ASSERT_NE(nullptr, peer) << g.name;
        auto ours = jsonParse(g.text);
        ASSERT_TRUE(ours) << g.name;
        expectSameAsCJson(*ours, peer, g.name);
        cJSON_Delete(peer);
    }
    if (!kztest::haveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    // python re-dumps every text, one per line; reading those back gives the same values.
    // Debian's interpreter when present: version-manager shims cost seconds per start.
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, "-c",
                                     "import json,sys\nfor f in sys.argv[1:]: print(json.dumps(json.load(open(f))))"};
    for (const std::string& name : names)
        argv.push_back(dir.file(name));
    kztest::CommandResult r = kztest::runCommand(argv);
    ASSERT_EQ(0, r.exitCode) << r.output;
    size_t start = 0;
    for (const std::string& name : names) {
        size_t end = r.output.find('\n', start);
        ASSERT_NE(std::string::npos, end) << r.output;
        auto viaPython = jsonParse(r.output.substr(start, end - start));
        start = end + 1;
        auto ours = jsonParse(kztest::readFile(dir.file(name)));
        ASSERT_TRUE(viaPython && ours) << name;
        expectSameTree(*ours, *viaPython, name);
    }
}

TEST(WireFormat, DeserializeAcceptsAndRefuses) {
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {"{\"msgGUID\":\"Test::Msg\",\"sender\":\"s\"}", true},
        {"{\"sender\":\"s\"}", true},  // no type name: any class takes it
        {std::string("  \n{\"sender\":\"s\"}\0garbage", 22), true},
        {"{\"sender\":\"s\"} trailing", true},
        {"{\"msgGUID\":\"test::msg\",\"sender\":\"s\"}", false},
        {"{\"msgGUID\":\"Other\",\"sender\":\"s\",\"id\":\"i\"}", false},
        {"{\"msgGUID\":5,\"sender\":\"s\"}", false},
        {"[{\"msgGUID\":\"Test::Msg\"}]", false},
        {"\"text\"", false},
        {"{\"sender\":", false},
        {"", false},
        {std::string(100000, '['), false},
        {std::string(100000, '{'), false},
    };
    for (const Case& c : cases) {
        TestMsg m;
        EXPECT_EQ(c.accepted, m.deserialize(c.text)) << c.text.substr(0, 60);
    }
    TestMsg refused;
    EXPECT_FALSE(refused.deserialize("{\"msgGUID\":\"Other\",\"sender\":\"s\",\"id\":\"i\",\"count\":3}"));
    EXPECT_EQ("s", refused.getSender());  // header kept, fields not read
    EXPECT_EQ("i", refused.getId());
    EXPECT_FALSE(refused.count.isSet());

    // Nesting just under the limit still parses.
    std::string deep(kJsonMaxDepth, '[');
    deep += std::string(kJsonMaxDepth, ']');
    EXPECT_TRUE(jsonParse(deep));
    EXPECT_FALSE(jsonParse("[" + deep + "]"));
}

// Numbers and strings as the parser reads them: integers short enough for a
// double exactly, longer ones and fractions through the C library; escapes
// anywhere in a string, and strings or numbers cut off by the end of the text.
TEST(WireFormat, ParserNumbersAndStrings) {
    for (const char* literal : {"0", "-0", "7", "-42", "999999999999999", "-999999999999999", "1234567890123456",
                                "4294967295", "4294967296", "9007199254740993", "-9223372036854775808", "18446744073709551616",
                                "0.1", "-2.5e3", "1E+2", "123456789012345678901234567890"}) {
        auto item = jsonParse(std::string("[") + literal + ",1]");
        ASSERT_TRUE(item) << literal;
        const JsonItem* n = item->child(0);
        EXPECT_EQ(std::strtod(literal, nullptr), n->number()) << literal;
        EXPECT_EQ(std::signbit(std::strtod(literal, nullptr)), std::signbit(n->number())) << literal;
    }
    EXPECT_TRUE(jsonParse("4294967296")->isInt64());
    EXPECT_TRUE(jsonParse("4294967295")->isNumber());
    EXPECT_TRUE(jsonParse("-5000000000")->isInt64());
    EXPECT_EQ(-1.5, jsonParse(std::string("-1.5") + std::string(80, '0'))->number());  // longer than any small buffer

    const struct {
        std::string text;
        const char* value;  // null: refused
    } strings[] = {
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"\\\"quoted\\\" \\\\ \\/ \\b\\f\\n\\r\\t\"", "\"quoted\" \\ / \b\f\n\r\t"},
        {"\"caf\\u00e9 \\ud83d\\ude00!\"", "caf\xC3\xA9 \xF0\x9F\x98\x80!"},
        {"\"" + std::string(300, 'x') + "\\n" + std::string(300, 'y') + "\"", nullptr},
        {"\"cut", nullptr},
        {"\"cut\\", nullptr},
        {"\"bad \\x escape\"", nullptr},
        {"\"lone \\ud83d\"", nullptr},
    };
    for (const auto& c : strings) {
        auto item = jsonParse(c.text);
        if (c.text.size() > 600) {
            ASSERT_TRUE(item);
            EXPECT_EQ(std::string(300, 'x') + "\n" + std::string(300, 'y'), item->text());
        } else if (!c.value) {
            EXPECT_FALSE(item) << c.text;
        } else {
            ASSERT_TRUE(item) << c.text;
            EXPECT_EQ(c.value, item->text()) << c.text;
        }
    }
    // Objects and arrays keep their members in order at every depth.
    auto tree = jsonParse("{\"a\":[1,{\"b\":[2,3],\"c\":{}},[]],\"d\":\"e\",\"A\":4}");
    ASSERT_TRUE(tree);
    EXPECT_EQ("{\"a\":[1,{\"b\":[2,3],\"c\":{}},[]],\"d\":\"e\",\"A\":4}", jsonPrintCompact(*tree));
    EXPECT_EQ(1.0, tree->find("A")->child(0)->number());  // the first member named so, case ignored
}

TEST(WireFormat, RoundTripKeepsValuesAndGrowsArrays) {
    TestMsg out;
    out.setSender("me");
    out.setPriority(1);
    out.count.setValue(-5);
    out.big.setValue(9007199254740993LL);
    out.ratio.setValue(0.1);
    out.names.setValue({"x"});
    out.rc.setCode(0);
    std::string text = out.serialize();
    EXPECT_NE(std::string::npos, text.find("\t\"ReturnCode\":\t{\n\t\t\"Code\":\t0\n\t}"));
    TestMsg in;
    ASSERT_TRUE(in.deserialize(text));
    EXPECT_EQ("me", in.getSender());
    EXPECT_EQ(1, in.getPriority());
    EXPECT_EQ(-5, in.count.getValue());
    EXPECT_EQ(9007199254740993LL, in.big.getValue());
    EXPECT_DOUBLE_EQ(0.1, in.ratio.getValue());
    EXPECT_TRUE(in.rc.isSet());
    EXPECT_EQ(0, in.rc.getCode());
    EXPECT_FALSE(in.codes.isSet());
    ASSERT_TRUE(in.deserialize(text));  // a second read appends
    EXPECT_EQ((std::vector<std::string>{"x", "x"}), in.names.getValue());
}

// A number written in exponent form (beyond a billion, below a millionth) is
// read back as the same number, and written again as the same text: a time in
// seconds with its fraction lost minutes in six digits (a fuzz finding).
TEST(WireFormat, ExponentNumbersKeepTheirValue) {
    for (double v : {9999999999.04, 1735384567.5, -2500000000000.25, 1.2345678901e-7, 1e-7}) {
        const std::string text = jsonPrint(*JsonItem::makeNumber(v));
        const std::unique_ptr<JsonItem> back = jsonParse(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(v, back->number()) << text;
        EXPECT_EQ(text, jsonPrint(*back));
    }
    EXPECT_EQ("1.000000e-07", jsonNumberText(1e-7));  // the shortest form stays the six-digit one
}

// Reads one member "v" of the given JSON into a value and reports (set, value).
template <typename V>
std::pair<bool, decltype(V().getValue())> readInto(const std::string& json) {
    V v("v");
    auto root = jsonParse(json);
    if (root)
        v.read(root.get());
    return {v.isSet(), v.getValue()};
}

TEST(Values, IntegerReadingTable) {
    struct Case {
        const char* json;
        bool set;
        int32_t value;
    } cases[] = {
        {"{\"v\":42}", true, 42},
        {"{\"v\":\"42\"}", true, 42},
        {"{\"v\":\" -7\"}", true, -7},
        {"{\"v\":\"\"}", true, 0},
        {"{\"v\":\"4x\"}", false, 0},
        {"{\"v\":\"4 \"}", false, 0},
        {"{\"v\":\"  \"}", false, 0},
        {"{\"v\":\"0x1A\"}", false, 0},
        {"{\"v\":\"99999999999\"}", true, 2147483647},
        {"{\"v\":2.999}", true, 3},
        {"{\"v\":2.5}", true, 2},
        {"{\"v\":-2.999}", true, -3},
        {"{\"v\":true}", true, 1},
        {"{\"v\":false}", true, 0},
        {"{\"v\":null}", false, 0},
        {"{\"v\":[1]}", false, 0},
        {"{\"v\":2147483647}", true, 2147483647},
        {"{\"v\":-2147483648}", true, -2147483647 - 1},
        {"{\"v\":2147483648}", true, -2147483647 - 1},  // the low 32 bits
        {"{\"v\":4294967295}", true, -1},
        {"{\"v\":4294967296}", false, 0},    // 64-bit item: not taken
        {"{\"v\":-3000000000}", true, 1294967296},  // negative literals stay plain numbers
        {"{\"V\":5,\"v\":6}", true, 5},      // case-insensitive, first wins
    };
    for (const Case& c : cases) {
        auto [set, value] = readInto<IntValueObj>(c.json);
        EXPECT_EQ(c.set, set) << c.json;
        EXPECT_EQ(c.value, value) << c.json;
    }
    IntValueObj unset("v");
    auto obj = JsonItem::makeObject();
    unset.write(obj.get());
    EXPECT_EQ(0u, obj->size());
    unset.setValue(0);
    unset.write(obj.get());
    EXPECT_EQ("{\n\t\"v\":\t0\n}", jsonPrint(*obj));
}

TEST(Values, OtherScalarReadingTable) {
    EXPECT_EQ(std::make_pair(true, int64_t(9007199254740993LL)), readInto<Int64ValueObj>("{\"v\":9007199254740993}"));
    EXPECT_EQ(std::make_pair(true, int64_t(4294967296LL)), readInto<Int64ValueObj>("{\"v\":4294967296}"));
    EXPECT_EQ(std::make_pair(true, int64_t(-5000000000LL)), readInto<Int64ValueObj>("{\"v\":-5000000000}"));
    // An id of 64 random bits written signed comes back whole.
    EXPECT_EQ(std::make_pair(true, int64_t(-7986963401371552783LL)),
              readInto<Int64ValueObj>("{\"v\":-7986963401371552783}"));
    EXPECT_EQ(std::make_pair(true, int64_t(-12)), readInto<Int64ValueObj>("{\"v\":\"-12\"}"));
    EXPECT_EQ(std::make_pair(false, std::string()), readInto<StringValueObj>("{\"v\":5}"));
    EXPECT_EQ(std::make_pair(true, std::string("5")), readInto<StringValueObj>("{\"v\":\"5\"}"));
    for (const char* ignored : {"{\"v\":1}", "{\"v\":0}", "{\"v\":\"true\"}"})
        EXPECT_FALSE(readInto<BoolValueObj>(ignored).first) << ignored;
    EXPECT_EQ(std::make_pair(true, true), readInto<BoolValueObj>("{\"v\":true}"));
    EXPECT_EQ(std::make_pair(true, 1e-7), readInto<FloatingPtValueObj>("{\"v\":1.000000e-07}"));
    EXPECT_EQ(std::make_pair(true, 1e-7), readInto<FloatingPtValueObj>("{\"v\":1e-007}"));
    EXPECT_FALSE(readInto<FloatingPtValueObj>("{\"v\":\"1\"}").first);
    // A request id sent as a number comes back as its text.
    for (auto [json, text] : {std::pair<const char*, const char*>{"{\"v\":17}", "17"}, {"{\"v\":-3}", "-3"},
                              {"{\"v\":9007199254740993}", "9007199254740993"}, {"{\"v\":2.5}", "2.5"},
                              {"{\"v\":\"r-1\"}", "r-1"}})
        EXPECT_EQ(std::make_pair(true, std::string(text)), readInto<RequestIdValueObj>(json)) << json;
    EXPECT_FALSE(readInto<RequestIdValueObj>("{\"v\":true}").first);

    StringValueObj kept("v");
    kept.setValue("old");
    kept.read(jsonParse("{\"v\":null}").get());
    EXPECT_EQ("old", kept.getValue());
}

TEST(Values, ArraysAppendAndSkip) {
    IntArrayValueObj ints("v");
    ints.read(jsonParse("{\"v\":[1, \"2\", true, \"x\", null, 2.7, 5000000000]}").get());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 1, 2}), ints.getValue());
    IntArrayValueObj empty("v");
    empty.read(jsonParse("{\"v\":[]}").get());
    EXPECT_FALSE(empty.isSet());
    empty.read(jsonParse("{\"v\":[5]}").get());
    empty.read(jsonParse("{\"v\":[5]}").get());
    EXPECT_EQ((std::vector<int32_t>{5, 5}), empty.getValue());
    StringArrayValueObj strs("v");
    strs.read(jsonParse("{\"v\":[\"a\", 1, \"b\"]}").get());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), strs.getValue());
}

TEST(Values, Base64AndBinary) {
    struct Case {
        std::string bytes, text;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const Case& c : cases) {
        BinaryData d(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(c.text, Base64Encoder::instance().encode(d));
        auto back = Base64Encoder::instance().decode(c.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(back->data()), size_t(back->length())));
    }
    // '=' is zero bits wherever it stands; each of the last two characters
    // that is '=' takes one byte off the three per group.
    const Case padded[] = {{std::string("a\0\0a", 4), "YQ==YQ=="},
                           {std::string(1, '\0'), "===="},
                           {"`", "Y==="},
                           {"a`", "YW=j"}};
    for (const Case& c : padded) {
        auto back = Base64Encoder::instance().decode(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(back->data()), size_t(back->length())))
            << c.text;
    }
    for (const char* bad : {"abc", "YW!j", ""})
        EXPECT_FALSE(Base64Encoder::instance().decode(bad)) << bad;

    BinaryDataValueObj v("v");
    v.setBytes("xyz", 3);
    v.setBytes(nullptr, 0);  // no bytes: the held ones stay
    EXPECT_EQ(3, v.getValue()->length());
    BinaryDataValueObj bad("v");
    bad.setBytes("xyz", 3);
    bad.read(jsonParse("{\"v\":\"abc\"}").get());  // undecodable: an empty buffer, set
    ASSERT_TRUE(bad.getValue());
    EXPECT_EQ(0, bad.getValue()->length());
    EXPECT_TRUE(bad.isSet());
    // Decoded bytes go into the buffer already held: a caller keeping the
    // pointer from getValue() sees the new bytes instead of freed memory.
    const BinaryData* held = v.getValue();
    v.read(jsonParse("{\"v\":\"YQ==\"}").get());
    EXPECT_EQ(held, v.getValue());
    EXPECT_EQ(1, held->length());
    EXPECT_EQ('a', held->data()[0]);
    BinaryDataValueObj fresh("v");
    fresh.read(jsonParse("{\"v\":\"YWI=\"}").get());  // none held: one is made
    ASSERT_TRUE(fresh.getValue());
    EXPECT_EQ(2, fresh.getValue()->length());
    EXPECT_TRUE(fresh.isSet());
    BinaryDataValueObj copy = v;
    v.read(jsonParse("{\"v\":\"\"}").get());
    EXPECT_EQ(0, v.getValue()->length());
    EXPECT_EQ(nullptr, v.getValue()->data());
    EXPECT_EQ(1, copy.getValue()->length());
    EXPECT_EQ(0, BinaryData(nullptr, 5).length());
}

// Memory that runs out: a value whose item cannot be made is left out and the
// fields after it are written; a text that cannot be printed is the empty text.
TEST(Values, MemoryThatRunsOutLeavesValuesOutAndGivesTheEmptyText) {
    const std::string big(1 << 20, 'b');
    TestMsg m;
    m.count.setValue(7);
    m.names.setValue({big});
    m.rc.setCode(3);
    auto obj = JsonItem::makeObject();
    kztest::failingAllocationsFrom = big.size() + 1;
    m.writeFields(obj.get());
    kztest::failingAllocationsFrom = 0;
    EXPECT_EQ("{\n\t\"count\":\t7,\n\t\"ReturnCode\":\t{\n\t\t\"Code\":\t3\n\t}\n}", jsonPrint(*obj));

    kztest::failingAllocationsFrom = big.size() + 2;  // the tree is made, its text is not
    const std::string text = m.serialize();
    kztest::failingAllocationsFrom = 0;
    EXPECT_EQ("", text);
    EXPECT_NE(std::string::npos, m.serialize().find(big));
}

TEST(Values, ProgressRecordRule) {
    KXMsgProgress p;
    auto obj = JsonItem::makeObject();
    p.write(obj.get());
    EXPECT_EQ(0u, obj->size());
    p.setNumerator(3);
    p.write(obj.get());
    EXPECT_EQ("{\n\t\"progress\":\t{\n\t\t\"numerator\":\t3,\n\t\t\"denominator\":\t1\n\t}\n}", jsonPrint(*obj));
    KXMsgProgress copy = p;
    auto again = JsonItem::makeObject();
    copy.write(again.get());
    EXPECT_EQ(jsonPrint(*obj), jsonPrint(*again));
}

}  // namespace

// Whatever bytes a text holds, the wire carries valid UTF-8 and gives the
// bytes back: each byte of a broken sequence travels as U+F700 + byte,
// well-formed characters stay as they are.
TEST(WireFormat, TextsAreValidUtf8OnTheWireAndComeBackWhole) {
    // The wire character of one byte.
    auto w = [](unsigned b) {
        const unsigned cp = 0xF700 + b;
        return std::string{char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    };
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
        {"KAVX\xFF" "51.JPG", "KAVX" + w(0xFF) + "51.JPG"},
        {"/m/bad\xFF\xFE/KAVX0001.JPG", "/m/bad" + w(0xFF) + w(0xFE) + "/KAVX0001.JPG"},
        {"/m/\xE9t\xE9/caf\xE9.JPG", "/m/" + w(0xE9) + "t" + w(0xE9) + "/caf" + w(0xE9) + ".JPG"},  // Latin-1
        {"\xC3", w(0xC3)},                                   // cut off at the end
        {"\xE2\x82x", w(0xE2) + w(0x82) + "x"},              // cut off in the middle
        {"\xC0\xAF", w(0xC0) + w(0xAF)},                     // overlong form
        {"\xED\xA0\x80", w(0xED) + w(0xA0) + w(0x80)},       // a surrogate
        {"\xF4\x90\x80\x80", w(0xF4) + w(0x90) + w(0x80) + w(0x80)},  // above U+10FFFF
        {"\x80\x80", w(0x80) + w(0x80)},                     // lone continuation bytes
        {"\xFF\xC3\xA9", w(0xFF) + "\xC3\xA9"},              // a broken byte before a good character
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(jsonQuote(in), "\"" + out + "\"") << in;
        EXPECT_EQ(jsonWireText(in), out) << in;
        EXPECT_EQ(jsonWireBytes(out), in) << in;
        const auto parsed = jsonParse("[" + jsonQuote(in) + "]");
        ASSERT_TRUE(parsed && parsed->size() == 1) << in;
        EXPECT_EQ(parsed->child(0)->text(), in) << "the parser gives the bytes back";
    }
    EXPECT_EQ(jsonQuote(std::string("q\"\x01\x00z", 5)), "\"q\\\"\\u0001\\u0000z\"");
    // Private-use characters the printer could not have written stay characters:
    // U+F7C3 U+F7A9 would be the bytes of a well-formed e with acute accent.
    const std::string literal = w(0xC3) + w(0xA9);
    EXPECT_EQ(jsonWireBytes(literal), literal);
    EXPECT_EQ(jsonParse("\"" + literal + "\"")->text(), literal);
    // What a person is shown: broken bytes read as Latin-1, C1 controls replaced.
    for (auto [in, shown] : {std::pair<std::string, std::string>{"KAVX\xFF" "51.JPG", "KAVX\xC3\xBF" "51.JPG"},
                             {"bad\xFF\xFE", "bad\xC3\xBF\xC3\xBE"},
                             {"caf\xE9 \xC3\xA9", "caf\xC3\xA9 \xC3\xA9"},
                             {"a\x85" "b", "a\xEF\xBF\xBD" "b"}})
        EXPECT_EQ(jsonReadableText(in), shown) << in;

    TestMsg m;
    m.setId("id \xFE\xFF");
    const std::string wire = m.serialize();
    EXPECT_NE(wire.find("\"id\":\t\"id " + w(0xFE) + w(0xFF) + "\""), std::string::npos) << wire;
    TestMsg back;
    ASSERT_TRUE(back.deserialize(wire));
    EXPECT_EQ(back.getId(), "id \xFE\xFF");
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("m.json"), wire));
    EXPECT_EQ(kztest::runCommand({"/usr/bin/python3", "-c",
                                  "import json,sys; json.loads(open(sys.argv[1], encoding='utf-8', errors='strict').read())",
                                  dir.file("m.json")})
                  .exitCode,
              0);
}
