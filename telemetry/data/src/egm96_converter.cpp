/*
 * Converts GPS altitudes above the WGS 84 ellipsoid into heights above the EGM96 geoid by
 * subtracting the local undulation. Initialize makes sure the shared geoid model has been asked to
 * load; GetValue then computes each result on demand from the row's three inputs and stores
 * nothing.
 */
#include "telemetry/data/egm96_converter.h"

#include "calculator_detail.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/geoid_model.h"

namespace Kinetrax {

namespace {
constexpr char kEgm96Type[] = "EGM96Converter";
// Positions in inputColumnIndices; they follow the order of the labels and keys set in the
// constructor and must change with them.
constexpr int kLongitudeInput = 0, kLatitudeInput = 1, kAltitudeInput = 2;
}  // namespace

EGM96Converter::EGM96Converter() {
    inputLabels = {"Input GPS Longitude / X", "Input GPS Latitude / Y", "Input GPS Altitude (Meters)"};
    inputKeys = {"InputGPSLongitudeColumnName", "InputGPSLatitudeColumnName", "InputGPSAltitudeMeters"};
    outputLabels = {"Output EGM96 Altitude (Meters)"};
    outputKeys = {"OutputGPSXColumnName", "OutputGPSYColumnName", "InputGPSAltitudeMetersColumnName"};
    InitializeColumnLists();
}

std::string EGM96Converter::GetDisplayName() const { return detail::CalculatorTextOf(kEgm96Type).displayName; }
std::string EGM96Converter::GetTypeName() const { return kEgm96Type; }
std::string EGM96Converter::GetDescription() const { return detail::CalculatorTextOf(kEgm96Type).description; }

void EGM96Converter::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    // Only the first call in the process loads anything, so the program folder has to be set
    // before any converter is initialised.
    GeoidModel::LoadSharedOnce(EngineFolders::GetInstance().GetProgramFolder());
}

double EGM96Converter::GetValue(DataColumnHolder& holder, int row, int) {
    // All three inputs are needed; one unassigned column makes every row 0.
    for (int column : inputColumnIndices)
        if (column < 0)
            return 0;
    const double longitude = holder.GetValue(row, inputColumnIndices[kLongitudeInput]);
    const double latitude = holder.GetValue(row, inputColumnIndices[kLatitudeInput]);
    const double altitude = holder.GetValue(row, inputColumnIndices[kAltitudeInput]);
    // Undulation takes latitude first, the reverse of the input order. Without a loaded model it
    // returns -0.53, so an altitude of 100 becomes 100.53.
    return altitude - GeoidModel::Shared().Undulation(latitude, longitude);
}

double EGM96Converter::GetMinimum(DataColumnHolder& holder, int outputIndex) {
    return GetValue(holder, GetMinimumRow(holder, outputIndex), outputIndex);
}

double EGM96Converter::GetMaximum(DataColumnHolder& holder, int outputIndex) {
    return GetValue(holder, GetMaximumRow(holder, outputIndex), outputIndex);
}

int EGM96Converter::GetMinimumRow(DataColumnHolder& holder, int) {
    return holder.GetMinimumRow(inputColumnIndices[kAltitudeInput]);
}

int EGM96Converter::GetMaximumRow(DataColumnHolder& holder, int) {
    return holder.GetMaximumRow(inputColumnIndices[kAltitudeInput]);
}

}  // namespace Kinetrax
