#include "app-desktop/mediaservice/kinetrax_telemetry_engine.h"

#include <cmath>

#include "sdk-core/gcore/logger.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/telemetry_collection.h"

int KinetraxTelemetryEngine::Initialize(const std::string& dataFolder) {
    try {
        Kinetrax::DataProfileManager::GetInstance().Initialize(dataFolder);
        return 0;
    } catch (const std::exception& e) {
        KX_LOG_ERROR("KinetraxTelemetryEngine::Initialize: %s: %s\n", dataFolder.c_str(), e.what());
        return 1;
    }
}

bool KinetraxTelemetryEngine::GetBounds(const std::string& path, TelemetryBounds* bounds) {
    if (!bounds) return false;
    // The collection releases the file from the shared cache when it goes.
    Kinetrax::TelemetryCollection collection;
    try {
        Kinetrax::DataProfileManager::GetInstance().SmartLoadDataFile(path, collection, nullptr);
        collection.Recalculate();
    } catch (const std::exception& e) {
        KX_LOG_INFO("KinetraxTelemetryEngine::GetBounds: %s: %s\n", path.c_str(), e.what());
        return false;
    }
    const int lat = collection.GetLatitudeColumn(), lon = collection.GetLongitudeColumn();
    if (collection.GetDataFileCount() == 0 || collection.GetRowCount() <= 0 || lat < 0 || lon < 0) return false;
    const TelemetryBounds found{collection.GetMinimum(lat), collection.GetMaximum(lat), collection.GetMinimum(lon),
                                collection.GetMaximum(lon)};
    if (!std::isfinite(found.latMin) || !std::isfinite(found.latMax) || !std::isfinite(found.lonMin) ||
        !std::isfinite(found.lonMax))
        return false;
    *bounds = found;
    return true;
}
