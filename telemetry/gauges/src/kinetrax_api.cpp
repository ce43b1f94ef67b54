#include "telemetry/gauges/kinetrax_api.h"

#include <atomic>

#include "telemetry/data/log_message.h"

// The overlay engine itself is not part of this build yet: it counts as never
// initialised, so it makes no entries and its template catalogue is empty.

namespace {

std::atomic<const KinetraxApi::EngineOverride*> g_override{nullptr};

const KinetraxApi::EngineOverride* engineOverride() { return g_override.load(); }

}  // namespace

namespace KinetraxApi {

void SetEngineOverride(const EngineOverride* engine) { g_override.store(engine); }

Kinetrax::TelemetryEntry* CreateTelemetryEntry() {
    if (const EngineOverride* o = engineOverride(); o && o->createTelemetryEntry) return o->createTelemetryEntry();
    Kinetrax::LogMessage("KinetraxApi::CreateTelemetryEntry() -- KinetraxApi not initialized!");
    return nullptr;
}

Kinetrax::TelemetryEntry* CloneTelemetryEntry(Kinetrax::TelemetryEntry* source, int deep) {
    if (const EngineOverride* o = engineOverride(); o && o->cloneTelemetryEntry)
        return o->cloneTelemetryEntry(source, deep);
    // Only the engine's own entries can be copied, and it has made none.
    return nullptr;
}

int GetGaugeTemplateList(char (*names)[256], unsigned int capacity, unsigned int* count) {
    if (const EngineOverride* o = engineOverride(); o && o->getGaugeTemplateList)
        return o->getGaugeTemplateList(names, capacity, count);
    if (!names || !count) return 2;
    *count = 0;
    return 0;
}

int GetGaugeTemplateListCount(unsigned int* count) {
    if (const EngineOverride* o = engineOverride(); o && o->getGaugeTemplateListCount)
        return o->getGaugeTemplateListCount(count);
    if (!count) return 2;
    *count = 0;
    return 0;
}

}  // namespace KinetraxApi
