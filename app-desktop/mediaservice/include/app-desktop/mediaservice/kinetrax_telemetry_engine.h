#pragma once
// The media service's telemetry engine over the telemetry data layer: it
// starts the data-profile manager on the telemetry data folder and reads a
// movie's camera track into a collection of its own to find the latitude and
// longitude extremes. Stands in for the overlay engine's entry point until
// that exists. Initialize once, before GetBounds; GetBounds may then run on
// any one thread at a time.
#include <string>

#include "app-desktop/mediaservice/media_service.h"

class KinetraxTelemetryEngine : public TelemetryEngine {
public:
    // 0, or 1 when the data folder does not load (logged).
    int Initialize(const std::string& dataFolder) override;
    bool GetBounds(const std::string& path, TelemetryBounds* bounds) override;
};
