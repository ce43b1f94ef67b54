#pragma once
// Projects longitude (output 0) and latitude (output 1) in degrees to planar
// X and Y, value by value: spherical Mercator on the 6378137 m sphere
// ("SphericalMercator", the default of a new converter), or fixed metres per
// degree ("Old", what an element without "algorithm" gets); then to "Feet",
// "Meters", "Miles" or "Kilometers". The origin is longitude 0 on the equator.
// Minimum, maximum and average of an output are those of the input column
// that feeds it, projected, with that column's rows of the extremes.
#include <memory>
#include <string>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class DegreesToCartesianConverter : public Calculator {
public:
    DegreesToCartesianConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" ("Degrees") and "outputUnit" are required, "algorithm" is
    // optional ("Old"); a name outside its list throws "Invalid ... string '<name>'".
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override {
        return std::make_shared<DegreesToCartesianConverter>();
    }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;
    // A value of input 0 (longitude, to X) or input 1 (latitude, to Y), projected.
    double Convert(int input, double value) const;

    // Codes in "Feet", "Meters", "Miles", "Kilometers" and "Old", "SphericalMercator".
    int GetOutputUnit() const { return m_outputUnit; }
    int GetAlgorithm() const { return m_algorithm; }
    void SetOutputUnit(int unit) { m_outputUnit = unit; }
    void SetAlgorithm(int algorithm) { m_algorithm = algorithm; }

private:
    int m_inputUnit = 0;
    int m_outputUnit = 0;
    // Metres per degree of longitude and of latitude of the "Old" projection.
    const double m_xScale = 90741.56992194439;
    const double m_yScale = 110949.53635770809;
    int m_algorithm = 1;
};

}  // namespace Kinetrax
