#pragma once
// The media service's telemetry engine over the overlay engine: it starts the
// engine on the telemetry data folder and reads a movie's camera track into an
// overlay entry of its own to find the latitude and longitude extremes.
// Initialize once, before GetBounds; GetBounds may then run on any one thread
// at a time.
#include <string>

#include "app-desktop/mediaservice/media_service.h"

class KinetraxTelemetryEngine : public TelemetryEngine {
public:
    // 0, or 1 when the data folder does not load (logged).
    int Initialize(const std::string& dataFolder) override;
    bool GetBounds(const std::string& path, TelemetryBounds* bounds) override;
};
