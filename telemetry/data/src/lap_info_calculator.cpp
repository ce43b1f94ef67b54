/*
 * Exposes the lap statistics of a TelemetryCollection as output columns: the constructor names the
 * columns from a shared list, and GetValue fetches a statistic by output index whatever the row.
 */
#include "telemetry/data/lap_info_calculator.h"

#include <pugixml.hpp>

#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

LapInfoCalculator::LapInfoCalculator() {
    for (const char* name : Names::kLapStatisticNames)
        outputLabels.push_back(name);
    outputKeys = outputLabels;
    InitializeColumnLists();
    outputColumnNames = outputLabels;
}

// Nothing to read or write: the statistics have no parameters.
void LapInfoCalculator::DeSerialize(const pugi::xpath_node&) {}
void LapInfoCalculator::Serialize(pugi::xml_document&, pugi::xml_node) {}

double LapInfoCalculator::GetValue(DataColumnHolder& holder, int, int outputIndex) {
    auto* collection = dynamic_cast<TelemetryCollection*>(&holder);
    if (!collection || outputIndex < 0 || outputIndex >= TelemetryCollection::kLapStatisticCount)
        return 0;
    const double value = collection->GetLapStatistic(outputIndex);
    switch (outputIndex) {
    // These indices follow the order of kLapStatisticNames, so reordering that list means changing
    // them too. A stored 0 at index 2 comes out as 1.
    case 2: case 7: case 10: case 14: case 22: case 25:
        return value + 1;  // lap and segment numbers are shown from 1
    default:
        return value;
    }
}

}  // namespace Kinetrax
