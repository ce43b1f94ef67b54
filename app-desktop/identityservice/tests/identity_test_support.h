#pragma once
// What the identity tests share: the installed settings written for a test
// (cloud environments on the HTTPS fake, outside-service client values), the
// cloud's answers to a whole sign-in, and sentinel secrets that must never
// reach a log.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/https_fake.h"
#include "testsupport/secret_service.h"
#include "testsupport/testsupport.h"

namespace idtest {

constexpr const char* kUser = "sentinel.user@example.com";
constexpr const char* kPassword = "SENTINEL-PASSWORD-7f3";
constexpr const char* kAccessToken = "SENTINEL-ACCESS-TOKEN";
constexpr const char* kRefreshToken = "SENTINEL-REFRESH-TOKEN";
constexpr const char* kFacebookToken = "SENTINEL-FACEBOOK-TOKEN";
constexpr const char* kProvisioningKey = "TESTKEY-0123456789abcdef-0123456";  // 32 characters
constexpr const char* kProductionClientId = "prod-client-id";
constexpr const char* kYoutubeClientId = "yt-client.apps.example.invalid";
constexpr const char* kFacebookAppId = "1234567890";

inline kztest::HttpsFakeAnswer json(const std::string& body, int status = 200) {
    return kztest::HttpsFakeAnswer(status, body, {{"Content-Type", "application/json"}});
}

// Per test: its own home folders, the installed settings pointing at the fake,
// and the credential store the service will choose: the test process's
// gnome-keyring, or none (memory for the run only).
class Environment {
public:
    enum Keyring { WithKeyring, WithoutKeyring };
    explicit Environment(const kztest::HttpsFake& fake, Keyring keyring = WithoutKeyring) {
        setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
        setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", m_dir.file("state").c_str(), 1);
        if (keyring == WithKeyring) {
            unsetenv("KAVEX_CREDENTIAL_STORE");
            m_session = kztest::SecretServiceSession::shared();
        } else {
            setenv("KAVEX_CREDENTIAL_STORE", "memory", 1);
        }
        const std::string cloud = m_dir.file("com.kavex.cloudsdk.json");
        kztest::writeFile(cloud, R"({"environments":{)"
                                 R"("production":{"api_base_url":")" + fake.url() + R"(","client_id":")" +
                                     kProductionClientId + R"(","client_secret":"prod-client-secret"},)"
                                     R"("staging":{"api_base_url":")" + fake.url("/staging") +
                                     R"(","client_id":"staging-client-id","client_secret":"staging-secret"},)"
                                     R"("qa":{"api_base_url":")" + fake.url("/qa") +
                                     R"(","client_id":"qa-client-id","client_secret":"qa-secret"}},)"
                                     R"("device_provisioning_key":")" + kProvisioningKey + R"(",)"
                                     R"("ca_file":")" + fake.caFile() + R"("})");
        setenv("KAVEX_CLOUD_CONFIG", cloud.c_str(), 1);
        const std::string share = m_dir.file("com.kavex.share.json");
        kztest::writeFile(share, std::string(R"({"youtube_client_id":")") + kYoutubeClientId +
                                     R"(","youtube_client_secret":"yt-secret","facebook_app_id":")" + kFacebookAppId +
                                     R"(","facebook_app_secret":"fb-secret"})");
        setenv("KAVEX_SHARE_CONFIG", share.c_str(), 1);
    }
    ~Environment() {
        for (const char* v : {"KAVEX_CREDENTIAL_STORE", "KAVEX_CLOUD_CONFIG", "KAVEX_SHARE_CONFIG"})
            unsetenv(v);
    }
    const kztest::TempDir& dir() const { return m_dir; }
    std::string configFolder() const { return m_dir.file("config/Kavex"); }
    // The plain entry file an earlier version kept.
    std::string entryFile(const char* target) const { return configFolder() + "/" + target + ".json"; }
    void writeEarlierVersionFile(const char* target, const std::string& user, const std::string& secret) const {
        auto quoted = [](const std::string& text) {
            std::string out = "\"";
            for (char c : text)
                out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            return out + "\"";
        };
        std::filesystem::create_directories(configFolder());
        kztest::writeFile(entryFile(target), R"({"user":)" + quoted(user) + R"(,"secret":)" + quoted(secret) + "}");
    }
    // Every file under this test's folders, the test process's home and the
    // keyring's folder that holds the text.
    std::vector<std::string> filesHolding(const std::string& text) const {
        std::vector<std::string> found;
        std::vector<std::string> roots = {m_dir.path(), std::getenv("HOME")};
        if (m_session)
            roots.push_back(m_session->folder());
        for (const std::string& root : roots) {
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec) && kztest::readFile(it->path()).find(text) != std::string::npos)
                    found.push_back(it->path());
        }
        return found;
    }
    std::string certificates() const { return m_dir.file("data/Kavex/Certificates"); }
    std::string debugFolder() const { return m_dir.file("data/Kavex/Debug"); }

protected:
    kztest::TempDir m_dir;
    kztest::SecretServiceSession* m_session = nullptr;
};

// The cloud's side of a password sign-in, the profile and the provisioning.
inline void scriptSignIn(kztest::HttpsFake& fake) {
    fake.route("POST", "/v1/oauth2/token",
               json(std::string(R"({"access_token":")") + kAccessToken + R"(","refresh_token":")" + kRefreshToken +
                    R"(","expires_in":3600,"token_type":"bearer","scope":"public"})"));
    fake.route("GET", "/v1/oauth2/me", json(std::string(R"({"kavex_user_id":"u-1","email":")") + kUser + "\"}"));
    fake.route("GET", "/v1/accounts/u-1",
               json(R"({"id":5,"kavex_user_id":"u-1","first_name":"Ann","last_name":"Lee","nickname":"annie",)"
                    R"("analytics_opt_in":true,"analytics_opt_in_date":"2024-01-02",)"
                    R"("links":{"profile_avatar":"https://img.example/a.jpg"}})"));
    fake.route("POST", "/devices/*",
               json(R"({"device_access_token":"dat-1","iot_certificate_pem":"-----BEGIN CERTIFICATE-----\r\nDEV\r\n)"
                    R"(-----END CERTIFICATE-----\r\n","root_certificate":"-----BEGIN CERTIFICATE-----\nROOT\n)"
                    R"(-----END CERTIFICATE-----\n","mqtt_url":"mqtts://iot.example:8883"})",
                    201));
    fake.route("PUT", "/devices/*", json("{}"));
    fake.route("DELETE", "/devices/*", json("{}"));
    fake.route("POST", "/auth/link",
               json(R"({"id":"7","email":"e","guest":false,"confirmed":true,"suspended":false,"locked":false,"roles":null})"));
}

// The one SHA-256 an outside tool gives for "<key>-<id>", upper case.
inline std::string sha256Upper(const std::string& text) {
    const auto r = kztest::runCommand({"sh", "-c", "printf '%s' \"$0\" | sha256sum", text});
    std::string hex = r.output.substr(0, 64);
    for (char& c : hex)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

}  // namespace idtest
