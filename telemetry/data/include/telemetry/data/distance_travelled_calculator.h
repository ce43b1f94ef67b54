#pragma once
// Cumulative distance along successive positions. Positions in "Feet" or
// "Meters" are planar; in "Degrees" (longitude, latitude) each step is the
// great-circle distance on a sphere of 3963 miles, in feet. The output unit
// ("Feet" or "Meters") applies on each request; "Degrees" as output unit
// makes every value and statistic request throw "Invalid output Unit ".
// Computes the distances in Initialize; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class DistanceTravelledCalculator : public Calculator {
public:
    struct CacheEntry {
        double x;
        double y;
        double distance;  // cumulative, in the input unit (feet for "Degrees")
    };

    DistanceTravelledCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required names of "Feet", "Meters",
    // "Degrees"; another name throws "Invalid input unit string '<name>'"
    // (or output).
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    // 0 while nothing is stored and for rows outside the stored ones.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<DistanceTravelledCalculator>();
    }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // Codes in "Feet", "Meters", "Degrees".
    int GetInputUnit() const { return m_inputUnit; }
    int GetOutputUnit() const { return m_outputUnit; }
    void SetUnits(int input, int output) {
        m_inputUnit = input;
        m_outputUnit = output;
    }

    // Great-circle distance in feet between two longitude/latitude points in
    // degrees, on the engine's sphere (radius 3963 miles, 57.2958 degrees per
    // radian). Haversine form: exact to the centimetre at GPS steps.
    static double DegreesStepFeet(double x0, double y0, double x1, double y1);

private:
    double ToOutputUnit(double distance) const;

    int m_inputUnit = 0;
    int m_outputUnit = 0;
    // Entries by value, not one shared entry per row: nothing outside the
    // calculator holds an entry, and a row costs no allocation.
    std::vector<CacheEntry> m_cache;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax
