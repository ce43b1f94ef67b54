#pragma once
// A column holder over plain vectors for calculator tests: column 0 is the
// time ("Time"), the others are named; values keep NaN for GetRawValue and
// read as 0 through GetValue, as real holders do.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/running_statistics.h"

namespace kztelemetry {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

class TableHolder : public Kinetrax::DataColumnHolder {
public:
    explicit TableHolder(std::vector<double> times) { add("Time", std::move(times)); }
    TableHolder& add(const std::string& name, std::vector<double> values) {
        names.push_back(name);
        columns.push_back(std::move(values));
        return *this;
    }

    double GetInputValueAtRowIndex(int row, int column) override { return GetRawValue(row, column); }
    double GetRawValue(int row, int column) override {
        if (column < 0 || column >= int(columns.size()) || row < 0 || row >= int(columns[size_t(column)].size()))
            return 0;
        return columns[size_t(column)][size_t(row)];
    }
    double GetValue(int row, int column) override {
        const double v = GetRawValue(row, column);
        return std::isfinite(v) ? v : 0;
    }
    int GetColumnIndex(const std::string& name) override {
        for (size_t i = 0; i < names.size(); ++i)
            if (!name.empty() && names[i] == name)
                return int(i);
        return -1;
    }
    int GetRowCount() override { return columns.empty() ? 0 : int(columns[0].size()); }
    int GetTimeColumnIndex() override { return 0; }
    double GetMinimum(int column) override { return statisticsOf(column).minimum; }
    double GetMaximum(int column) override { return statisticsOf(column).maximum; }
    int GetMinimumRow(int column) override { return int(statisticsOf(column).minimumPosition); }
    int GetMaximumRow(int column) override { return int(statisticsOf(column).maximumPosition); }
    double GetAverage(int column) override { return statisticsOf(column).Average(); }

    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;

private:
    Kinetrax::RunningStatistics statisticsOf(int column) {
        Kinetrax::RunningStatistics s;
        for (int r = 0; r < GetRowCount(); ++r)
            s.Add(GetValue(r, column));
        return s;
    }
};

// Row times 0, step, 2 step, ...
inline std::vector<double> evenTimes(int rows, double step = 1) {
    std::vector<double> t;
    for (int i = 0; i < rows; ++i)
        t.push_back(i * step);
    return t;
}

}  // namespace kztelemetry

#include <memory>
#include <pugixml.hpp>

#include "telemetry/data/calculator.h"

namespace kztelemetry {

// A calculator of class T read from an element with the attributes and the
// input column names (the exceptions of DeSerialize pass through).
template <class T>
std::shared_ptr<T> configured(const std::string& attributes, const std::vector<std::string>& inputs) {
    std::string xml = "<C " + attributes + "><InputColumns>";
    for (const std::string& input : inputs)
        xml += "<InputColumn>" + input + "</InputColumn>";
    xml += "</InputColumns></C>";
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    auto calculator = std::make_shared<T>();
    calculator->DeSerialize(pugi::xpath_node(doc.document_element()));
    return calculator;
}

// Every row's value of one output.
inline std::vector<double> outputOf(Kinetrax::Calculator& calculator, Kinetrax::DataColumnHolder& holder,
                                    int output = 0) {
    std::vector<double> values;
    for (int r = 0; r < holder.GetRowCount(); ++r)
        values.push_back(calculator.GetValue(holder, r, output));
    return values;
}

}  // namespace kztelemetry
