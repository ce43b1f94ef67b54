/*
 * Pins the fixed tables that other code looks things up in: lists of unit, operation and statistic
 * names, the match modes, the calculator and component catalogues, and the calculator registry.
 * Order matters as much as content, because lookups such as PositionOf return an index. The tests
 * compare lists as a whole, use sets to prove that names are unique, and check that the registry
 * and the calculator catalogue agree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "telemetry/data/calculator_registry.h"
#include "telemetry/data/catalogue.h"
#include "telemetry/data/string_matcher.h"
#include "telemetry/data/vocabulary.h"

namespace Names = Kinetrax::Names;

namespace {

// Copies a list into strings so that one comparison covers content, order and length. It works for
// any list with begin and end whose elements can construct a std::string.
template <typename List>
std::vector<std::string> asStrings(const List& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

TEST(VocabularyTest, ListsKeepTheirOrder) {
    EXPECT_EQ(Names::kLapStatisticNames.size(), 27u);
    EXPECT_EQ(std::string(Names::kLapStatisticNames[0]), "Total Lap Count");
    EXPECT_EQ(std::string(Names::kLapStatisticNames[26]), "Same Segment, Fastest So Far, Same Pos, Time Diff");
    // A set drops duplicates, so a size equal to the list's proves that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(Names::kLapStatisticNames.begin(), Names::kLapStatisticNames.end()).size(), 27u);

    EXPECT_EQ(Names::kMathOperations.size(), 16u);
    // The keys are the names used in the mathOperation attribute, while displayText is a separate,
    // longer wording. Indices 7 and 15 pin a middle row and the last one.
    EXPECT_EQ(std::string(Names::kMathOperations[7].key), "Log");
    EXPECT_EQ(std::string(Names::kMathOperations[7].displayText), "Log (log(Input Value) to the Base of Parameter");
    EXPECT_EQ(std::string(Names::kMathOperations[15].key), "Inverse");

    EXPECT_EQ(asStrings(Names::kSpeedUnits), (std::vector<std::string>{"MPH", "KPH", "Knots", "m/s", "FPM"}));
    EXPECT_EQ(asStrings(Names::kDistanceUnits), (std::vector<std::string>{"Miles", "Kilometers", "Feet", "Meters"}));
    EXPECT_EQ(asStrings(Names::kAngleUnits), (std::vector<std::string>{"Degrees", "Radians", "Grade Percentage"}));
    EXPECT_EQ(asStrings(Names::kTemperatureUnits), (std::vector<std::string>{"Fahrenheit", "Celsius", "Kelvin"}));
    EXPECT_EQ(asStrings(Names::kPressureUnits), (std::vector<std::string>{"psi", "kPa", "bar"}));
    EXPECT_EQ(asStrings(Names::kAveragingDirections),
              (std::vector<std::string>{"Backwards and Forwards", "Backwards", "Forwards"}));
    EXPECT_EQ(asStrings(Names::kCartesianAlgorithms), (std::vector<std::string>{"Old", "SphericalMercator"}));
    // These are about one atmosphere in psi and in bar, so the entries must stay in the order of
    // kPressureUnits: index 0 is psi and index 2 is bar.
    EXPECT_DOUBLE_EQ(Names::kReferencePressures[0], 14.695950254);
    EXPECT_DOUBLE_EQ(Names::kReferencePressures[2], 1.0132501);

    // Positions count from 0, and the comparison is case-sensitive: "mph" does not find "MPH" and
    // gives -1.
    EXPECT_EQ(Names::PositionOf(Names::kSpeedUnits, "m/s"), 3);
    EXPECT_EQ(Names::PositionOf(Names::kSpeedUnits, "mph"), -1);
}

TEST(VocabularyTest, SpecialKeysAreDistinctAndIncludeOther) {
    const std::set<std::string> keys(Names::kSpecialDataTypeKeys.begin(), Names::kSpecialDataTypeKeys.end());
    EXPECT_EQ(keys.size(), 32u);
    EXPECT_EQ(keys.count("Other"), 1u);
    EXPECT_EQ(keys.count("GlobalTime"), 0u);
}

TEST(VocabularyTest, MatchModesAreCaseSensitive) {
    EXPECT_EQ(asStrings(Kinetrax::StringMatcher::MatchTypeNames),
              (std::vector<std::string>{"Contains", "ExactMatch"}));
    EXPECT_EQ(Kinetrax::StringMatcher::MatchTypeFromName("Contains"), 0);
    EXPECT_EQ(Kinetrax::StringMatcher::MatchTypeFromName("ExactMatch"), 1);
    // A name that matches neither mode gives 2, one past the last valid index, and not -1 as
    // PositionOf does.
    EXPECT_EQ(Kinetrax::StringMatcher::MatchTypeFromName("contains"), 2);
    EXPECT_EQ(Kinetrax::StringMatcher::MatchTypeFromName(""), 2);
}

TEST(CatalogueTest, EveryCalculatorRowIsCompleteAndRegistered) {
    const auto& calculators = Kinetrax::CalculatorCatalogue();
    // A new calculator needs a row in both the catalogue and the registry, and new counts here.
    // Stopping at a wrong size keeps the later checks meaningful.
    ASSERT_EQ(calculators.size(), 21u);
    std::set<std::string> typeNames;
    for (const Kinetrax::CalculatorText& row : calculators) {
        EXPECT_FALSE(row.displayName.empty()) << row.typeName;
        EXPECT_FALSE(row.description.empty()) << row.typeName;
        // For calculators both names are the same; component rows below may differ.
        EXPECT_EQ(row.className, row.typeName);
        typeNames.insert(row.typeName);
    }
    EXPECT_EQ(typeNames.size(), 21u);

    // The registry lists the same classes in its own order.
    const auto& registry = Kinetrax::CalculatorRegistryTable();
    ASSERT_EQ(registry.size(), 21u);
    EXPECT_EQ(std::string(registry.front().typeName), "SpeedConverter");
    EXPECT_EQ(std::string(registry[16].typeName), "LapSummaryCalculator");
    EXPECT_EQ(std::string(registry.back().typeName), "EGM96Converter");
    // The order differs between the two tables, so rows are matched by type name instead of by
    // position.
    for (const Kinetrax::CalculatorRegistryRow& row : registry)
        EXPECT_NE(Kinetrax::FindCalculatorText(row.typeName), nullptr) << row.typeName;

    const Kinetrax::CalculatorText* hp = Kinetrax::FindCalculatorText("HPAndTorqueCalculator");
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->displayName, "HP and Torque Calculator");
    // Texts are compared verbatim, so any change of wording in the catalogue has to be repeated
    // here.
    EXPECT_EQ(hp->description, "Calculates Horsepower from RPM, tire diamater, gear, and gear ratio");
    EXPECT_EQ(Kinetrax::FindCalculatorText("GPSAccelerationCalculator")->displayName,
              "GPS-Based Acceleration Calculator");
    EXPECT_EQ(Kinetrax::FindCalculatorText("AveragingCalculator")->description,
              "A calculator that smooths data sets by averaging using previous and/or future values");
    // Lookup is case-sensitive and returns null for an unknown name, so callers must check the
    // pointer before using it.
    EXPECT_EQ(Kinetrax::FindCalculatorText("speedconverter"), nullptr);
    EXPECT_EQ(Kinetrax::FindCalculatorText(""), nullptr);
}

TEST(CatalogueTest, EveryComponentRowIsComplete) {
    const auto& components = Kinetrax::ComponentCatalogue();
    ASSERT_EQ(components.size(), 29u);
    std::set<std::string> elements, classes;
    for (const Kinetrax::ComponentText& row : components) {
        EXPECT_FALSE(row.displayName.empty()) << row.elementName;
        EXPECT_FALSE(row.description.empty()) << row.elementName;
        elements.insert(row.elementName);
        classes.insert(row.className);
    }
    // Element names and class names are each unique, so neither can stand for two components.
    EXPECT_EQ(elements.size(), 29u);
    EXPECT_EQ(classes.size(), 29u);

    const Kinetrax::ComponentText* image = Kinetrax::FindComponentText("Image");
    ASSERT_NE(image, nullptr);
    // Components are found by element name, which can differ from the class: "Image" belongs to
    // GaugeImage and "Text" to StaticGaugeText.
    EXPECT_EQ(image->className, "GaugeImage");
    EXPECT_EQ(image->displayName, "Image");
    const Kinetrax::ComponentText* geo = Kinetrax::FindComponentText("GeoMap");
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->displayName, "Geo Map");
    // Only the beginning of this description is pinned; the text after it may change without
    // failing the test.
    EXPECT_EQ(geo->description.rfind("An Geo map component is used to show an image of a streetmap in a gauge.", 0),
              0u);
    EXPECT_EQ(Kinetrax::FindComponentText("Text")->className, "StaticGaugeText");
    EXPECT_EQ(Kinetrax::FindComponentText("DynamicText")->displayName, "Dynamic Text");
    EXPECT_EQ(Kinetrax::FindComponentText("Bar")->displayName, "Animated Bar");
    EXPECT_EQ(std::string(Kinetrax::kComponentBaseDisplayName), "Component");
    EXPECT_EQ(std::string(Kinetrax::kCalculatorBaseDisplayName), "Calculator");
}

}  // namespace
