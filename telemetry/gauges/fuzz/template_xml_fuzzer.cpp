// libFuzzer target: arbitrary text as a gauge template file (template.cdp in
// a template folder, its gauges looked up below "Gauges") and as a saved
// overlay entry. Both refuse bad documents by throwing or failing; only
// sanitizer findings count.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "telemetry/gauges/kinetrax_api.h"
#include "telemetry/gauges/telemetry_entry_impl.h"
#include "telemetry/gauges/template_manager.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KinetraxApi::Initialize(KZ_TELEMETRY_DATA);
    return 0;
}

// fontconfig keeps caches it never frees (the gauges' fonts): not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kztest::writeFuzzInput("template.cdp", data, size);
    try {
        Kinetrax::Template t(kztest::fuzzScratchFolder());
        t.Load();
    } catch (const std::exception&) {
    }
    Kinetrax::TelemetryEntryImpl entry;
    entry.DeSerialize(text.c_str());
    return 0;
}
