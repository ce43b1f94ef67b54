#pragma once
// A calculator that converts input values one by one, on request: output k
// reads input k (the last input for higher outputs), and its statistics are
// the holder's statistics of that input column, converted the same way (rows
// unchanged). Nothing is kept between requests.
#include "telemetry/data/calculator.h"

namespace Kinetrax {

class ValueConverter : public Calculator {
public:
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;

    // The output's value for one value of the input that feeds it.
    virtual double Convert(int input, double value) const = 0;

private:
    int InputOf(int outputIndex) const;
    int ColumnOf(int outputIndex) const;
};

}  // namespace Kinetrax
