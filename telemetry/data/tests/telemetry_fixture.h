/*
 * Supplies a calculator whose results can be worked out by hand, a settings folder on disk and a
 * way to run xmllint. A test names the calculator's inputs and output, Initialize binds those
 * names to column numbers, and values then come from GetValue row by row, while minimum, maximum
 * and average come from statistics gathered during Initialize. The folder belongs to its object,
 * which a test keeps as a member or local while the code under test reads from it.
 */
#pragma once
// Shared pieces of the data layer's tests: a small two-input calculator, a
// data folder written in a temp dir, and log capture.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/running_statistics.h"
#include "telemetry/data/xml_helpers.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

namespace kztelemetry {

// Output 0 is input A + input B + the "offset" parameter, computed per row.
class SumCalculator : public Kinetrax::Calculator {
public:
    // The labels and keys are set before InitializeColumnLists, which takes no arguments and so
    // can work only from what is already in place.
    SumCalculator() {
        inputLabels = {"Input A", "Input B"};
        inputKeys = {"InputAColumnName", "InputBColumnName"};
        outputLabels = {"Sum"};
        outputKeys = {"OutputValueColumnName"};
        InitializeColumnLists();
    }

    // The cast is unchecked, so the other calculator must really be a SumCalculator. The run count
    // and the statistics are not copied; they belong to the instance that was initialized.
    void CopyFrom(const Kinetrax::Calculator& other) override {
        Calculator::CopyFrom(other);
        offset = static_cast<const SumCalculator&>(other).offset;
    }
    // A missing "offset" attribute reads as 0, which leaves a plain sum.
    void DeSerialize(const pugi::xpath_node& element) override {
        Calculator::DeSerialize(element);
        offset = Kinetrax::GetOptionalDoubleAttribute(element, "offset", 0);
    }
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override {
        Calculator::Serialize(document, element);
        Kinetrax::SetDoubleAttribute(document, element, "offset", offset);
    }
    // The base class goes first because GetValue below reads the input column indices, which have
    // to be bound by then. Reset keeps a second run from adding to the figures of the first.
    void Initialize(Kinetrax::DataColumnHolder& holder) override {
        Calculator::Initialize(holder);
        ++initializeCount;
        statistics.Reset();
        // Rows are fed in order from 0 because Add gets no row number, and GetMinimumRow and
        // GetMaximumRow later use the recorded position as a row.
        for (int r = 0; r < holder.GetRowCount(); ++r)
            statistics.Add(GetValue(holder, r, 0));
    }
    // Computed afresh from the holder on every call; the output index is ignored because there is
    // a single output. Inputs 20 and 1 with offset 0 give 21.
    double GetValue(Kinetrax::DataColumnHolder& holder, int row, int) override {
        return holder.GetValue(row, inputColumnIndices[0]) + holder.GetValue(row, inputColumnIndices[1]) + offset;
    }
    // The new instance has offset 0; CopyFrom is what carries the parameter over.
    std::shared_ptr<Kinetrax::Calculator> CreateInstance() const override { return std::make_shared<SumCalculator>(); }
    // These getters ignore the holder and answer from the last Initialize, so data changed since
    // then does not show until it runs again.
    double GetMinimum(Kinetrax::DataColumnHolder&, int) override { return statistics.minimum; }
    double GetMaximum(Kinetrax::DataColumnHolder&, int) override { return statistics.maximum; }
    int GetMinimumRow(Kinetrax::DataColumnHolder&, int) override { return int(statistics.minimumPosition); }
    int GetMaximumRow(Kinetrax::DataColumnHolder&, int) override { return int(statistics.maximumPosition); }
    double GetAverage(Kinetrax::DataColumnHolder&, int) override { return statistics.Average(); }
    std::string GetTypeName() const override { return "SumCalculator"; }
    std::string GetDescription() const override { return "Adds two columns."; }

    double offset = 0;
    // Counts runs of Initialize and is never reset, so a test can tell that a calculator was run
    // even when it got no column.
    int initializeCount = 0;
    Kinetrax::RunningStatistics statistics;
};

// A data-types file with the time keys, GPS, a duplicated category and "Other".
inline const char* kTestDataTypes = R"(<?xml version="1.0"?>
<DataTypes>
  <Category name="Time" special="Required">
    <DataType special="RunningTimeSecs">Running Time</DataType>
    <DataType special="Date">Date</DataType>
    <DataType special="TimeOfDay">Time Of Day</DataType>
  </Category>
  <Category name="GPS">
    <DataType special="Latitude">Latitude</DataType>
  </Category>
  <Category name="GPS">
    <DataType special="Longitude">Longitude</DataType>
    <DataType special="Latitude">Latitude 2</DataType>
  </Category>
  <Category name="Other">
    <DataType special="Other">Other</DataType>
  </Category>
</DataTypes>
)";

// A data folder in a temp dir: "Settings/DataTypes.xml", "Settings/trackDB.xml"
// (when given) and "DataProfiles/<name>" files.
class DataFolder {
public:
    // Empty text for either argument leaves that file out, so a test can have a folder without it.
    explicit DataFolder(const std::string& dataTypes = kTestDataTypes, const std::string& trackDb = "") {
        // Both directories are made up front, since the files below and those from addProfile are
        // written straight into them.
        kztest::runCommand({"mkdir", "-p", m_dir.file("Settings"), m_dir.file("DataProfiles")});
        if (!dataTypes.empty())
            kztest::writeFile(m_dir.file("Settings/DataTypes.xml"), dataTypes);
        if (!trackDb.empty())
            kztest::writeFile(m_dir.file("Settings/trackDB.xml"), trackDb);
    }
    const std::string& path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    // Returns the full path of the written file, ready to be handed to a loader.
    std::string addProfile(const std::string& name, const std::string& text) const {
        const std::string p = m_dir.file("DataProfiles/" + name);
        kztest::writeFile(p, text);
        return p;
    }

private:
    kztest::TempDir m_dir;
};

// Runs xmllint with the arguments; the output and exit code.
inline kztest::CommandResult xmllint(std::vector<std::string> args) {
    // runCommand takes the program as the first element. The list was passed by value, so the
    // caller's copy is untouched.
    args.insert(args.begin(), "xmllint");
    return kztest::runCommand(args);
}

}  // namespace kztelemetry
