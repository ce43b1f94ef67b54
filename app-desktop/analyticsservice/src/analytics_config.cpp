#include "app-desktop/analyticsservice/analytics_config.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/text_utils.h"

namespace {

constexpr size_t kMaxConfigBytes = 64 * 1024;

bool isUuidForm(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

template <class T>
void readPositive(const rapidjson::Document& d, const char* key, T* out) {
    auto it = d.FindMember(key);
    if (it == d.MemberEnd()) return;
    if (it->value.IsInt64() && it->value.GetInt64() > 0 &&
        static_cast<uint64_t>(it->value.GetInt64()) <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
        *out = static_cast<T>(it->value.GetInt64());
    else
        KX_LOG_ERROR("AnalyticsServiceConfig: \"%s\" is not a positive integer; the default stays\n", key);
}

}  // namespace

std::string AnalyticsServiceConfig::defaultPath() {
    if (const char* env = std::getenv("KAVEX_ANALYTICS_CONFIG")) return env;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return kFileName;
    const std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + kFileName;
}

std::string AnalyticsServiceConfig::endpointFor(const std::string& origin) {
    const std::string https = httpsOrigin(origin);
    return https.empty() ? std::string() : https + kCollectorPath;
}

bool AnalyticsServiceConfig::load(const std::string& path, AnalyticsServiceConfig* config) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        KX_LOG_ERROR("AnalyticsServiceConfig: %s not found; nothing will be uploaded\n", path.c_str());
        return false;
    }
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    if (text.size() > kMaxConfigBytes || d.HasParseError() || !d.IsObject()) {
        KX_LOG_ERROR("AnalyticsServiceConfig: %s is not a JSON object\n", path.c_str());
        return false;
    }
    auto str = [&](const char* key) {
        auto it = d.FindMember(key);
        return it != d.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
    };
    for (auto [key, field] : {std::pair<const char*, std::string*>{"production_collector", &config->productionEndpoint},
                              std::pair<const char*, std::string*>{"staging_collector", &config->stagingEndpoint}}) {
        *field = endpointFor(str(key));
        if (field->empty()) KX_LOG_ERROR("AnalyticsServiceConfig: \"%s\" is not an https origin\n", key);
    }
    config->signingConstant = str("signing_constant");
    if (!isUuidForm(config->signingConstant)) {
        KX_LOG_ERROR("AnalyticsServiceConfig: \"signing_constant\" is missing or not in UUID form\n");
        config->signingConstant.clear();
    }
    AnalyticsParams& p = config->params;
    readPositive(d, "send_period_seconds", &p.sendPeriodSeconds);
    readPositive(d, "cache_threshold", &p.cacheThreshold);
    readPositive(d, "max_database_size", &p.maxDatabaseSize);
    readPositive(d, "wait_ms", &p.waitMs);
    readPositive(d, "connect_timeout_seconds", &p.upload.connectTimeoutSeconds);
    readPositive(d, "low_speed_time_seconds", &p.upload.lowSpeedTimeSeconds);
    readPositive(d, "low_speed_limit_bytes", &p.upload.lowSpeedLimitBytes);
    return true;
}

bool debugSettingsChooseStaging(bool debugFileExists, const std::string& stagingEnvironment) {
    return debugFileExists && (stagingEnvironment == "qa" || stagingEnvironment == "staging");
}

bool serverUrlChoosesStaging(bool debugFileExists, const std::string& stagingEnvironment,
                             const std::string& oauthServerUrl) {
    if (debugSettingsChooseStaging(debugFileExists, stagingEnvironment)) return true;
    const std::string lower = toLower(oauthServerUrl);
    return lower.find("staging") != std::string::npos || lower.find("qa") != std::string::npos;
}
