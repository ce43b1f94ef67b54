#pragma once
// The engine's process-wide start-up and shut-down. The plug-in that hosts
// the engine runs the steps once, in the order of startEngineStatics, and
// releaseEngineStatics when it shuts down. Each call is safe from any thread.
#include <cstdint>
#include <string>

#include "engine/render/image/engine_status.h"

// 3 runs the filter library's one-time run-mode choice (its run-mode line is
// printed once per process); every mode enables decoding through the decode
// runtime. 0.
TRStatus setPipelineMode(int32_t mode);

// Loads the retiming kit from the program's folder (the optical-flow
// generator's loadKronos): 0, or 5 with "Failure to InitializeKronosLibrary"
// on standard error (retiming is then unavailable).
TRStatus bindRetimingKit();

// Starts the telemetry overlay engine on "<programFolder>/telemetrydata";
// true when the engine answered non-zero (it failed, or was started before).
bool initializeTelemetry(const std::string& programFolder);

// setPipelineMode, TRMediaPlayerGLContext::acquireForPlugin, bindRetimingKit
// and initializeTelemetry with the program's own folder. A kit or telemetry
// engine that cannot start does not stop the others. acquireForPlugin's result.
TRStatus startEngineStatics(int32_t pipelineMode);

// Gives back the decode runtime taken at start-up. 0.
TRStatus releaseEngineStatics();

// Tests: the telemetry engine's start function (null: the real engine's).
using TRTelemetryInitializer = int (*)(const char* dataFolder);
void setTelemetryInitializerForTests(TRTelemetryInitializer initializer);
