/*
 * Takes the calculator registry row by row and checks each calculator's name, texts, XML form and
 * clone, then checks that the profile manager knows the same names. The XML text from serialized()
 * is the yardstick: a calculator that was read back or cloned passes when it writes the same
 * string as the original. Column names are set before the first write, so they take part in each
 * comparison.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>
#include <string>

#include "telemetry/data/calculator_registry.h"
#include "telemetry/data/catalogue.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry_fixture.h"

namespace {

// The element is appended under the type name before Serialize is called, so the text is a whole
// document with the calculator as its root. That is why the test can read it back through
// document_element().
std::string serialized(Kinetrax::Calculator& calculator) {
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child(calculator.GetTypeName().c_str());
    calculator.Serialize(doc, element);
    std::ostringstream text;
    doc.save(text);
    return text.str();
}

// Every registered class, in registration order: its name, an XML round trip
// that xmllint accepts, and a clone that writes what the original writes.
TEST(CalculatorRegistryTest, EveryRowRoundTripsThroughXml) {
    // Row i of the table must carry the name at index i, so a class added to the registry or moved
    // within it needs the same change here.
    const char* const order[] = {"SpeedConverter",
                                 "DistanceTravelledCalculator",
                                 "LinearInterpolator",
                                 "MathCalculator",
                                 "DegreesToCartesianConverter",
                                 "PpmToRpmConverter",
                                 "DistanceToSpeedCalculator",
                                 "AveragingCalculator",
                                 "HeadingCalculator",
                                 "HPAndTorqueCalculator",
                                 "CurrentGearCalculator",
                                 "TemperatureConverter",
                                 "PressureConverter",
                                 "UsePreviousValueCalculator",
                                 "GPSAccelerationCalculator",
                                 "DeltaValueCalculator",
                                 "LapSummaryCalculator",
                                 "DistanceConverter",
                                 "AngleConverter",
                                 "AscentDescentCalculator",
                                 "EGM96Converter"};
    const auto& rows = Kinetrax::CalculatorRegistryTable();
    // Fatal, because the loop runs to rows.size() and uses the same i for order: a longer table
    // would read past the array.
    ASSERT_EQ(rows.size(), std::size(order));
    kztest::TempDir dir;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(rows[i].typeName, order[i]);
        ASSERT_NE(rows[i].create, nullptr);
        std::shared_ptr<Kinetrax::Calculator> calculator = rows[i].create();
        EXPECT_EQ(calculator->GetTypeName(), order[i]);
        const Kinetrax::CalculatorText* text = Kinetrax::FindCalculatorText(order[i]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(calculator->GetDisplayName(), text->displayName);
        EXPECT_EQ(calculator->GetDescription(), text->description);
        EXPECT_EQ(calculator->GetInputColumnNames().size(), calculator->GetInputLabels().size());
        // Distinct names (in0, in1, ...) make a swapped or lost column show up in the comparisons.
        for (size_t c = 0; c < calculator->GetInputLabels().size(); ++c)
            calculator->SetInputColumnName(int(c), "in" + std::to_string(c));
        for (size_t c = 0; c < calculator->GetOutputLabels().size(); ++c)
            calculator->SetOutputColumnName(int(c), "out" + std::to_string(c));

        const std::string written = serialized(*calculator);
        const std::string path = dir.file(std::string(order[i]) + ".xml");
        kztest::writeFile(path, written);
        if (kztest::haveProgram("xmllint")) {
            EXPECT_EQ(kztelemetry::xmllint({"--noout", path}).exitCode, 0) << written;
        }
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(written.c_str()));
        // Reading goes into another object than the one written, so a name that DeSerialize misses
        // is not hidden by the names set above.
        std::shared_ptr<Kinetrax::Calculator> read = calculator->CreateInstance();
        read->DeSerialize(pugi::xpath_node(doc.document_element()));
        EXPECT_EQ(serialized(*read), written);
        EXPECT_EQ(read->GetInputColumnNames(), calculator->GetInputColumnNames());

        std::shared_ptr<Kinetrax::Calculator> clone = calculator->Clone();
        // Compares the pointers, not the contents: a Clone that returned the same object would
        // still pass the text check below.
        EXPECT_NE(clone, calculator);
        EXPECT_EQ(serialized(*clone), written);
    }

    // The manager registers them all, each name once.
    kztelemetry::DataFolder folder;
    Kinetrax::DataProfileManager& manager = Kinetrax::DataProfileManager::GetInstance();
    manager.Initialize(folder.path());
    for (const char* name : order) {
        ASSERT_NE(manager.GetCalculator(name), nullptr) << name;
        EXPECT_EQ(manager.GetCalculator(name)->GetTypeName(), name);
    }
}

}  // namespace
