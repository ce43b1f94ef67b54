/*
 * Checks how a calculator reads its column names from XML, writes them back and is cloned, using
 * SumCalculator with its two inputs and one output. CalculatorElement supplies parsed XML for the
 * reading tests, while the round trip reads the very element that Serialize filled. The tests
 * compare names, bound column indices and logged messages.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/telemetry_stream.h"
#include "telemetry_fixture.h"

using kztelemetry::SumCalculator;

namespace {

// The calculator element parsed from text, kept alive with its document.
struct CalculatorElement {
    explicit CalculatorElement(const std::string& xml) { doc.load_string(xml.c_str()); }
    pugi::xpath_node element() const { return pugi::xpath_node(doc.document_element()); }
    pugi::xml_document doc;
};

TEST(CalculatorTest, ColumnNamesFromXmlWithTheirCountMessages) {
    // The log holds the exact messages in order, with the one about inputs ahead of the one about
    // outputs.
    struct Case {
        std::string xml;
        std::vector<std::string> inputs, outputs;
        std::vector<std::string> log;
    };
    // With two input slots, a third name is dropped with a message, and a missing name leaves its
    // slot empty. In the last case the loose InputColumn outside InputColumns is not counted, and
    // text inside a nested element is not taken as the name, so both inputs read as empty without
    // a message about inputs.
    const std::vector<Case> cases = {
        {"<S><InputColumns><InputColumn>a</InputColumn><InputColumn>b</InputColumn><InputColumn>c</InputColumn>"
         "</InputColumns><OutputColumns><OutputColumn>o</OutputColumn></OutputColumns></S>",
         {"a", "b"},
         {"o"},
         {"Calculator.DeSerialize: Got more input columns than expected."}},
        {"<S><InputColumns><InputColumn>a</InputColumn></InputColumns><OutputColumns/></S>",
         {"a", ""},
         {""},
         {"Calculator.DeSerialize: Got fewer input columns than expected.",
          "Calculator.DeSerialize: Got fewer output columns than expected."}},
        {"<S><InputColumn>loose</InputColumn><InputColumns><InputColumn><X>nested</X></InputColumn>"
         "<InputColumn/></InputColumns><OutputColumns><OutputColumn>o</OutputColumn><OutputColumn>p</OutputColumn>"
         "</OutputColumns></S>",
         {"", ""},
         {"o"},
         {"Calculator.DeSerialize: Got more output columns than expected."}},
    };
    for (const Case& c : cases) {
        // Made anew for each case and ahead of DeSerialize, so the messages compared below belong
        // to this case alone.
        LogCapture log;
        SumCalculator calculator;
        CalculatorElement e(c.xml);
        calculator.DeSerialize(e.element());
        EXPECT_EQ(calculator.GetInputColumnNames(), c.inputs) << c.xml;
        EXPECT_EQ(calculator.GetOutputColumnNames(), c.outputs) << c.xml;
        EXPECT_EQ(log.messages(), c.log) << c.xml;
    }
}

TEST(CalculatorTest, NamesNotGivenKeepTheirValues) {
    SumCalculator calculator;
    calculator.SetInputColumnName(1, "kept");
    // One name for two slots: slot 0 becomes "a" and slot 1 is not cleared. An absent
    // OutputColumns element is accepted as well.
    CalculatorElement e("<S><InputColumns><InputColumn>a</InputColumn></InputColumns></S>");
    calculator.DeSerialize(e.element());
    EXPECT_EQ(calculator.GetInputColumnNames(), (std::vector<std::string>{"a", "kept"}));
}

TEST(CalculatorTest, SerializeRoundTripAndClone) {
    SumCalculator source;
    // The characters &, < and > must be escaped in XML, so these names survive only if writing and
    // reading agree on it.
    source.SetInputColumnName(0, "Speed & Co");
    source.SetInputColumnName(1, "<b>");
    source.SetOutputColumnName(0, "Out");
    source.offset = 2.5;

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child(source.GetTypeName().c_str());
    source.Serialize(doc, element);
    SumCalculator restored;
    restored.DeSerialize(pugi::xpath_node(element));
    EXPECT_EQ(restored.GetInputColumnNames(), source.GetInputColumnNames());
    EXPECT_EQ(restored.GetOutputColumnNames(), source.GetOutputColumnNames());
    EXPECT_EQ(restored.offset, 2.5);
    // Fixes the order of the children: input columns first, output columns last, anything else
    // between them.
    EXPECT_STREQ(element.first_child().name(), "InputColumns");
    EXPECT_STREQ(element.last_child().name(), "OutputColumns");

    // A clone copies names and parameters, not results, and is its own object.
    Kinetrax::TelemetryStream stream;
    stream.AddRawColumn("Speed & Co");
    stream.AddRawColumn("<b>");
    stream.AddRow({1, 2});
    // The source is bound to a stream before it is cloned. Without this step its indices would not
    // be 0 and 1, and the checks that the clone starts at -1 with no statistics would prove
    // nothing.
    source.Initialize(stream);
    auto clone = std::static_pointer_cast<SumCalculator>(source.Clone());
    EXPECT_EQ(clone->GetInputColumnNames(), source.GetInputColumnNames());
    EXPECT_EQ(clone->offset, 2.5);
    EXPECT_EQ(clone->statistics.count, 0u);
    EXPECT_EQ(clone->GetInputColumnIndices(), (std::vector<int>{-1, -1}));
    EXPECT_EQ(source.GetInputColumnIndices(), (std::vector<int>{0, 1}));
    // Renaming a column of the clone would change the source too if the two shared their list of
    // names.
    clone->SetInputColumnName(0, "other");
    EXPECT_EQ(source.GetInputColumnNames()[0], "Speed & Co");

    EXPECT_EQ(source.GetDisplayName(), "Calculator");
    EXPECT_FALSE(source.ShouldPromptForParameters());
    EXPECT_EQ(source.GetRequiredInputColumns(), source.GetInputColumnNames());
}

}  // namespace
