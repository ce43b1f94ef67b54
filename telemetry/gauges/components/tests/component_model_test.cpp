/*
 * Checks the component tree that gauges are built from, together with the factory, the float
 * attribute writer and the guard around engine calls. A small nested gauge is loaded from XML,
 * then saved, reloaded, cloned and measured, with whole trees compared as saved text. The factory
 * test walks the rows of GaugeManager and holds each against the catalogue. The last test covers
 * what happens to an exception's text, from construction to the log.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <typeinfo>

#include "telemetry/data/catalogue.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge_manager.h"
#include "telemetry/gauges/components/shapes.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// A stand-in gauge root: a rectangle that knows its folder.
class TestGauge : public Gauge {
public:
    TestGauge() { gaugeDirectory = "/gauges/one"; }
    // Returns the same concrete type, the rule the factory test checks with typeid for the
    // registered components.
    ComponentPtr CreateInstance() const override { return std::make_shared<TestGauge>(); }
};

const char kNested[] =
    "<Gauge x='5' y='7'>"
    " <Components>"
    "  <Rectangle x='10' y='20' width='30' height='40' penWidth='2' transparency='1' red='1' green='2' blue='3'>"
    "   <Components>"
    "    <FilledEllipse x='50' y='50' horizontalRadius='10' verticalRadius='20' transparency='0.5' red='9'"
    "     green='8' blue='7'/>"
    "   </Components>"
    "  </Rectangle>"
    "  <needle x='1'/>"
    " </Components>"
    " <Components>"
    "  <Pie x='100' y='100' minAngle='0' maxAngle='90' radius='25' transparency='1' red='0' green='0' blue='0'/>"
    " </Components>"
    "</Gauge>";

// Uses EXPECT because ASSERT macros need a function returning void. The document dies on return,
// so the tree has to hold its own values.
std::shared_ptr<TestGauge> loadNested() {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(kNested));
    auto gauge = std::make_shared<TestGauge>();
    // The qualified call skips virtual dispatch and runs the base loader directly, whatever Gauge
    // overrides.
    gauge->Component::LoadFromXml("", doc.document_element());
    return gauge;
}

std::string saveTree(Component& root) {
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Gauge");
    root.Component::SaveToXml("", doc, element);
    std::ostringstream out;
    // The tab indent matters: the round-trip test searches for a line break and one tab before
    // Components.
    doc.save(out, "\t");
    return out.str();
}

}  // namespace

TEST(ComponentModel, LoadSaveAndCloneRoundTrip) {
    // Has to exist before the load, or the warning about the unknown type would not be captured.
    LogCapture log;
    auto gauge = loadNested();
    EXPECT_TRUE(log.contains("Unknown component type 'needle'"));
    ASSERT_EQ(gauge->GetChildren().size(), 2u);  // both "Components" children load, the unknown one is skipped
    EXPECT_EQ(gauge->GetChildren()[0]->GetElementName(), "Rectangle");
    EXPECT_EQ(gauge->GetChildren()[1]->GetElementName(), "Pie");
    const ComponentPtr ellipse = gauge->GetChildren()[0]->GetChildren().at(0);
    EXPECT_EQ(ellipse->GetParent(), gauge->GetChildren()[0].get());

    const std::string saved = saveTree(*gauge);
    EXPECT_NE(saved.find("\n\t<Components>"), std::string::npos);
    // Floats are written with six decimals, and roundCorners appears as False although the input
    // never set it.
    EXPECT_NE(saved.find("width=\"30.000000\" height=\"40.000000\" roundCorners=\"False\""), std::string::npos);

    kztest::TempDir dir;
    kztest::writeFile(dir.file("g.xml"), saved);
    if (kztest::haveProgram("xmllint")) {
        EXPECT_EQ(kztest::runCommand({"xmllint", "--noout", dir.file("g.xml")}).exitCode, 0);
    }

    pugi::xml_document again;
    ASSERT_TRUE(again.load_string(saved.c_str()));
    auto reloaded = std::make_shared<TestGauge>();
    reloaded->Component::LoadFromXml("", again.document_element());
    // Compared with the first save and not with kNested, since saving adds defaults and gathers
    // the children. A second pass must then change nothing.
    EXPECT_EQ(saveTree(*reloaded), saved);

    const ComponentPtr clone = gauge->Clone();
    EXPECT_EQ(saveTree(*clone), saved);
    // A std::function, so that the lambda can call itself by name. Equal text would not reveal a
    // cloned child whose parent pointer still leads into the source tree.
    std::function<void(const Component&)> parentsInside = [&](const Component& c) {
        for (const ComponentPtr& child : c.GetChildren()) {
            EXPECT_EQ(child->GetParent(), &c);
            parentsInside(*child);
        }
    };
    parentsInside(*clone);
    clone->GetChildren()[0]->X = 99;
    EXPECT_EQ(gauge->GetChildren()[0]->X, 10);
}

TEST(ComponentModel, BoundsPlacementAndTreeIndex) {
    auto gauge = loadNested();
    gauge->Component::Configure(1, {}, {}, "en");
    RectF r;
    // Left and top come from the rectangle, right and bottom from the pie: 105 + 25 = 130 and 107
    // + 25 = 132. The pie counts as a full circle though it spans 90 degrees.
    gauge->GetBounds(0, 0, true, r);
    // Rectangle at (15, 27) 30 x 40; ellipse centred at (65, 77) 20 x 40; pie at (105, 107) r 25.
    EXPECT_FLOAT_EQ(r.X, 15);
    EXPECT_FLOAT_EQ(r.Y, 27);
    EXPECT_FLOAT_EQ(r.X + r.Width, 130);
    EXPECT_FLOAT_EQ(r.Y + r.Height, 132);

    RectF none;
    // The component asked is not part of its own result. The pie has no children, so the rectangle
    // stays empty.
    gauge->GetChildren()[1]->GetBounds(0, 0, true, none);
    EXPECT_EQ(none.Width, 0);
    RectF marked;
    gauge->GetChildren()[1]->SetMarked(true);
    // With false, just the marked pie counts: it starts at 105 - 25 = 80 and is 50 wide.
    gauge->GetBounds(0, 0, false, marked);
    EXPECT_FLOAT_EQ(marked.X, 80);
    EXPECT_FLOAT_EQ(marked.Width, 50);

    const ComponentPtr ellipse = gauge->GetChildren()[0]->GetChildren()[0];
    // The index lists child positions from the root down, so the root's own is empty.
    EXPECT_EQ(ellipse->GetTreeIndex(), (std::vector<int>{0, 0}));
    EXPECT_EQ(gauge->GetChildren()[1]->GetTreeIndex(), (std::vector<int>{1}));
    EXPECT_EQ(gauge->GetTreeIndex(), std::vector<int>{});
    // Sums the positions above the ellipse but not its own: 5 + 10 and 7 + 20.
    const PointF offset = ellipse->GetParentOffset();
    EXPECT_FLOAT_EQ(offset.X, 15);
    EXPECT_FLOAT_EQ(offset.Y, 27);
    EXPECT_EQ(ellipse->GetGaugeDirectory(), "/gauges/one");
    // The search starts at the parent, so the root throws even though it has a folder itself.
    EXPECT_THROW(gauge->GetGaugeDirectory(), KTException);

    auto stray = std::make_shared<RectangleComponent>();
    // SetParent sets the pointer without adding to the parent's child list, so no position can be
    // found there.
    stray->SetParent(gauge.get());
    EXPECT_THROW(stray->GetTreeIndex(), KTException);

    const ComponentPtr rect = gauge->GetChildren()[0];
    // A zero or negative size is raised to 0.000001, which keeps later divisions by it finite.
    rect->SetBounds(RectF{1, 2, 0, -5}, 1, 1, 1);
    EXPECT_FLOAT_EQ(rect->X, 1);
    EXPECT_FLOAT_EQ(rect->GetWidth(), 0.000001f);
    EXPECT_FLOAT_EQ(rect->GetHeight(), 0.000001f);
}

TEST(ComponentModel, RangeFraction) {
    RectangleComponent c;
    struct Case {
        // With min above max the fraction runs the other way: 25 in 100..0 gives (25 - 100) / (0 -
        // 100) = 0.75. With equal ends the value is not clamped, and the fraction is 1 once it
        // reaches the end going away from zero: 5 for 5, but -6 and not -4 for -5.
        double min, max, value, fraction, clamped;
    } cases[] = {{0, 100, 150, 1, 100}, {0, 100, -5, 0, 0},   {100, 0, 25, 0.75, 25}, {100, 0, 200, 0, 100},
                 {5, 5, 5, 1, 5},       {5, 5, 4, 0, 4},      {-5, -5, -4, 0, -4},    {-5, -5, -6, 1, -6}};
    for (const Case& k : cases) {
        // A copy, because GetRangeFraction clamps its argument in place.
        double v = k.value;
        EXPECT_DOUBLE_EQ(c.GetRangeFraction(k.min, k.max, v), k.fraction) << k.min << " " << k.max << " " << k.value;
        EXPECT_DOUBLE_EQ(v, k.clamped);
    }
}

TEST(ComponentFactory, TableRowsMatchTheCatalogue) {
    const auto& rows = GaugeManager::Rows();
    ASSERT_EQ(rows.size(), 28u);
    std::set<std::string> names;
    for (const GaugeManager::Row& row : rows) {
        EXPECT_TRUE(names.insert(row.elementName).second) << row.elementName;
        ASSERT_NE(FindComponentText(row.elementName), nullptr) << row.elementName;
        ASSERT_TRUE(row.make) << row.elementName;
        const ComponentPtr c = row.make();
        const ComponentText* text = FindComponentText(row.elementName);
        EXPECT_EQ(c->GetElementName(), row.elementName);
        EXPECT_EQ(c->GetTypeName(), text->displayName);
        EXPECT_EQ(c->GetDescription(), text->description);
        EXPECT_EQ(GaugeManager::GetInstance().FindPrototype(row.elementName)->GetElementName(), row.elementName);
        const ComponentPtr made = c->CreateInstance();
        EXPECT_NE(made, c);
        // typeid on the objects compares their dynamic types, so a class that inherited
        // CreateInstance from its base would fail here.
        EXPECT_EQ(typeid(*made), typeid(*c));
    }
    // Names match exactly, including case: Needle is a component, needle is not. A miss gives a
    // null pointer, not an exception.
    for (const char* unknown : {"needle", "Chart", "Gauge", ""}) EXPECT_FALSE(GaugeManager::GetInstance().FindPrototype(unknown));

    GaugeManager fresh;
    const ComponentPtr first = fresh.FindPrototype("Pie");
    fresh.Register(std::make_shared<PieComponent>());
    // Registering a name that is already taken keeps the first prototype.
    EXPECT_EQ(fresh.FindPrototype("Pie"), first);
}

TEST(EngineBoundary, ExceptionWritersAndCatchRule) {
    // The string is a temporary gone after this statement, so the exception must own its text.
    const KTException e(std::string("bad thing"));
    const KTException copy(e);
    EXPECT_STREQ(e.what(), "bad thing");
    EXPECT_STREQ(copy.what(), "bad thing");

    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("N");
    SetFloatAttribute(doc, n, "a", 1.0f);
    SetFloatAttribute(doc, n, "b", -0.25f);
    SetFloatAttribute(doc, n, "c", 1e-7f);
    // The writer appends without looking for an existing name, so a now occurs twice and a lookup
    // finds the first value.
    SetFloatAttribute(doc, n, "a", 200.0f);
    EXPECT_STREQ(n.attribute("b").value(), "-0.250000");
    EXPECT_STREQ(n.attribute("c").value(), "0.000000");
    int seen = 0;
    for (pugi::xml_attribute a : n.attributes()) seen += std::string(a.name()) == "a";
    EXPECT_EQ(seen, 2);
    EXPECT_STREQ(n.attribute("a").value(), "1.000000");

    LogCapture log;
    // The explicit int is needed: a body that only throws would deduce void. The second argument
    // is what the guard returns after an exception.
    const int r = CallGuarded("TelemetryEntryImpl::ApplyGaugeTemplate", 1, []() -> int { throw KTException("boom"); });
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(log.contains("TelemetryEntryImpl::ApplyGaugeTemplate() caught exception: boom"));
    EXPECT_EQ(CallGuarded("X::Y", 1, [] { return 0; }), 0);
}
