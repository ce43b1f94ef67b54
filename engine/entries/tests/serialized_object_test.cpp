/*
 * Checks the tagged value node that stored objects are built from, and the text form of GUIDs. A
 * node holds one value with its type, and a getter for another type answers kTRNotAllowed. Child
 * maps move into a node, which then owns the children, while reading a map copies only the
 * pointers. The GUID tests exchange text with a Python process and then pin down which strings are
 * valid.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "engine/entries/guid.h"
#include "engine/entries/serialized_object.h"
#include "engine/entries/speed_ramp.h"
#include "entries_test_util.h"

namespace {

using Node = TRMediaPlayerSerializedObject;

// Each value type: its setter and a getter that answers its status.
struct ValueCase {
    const char* name;
    uint32_t type;
    void (*set)(Node&);
};

// Calls the getter that belongs to the type and returns its status alone; the value read is thrown
// away. That leaks nothing for the two map types, because the copied pointers own nothing. For
// data, a null buffer asks for the length only.
int32_t getterStatus(const Node& n, uint32_t type) {
    int32_t i;
    uint32_t u;
    double d;
    bool b;
    std::string s;
    TRMediaPlayerGUID g;
    TRSerializedProperties p;
    TRSerializedIndexMap m;
    uint64_t len;
    switch (type) {
    case kTRValueEnum: return n.getEnum(&i);
    case kTRValueInt32: return n.getInt32(&i);
    case kTRValueUInt32: return n.getUInt32(&u);
    case kTRValueDouble: return n.getDouble(&d);
    case kTRValueBOOL: return n.getBool(&b);
    case kTRValueString: return n.getString(&s);
    case kTRValueGUID: return n.getGUID(&g);
    case kTRValueProperties: return n.getProperties(&p);
    case kTRValueEnumIndexMap: return n.getEnumIndexMap(&m);
    case kTRValueData: return n.getData(nullptr, &len);
    }
    return -1;
}

const ValueCase kValues[] = {
    {"Enum", kTRValueEnum, [](Node& n) { n.setEnum(-3); }},
    {"Int32", kTRValueInt32, [](Node& n) { n.setInt32(-7); }},
    {"UInt32", kTRValueUInt32, [](Node& n) { n.setUInt32(0xfffffff0u); }},
    {"Double", kTRValueDouble, [](Node& n) { n.setDouble(0.25); }},
    {"BOOL", kTRValueBOOL, [](Node& n) { n.setBool(true); }},
    {"String", kTRValueString, [](Node& n) { n.setString("text"); }},
    {"GUID", kTRValueGUID, [](Node& n) { n.setGUID(TRMediaPlayerGUID()); }},
    {"Data", kTRValueData, [](Node& n) { n.setData("abc", 3); }},
    {"Properties", kTRValueProperties,
     [](Node& n) {
         // setProperties takes the child out of p, so p is destroyed empty and the node frees the
         // child.
         TRSerializedProperties p{{"a", Node::create()}};
         n.setProperties(&p);
     }},
    {"EnumIndexMap", kTRValueEnumIndexMap,
     [](Node& n) {
         TRSerializedIndexMap m{{1025, Node::create()}};
         n.setEnumIndexMap(&m);
     }},
};

// Pairs each of the ten types with each getter, 100 combinations. Enum and Int32 both hold an
// int32_t, yet neither getter may read the other's value.
TEST(SerializedObject, EachGetterAnswersOnlyItsOwnType) {
    Node fresh;
    for (const ValueCase& asked : kValues)
        EXPECT_EQ(kTRNotAllowed, getterStatus(fresh, asked.type)) << "new node, getter " << asked.name;
    for (const ValueCase& held : kValues) {
        Node n;
        held.set(n);
        EXPECT_EQ(held.type, n.getValueType());
        for (const ValueCase& asked : kValues)
            EXPECT_EQ(asked.type == held.type ? kTROk : kTRNotAllowed, getterStatus(n, asked.type))
                << "holding " << held.name << ", getter " << asked.name;
    }
}

TEST(SerializedObject, ValuesReadBackAsStored) {
    Node n;
    n.setEnum(-3);
    int32_t i = 0;
    EXPECT_EQ(kTROk, n.getEnum(&i));
    EXPECT_EQ(-3, i);
    n.setUInt32(0xfffffff0u);
    uint32_t u = 0;
    n.getUInt32(&u);
    EXPECT_EQ(0xfffffff0u, u);
    n.setBool(true);
    bool b = false;
    n.getBool(&b);
    EXPECT_TRUE(b);
    // The zero in the middle shows that the length, not a terminator, bounds the data. Reading
    // takes two calls: a null buffer for the length, then a buffer of at least that size. The
    // getter is never told how large the buffer is, so the caller must size it first.
    const unsigned char bytes[5] = {1, 2, 0, 4, 5};
    ASSERT_EQ(kTROk, n.setData(bytes, 5));
    uint64_t len = 0;
    ASSERT_EQ(kTROk, n.getData(nullptr, &len));
    ASSERT_EQ(5u, len);
    unsigned char back[5] = {};
    ASSERT_EQ(kTROk, n.getData(back, nullptr));
    EXPECT_EQ(0, memcmp(bytes, back, 5));
    EXPECT_EQ(kTRBadArgument, n.getData(nullptr, nullptr));
    // The node holds data, not a double, so this answer shows that the null check comes before the
    // type check; the other order would give kTRNotAllowed.
    EXPECT_EQ(kTRBadArgument, n.getDouble(nullptr));
}

TEST(SerializedObject, EmptyDataChangesNothing) {
    Node n;
    // Stored first so that a refused setData has something to lose: afterwards both the type and
    // the value 1.5 must still be there.
    n.setDouble(1.5);
    EXPECT_EQ(kTRBadArgument, n.setData("x", 0));
    EXPECT_EQ(kTRBadArgument, n.setData(nullptr, 4));
    double d = 0;
    EXPECT_EQ(kTROk, n.getDouble(&d));
    EXPECT_EQ(1.5, d);
}

TEST(SerializedObject, ClearKeepsTheHeader) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    Node n;
    // Fills in the class name, the version and a property map; clear may drop only the map.
    ASSERT_EQ(kTROk, ramp.serialize(&n));
    ASSERT_EQ(kTRValueProperties, n.getValueType());
    EXPECT_EQ(kTROk, n.clear());
    EXPECT_EQ("TRMediaPlayerNormalizedBidirectionalSpeedRamp", n.getClassName());
    EXPECT_EQ(2u, n.getVersion());
    EXPECT_EQ(kTRValueNone, n.getValueType());
}

TEST(SerializedObject, MapsMoveInAndCopyPointersOut) {
    auto* node = new Node;
    TRSerializedProperties children{{"A", Node::create()}, {"B", Node::create()}, {"C", Node::create()}};
    // Children must be changed before the map is handed over. Afterwards the map is empty, and
    // children["B"] would insert a null pointer.
    children["B"]->setDouble(2);
    ASSERT_EQ(kTROk, node->setProperties(&children));
    EXPECT_TRUE(children.empty());
    TRSerializedProperties first, second;
    node->getProperties(&first);
    node->getProperties(&second);
    ASSERT_EQ(3u, first.size());
    // Equal maps mean equal pointers here: both reads refer to the same children.
    EXPECT_EQ(first, second);
    first.clear();  // the copies own nothing
    second.clear();
    // A scalar replaces the subtree; the children are freed (LSan checks).
    node->setDouble(0.5);
    EXPECT_EQ(kTRNotAllowed, node->getProperties(&first));
    delete node;
}

TEST(SerializedObject, ListKeysAreLookedUpByName) {
    Node list;
    TRSerializedProperties items;
    // The map sorts its keys as text, so "Entry10" comes before "Entry2". A reader that needs list
    // order must therefore build each key with trListKey and look it up, not walk the map.
    for (int32_t index : {0, 1, 10, 2}) {
        Node* n = Node::create();
        n->setUInt32(uint32_t(index));
        items[trListKey("Entry", index)] = n;
    }
    list.setProperties(&items);
    TRSerializedProperties read;
    list.getProperties(&read);
    std::vector<std::string> order;
    for (const auto& item : read) order.push_back(item.first);
    EXPECT_EQ((std::vector<std::string>{"Entry0", "Entry1", "Entry10", "Entry2"}), order);
    uint32_t v = 0;
    read.at(trListKey("Entry", 10))->getUInt32(&v);
    EXPECT_EQ(10u, v);
    EXPECT_EQ("Track-1", trListKey("Track", -1));
    EXPECT_STREQ("BOOL", trSerializedTypeKeyTable()[14]);
}

TEST(SerializedObject, ClassTagsCompareWithCase) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp source, target;
    auto node = treeOf(source);
    // Only the "r" of the last "ramp" differs in case. This refusal leaves the target usable,
    // whereas damaged contents make a ramp unusable, as the CorruptStoredRamps test shows.
    node->setClassName("TRMediaPlayerNormalizedBidirectionalSpeedramp");
    EXPECT_EQ(kTRBadArgument, target.deserialize(node.get()));
    EXPECT_TRUE(target.isUsable());
}

TEST(EngineGuid, TextFormsRoundTripWithPython) {
    std::vector<TRMediaPlayerGUID> ours(5);
    std::ostringstream program;
    program << "import uuid\n";
    // Echoes our identifiers through Python's parser in upper case, the case toString writes. Five
    // of Python's own follow in lower case; they must parse and come back in upper case. The
    // reading loops below rely on this order of lines.
    for (const auto& g : ours) program << "print(str(uuid.UUID('" << g.toString() << "')).upper())\n";
    program << "for _ in range(5): print(uuid.uuid4())\n";
    std::istringstream lines(runPython(program.str()));
    std::string line;
    for (const auto& g : ours) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(g.toString(), line);
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        const TRMediaPlayerGUID parsed(line);
        ASSERT_TRUE(parsed.isValid()) << line;
        std::string upper = line;
        for (char& c : upper) c = char(toupper(c));
        EXPECT_EQ(upper, parsed.toString());
    }
}

TEST(EngineGuid, OnlyTheFullTextIsValid) {
    const std::string text = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    EXPECT_TRUE(TRMediaPlayerGUID(text).isValid());
    // In turn: one character short, one too many, the right length with a brace in it, the right
    // length without hex digits, and empty.
    for (const std::string& bad : {text.substr(0, 35), text + "0", std::string("{") + text.substr(0, 35),
                                   std::string(36, 'g'), std::string()}) {
        const TRMediaPlayerGUID g(bad);
        EXPECT_FALSE(g.isValid()) << bad;
        EXPECT_EQ("", g.toString());
    }
    // Any two identifiers that are not valid are equal.
    EXPECT_EQ(TRMediaPlayerGUID("x"), TRMediaPlayerGUID("y"));
    // The null identifier is a valid one with its own text, unlike an identifier parsed from bad
    // text. Default construction gives a new identifier each time.
    const TRMediaPlayerGUID null = TRMediaPlayerGUID::null();
    EXPECT_TRUE(null.isValid());
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", null.toString());
    EXPECT_NE(TRMediaPlayerGUID(), TRMediaPlayerGUID());
    EXPECT_LT(null, TRMediaPlayerGUID(text));
    Node n;
    // An identifier that is not valid can still be stored and read back with kTROk, so a reader
    // has to ask isValid as well.
    n.setGUID(TRMediaPlayerGUID("bad"));
    TRMediaPlayerGUID back;
    ASSERT_EQ(kTROk, n.getGUID(&back));
    EXPECT_FALSE(back.isValid());
}

}  // namespace
