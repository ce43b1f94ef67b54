// Gauge files, the gauge root's drawing caches, input records and bindings,
// components with inputs and the template's gauge settings.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <unistd.h>

#include <filesystem>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/gauges/components/component_with_inputs.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/input.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// Resolves the test binary through /proc/self/exe, so the data folder beside it is found whatever
// the working directory is. This works only where procfs exists; read_symlink throws otherwise.
std::string shippedTelemetryData() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "telemetrydata").string();
}

// Declared first in each test that needs data types, because inputs are matched to category and
// name while a gauge loads. There is no destructor to undo it: the singleton stays filled for the
// tests that follow.
struct Catalogue {
    Catalogue() { DataProfileManager::GetInstance().Initialize(shippedTelemetryData()); }
};

// Two inputs, for the by-name matching of input elements.
class PairComponent : public ComponentWithInputs {
public:
    ComponentPtr CreateInstance() const override { return std::make_shared<PairComponent>(); }
    std::string GetElementName() const override { return "Pair"; }
    std::string GetDescription() const override { return ""; }
    // The order here fixes the slots: X is input 0 and Y is input 1, whatever order the XML uses.
    // The list is static because a reference to it is returned.
    const std::vector<std::string>& GetInputNames() const override {
        static const std::vector<std::string> names = {"X", "Y"};
        return names;
    }
};

// The returned node is only a handle into doc, so doc has to outlive it, and parsing again into
// the same doc invalidates earlier nodes. Bad XML is recorded as a failure, but the test goes on.
pugi::xml_node parseElement(pugi::xml_document& doc, const char* xml) {
    EXPECT_TRUE(doc.load_string(xml));
    return doc.document_element();
}

// Load takes the gauge's folder, not the path of gauge.xml. An exception from Load passes straight
// through to the caller, which the EXPECT_THROW lines below rely on.
std::shared_ptr<Gauge> writeAndLoad(const kztest::TempDir& dir, const std::string& name, const std::string& xml) {
    std::filesystem::create_directories(dir.file(name));
    kztest::writeFile(dir.file(name + "/gauge.xml"), xml);
    auto gauge = std::make_shared<Gauge>();
    gauge->Load(dir.file(name));
    return gauge;
}

// Each oddity serves a check below: the fractional width for the bitmap size, the padded key for
// trimming, 'True' next to 'true' for reading flags, the absent version for its default, and a
// second input with an unmatched type and no text.
const char kSpeedGauge[] =
    "<Gauge width='100.2' height='40' localizationKey='  speedKey  ' readOnly='True'>"
    " <Components><FilledRectangle x='0' y='0' width='100' height='40' transparency='1' red='255' green='0'"
    "  blue='0'/></Components>"
    " <Inputs><Input category='GPS' name='Speed' fromFastestLapSamePos='true'>Speed</Input>"
    "  <Input category='Nope' name='Nothing'></Input></Inputs>"
    "</Gauge>";

}  // namespace

// Checks the loaded values first, then saves, loads the result into a new gauge and compares the
// two. A field that Save drops or Load changes shows up as a difference between them.
TEST(GaugeRootTest, LoadsDefaultsTrimsAndKeepsInputsThroughSave) {
    Catalogue catalogue;
    kztest::TempDir dir;
    auto gauge = writeAndLoad(dir, "speed", kSpeedGauge);
    EXPECT_EQ(gauge->name, "speed");
    EXPECT_EQ(gauge->version, 1);  // absent in the file; a new gauge has 3
    EXPECT_EQ(Gauge().version, 3);
    EXPECT_EQ(gauge->localizationKey, "speedKey");
    EXPECT_TRUE(gauge->readOnly);
    EXPECT_FLOAT_EQ(gauge->GetWidth(), 100.2f);
    ASSERT_EQ(gauge->inputs.size(), 2u);
    EXPECT_EQ(gauge->inputs[0]->name, "Speed");
    EXPECT_TRUE(gauge->inputs[0]->fromFastestLapSamePos);
    EXPECT_EQ(gauge->inputs[1]->name, "");  // no text: no mapping can serve it
    // A category and name without a match still give a data type, named "Other", so later code
    // finds no null here.
    ASSERT_TRUE(gauge->inputs[1]->dataType);
    EXPECT_EQ(gauge->inputs[1]->dataType->GetName(), "Other");
    // The file sets no thumbnail colour, so this is the default: an opaque 135, 206, 235.
    const Color sky = gauge->thumbnailBackground->DrawingColor();
    EXPECT_EQ(sky.R, 135);
    EXPECT_EQ(sky.G, 206);
    EXPECT_EQ(sky.B, 235);
    EXPECT_FLOAT_EQ(gauge->thumbnailBackground->transparency, 1);

    std::filesystem::remove(dir.file("speed/gauge.xml"));  // the reload reads what Save wrote
    gauge->Save();
    auto again = std::make_shared<Gauge>();
    again->Load(dir.file("speed"));
    // A hard assertion, because the loop indexes both lists with the first one's size.
    ASSERT_EQ(again->inputs.size(), gauge->inputs.size());
    for (size_t i = 0; i < gauge->inputs.size(); ++i) {
        EXPECT_EQ(again->inputs[i]->name, gauge->inputs[i]->name);
        // Compared by value: the two gauges were loaded separately, so equal types need not be the
        // same object.
        EXPECT_EQ(*again->inputs[i]->dataType, *gauge->inputs[i]->dataType);
        EXPECT_EQ(again->inputs[i]->fromFastestLapSamePos, gauge->inputs[i]->fromFastestLapSamePos);
    }
    // Saving keeps the old version 1 and does not raise it to the 3 of a new gauge.
    EXPECT_EQ(again->version, 1);
    EXPECT_EQ(again->GetChildren().size(), 1u);
}

// The inputs are every "Inputs/Input" below the root, not only the first list's.
TEST(GaugeRootTest, InputsOfEveryInputsListAreRead) {
    Catalogue catalogue;
    kztest::TempDir dir;
    auto gauge = writeAndLoad(dir, "two", "<Gauge width='1' height='1'>"
                                          "<Inputs><Input category='GPS' name='Speed'>A</Input></Inputs>"
                                          "<Components/>"
                                          "<Inputs><Input category='GPS' name='Speed'>B</Input>"
                                          "<Input category='GPS' name='Speed'>C</Input></Inputs></Gauge>");
    std::vector<std::string> names;
    for (const auto& input : gauge->inputs) names.push_back(input->name);
    // Document order is kept across the lists, and three inputs with the same category and name
    // are not merged.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
}

// The four parts of the colour stand or fall together. With red='x' the readable transparency of
// 0.5 is dropped too, giving red 135 and transparency 1; the second gauge differs in having a
// readable red and keeps its own colour.
TEST(GaugeRootTest, ThumbnailFallsBackWhenAnyColourPartIsUnreadable) {
    Catalogue catalogue;
    kztest::TempDir dir;
    auto gauge = writeAndLoad(dir, "g",
                              "<Gauge width='10' height='10' thumbnailBackgroundTransparency='0.5'"
                              " thumbnailBackgroundRed='x' thumbnailBackgroundGreen='1' thumbnailBackgroundBlue='2'/>");
    EXPECT_EQ(gauge->thumbnailBackground->red, 135);
    EXPECT_FLOAT_EQ(gauge->thumbnailBackground->transparency, 1);
    auto colored = writeAndLoad(dir, "h",
                                "<Gauge width='10' height='10' thumbnailBackgroundTransparency='0.5'"
                                " thumbnailBackgroundRed='1' thumbnailBackgroundGreen='2' thumbnailBackgroundBlue='3'/>");
    EXPECT_EQ(colored->thumbnailBackground->red, 1);
}

TEST(GaugeRootTest, FailuresOfTheGaugeFileThrow) {
    Catalogue catalogue;
    kztest::TempDir dir;
    // Has to exist before the first Load, whose message is checked below.
    LogCapture log;
    std::filesystem::create_directories(dir.file("empty"));
    Gauge missing;
    EXPECT_THROW(missing.Load(dir.file("empty")), std::exception);
    EXPECT_TRUE(log.contains("Error loading Gauge file '" + dir.file("empty") + "/gauge.xml': "));
    // Three faults of content, as opposed to a missing file: a root element of another name, a
    // gauge without a width, and an input without a category.
    EXPECT_THROW(writeAndLoad(dir, "noRoot", "<Other width='1' height='1'/>"), KTException);
    EXPECT_THROW(writeAndLoad(dir, "noWidth", "<Gauge height='1'/>"), KTException);
    EXPECT_THROW(writeAndLoad(dir, "noCategory", "<Gauge width='1' height='1'><Inputs><Input name='a'/></Inputs></Gauge>"),
                 KTException);
    // A FIFO in place of the file is not read (it would block).
    std::filesystem::create_directories(dir.file("fifo"));
    // Stops the test if the FIFO could not be made; otherwise Load would throw merely because the
    // file is absent, and the check below would prove nothing.
    ASSERT_EQ(mkfifo(dir.file("fifo/gauge.xml").c_str(), 0600), 0);
    Gauge fifo;
    EXPECT_THROW(fifo.Load(dir.file("fifo")), std::exception);
    Gauge g;
    // A newly made gauge refuses this call, although shapes accept the same arguments. The other
    // tests here prepare a gauge through ApplySettings.
    EXPECT_THROW(g.Configure(1, {}, {}, "en"), KTException);
}

TEST(GaugeRootTest, CloneResetsVersionAndRotationAndCopiesInputsApart) {
    Catalogue catalogue;
    kztest::TempDir dir;
    auto gauge = writeAndLoad(dir, "speed", kSpeedGauge);
    // Rotation and file index get values unlike their defaults, so that a plain copy could be told
    // from a reset one.
    gauge->rotation = 90;
    gauge->inputs[0]->dataFileIndex = 3;
    // Clone returns a component pointer; the cast also proves that the copy is a Gauge again.
    auto clone = std::dynamic_pointer_cast<Gauge>(gauge->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->version, 3);
    EXPECT_EQ(clone->rotation, 0);
    EXPECT_EQ(clone->name, "speed");
    ASSERT_EQ(clone->inputs.size(), 2u);
    // The input records are separate objects but share one data type object. The binding is not
    // carried over: index 3 becomes -1, which means unbound.
    EXPECT_NE(clone->inputs[0], gauge->inputs[0]);
    EXPECT_EQ(clone->inputs[0]->dataType, gauge->inputs[0]->dataType);
    EXPECT_EQ(clone->inputs[0]->dataFileIndex, -1);
    EXPECT_NE(clone->thumbnailBackground, gauge->thumbnailBackground);
}

// Data flows both ways in ApplySettings. Position and input bindings go from the settings to the
// gauge, while visibility and transparency go from the gauge into the settings, which is why the
// settings object is changed by the call.
TEST(GaugeRootTest, ApplySettingsBindsPlacesAndWritesBackVisibility) {
    Catalogue catalogue;
    kztest::TempDir dir;
    auto gauge = writeAndLoad(dir, "speed", kSpeedGauge);
    gauge->X = 7;
    gauge->ApplySettings(nullptr, {}, "en");  // no settings: position kept
    EXPECT_EQ(gauge->X, 7);

    auto settings = std::make_shared<GaugeSettings>();
    settings->x = 30;
    settings->y = 40;
    settings->transparency = 0.25f;
    // Only "Speed" gets a mapping. Its false flag has to replace the true that the gauge file gave
    // this input.
    settings->AddInputMapping(std::make_shared<InputMapping>("Speed", 0, "GPS Speed", false));
    gauge->visible = false;
    // Differs from the 0.25 in the settings, so the check at the end shows which side wins.
    gauge->transparency = 0.5f;
    // Starts after the first ApplySettings call, so the message found below comes from the second.
    LogCapture log;
    gauge->ApplySettings(settings, {}, "en");
    EXPECT_EQ(gauge->X, 30);
    EXPECT_EQ(gauge->Y, 40);
    EXPECT_EQ(gauge->inputs[0]->dataFileIndex, 0);
    EXPECT_EQ(gauge->inputs[0]->dataColumn, "GPS Speed");
    EXPECT_FALSE(gauge->inputs[0]->fromFastestLapSamePos);
    // The input without a name has no mapping and stays unbound; this is logged and does not
    // throw.
    EXPECT_EQ(gauge->inputs[1]->dataFileIndex, -1);
    EXPECT_TRUE(log.contains("Project has a gauge looking for an input named '', which does not exist."));
    EXPECT_FALSE(settings->visible);
    EXPECT_FLOAT_EQ(settings->transparency, 0.5f);
}

TEST(GaugeRootTest, FadedGaugeDrawsWhereItsOpaqueCopyDoesThroughACeiledBitmap) {
    Catalogue catalogue;
    kztest::TempDir dir;
    auto gauge = writeAndLoad(dir, "speed", kSpeedGauge);
    gauge->X = 10;
    gauge->Y = 20;
    // Null settings leave the position at 10, 20 but still prepare the gauge for drawing.
    gauge->ApplySettings(nullptr, {}, "en");
    gaugetest::Canvas opaque(300, 200), faded(300, 200);
    gauge->Draw(opaque.graphics, 100, 50, {}, false);
    EXPECT_FALSE(gauge->GetCachedBitmap());  // opaque and unturned: straight into the target
    gauge->transparency = 0.5f;
    gauge->Draw(faded.graphics, 100, 50, {}, false);
    ASSERT_TRUE(gauge->GetCachedBitmap());
    // The bitmap needs whole pixels: 100.2 is rounded up to 101, since 100 would cut off the last
    // column.
    EXPECT_EQ(gauge->GetCachedBitmap()->GetWidth(), 101);
    const auto a = opaque.ink(), b = faded.ink();
    // Gauge position plus drawing offset: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_EQ(a.left, 110);
    EXPECT_EQ(a.top, 70);
    EXPECT_EQ(std::tie(a.left, a.top, a.right, a.bottom), std::tie(b.left, b.top, b.right, b.bottom));
    EXPECT_EQ(opaque.alpha(150, 90), 255);
    // Half of 255 is 127.5; the tolerance allows for rounding while blending. The point 150, 90
    // lies well inside the rectangle, which spans 110 to 210 and 70 to 110, so no edge smoothing
    // disturbs it.
    EXPECT_NEAR(faded.alpha(150, 90), 128, 2);

    const ImagePtr cached = gauge->GetCachedBitmap();
    // 100.9 also rounds up to 101, so the bitmap is kept and not allocated again.
    gauge->SetWidth(100.9f);
    gauge->Draw(faded.graphics, 0, 0, {}, false);
    EXPECT_EQ(gauge->GetCachedBitmap(), cached);  // same ceiling: same bitmap

    // Turned a quarter about its top-left corner: the ink lies left of it.
    gaugetest::Canvas turned(300, 200);
    gauge->transparency = 1;
    gauge->rotation = 90;
    gauge->Draw(turned.graphics, 100, 50, {}, false);
    const auto t = turned.ink();
    // The corner 110, 70 stays put. The height of 40 now runs left, from 110 to 70, and the width
    // of 100 runs down, from 70 to 170. The tolerance covers edge smoothing and the last pixel
    // lying one short of the edge.
    EXPECT_NEAR(t.right, 109, 1);
    EXPECT_NEAR(t.left, 70, 1);
    EXPECT_NEAR(t.top, 70, 1);
    EXPECT_NEAR(t.bottom, 170, 1);

    // Invisible or fully transparent: nothing, not even the selection frame.
    for (auto [visible, alpha] : {std::pair{false, 1.0f}, std::pair{true, 0.0f}}) {
        gaugetest::Canvas none(300, 200);
        gauge->visible = visible;
        gauge->transparency = alpha;
        // Asks for the selection frame, so that a frame drawn in spite of the early exit would
        // leave ink. The rotation of 90 is still set, but part of the gauge would fall on the
        // canvas: it would span x from -30 to 10.
        gauge->selectionStyle = 1;
        gauge->Draw(none.graphics, 0, 0, {}, false);
        EXPECT_EQ(none.ink().left, -1);
    }
}

// Both records are called "Speed" but differ in type, flag and file index, so each field taken
// over by Bind shows which one it came from. As b comes last in the list, its values win.
TEST(InputTest, BindingTakesTheLaterMatchAndIndexesAreChecked) {
    Catalogue catalogue;
    auto a = std::make_shared<Input>("Speed", DataProfileManager::GetInstance().GetDataType("GPS", "Speed"), false);
    a->dataFileIndex = 0;
    auto b = std::make_shared<Input>("Speed", DataProfileManager::GetInstance().GetDataType("GPS", "Latitude"), true);
    b->dataFileIndex = 5;
    // Starts without a data type, so the type checked below can only come from Bind.
    Input component("Speed", nullptr, false);
    component.Bind({a, b}, {});
    EXPECT_EQ(component.dataFileIndex, 5);
    EXPECT_TRUE(component.fromFastestLapSamePos);
    EXPECT_EQ(component.dataType->GetName(), b->dataType->GetName());
    EXPECT_NE(component.dataType, b->dataType);  // its own copy
    component.column = 2;
    component.dataFileIndex = 0;  // equal to the number of data files
    // With no data files, index 0 is already one past the end. The answer is then 0 for a value
    // and null for a collection, not an access beyond the list.
    EXPECT_EQ(component.GetValue({}), 0);
    EXPECT_FALSE(component.GetCollection({}));
}

// Follows one component through its inputs' life: matched on load, given a new source, then
// cleared. IsComplete has to follow, true only while both inputs name a source.
TEST(ComponentWithInputsTest, InputsMatchByNameRenameAndClear) {
    pugi::xml_document doc;
    auto root = std::make_shared<Gauge>();
    auto pair = std::make_shared<PairComponent>();
    root->AppendChild(pair);
    // Y stands before X on purpose, and X occurs twice. The slots follow GetInputNames, so slot 0
    // gets "Lon" and slot 1 "Lat"; the surplus "Second" is dropped, as the first element for a
    // name stays.
    pair->LoadFromXml("", parseElement(doc, "<Pair><Inputs><Input name='Y'>Lat</Input><Input name='X'>Lon</Input>"
                                     "<Input name='X'>Second</Input></Inputs></Pair>"));
    ASSERT_EQ(pair->GetInputs().size(), 2u);
    EXPECT_EQ(pair->GetInputs()[0]->name, "Lon");
    EXPECT_EQ(pair->GetInputs()[1]->name, "Lat");
    EXPECT_TRUE(pair->IsComplete());

    pair->RenameInputReferences("", "Z");  // never touches empty sources
    // Slot 0 changes from "Lon" to "Lat", so both slots now name the same source and clearing it
    // has to empty both.
    pair->SetInputSource("Lat", 0);
    std::vector<std::vector<int>> trees;
    std::vector<int> positions;
    pair->ClearInputReferences("Lat", trees, positions);
    // The two lists run in parallel, one entry for each cleared input. The pair is child 0 of the
    // root, so its path is {0} both times, with positions 0 and 1.
    EXPECT_EQ(trees, (std::vector<std::vector<int>>{{0}, {0}}));
    EXPECT_EQ(positions, (std::vector<int>{0, 1}));
    EXPECT_FALSE(pair->IsComplete());
    pair->SetInputSource("far", 7);  // out of range: ignored

    PairComponent bare;
    pugi::xml_document none;
    // Without an Inputs element both inputs are still created, so callers can rely on one per
    // name; they only lack a source.
    bare.LoadFromXml("", parseElement(none, "<Pair/>"));
    EXPECT_EQ(bare.GetInputs().size(), 2u);
    EXPECT_FALSE(bare.IsComplete());
}

TEST(GaugeSettingsTest, FirstMappingStaysAndCopiesOwnTheirMappings) {
    pugi::xml_document doc;
    GaugeSettings settings(parseElement(doc, "<Gauge name='speed' transparency='0.5' x='1' y='2'>"
                                      "<InputMapping gaugeInput='Speed' dataFileIndex='4' dataColumn='a'/>"
                                      "<InputMapping gaugeInput='Speed' fromFastestLapSamePos='True'/></Gauge>"),
                           true);
    // Both mappings are for "Speed". The later one does not replace the first, so its 'True' flag
    // is lost.
    ASSERT_EQ(settings.inputMappings.size(), 1u);
    EXPECT_FALSE(settings.inputMappings["Speed"]->fromFastestLapSamePos);
    EXPECT_EQ(settings.inputMappings["Speed"]->dataFileIndex, -1);  // template mode reads no binding
    settings.rotation = 90;
    // Copying does not carry the rotation over, and each mapping is duplicated, so changing the
    // copy leaves the original alone.
    GaugeSettings copy(settings);
    EXPECT_EQ(copy.rotation, 0);
    EXPECT_NE(copy.inputMappings["Speed"], settings.inputMappings["Speed"]);
    EXPECT_EQ(copy.inputMappings["Speed"]->gaugeInput, "Speed");

    pugi::xml_document project;
    // In project mode a mapping that gives only gaugeInput is an error. Template mode accepted
    // just such a mapping above.
    EXPECT_THROW(GaugeSettings(parseElement(project, "<Gauge name='a' transparency='1' x='0' y='0'>"
                                              "<InputMapping gaugeInput='S'/></Gauge>"),
                               false),
                 KTException);
}
