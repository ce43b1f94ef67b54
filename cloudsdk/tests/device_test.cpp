// The device wrapper's outcome codes, and the key pair and certificate
// request checked by openssl.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <string>

#include "cloud_test_util.h"
#include "cloudsdk/device.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "cloudsdk/settings.h"
#include "testsupport/failing_allocations.h"

namespace {

using cloudtest::jsonAnswer;
using KXSDKMorvane::Device;

class DeviceCalls : public cloudtest::SettingsObjectTest {};

TEST_F(DeviceCalls, ProvisionOutcomes) {
    const std::string longest(Device::kMaxDeviceIdBytes, 'd');
    struct Row {
        const char* name;
        std::function<void(Device&)> setUp;
        kztest::HttpsFakeAnswer answer;
        int32_t status;
        bool sent;
    } rows[] = {
        {"a device id of 1024 bytes is sent", [&](Device& d) { d.device_id = longest; },
         jsonAnswer(R"({"device_access_token":"dat"})", 201), Device::kOk, true},
        {"1025 bytes", [&](Device& d) { d.device_id = longest + "d"; }, jsonAnswer("{}"), Device::kDeviceIdTooLong,
         false},
        {"no device id", [](Device& d) { d.device_id.clear(); }, jsonAnswer("{}"), Device::kNoDeviceId, false},
        {"no settings", [](Device& d) { d.settings = nullptr; }, jsonAnswer("{}"), Device::kNoSettings, false},
        {"neither sat nor addresses",
         [](Device& d) {
             d.sat.clear();
             d.mac_addresses.clear();
         },
         jsonAnswer("{}"), Device::kNoAuthentication, false},
        {"no request: certificates not needed", [](Device&) {}, jsonAnswer(R"({"device_access_token":"dat"})"),
         Device::kOk, true},
        {"request sent, no certificate nor address", [](Device& d) { d.csr_pem = "CSR"; },
         jsonAnswer(R"({"device_access_token":"dat","root_certificate":"root"})"), Device::kNoMqttUrl, true},
        {"request sent, no root certificate", [](Device& d) { d.csr_pem = "CSR"; },
         jsonAnswer(R"({"device_access_token":"dat","iot_certificate_pem":"c","mqtt_url":"m"})"),
         Device::kNoRootCertificate, true},
        {"no device token in the answer", [](Device&) {}, jsonAnswer(R"({"mqtt_url":"m"})"), Device::kCallFailed, true},
        {"refused", [](Device&) {}, jsonAnswer("{}", 403), Device::kCallFailed, true},
        {"answer without a body", [](Device&) {}, jsonAnswer("", 201), Device::kCallFailed, true},
        {"everything", [](Device& d) { d.csr_pem = "CSR"; },
         jsonAnswer(R"({"device_access_token":"dat","iot_certificate_pem":"c","root_certificate":"r","mqtt_url":"m"})"),
         Device::kOk, true},
    };
    for (const Row& row : rows) {
        fake->clearRequests();
        fake->route("POST", "/devices/*", row.answer);
        Device d;
        d.settings = object.get();
        d.device_id = "pc-1";
        d.sat = "SAT";
        row.setUp(d);
        const KXSDKMorvane::CallResult r = d.provision();
        EXPECT_EQ(row.status, r.status) << row.name;
        EXPECT_EQ(row.sent, !fake->requests().empty()) << row.name;
        if (row.sent) {
            EXPECT_EQ(row.answer.status, r.http_status) << row.name;
        }
    }

    fake->route("POST", "/devices/*",
                jsonAnswer(R"({"device_access_token":"dat","iot_certificate_pem":"c","root_certificate":"r","mqtt_url":"m"})"));
    Device d;
    d.settings = object.get();
    d.setDeviceId("pc-1");
    d.sat = "SAT";
    d.csr_pem = "CSR";
    ASSERT_EQ(Device::kOk, d.provision().status);
    EXPECT_EQ("m", d.getMqttUrl());
    EXPECT_EQ("c", d.getIotCertificate());
    EXPECT_EQ("r", d.getRootCertificate());
    EXPECT_EQ("dat", object->getDeviceToken());
    EXPECT_EQ("pc-1", object->getDeviceId());
}

TEST_F(DeviceCalls, AuthorizeAndDeauthorizeMoveTheDeviceRenewal) {
    fake->route("PUT", "/devices/pc-1/user", {jsonAnswer("{}", 410), jsonAnswer("")});
    fake->route("DELETE", "/devices/pc-1/user", jsonAnswer(""));
    fake->route("GET", "/media", jsonAnswer("{}", 401));
    fake->route("GET", "/devices/pc-1/user", jsonAnswer("{}", 403));
    Device d;
    d.settings = object.get();
    d.device_id = "pc-1";
    d.device_access_token = "dat";
    EXPECT_EQ(Device::kNoAccessToken, d.authorize().status);
    EXPECT_TRUE(fake->requests().empty());

    object->setOAuth2Tokens("user-token", "");
    KXSDKMorvane::CallResult r = d.authorize();
    EXPECT_EQ(Device::kCallFailed, r.status);
    EXPECT_EQ(-45, r.sdk_result);
    EXPECT_EQ(Device::kOk, d.authorize().status);

    // Authorised: a refused request now tries device authentication.
    cloudtest::Body body;
    int status = 0;
    kxsdk_http_get(object->handle(), url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1);
    ASSERT_EQ(1u, requestsFor("GET", "/devices/pc-1/user").size());
    EXPECT_EQ("dat", requestsFor("GET", "/devices/pc-1/user")[0].header("Device-Access-Token"));

    // Deauthorised with an empty answer: no device token, no device renewal.
    EXPECT_EQ(Device::kOk, d.deauthorize().status);
    fake->clearRequests();
    kxsdk_http_get(object->handle(), url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1);
    EXPECT_TRUE(requestsFor("GET", "/devices/pc-1/user").empty());
}

TEST_F(DeviceCalls, AuthorizeAnswersMinusTwoWhenATokenHeaderCannotBeMade) {
    fake->route("PUT", "/devices/pc-1/user", jsonAnswer("{}"));
    const std::string big(1 << 20, 't');
    struct Row {
        const char* accessToken;
        const char* deviceToken;
        const char* logged;
    } rows[] = {
        {big.c_str(), "dat", "kxsdk_morvane_device_manager_authorize: malloc access token hdr failed!"},
        {"user-token", big.c_str(), "kxsdk_morvane_device_manager_authorize: malloc device token hdr failed!"},
    };
    for (const Row& row : rows) {
        const kxsdk_morvane_device_manager_authorize_request request{"pc-1", row.accessToken, row.deviceToken,
                                                                     nullptr};
        kxsdk_morvane_device_manager_authorize_response* response = nullptr;
        kztest::TempDir dir;
        const std::string log = dir.file("sdk.log");
        {
            cloudtest::LogToFile sink(log);
            kztest::failingAllocationsFrom = big.size();
            const int rc = kxsdk_morvane_device_manager_authorize_v2(object->handle(), &request, &response);
            kztest::failingAllocationsFrom = 0;
            EXPECT_EQ(-2, rc) << row.logged;
            kxsdk_morvane_device_manager_authorize_response_destroy(response);
        }
        EXPECT_NE(std::string::npos, kztest::readFile(log).find(row.logged)) << kztest::readFile(log);
    }
    EXPECT_TRUE(requestsFor("PUT", "/devices/pc-1/user").empty());
}

TEST(DeviceKeys, KeyPairAndRequestPassOpenssl) {
    EVP_PKEY* key = nullptr;
    ASSERT_EQ(0, KXSDKMorvane::generateKeyPair(&key));
    std::string pem;
    ASSERT_EQ(0, KXSDKMorvane::privateKeyPem(key, &pem));
    EXPECT_EQ(0u, pem.find("-----BEGIN RSA PRIVATE KEY-----"));
    char* request = nullptr;
    int length = 0;
    ASSERT_EQ(0, KXSDKMorvane::createCertificateRequest(key, &request, &length, "pc-1234"));
    ASSERT_GT(length, 0);
    const std::string csr(request, size_t(length));
    kxsdk_free(request);
    EVP_PKEY_free(key);

    kztest::TempDir dir;
    kztest::writeFile(dir.file("key.pem"), pem);
    kztest::writeFile(dir.file("req.pem"), csr);
    const auto check = kztest::runCommand({"openssl", "rsa", "-check", "-noout", "-text", "-in", dir.file("key.pem")});
    ASSERT_EQ(0, check.exitCode) << check.output;
    for (const char* expected : {"RSA key ok", "Private-Key: (2048 bit", "publicExponent: 65537 (0x10001)"})
        EXPECT_NE(std::string::npos, check.output.find(expected)) << expected << "\n" << check.output;

    const auto verify = kztest::runCommand({"openssl", "req", "-verify", "-noout", "-text", "-in", dir.file("req.pem")});
    ASSERT_EQ(0, verify.exitCode) << verify.output;
    for (const char* expected :
         {"verify OK", "Subject: C = US, O = \"Kavex, Inc.\", OU = TNB, ST = CA, CN = pc-1234",
          "Signature Algorithm: sha256WithRSAEncryption", "X509v3 Basic Constraints: critical", "CA:FALSE",
          "X509v3 Key Usage: critical", "Digital Signature, Key Encipherment", "X509v3 Extended Key Usage: critical",
          "TLS Web Client Authentication"})
        EXPECT_NE(std::string::npos, verify.output.find(expected)) << expected << "\n" << verify.output;

    EXPECT_EQ(-1, KXSDKMorvane::generateKeyPair(nullptr));
    EXPECT_EQ(-1, KXSDKMorvane::createCertificateRequest(nullptr, &request, &length, "x"));
}

}  // namespace
