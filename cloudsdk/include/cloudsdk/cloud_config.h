#pragma once
// The installed configuration of the cloud: per environment (production,
// staging, qa) the API base URL, the client credentials and the music
// catalogue address; the device-manager provisioning key; an optional CA file.
// File "com.kavex.cloudsdk.json", found like the bus-token file: the path set
// here, else $KAVEX_CLOUD_CONFIG, else beside the program, else /etc/kavex.
// Secrets stay out of the source: the file carries them.
#include <map>
#include <string>

namespace KXSDKMorvane {

struct CloudEnvironment {
    std::string baseUrl;  // always https
    std::string clientId;
    std::string clientSecret;
    std::string musicCatalogueUrl;
};

class CloudConfig {
public:
    static constexpr const char* kFileName = "com.kavex.cloudsdk.json";

    // An override for every later look-up (empty: back to the search).
    static void setPath(const std::string& path);
    // The file that would be read ("" when none is found).
    static std::string path();

    // Reads path() / the given file. False with *error when the file is
    // missing or not the expected JSON; an environment whose base URL is not
    // https is left out (and said in *error) while the rest is kept.
    bool load(std::string* error = nullptr);
    bool loadFile(const std::string& file, std::string* error = nullptr);

    // NULL when the environment is not configured.
    const CloudEnvironment* environment(const std::string& name) const;
    const std::string& provisioningKey() const { return m_provisioningKey; }
    const std::string& caFile() const { return m_caFile; }
    // Makes the CA file (when set) the default of every settings handle
    // created from now on; programs call it once at start.
    void applyCaDefault() const;

private:
    std::map<std::string, CloudEnvironment> m_environments;
    std::string m_provisioningKey;
    std::string m_caFile;
};

// The start of a service program that calls the cloud, once its logging is
// set up: the HTTP library once per process, then the installation's CA (the
// system's CAs when there is no configuration). Before any settings handle is made.
void prepareCloudServiceProgram(const char* processName);

}  // namespace KXSDKMorvane
