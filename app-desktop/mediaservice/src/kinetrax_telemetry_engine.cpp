/*
 * Starts the Kinetrax engine and reads from one file the range of latitudes and longitudes it
 * covers. Both calls go to KinetraxApi, and GetBounds opens its own entry for each file, so no
 * state is kept here between calls.
 */
#include "app-desktop/mediaservice/kinetrax_telemetry_engine.h"

#include <cmath>
#include <memory>

#include "sdk-core/gcore/logger.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/kinetrax_api.h"

int KinetraxTelemetryEngine::Initialize(const std::string& dataFolder) {
    // 2: the engine already runs in this process (one start per process).
    const int result = KinetraxApi::Initialize(dataFolder.c_str());
    if (result == 0 || result == 2) return 0;
    KX_LOG_ERROR("KinetraxTelemetryEngine::Initialize: %s did not load\n", dataFolder.c_str());
    return 1;
}

bool KinetraxTelemetryEngine::GetBounds(const std::string& path, TelemetryBounds* bounds) {
    if (!bounds) return false;
    // The entry releases the file from the engine's shared cache when it goes.
    std::unique_ptr<Kinetrax::TelemetryEntry> entry(KinetraxApi::CreateTelemetryEntry());
    // Declared after the entry, so this reference is dropped before the entry is destroyed.
    std::shared_ptr<Kinetrax::TelemetryCollection> collection;
    if (!entry || entry->AddDataFile(path.c_str(), nullptr) != 0 || entry->GetTelemetryCollection(&collection) != 0 ||
        !collection) {
        KX_LOG_INFO("KinetraxTelemetryEngine::GetBounds: %s: no telemetry\n", path.c_str());
        return false;
    }
    const int lat = collection->GetLatitudeColumn(), lon = collection->GetLongitudeColumn();
    // A negative index means that the column is not there, so both are checked before they are
    // used to ask for a minimum or maximum.
    if (collection->GetDataFileCount() == 0 || collection->GetRowCount() <= 0 || lat < 0 || lon < 0) return false;
    const TelemetryBounds found{collection->GetMinimum(lat), collection->GetMaximum(lat), collection->GetMinimum(lon),
                                collection->GetMaximum(lon)};
    // One NaN or infinite limit rejects the whole file. The caller's bounds are written only after
    // this test, so a false answer leaves them untouched.
    if (!std::isfinite(found.latMin) || !std::isfinite(found.latMax) || !std::isfinite(found.lonMin) ||
        !std::isfinite(found.lonMax))
        return false;
    *bounds = found;
    return true;
}
