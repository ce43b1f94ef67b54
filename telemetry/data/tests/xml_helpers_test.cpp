/*
 * Exercises the XML lookup, attribute, load and save helpers together with the number, boolean and
 * path helpers they go with, mostly against real files in temporary folders. The fixture writes
 * one document, loads it through the helper under test and keeps its Root node, which the fixture
 * tests then read. The remaining tests build their own input, and several go full circle by
 * writing values, saving, reloading and comparing. Error texts and log lines are compared as whole
 * strings, so rewording a message in the helpers means changing the expectation here too.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/helper.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry_fixture.h"

namespace K = Kinetrax;

namespace {

// Each oddity feeds a particular expectation: two Child elements show that the first match wins,
// Nested has its own text only after an element, and 1e300 fits a double but not a float while
// 1e400 fits neither.
const char* kXmlFixture = R"(<?xml version="1.0"?>
<Root empty="" lead=" 42 abc" letter="x1" big="4294967296" f300="1e300" d400="1e400" half="0.5" t="True">
  <Child>text</Child>
  <Empty/>
  <Nested><Inner>in</Inner>tail</Nested>
  <Deep><Leaf>deep</Leaf></Deep>
  <Child>second</Child>
</Root>
)";

class XmlHelpersTest : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so the test body does not run against a half-built fixture.
    void SetUp() override {
        ASSERT_TRUE(kztest::writeFile(m_dir.file("fixture.xml"), kXmlFixture));
        m_doc = K::LoadXmlDocument(m_dir.file("fixture.xml"));
        // The stored node is only a handle into the tree that m_doc owns, so m_doc must stay alive
        // and must not be reloaded while m_root is in use.
        m_root = *K::GetRequiredChildNode(pugi::xpath_node(*m_doc), "Root");
    }

    // The KTException message of f, or "" when it does not throw one.
    template <typename F>
    static std::string messageOf(F f) {
        try {
            f();
        } catch (const K::KTException& e) {
            return e.what();
        }
        // Every expected message is non-empty, so a call that fails to throw shows up as a
        // mismatch against "". An exception of another type passes through and fails the test
        // itself.
        return "";
    }

    kztest::TempDir m_dir;
    std::shared_ptr<pugi::xml_document> m_doc;
    pugi::xpath_node m_root;
};

TEST_F(XmlHelpersTest, MessagesWordForWord) {
    const pugi::xpath_node& root = m_root;
    // The document node has no name, which is why its message ends in below ''.
    const pugi::xpath_node document(*m_doc);
    struct Case {
        std::string message, expected;
    };
    // The calls run while this list is being built, so every message is already captured when the
    // loop starts comparing.
    const std::vector<Case> cases = {
        {messageOf([&] { K::GetRequiredStringAttribute(root, "nope"); }),
         "Missing required attribute 'nope' in node 'Root'"},
        {messageOf([&] { K::GetRequiredBoolAttribute(root, "nope"); }),
         "Missing required attribute 'nope' in node 'Root'"},
        {messageOf([&] { K::GetRequiredIntAttribute(root, "letter"); }),
         "Attribute 'letter' in node 'Root' has an invalid integer value 'x1'"},
        {messageOf([&] { K::GetOptionalIntAttribute(root, "empty", 7); }),
         "Attribute 'empty' in node 'Root' has an invalid integer value ''"},
        {messageOf([&] { K::GetRequiredDoubleAttribute(root, "d400"); }),
         "Attribute 'd400' in node 'Root' has an invalid double value '1e400'"},
        {messageOf([&] { K::GetOptionalFloatAttribute(root, "letter", 1); }),
         "Attribute 'letter' in node 'Root' has an invalid float value 'x1'"},
        {messageOf([&] { K::GetRequiredChildNode(root, "Nope"); }), "Missing required node 'Nope' below 'Root'"},
        {messageOf([&] { K::GetRequiredNodeText(root, "Empty"); }), "Missing required node 'Empty' below 'Root'"},
        {messageOf([&] { K::GetRequiredNodeText(root, "Nested"); }), "Missing required node 'Nested' below 'Root'"},
        {messageOf([&] { K::GetRequiredChildNode(document, "Other"); }), "Missing required node 'Other' below ''"},
        {messageOf([&] { K::LoadXmlDocument(m_dir.file("missing.xml")); }), "Error parsing xml doc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, c.expected);

    // The unclosed b element makes the file malformed. It gives the same message as a missing
    // file, so the text alone does not tell the two apart.
    ASSERT_TRUE(kztest::writeFile(m_dir.file("broken.xml"), "<a><b></a>"));
    EXPECT_EQ(messageOf([&] { K::LoadXmlDocument(m_dir.file("broken.xml")); }), "Error parsing xml doc");
    // An attribute result reads as an empty node.
    const pugi::xpath_node attribute = root.node().select_node("@half");
    EXPECT_EQ(messageOf([&] { K::GetRequiredStringAttribute(attribute, "half"); }),
              "Missing required attribute 'half' in node ''");
}

TEST_F(XmlHelpersTest, LookupsSelectTheFirstMatchAndTheRightText) {
    EXPECT_EQ(K::GetRequiredNodeText(m_root, "Child"), "text");
    EXPECT_EQ(K::GetRequiredNodeText(m_root, "Deep/Leaf"), "deep");
    // The path "." selects the context node itself, so a caller already holding Child can read its
    // text without going through the parent.
    EXPECT_EQ(K::GetRequiredNodeText(*K::GetRequiredChildNode(m_root, "Child"), "."), "text");
    // The default stands in only for a node that is absent. Nested and Empty exist but have no
    // leading text, so they give "" here, while the required form throws for the same two nodes.
    EXPECT_EQ(K::GetOptionalNodeText(m_root, "Nested", "default"), "");
    EXPECT_EQ(K::GetOptionalNodeText(m_root, "Empty", "default"), "");
    EXPECT_EQ(K::GetOptionalNodeText(m_root, "Missing", "default"), "default");
    EXPECT_EQ(K::GetOptionalChildNode(m_root, "Missing"), nullptr);
    EXPECT_EQ(std::string(K::GetOptionalChildNode(m_root, "Deep")->node().name()), "Deep");

    EXPECT_EQ(K::GetOptionalStringAttribute(m_root, "empty", "default"), "");
    EXPECT_EQ(K::GetOptionalStringAttribute(m_root, "absent", "default"), "default");
    EXPECT_EQ(K::GetOptionalIntAttribute(m_root, "lead", 0), 42);
    EXPECT_EQ(K::GetOptionalIntAttribute(m_root, "absent", 9), 9);
    EXPECT_DOUBLE_EQ(K::GetRequiredDoubleAttribute(m_root, "half"), 0.5);
    // A double too large for a float is accepted and becomes infinity, unlike d400, which is
    // already out of range as a double and is an error.
    EXPECT_EQ(K::GetRequiredFloatAttribute(m_root, "f300"), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(K::GetRequiredBoolAttribute(m_root, "t"));
    // An empty attribute counts as present, so the default true is ignored and the empty text
    // reads as false. The integer getter throws for the same attribute.
    EXPECT_FALSE(K::GetOptionalBoolAttribute(m_root, "empty", true));
    EXPECT_TRUE(K::GetOptionalBoolAttribute(m_root, "absent", true));
}

TEST(HelperTryParseTest, NumbersAndTheirFailureLines) {
    LogCapture log;
    int i = -1;
    double d = -1;
    float f = -1;
    EXPECT_TRUE(K::Helper::TryParse(" 42 abc", i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(K::Helper::TryParse("-2147483648", i));
    EXPECT_EQ(i, -2147483648);
    // Leading white space is skipped and parsing stops at the first character that cannot continue
    // the number, so the x is dropped and -1.5e2 gives -150.
    EXPECT_TRUE(K::Helper::TryParse("\t-1.5e2x", d));
    EXPECT_EQ(d, -150);
    EXPECT_TRUE(K::Helper::TryParse("1e300", f));
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(K::Helper::TryParse("-1e39", f));
    EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
    // This decimal lies slightly above the largest float but rounds down to it, so it marks the
    // last step before infinity.
    EXPECT_TRUE(K::Helper::TryParse("3.4028235e38", f));
    EXPECT_EQ(f, std::numeric_limits<float>::max());
    // Checked before the failing calls, to show that successes log nothing, even those that end in
    // infinity.
    EXPECT_TRUE(log.messages().empty());

    // A failed parse must leave its output alone. 4294967296 is 2 to the power 32 and would wrap
    // to 0 in a 32-bit int, so a remaining 5 rules out both truncation and a reset.
    i = 5;
    EXPECT_FALSE(K::Helper::TryParse("4294967296", i));
    EXPECT_FALSE(K::Helper::TryParse("abc", i));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(K::Helper::TryParse("1e400", d));
    EXPECT_FALSE(K::Helper::TryParse("", d));
    EXPECT_FALSE(K::Helper::TryParse("x", f));
    // One line per failure, in call order: two from the int overload, two from the double overload
    // and one from the float overload, each overload with its own number in the text.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Exception:  at Kinetrax::Helper::TryParse:163",
                                  "Exception:  at Kinetrax::Helper::TryParse:163",
                                  "Exception:  at Kinetrax::Helper::TryParse:192",
                                  "Exception:  at Kinetrax::Helper::TryParse:192",
                                  "Exception:  at Kinetrax::Helper::TryParse:205",
                              }));
}

TEST(HelperTryParseTest, BooleansLookAtTheFirstLetterOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"True", true}, {"true", true}, {"t", true}, {"Tx", true},     {"False", false},
        {"1", false},   {"yes", false}, {"", false}, {" true", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite value exposes a parse that returns true without writing its
        // output.
        bool value = !c.second;
        EXPECT_TRUE(K::Helper::TryParse(c.first, value));
        EXPECT_EQ(value, c.second) << "'" << c.first << "'";
    }
}

// Switches the process to a German locale (decimal comma) while it lives, as a
// host program's setlocale may; the locale is built in a temp dir when the
// system has none.
class CommaLocale {
public:
    CommaLocale() {
        const char* current = setlocale(LC_ALL, nullptr);
        // The text setlocale returns may be overwritten by a later call, so it is copied before
        // the locale changes.
        m_saved = current ? current : "C";
        if (setlocale(LC_ALL, "de_DE.UTF-8"))
            return;
        if (!kztest::haveProgram("localedef"))
            return;
        kztest::runCommand({"localedef", "-i", "de_DE", "-f", "UTF-8", m_dir.file("de_DE.UTF-8")});
        // LOCPATH has to be set before the next setlocale call, since that is when the C library
        // searches for the locale.
        setenv("LOCPATH", m_dir.path().c_str(), 1);
        setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~CommaLocale() {
        // This body runs before m_dir is destroyed, so the process has left the built locale by
        // the time its folder object goes.
        setlocale(LC_ALL, m_saved.c_str());
        unsetenv("LOCPATH");
    }
    // Asks the C library for the separator in force, so a failure at any step of the constructor
    // simply reads as inactive.
    bool active() const { return localeconv()->decimal_point[0] == ','; }

private:
    kztest::TempDir m_dir;
    std::string m_saved;
};

TEST(LocaleTest, NumberTextsIgnoreTheProcessLocale) {
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma could be set up";
    // Under a decimal comma, a locale-aware parse would stop at the point and give 1 instead of
    // 1.25.
    double d = 0;
    EXPECT_TRUE(K::Helper::TryParse("1.25", d));
    EXPECT_EQ(d, 1.25);
    float f = 0;
    EXPECT_TRUE(K::Helper::TryParse("-0.5", f));
    EXPECT_EQ(f, -0.5f);
    EXPECT_EQ(K::StringHelper::Format("%.2f", 1.5), "1.50");
    EXPECT_EQ(K::DateTime(2000, 1, 1, 12, 0, 5, 300).ToString("%S.1f"), "05.3");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("R");
    K::SetDoubleAttribute(doc, root, "v", 0.25);
    EXPECT_STREQ(root.attribute("v").value(), "0.250000");
}

TEST(XmlDocumentTest, AnExternalEntityIsNeverRead) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("secret.txt"), "SECRET-CONTENT"));
    ASSERT_TRUE(kztest::writeFile(dir.file("xxe.xml"),
                                  "<?xml version=\"1.0\"?>\n<!DOCTYPE Root [<!ENTITY xxe SYSTEM \"file://" +
                                      dir.file("secret.txt") + "\">]>\n<Root><Child>&xxe;</Child></Root>\n"));
    const auto doc = K::LoadXmlDocument(dir.file("xxe.xml"));
    // The test does not fix what the entity turns into: an empty text or an unexpanded reference
    // both pass, as long as the file's content is absent.
    const std::string text = K::GetOptionalNodeText(pugi::xpath_node(*doc), "Root/Child", "");
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

TEST(XmlDocumentTest, WritersAppendAndSavedFilesAreWellFormed) {
    kztest::TempDir dir;
    pugi::xml_document doc;
    // Passing the document as its own parent creates the root element.
    pugi::xml_node root = *K::AppendChildNode(doc, doc, "Root");
    K::SetBoolAttribute(doc, root, "yes", true);
    K::SetBoolAttribute(doc, root, "no", false);
    K::SetIntAttribute(doc, root, "n", -3);
    K::SetDoubleAttribute(doc, root, "d", -0.5);
    K::SetDoubleAttribute(doc, root, "e", 2);
    // The value is set unescaped and reads back unchanged in memory; the reload at the end shows
    // that the markup characters also survive saving.
    K::SetStringAttribute(doc, root, "s", "a<b&\"c\"");
    K::AppendChildNode(doc, root, "Child")->text().set("x & y");
    // Appending to an empty handle gives an empty handle and no error.
    EXPECT_FALSE(*K::AppendChildNode(doc, pugi::xml_node(), "Lost"));
    EXPECT_FALSE(*K::SetStringAttribute(doc, pugi::xml_node(), "lost", "v"));

    std::vector<std::string> attributes;
    for (const pugi::xml_attribute& a : root.attributes())
        attributes.push_back(std::string(a.name()) + "=" + a.value());
    // Attributes keep the order of the calls. Booleans are written with a capital first letter,
    // which the boolean parser accepts, and doubles with six decimals.
    EXPECT_EQ(attributes,
              (std::vector<std::string>{"yes=True", "no=False", "n=-3", "d=-0.500000", "e=2.000000", "s=a<b&\"c\""}));
    // A name that exists is appended again, not replaced (such a document is not
    // saved: it would not be well formed).
    pugi::xml_document twice;
    pugi::xml_node twiceRoot = twice.append_child("R");
    K::SetIntAttribute(twice, twiceRoot, "v", 1);
    K::SetIntAttribute(twice, twiceRoot, "v", 2);
    EXPECT_STREQ(twiceRoot.first_attribute().value(), "1");
    EXPECT_STREQ(twiceRoot.last_attribute().value(), "2");

    ASSERT_TRUE(K::SaveXmlDocument(doc, dir.file("out.xml")));
    // Saving does not create missing folders; it reports failure by its return value.
    EXPECT_FALSE(K::SaveXmlDocument(doc, dir.file("no/such/folder/out.xml")));
    const std::string saved = kztest::readFile(dir.file("out.xml"));
    // Pins the layout of the saved file: each child on its own line, indented by a tab.
    EXPECT_NE(saved.find("\n\t<Child>"), std::string::npos) << saved;
    if (kztest::haveProgram("xmllint")) {
        const kztest::CommandResult lint = kztelemetry::xmllint({"--noout", dir.file("out.xml")});
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
    }
    const auto reread = K::LoadXmlDocument(dir.file("out.xml"));
    const pugi::xpath_node again = *K::GetRequiredChildNode(pugi::xpath_node(*reread), "Root");
    EXPECT_EQ(K::GetRequiredStringAttribute(again, "s"), "a<b&\"c\"");
    EXPECT_EQ(K::GetRequiredNodeText(again, "Child"), "x & y");
}

TEST(XmlPathTest, AbsolutePathsAndNames) {
    char buffer[4096];
    const std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "";
    EXPECT_EQ(K::PathToString(K::MakeAbsolutePath("")), cwd);
    // The path is only joined to the working folder; the a/.. part is kept, not collapsed to b.
    EXPECT_EQ(K::PathToString(K::MakeAbsolutePath("a/../b")), cwd + "/a/../b");
    EXPECT_EQ(K::PathToString(K::MakeAbsolutePath("/x/y")), "/x/y");
    EXPECT_EQ(K::PathFileName(K::MakeAbsolutePath("/x/y.xml")), "y.xml");
}

}  // namespace
