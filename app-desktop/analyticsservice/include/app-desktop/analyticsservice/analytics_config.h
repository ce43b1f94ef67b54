#pragma once
// The analytics service's installed configuration, "com.kavex.analyticsservice.json"
// beside the program (or $KAVEX_ANALYTICS_CONFIG):
//   "production_collector", "staging_collector": https origins ("https://host[:port]");
//       the collector path "/dse-ep/MessageProxy" is added here
//   "signing_constant": the request-signing constant, 36 characters in UUID form
//   optional tuning: "send_period_seconds", "cache_threshold", "max_database_size",
//       "wait_ms", "connect_timeout_seconds", "low_speed_time_seconds", "low_speed_limit_bytes"
//       (positive integers)
// A collector that is not a plain https origin is refused (left empty, so nothing
// is sent there). The signing constant is never logged.
#include <string>

#include "app-desktop/analyticsservice/analytics_manager.h"

struct AnalyticsServiceConfig {
    static constexpr const char* kFileName = "com.kavex.analyticsservice.json";
    static constexpr const char* kCollectorPath = "/dse-ep/MessageProxy";

    std::string productionEndpoint;  // full URL, or empty
    std::string stagingEndpoint;
    std::string signingConstant;
    AnalyticsParams params;

    // $KAVEX_ANALYTICS_CONFIG when set, else the file beside the running program.
    static std::string defaultPath();
    // Fills what the file holds; false (logged) when it is missing or no JSON object.
    // Refused values are logged and left at their defaults.
    static bool load(const std::string& path, AnalyticsServiceConfig* config);
    // "https://host[:port]" (one trailing "/" allowed) + kCollectorPath; empty otherwise.
    static std::string endpointFor(const std::string& origin);
};

// Which collector the service's debug settings and the cloud sign-in choose.
// applyDebugSettings: with the debug file, its "StagingEnvironment" value exactly
// "qa" or "staging" chooses staging; otherwise production.
bool debugSettingsChooseStaging(bool debugFileExists, const std::string& stagingEnvironment);
// getAnalyticsServerUrl: the debug file's "qa" or "staging" wins; otherwise an OAuth
// server URL containing "staging" or "qa" (any case) chooses staging.
bool serverUrlChoosesStaging(bool debugFileExists, const std::string& stagingEnvironment,
                             const std::string& oauthServerUrl);
