#pragma once
// The door into the overlay engine: starting it, creating and copying overlay
// entries and listing the gauge templates. None of these throws; each catches
// what its work lets out, logs "KinetraxApi::<name>() caught exception: " with
// the error's text and reports failure. Until the engine is initialised,
// CreateTelemetryEntry gives none (with its log line) and the template
// catalogue is empty. Callers make one call at a time: the engine's
// process-wide state (folders, localisation, templates) has no lock.
#include <string>

#include "telemetry/gauges/telemetry_entry.h"

namespace KinetraxApi {

// Once per process, with the telemetry data folder (relative paths against the
// current folder): its localisation files, data profiles and gauge templates
// ("Templates" below it; none when missing). 0 done, 1 failed (the engine
// stays uninitialised, so a later call tries again), 2 already initialised.
int Initialize(const char* dataFolder);

// A new entry (language "en", 1920 x 1080, no files, no template, no gauges)
// that the caller owns, or none.
Kinetrax::TelemetryEntry* CreateTelemetryEntry();
// A copy the caller owns; deep gives it gauges of its own, otherwise it
// shares the source's. None for a missing source or a failed copy.
Kinetrax::TelemetryEntry* CloneTelemetryEntry(Kinetrax::TelemetryEntry* source, int deep);
// The catalogue's template names, each with its zero, into buffers of 256
// bytes: 2 for a missing array or count, when the names outnumber the
// capacity (count = capacity) or a name does not fit (count = names written).
int GetGaugeTemplateList(char (*names)[256], unsigned int capacity, unsigned int* count);
int GetGaugeTemplateListCount(unsigned int* count);

// Another engine behind these functions, for the unit tests of their callers
// (a recording fake); null gives the functions back to the engine. Install it
// before the calls it should answer.
struct EngineOverride {
    Kinetrax::TelemetryEntry* (*createTelemetryEntry)();
    Kinetrax::TelemetryEntry* (*cloneTelemetryEntry)(Kinetrax::TelemetryEntry* source, int deep);
    int (*getGaugeTemplateList)(char (*names)[256], unsigned int capacity, unsigned int* count);
    int (*getGaugeTemplateListCount)(unsigned int* count);
};
void SetEngineOverride(const EngineOverride* engine);

}  // namespace KinetraxApi
