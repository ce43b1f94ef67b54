#pragma once
// GPS altitude (metres above the WGS 84 ellipsoid) to altitude above the
// EGM96 geoid, from longitude, latitude and altitude columns. The first
// Initialize of the process loads the shared geoid model from the engine's
// program folder ("CORCOEF", "EGM96"); values are computed on request. Its
// minimum and maximum are the corrected altitudes at the altitude input's
// extreme rows; its average is 0.
#include <memory>
#include <string>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class EGM96Converter : public Calculator {
public:
    EGM96Converter();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    // 0 while any input is unbound.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<EGM96Converter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder&, int) override { return 0; }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;
};

}  // namespace Kinetrax
