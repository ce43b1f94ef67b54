// libFuzzer target: arbitrary bytes as the analytics service's installed
// configuration "com.kavex.analyticsservice.json" (collectors, signing
// constant, tuning), and the collector choice its debug settings make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app-desktop/analyticsservice/analytics_config.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AnalyticsServiceConfig config;
    AnalyticsServiceConfig::load(kztest::writeFuzzInput(AnalyticsServiceConfig::kFileName, data, size), &config);
    (void)AnalyticsServiceConfig::endpointFor(text);
    (void)debugSettingsChooseStaging(true, text);
    return 0;
}
