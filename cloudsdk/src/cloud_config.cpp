#include "cloudsdk/cloud_config.h"

#include <rapidjson/document.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <curl/curl.h>

#include "cloudsdk/kxsdk.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk_private.h"

namespace KXSDKMorvane {

namespace {

std::mutex& configPathMutex() {
    static std::mutex m;
    return m;
}

std::string& configPathOverride() {
    static std::string path;
    return path;
}

bool readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

std::string memberText(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

void note(std::string* error, const std::string& text) {
    if (error)
        *error += (error->empty() ? "" : "; ") + text;
}

}  // namespace

void CloudConfig::setPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(configPathMutex());
    configPathOverride() = path;
}

std::string CloudConfig::path() {
    {
        std::lock_guard<std::mutex> lock(configPathMutex());
        if (!configPathOverride().empty())
            return configPathOverride();
    }
    if (const char* env = std::getenv("KAVEX_CLOUD_CONFIG"); env && *env)
        return env;
    // "." stands for an unknown program folder: never the working directory.
    const std::string beside = programFolder();
    if (!beside.empty() && beside != "." && readable(beside + "/" + kFileName))
        return beside + "/" + kFileName;
    const std::string system = std::string("/etc/kavex/") + kFileName;
    return readable(system) ? system : std::string();
}

bool CloudConfig::load(std::string* error) {
    const std::string file = path();
    if (file.empty()) {
        note(error, std::string("no ") + kFileName + " found");
        return false;
    }
    return loadFile(file, error);
}

bool CloudConfig::loadFile(const std::string& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        note(error, "cannot open " + file);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    rapidjson::Document doc;
    doc.Parse(content.c_str(), content.size());
    kxsdk::wipeText(&content);
    if (doc.HasParseError() || !doc.IsObject()) {
        note(error, file + " is not a JSON object");
        return false;
    }
    m_environments.clear();
    auto envs = doc.FindMember("environments");
    if (envs != doc.MemberEnd() && envs->value.IsObject()) {
        for (const auto& e : envs->value.GetObject()) {
            if (!e.value.IsObject())
                continue;
            CloudEnvironment env;
            env.baseUrl = memberText(e.value, "api_base_url");
            env.clientId = memberText(e.value, "client_id");
            env.clientSecret = memberText(e.value, "client_secret");
            env.musicCatalogueUrl = memberText(e.value, "music_catalogue_url");
            // Tokens go to this address: nothing but https is taken.
            if (strncasecmp(env.baseUrl.c_str(), "https://", 8) != 0 || env.baseUrl.size() <= 8) {
                note(error, std::string("environment \"") + e.name.GetString() + "\" has no https base URL");
                continue;
            }
            m_environments[e.name.GetString()] = std::move(env);
        }
    }
    m_provisioningKey = memberText(doc, "device_provisioning_key");
    m_caFile = memberText(doc, "ca_file");
    return true;
}

const CloudEnvironment* CloudConfig::environment(const std::string& name) const {
    auto it = m_environments.find(name);
    return it == m_environments.end() ? nullptr : &it->second;
}

void CloudConfig::applyCaDefault() const {
    if (!m_caFile.empty())
        kxsdk_morvane_set_default_ca_bundle(m_caFile.c_str());
}

void prepareCloudServiceProgram(const char* processName) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CloudConfig cloud;
    std::string error;
    if (cloud.load(&error))
        cloud.applyCaDefault();
    else
        KX_LOG_INFO("%s: %s; the system's CAs are used\n", processName, error.c_str());
}

}  // namespace KXSDKMorvane
