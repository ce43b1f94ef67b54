// The account logic in this process against the loopback cloud: the cloud
// environment, the outside-service credentials, the device provisioning and
// the sign-in paths with their stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/identityservice/credential_records.h"
#include "app-desktop/identityservice/credential_store.h"
#include "app-desktop/identityservice/identity.h"
#include "app-desktop/identityservice/identity_storage.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/settings.h"
#include "identity_keyring_support.h"
#include "testsupport/log_capture.h"

namespace {

namespace fs = std::filesystem;
using idtest::json;
using KXMessageBus::Authentication::KXSerializableExternCredentials;

// The fixed "expiry-1" and the empty user ID reappear word for word in the stored JSON that
// OutsideServiceCredentials expects, as does an omitted usage, written as "CredentialUsage":"". A
// change here has to be carried into those rows.
KXSerializableExternCredentials credentials(const std::string& service, const std::string& access,
                                            const std::string& usage = "") {
    KXSerializableExternCredentials c;
    c.setServiceName(service);
    c.setUserID("");
    c.setAccessToken(access);
    c.setRefreshToken("expiry-1");
    c.setCredentialUsage(usage);
    return c;
}

class IdentityLogic : public ::testing::Test {
protected:
    // GTEST_SKIP and ASSERT_TRUE return from here at once, so the later pointers may still be
    // null. GoogleTest runs TearDown even then, which works because resetting an empty unique_ptr
    // does nothing.
    void SetUp() override {
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        env = std::make_unique<idtest::KeyringEnvironment>(*fake);
        if (!env->keyringUp())
            GTEST_SKIP() << "no gnome-keyring";
    }
    // Teardown runs against the order of construction: the identity was handed a raw pointer to
    // the settings, so it goes first. The default CA bundle belongs to the process, not to an
    // object here, and would otherwise carry over into the next test.
    void TearDown() override {
        identity.reset();
        settings.reset();
        env.reset();
        kxsdk_morvane_set_default_ca_bundle(nullptr);
    }
    // A run of the service as it starts: its settings object, then the stores.
    Identity& start() {
        // The old identity goes before the settings it was given are replaced. Each call therefore
        // invalidates the reference that an earlier call returned, while the keyring entries and
        // files stay. That is how a test plays a second run of the service.
        identity.reset();
        settings = std::make_unique<KXSDKMorvane::Settings>();
        settings->setUserAgent("IdentityTest/1.0");
        identity = std::make_unique<Identity>();
        identity->useSettings(settings.get());
        // Stored records reach the identity here, so a test that wants them seen at start-up
        // writes them before calling start().
        identity->initCredentialStores();
        return *identity;
    }
    // What a keyring entry holds right now ("" when absent).
    std::string entry(const char* target) const { return env->entry(target); }
    // This writes to the keyring directly, past the identity, so a running identity is not told.
    // entry() shows the pair joined by a bar, as "user|password".
    void storeAccount() { env->keyring().write(kAccountCredentialTarget, {idtest::kUser, idtest::kPassword}); }
    void storeExternal(const std::string& text) { env->keyring().write(kExternalCredentialTarget, {"x", text}); }
    void clearStores() {
        for (const char* target : {kAccountCredentialTarget, kExternalCredentialTarget, kDeviceCredentialTarget})
            env->keyring().remove(target);
    }
    // jq -c of a text, as an outside tool reads it.
    std::string compactJson(const std::string& text) const {
        // jq -c keeps the order of keys and records, so a comparison of its output also checks the
        // order in which records were stored. It ends its output with a newline, which the caller
        // has to add to the expected text.
        kztest::writeFile(env->dir().file("entry.json"), text);
        return kztest::runCommand({"jq", "-c", ".", env->dir().file("entry.json")}).output;
    }
    // The path is matched as a prefix, so "/devices/K1" also matches "/devices/K1/user". The
    // method keeps the two apart: the request for a device is a POST, the one for its user a PUT
    // or a DELETE.
    size_t requests(const std::string& method, const std::string& path) const {
        size_t n = 0;
        for (const auto& r : fake->requests())
            n += r.method() == method && r.target().rfind(path, 0) == 0;
        return n;
    }
    // A service without a token shows as its name and a bare colon, such as "youtube:". One
    // comparison thus covers names, tokens and order.
    std::vector<std::string> serviceOrder() const {
        std::vector<std::string> names;
        for (const auto& info : identity->externalServiceInfos())
            names.push_back(info.getServiceName() + ":" + info.getExternalCredentials().getAccessToken());
        return names;
    }

    // Declared first and so destroyed last: the environment is built on the fake and must not
    // outlive it.
    std::unique_ptr<kztest::HttpsFake> fake;
    std::unique_ptr<idtest::KeyringEnvironment> env;
    std::unique_ptr<KXSDKMorvane::Settings> settings;
    std::unique_ptr<Identity> identity;
};

// The environment name is compared without regard to case but with its blanks: "Qa" selects qa,
// while "staging " falls back to production, as do a missing key and a text that is not JSON.
TEST_F(IdentityLogic, CloudEnvironmentChoice) {
    struct Row {
        const char* name;
        const char* file;  // nullptr: no configuration file
        std::string baseUrl;
        const char* clientId;
    } rows[] = {
        {"no file", nullptr, fake->url(), idtest::kProductionClientId},
        {"staging in capitals", R"({"StagingEnvironment":"STAGING"})", fake->url("/staging"), "staging-client-id"},
        {"staging with a trailing blank", R"({"StagingEnvironment":"staging "})", fake->url(),
         idtest::kProductionClientId},
        {"qa", R"({"StagingEnvironment":"Qa"})", fake->url("/qa"), "qa-client-id"},
        {"no key", R"({"Other":"staging"})", fake->url(), idtest::kProductionClientId},
        {"not JSON", "staging", fake->url(), idtest::kProductionClientId},
    };
    // One identity serves all rows, so each setDebug() must also undo the choice before it. The
    // rows go from staging to production, then to qa and back to production, which a call that
    // only ever set a new environment would fail.
    Identity& id = start();
    for (const Row& row : rows) {
        // Removing a file that does not exist is no error for fs::remove, so this also works for
        // the first row. Without it, a row with no file of its own would read the one left by the
        // row before.
        fs::remove(env->debugFolder() + "/com.kavex.cloud.json");
        if (row.file) {
            fs::create_directories(env->debugFolder());
            kztest::writeFile(env->debugFolder() + "/com.kavex.cloud.json", row.file);
        }
        id.setDebug();
        EXPECT_EQ(row.baseUrl, settings->getBaseUrl()) << row.name;
        EXPECT_EQ(row.clientId, settings->getClientId()) << row.name;
    }
}

// The list starts as youtube, facebook, and a service that receives a token moves to its end. The
// stored array follows its own rule: the record of the same service, compared without case, is
// dropped and the new one appended.
TEST_F(IdentityLogic, OutsideServiceCredentials) {
    struct Row {
        const char* name;
        std::function<void()> before;  // store contents at start
        std::function<void(Identity&)> act;
        std::vector<std::string> order;  // "service:access token" in the state's order
        const char* stored;              // jq -c of the stored text, nullptr: entry absent
    } rows[] = {
        {"start-up merges stored records in their order",
         [&] {
             // Merging youtube moves it behind facebook, giving "facebook:", "youtube:y1". Vimeo
             // is not a listed service, yet its record must survive in the store, and the records
             // must not gain the fields they lack.
             storeExternal(R"({"externalServicesCredentials":[{"serviceName":"youtube","access_token":"y1"},)"
                           R"({"serviceName":"Vimeo","access_token":"v1"}]})");
         },
         [](Identity&) {}, {"facebook:", "youtube:y1"},
         R"({"externalServicesCredentials":[{"serviceName":"youtube","access_token":"y1"},{"serviceName":"Vimeo","access_token":"v1"}]})"},
        {"an empty access token changes nothing", [] {},
         [](Identity& id) { id.setExternalCredentials(credentials("youtube", "")); }, {"youtube:", "facebook:"},
         nullptr},
        {"YouTube replaces youtube and moves after facebook",
         [&] {
             // At start youtube:old moves to the end, then facebook:f1 does, leaving youtube,
             // facebook. Setting "YouTube" moves youtube last again with the new token. The list
             // keeps its own lower-case name, while the stored record takes the caller's spelling.
             storeExternal(R"({"externalServicesCredentials":[{"serviceName":"youtube","access_token":"old"},)"
                           R"({"serviceName":"facebook","access_token":"f1"}]})");
         },
         [](Identity& id) { id.setExternalCredentials(credentials("YouTube", "new")); },
         {"facebook:f1", "youtube:new"},
         R"({"externalServicesCredentials":[{"serviceName":"facebook","access_token":"f1"},{"serviceName":"YouTube","UserID":"","access_token":"new","refresh_token":"expiry-1","CredentialUsage":""}]})"},
        {"clearing facebook with nothing stored writes the empty array", [] {},
         [](Identity& id) { id.clearExternalCredentials("facebook"); }, {"youtube:", "facebook:"},
         R"({"externalServicesCredentials":[]})"},
        {"an unreadable stored text gives way to the new record", [&] { storeExternal("not json"); },
         [](Identity& id) { id.setExternalCredentials(credentials("facebook", "f2", "login")); },
         {"youtube:", "facebook:f2"},
         R"({"externalServicesCredentials":[{"serviceName":"facebook","UserID":"","access_token":"f2","refresh_token":"expiry-1","CredentialUsage":"login"}]})"},
        {"an unknown service is stored but not listed", [] {},
         [](Identity& id) { id.setExternalCredentials(credentials("vimeo", "v2")); }, {"youtube:", "facebook:"},
         R"({"externalServicesCredentials":[{"serviceName":"vimeo","UserID":"","access_token":"v2","refresh_token":"expiry-1","CredentialUsage":""}]})"},
    };
    for (const Row& row : rows) {
        clearStores();
        // The store has to be filled between the clearing and start(): earlier it would be wiped,
        // later it would miss the merge at start-up.
        row.before();
        Identity& id = start();
        row.act(id);
        EXPECT_EQ(row.order, serviceOrder()) << row.name;
        CredentialEntry stored;
        // An absent entry and an entry with an empty array are different results: a refused empty
        // token must leave no entry at all, while clearing a service writes the array.
        if (!row.stored) {
            EXPECT_FALSE(env->keyring().read(kExternalCredentialTarget, &stored)) << row.name;
            continue;
        }
        ASSERT_TRUE(env->keyring().read(kExternalCredentialTarget, &stored)) << row.name;
        EXPECT_EQ(std::string(row.stored) + "\n", compactJson(stored.secret)) << row.name;
    }
    // The client values stay with their service whatever happens to the tokens.
    for (const auto& info : identity->externalServiceInfos()) {
        // The identity left by the last row is used here. The else branch can stand for youtube
        // because the order checks above have shown that only the two services are listed.
        if (info.getServiceName() == "facebook")
            EXPECT_EQ(idtest::kFacebookAppId, info.getClientID());
        else
            EXPECT_EQ(idtest::kYoutubeClientId, info.getClientID());
    }
}

TEST_F(IdentityLogic, DeviceProvisioning) {
    idtest::scriptSignIn(*fake);
    // The account must be in the keyring before start(): that is what makes the provisioning below
    // keep the device. AFirstRunKeepsTheDeviceInMemoryOnly shows the same call without it.
    storeAccount();
    Identity& id = start();
    // Setting the tokens directly instead of signing in keeps sign-in requests out of the record,
    // so that the device request is the first one, as the index 0 below expects.
    settings->setOAuth2Tokens("a", "r");
    ASSERT_EQ(0, id.provisionDevice());
    const std::string deviceId = id.deviceId();
    // A leading K and 32 more characters make 33.
    EXPECT_EQ(33u, deviceId.size());
    EXPECT_EQ('K', deviceId[0]);
    EXPECT_EQ(std::string::npos, deviceId.find_first_not_of("K0123456789ABCDEF")) << deviceId;
    ASSERT_EQ(1u, requests("POST", "/devices/" + deviceId));
    const std::string body = fake->requests()[0].body;
    // The id is only known after the call, so the expected value is computed from it: the
    // upper-case SHA-256 of the provisioning key, a dash and the id.
    EXPECT_NE(std::string::npos,
              body.find("\"sat\":\"" + idtest::sha256Upper(std::string(idtest::kProvisioningKey) + "-" + deviceId) +
                        "\""))
        << body;
    EXPECT_EQ(1u, requests("PUT", "/devices/" + deviceId + "/user"));
    // Kept, as the account was stored at start: entry, folder 0700, files 0600 with LF ends.
    const std::string stored = entry(kDeviceCredentialTarget);
    // The id and the private key share one keyring entry. The certificates go to the files checked
    // next.
    EXPECT_NE(std::string::npos, stored.find(deviceId));
    EXPECT_NE(std::string::npos, stored.find("BEGIN RSA PRIVATE KEY"));
    struct stat st;
    ASSERT_EQ(0, stat(env->certificates().c_str(), &st));
    // The mask drops the file type bits that st_mode also carries. Without it a directory would
    // never compare equal to 0700.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    for (const char* f : {"KXNS_root_cert.crt", "KXNS_cert.crt"}) {
        ASSERT_EQ(0, stat((env->certificates() + "/" + f).c_str(), &st)) << f;
        EXPECT_EQ(0600u, st.st_mode & 0777) << f;
    }
    EXPECT_EQ("-----BEGIN CERTIFICATE-----\nDEV\n-----END CERTIFICATE-----\n",
              kztest::readFile(env->certificates() + "/KXNS_cert.crt"));
    EXPECT_NE(std::string::npos, id.publicKeyPem().find("BEGIN RSA PUBLIC KEY"));

    // The next run finds everything and sends nothing.
    fake->clearRequests();
    // No tokens are set for this run, and none are needed when nothing is sent. The call destroys
    // the object behind id, so the checks use the identity member and the copied deviceId.
    ASSERT_EQ(0, start().provisionDevice());
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(deviceId, identity->deviceId());
    // No request went out in this run, so the endpoint cannot have come from an answer of the
    // cloud.
    EXPECT_EQ("mqtts://iot.example:8883", identity->iotEndpoint());

    // Without its certificate the stored id gets a new key and request.
    fs::remove(env->certificates() + "/KXNS_cert.crt");
    Identity& again = start();
    settings->setOAuth2Tokens("a", "r");
    ASSERT_EQ(0, again.provisionDevice());
    // The path carries the id from the first run, so this also proves that the id was reused. The
    // count is 1 because the record was cleared before the second run, which sent nothing.
    ASSERT_EQ(1u, requests("POST", "/devices/" + deviceId));
    std::string csrBody;
    for (const auto& r : fake->requests())
        if (r.method() == "POST")
            csrBody = r.body;
    const auto csrFile = env->dir().file("request.csr");
    kztest::writeFile(env->dir().file("body.json"), csrBody);
    // The -r option turns the escaped line breaks of the JSON string into real ones, which openssl
    // needs to read the PEM text.
    kztest::writeFile(csrFile, kztest::runCommand({"jq", "-r", ".iot_csr", env->dir().file("body.json")}).output);
    // A certificate request is signed with its own private key, and -verify checks that signature
    // against the public key inside. The subject then has to name the device.
    const auto verify = kztest::runCommand({"openssl", "req", "-in", csrFile, "-verify", "-noout", "-subject"});
    EXPECT_EQ(0, verify.exitCode) << verify.output;
    EXPECT_NE(std::string::npos, verify.output.find("CN = " + deviceId)) << verify.output;

    // A certificate file that opens empty is no certificate, even with one
    // still held from the provisioning before.
    fake->clearRequests();
    // The same object is used without a restart, so it still holds the certificate in memory. The
    // file on disk has to decide, and the empty one leads to a new request.
    kztest::writeFile(env->certificates() + "/KXNS_cert.crt", "");
    ASSERT_EQ(0, again.provisionDevice());
    EXPECT_EQ(1u, requests("POST", "/devices/" + deviceId));
}

// Without a configured provisioning key the request still goes out; the
// device manager's answer decides.
TEST_F(IdentityLogic, AnEmptyProvisioningKeyStillAsksTheDeviceManager) {
    idtest::scriptSignIn(*fake);
    const std::string cloud = env->dir().file("com.kavex.cloudsdk.json");
    std::string text = kztest::readFile(cloud);
    const std::string key = std::string(R"("device_provisioning_key":")") + idtest::kProvisioningKey + "\"";
    // The search is for the exact text, including the missing blank after the colon. If it were
    // not found, replace() would throw on the npos position, so the test stops here with a clear
    // failure instead.
    ASSERT_NE(std::string::npos, text.find(key));
    text.replace(text.find(key), key.size(), R"("device_provisioning_key":"")");
    kztest::writeFile(cloud, text);
    Identity& id = start();
    settings->setOAuth2Tokens("a", "r");
    ASSERT_EQ(0, id.provisionDevice());
    const std::string deviceId = id.deviceId();
    ASSERT_EQ(1u, requests("POST", "/devices/" + deviceId));
    // With an empty key the dash stays, so the hash is taken over "-" and the id.
    EXPECT_NE(std::string::npos,
              fake->requests()[0].body.find("\"sat\":\"" + idtest::sha256Upper("-" + deviceId) + "\""));
}

// With no account stored at start, provisioning succeeds and the certificate is usable in this
// run, but neither the keyring nor the certificate folder receives anything.
TEST_F(IdentityLogic, AFirstRunKeepsTheDeviceInMemoryOnly) {
    idtest::scriptSignIn(*fake);
    Identity& id = start();
    settings->setOAuth2Tokens("a", "r");
    ASSERT_EQ(0, id.provisionDevice());
    EXPECT_FALSE(id.iotCertificate().empty());
    EXPECT_FALSE(fs::exists(env->certificates() + "/KXNS_cert.crt"));
    EXPECT_FALSE(fs::exists(env->certificates() + "/KXNS_root_cert.crt"));
    EXPECT_EQ("", entry(kDeviceCredentialTarget));

    // A refused provisioning leaves nothing behind either.
    fake->route("POST", "/devices/*", json(R"({"errors":[{"code":1,"description":"no"}]})", 403));
    // The account is stored now, so that this run would keep a device. The empty entry below is
    // then due to the refusal and not to the first-run rule.
    storeAccount();
    Identity& refused = start();
    settings->setOAuth2Tokens("a", "r");
    EXPECT_EQ(-1, refused.provisionDevice());
    EXPECT_EQ("", entry(kDeviceCredentialTarget));
}

// The sign-in with stored credentials, one case per row.
TEST_F(IdentityLogic, StoredCredentialSignIn) {
    // The text is left open inside the last string value. Each row adds its usage and the closing
    // characters, so that "login" ends as "CredentialUsage":"login"}]}.
    const std::string facebook = R"({"externalServicesCredentials":[{"serviceName":"Facebook","access_token":")" +
                                 std::string(idtest::kFacebookToken) + R"(","refresh_token":"e","CredentialUsage":")";
    struct Row {
        const char* name;
        bool account;
        std::string external;
        std::function<void()> script;
        // A cloud error is mapped to its own code: 4002 with status 401 gives -39 and a 503 gives
        // -19. Without credentials to sign in with, the result is -1 and no request is sent.
        int rc;
        const char* flow;  // the request that went out first, "" for none
        bool storesKept;
        const char* logged = nullptr;  // a line the run must log
    } rows[] = {
        {"the password wins over a stored facebook token", true, facebook + "login\"}]}", [] {}, 0,
         "POST /v1/oauth2/token", true},
        {"only a facebook token meant for sign-in", false, facebook + "login\"}]}", [] {}, 0, "POST /auth/link", true},
        {"a facebook token for another use", false, facebook + "share\"}]}", [] {}, -1, "", true,
         "Error retrieveing credentials"},
        {"nothing stored", false, "", [] {}, -1, "", true},
        {"a suspended account is forgotten", true, facebook + "login\"}]}",
         [&] { fake->route("POST", "/v1/oauth2/token", json(R"({"errors":[{"code":4002,"description":"s"}]})", 401)); },
         -39, "POST /v1/oauth2/token", false},
        {"an unavailable cloud keeps the credentials", true, facebook + "login\"}]}",
         [&] { fake->route("POST", "/v1/oauth2/token", json("{}", 503)); }, -19, "POST /v1/oauth2/token", true},
    };
    for (const Row& row : rows) {
        clearStores();
        // The order matters: the routes of the row before are dropped, the full sign-in is
        // scripted, and only then does the row replace the one answer it cares about.
        fake->clearRoutes();
        idtest::scriptSignIn(*fake);
        row.script();
        if (row.account)
            storeAccount();
        if (!row.external.empty())
            storeExternal(row.external);
        Identity& id = start();
        // Clearing after start() keeps whatever the start-up may send out of the check, since only
        // the first recorded request is compared with the expected flow.
        fake->clearRequests();
        LogCapture log;
        EXPECT_EQ(row.rc, id.loginWithStoredCredentials()) << row.name;
        if (row.logged) {
            EXPECT_TRUE(log.contains(row.logged)) << row.name;
        }
        const auto sent = fake->requests();
        EXPECT_EQ(row.flow, sent.empty() ? std::string() : sent[0].method() + " " + sent[0].target()) << row.name;
        // An entry is expected only if the row put it there and the sign-in keeps it. After the
        // facebook sign-in the account entry must still be empty. After a suspended account both
        // entries must be gone, although only the password was tried.
        EXPECT_EQ(row.storesKept && row.account, !entry(kAccountCredentialTarget).empty()) << row.name;
        EXPECT_EQ(row.storesKept && !row.external.empty(), !entry(kExternalCredentialTarget).empty()) << row.name;
    }
}

TEST_F(IdentityLogic, SignInRenewalAndSignOut) {
    idtest::scriptSignIn(*fake);
    Identity& id = start();
    // Signed out: no renewal, the consent changes locally only, sign-out does nothing.
    EXPECT_EQ(-1, id.refreshToken("r"));
    // The call reports -1 because nobody is signed in, yet the value read next has changed to 1.
    EXPECT_EQ(-1, id.updateAnalyticsOpt(true));
    EXPECT_EQ(1u, id.analyticsOpt());
    // Written after start-up, so that there is something a sign-out could delete. It returns 0 but
    // must leave the entry alone while nobody is signed in.
    storeExternal(R"({"externalServicesCredentials":[]})");
    EXPECT_EQ(0, id.logout());
    EXPECT_NE("", entry(kExternalCredentialTarget));
    EXPECT_TRUE(fake->requests().empty());

    fake->route("POST", "/v1/oauth2/token", json(R"({"errors":[{"code":4003,"description":"wrong"}]})", 401));
    EXPECT_EQ(-38, id.login(idtest::kUser, "wrong"));
    EXPECT_FALSE(id.loggedIn());

    // This puts back the good token answer that the route for the wrong password replaced.
    idtest::scriptSignIn(*fake);
    ASSERT_EQ(0, id.login(idtest::kUser, idtest::kPassword));
    EXPECT_TRUE(id.loggedIn());
    EXPECT_EQ("annie", id.nickName());
    EXPECT_EQ("https://img.example/a.jpg", id.avatarUrl());
    EXPECT_EQ(std::string(idtest::kUser) + "|" + idtest::kPassword, entry(kAccountCredentialTarget));
    // A token that is no longer the current one: renewed already, nothing sent.
    fake->clearRequests();
    // The argument is the token the caller had been using. If it differs from the current one,
    // someone else has renewed it in the meantime, and success is returned without using up
    // another renewal.
    EXPECT_EQ(0, id.refreshToken("stale"));
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(0, id.refreshToken(idtest::kRefreshToken));
    EXPECT_EQ(1u, requests("POST", "/v1/oauth2/token"));

    ASSERT_EQ(0, id.provisionDevice());
    // Together with the provisioning above, this gives the sign-out a device to detach and an
    // outside token to forget.
    id.setExternalCredentials(credentials("youtube", "y1"));
    fake->clearRequests();
    EXPECT_EQ(0, id.logout());
    // The id is read after the sign-out, which works because it is kept. Only the link between
    // device and user is deleted, not the device.
    EXPECT_EQ(1u, requests("DELETE", "/devices/" + id.deviceId() + "/user"));
    EXPECT_FALSE(id.loggedIn());
    EXPECT_EQ("", settings->getAccessToken());
    EXPECT_EQ("", settings->getRefreshToken());
    EXPECT_EQ("", settings->getEmail());
    EXPECT_EQ("", id.avatarUrl());
    EXPECT_EQ("annie", id.nickName()) << "the names stay";
    EXPECT_EQ(1u, id.analyticsOpt()) << "the consent stays";
    EXPECT_EQ("", entry(kAccountCredentialTarget));
    EXPECT_EQ("", entry(kExternalCredentialTarget));
    // Setting the youtube token had moved it behind facebook, so the sign-out has to restore the
    // initial order as well as drop the token.
    EXPECT_EQ((std::vector<std::string>{"youtube:", "facebook:"}), serviceOrder());
    EXPECT_FALSE(id.deviceId().empty()) << "kept in memory for the next provisioning";

    // The handle forgot the token too: a call now goes out without a bearer.
    fake->route("GET", "/v1/oauth2/me", json("{}", 401));
    fake->clearRequests();
    // The getters above show only that the settings are empty. This sends a real request to look
    // at the header itself; the 401 answer does not matter.
    settings->retrieveUserId();
    ASSERT_FALSE(fake->requests().empty());
    EXPECT_EQ("", fake->requests()[0].header("Authorization"));
}

// Creating an account never marks the identity as signed in. The social variant still leaves a
// usable access token in the settings and stores the facebook token. Once signed in, creating
// another account is refused with -1.
TEST_F(IdentityLogic, AccountCreation) {
    idtest::scriptSignIn(*fake);
    fake->route("GET", "/v1/locations/geoip.json", json(R"({"name":"N","code":"NZ","country":"NZL"})"));
    fake->route("POST", "/v1/users", json(R"({"id":"9","email":"new@example.com","guest":false,"confirmed":false,"suspended":false,"roles":null})", 201));
    Identity& id = start();
    EXPECT_EQ(0, id.createUser("A", "B", "new@example.com", "pw", true, "NZ", "en", false));
    EXPECT_FALSE(id.loggedIn());

    // An identity that already has an account signs in, without counting as signed in.
    EXPECT_EQ(0, id.createUserWithSocialAccount("A", "B", "u", "pw", "facebook", idtest::kFacebookToken, "exp", false,
                                                "NZ", "en", false));
    EXPECT_FALSE(id.loggedIn());
    EXPECT_EQ(idtest::kAccessToken, settings->getAccessToken());
    EXPECT_NE(std::string::npos, entry(kExternalCredentialTarget).find(idtest::kFacebookToken));

    ASSERT_EQ(0, id.login(idtest::kUser, idtest::kPassword));
    EXPECT_EQ(-1, id.createUser("A", "B", "c@example.com", "pw", true, "NZ", "en", false));
}

// After sign-ins and provisionings in two runs, no file under the test's
// folders or the process's home holds the password or a private key, with and
// without a keyring; only a keyring keeps the password past the run.
TEST_F(IdentityLogic, NoSecretLandsInAFileWithOrWithoutAKeyring) {
    for (const auto mode : {idtest::Environment::WithoutKeyring, idtest::Environment::WithKeyring}) {
        const bool keyring = mode == idtest::Environment::WithKeyring;
        SCOPED_TRACE(keyring ? "keyring" : "no keyring");
        // The old environment is torn down before the next is built. Assigning the new one
        // directly would create it while the old one still existed.
        identity.reset();
        env.reset();
        env = std::make_unique<idtest::KeyringEnvironment>(*fake, mode);
        idtest::scriptSignIn(*fake);
        // Two runs are needed because the first starts with an empty store. In the second, with a
        // keyring, the account is there at start, which is the condition for keeping the device
        // and its private key.
        for (int run = 0; run < 2; ++run) {
            Identity& id = start();
            EXPECT_EQ(keyring, id.credentialsPersistent());
            // Asked before the sign-in of this run: false in run 0, and true in run 1 only if a
            // keyring carried the password over.
            EXPECT_EQ(keyring && run == 1, id.hasStoredCredentials()) << run;
            ASSERT_EQ(0, id.login(idtest::kUser, idtest::kPassword));
            settings->setOAuth2Tokens("a", "r");
            ASSERT_EQ(0, id.provisionDevice());
        }
        // Comparing with an empty list rather than a count makes a failure print the files that
        // were found.
        EXPECT_EQ(std::vector<std::string>{}, env->filesHolding(idtest::kPassword));
        EXPECT_EQ(std::vector<std::string>{}, env->filesHolding("PRIVATE KEY"));
        // The lookup asks the secret service itself, not the identity. Without a keyring it must
        // come back empty, so the password did not get there by another way.
        EXPECT_EQ(keyring ? idtest::kPassword : "",
                  kztest::SecretServiceSession::shared()->lookup("target", kAccountCredentialTarget));
        EXPECT_EQ(keyring, entry(kDeviceCredentialTarget).find("PRIVATE KEY") != std::string::npos);
    }
}

// The plain files of an earlier version: moved into the keyring unless it
// holds the entry already, kept for the run alone without one, deleted in
// every case; a file that turns up during the run goes with the sign-out.
TEST_F(IdentityLogic, EarlierVersionFilesAreMovedAndDeleted) {
    const std::string external = R"({"externalServicesCredentials":[{"serviceName":"youtube","access_token":"y9"}]})";
    struct Row {
        const char* name;
        idtest::Environment::Keyring mode;
        bool keyringHeldAccount;
        std::string account;  // the keyring's account entry afterwards
    } rows[] = {
        {"into an empty keyring", idtest::Environment::WithKeyring, false,
         std::string(idtest::kUser) + "|" + idtest::kPassword},
        {"the keyring's own entry wins", idtest::Environment::WithKeyring, true, "other@example.com|other-pw"},
        {"no keyring: this run only", idtest::Environment::WithoutKeyring, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        identity.reset();
        env.reset();
        env = std::make_unique<idtest::KeyringEnvironment>(*fake, row.mode);
        // The competing entry has to exist before start(), since the move happens there and an
        // existing entry must not be overwritten.
        if (row.keyringHeldAccount)
            env->keyring().write(kAccountCredentialTarget, {"other@example.com", "other-pw"});
        env->writeEarlierVersionFile(kAccountCredentialTarget, idtest::kUser, idtest::kPassword);
        env->writeEarlierVersionFile(kExternalCredentialTarget, kExternalCredentialTarget, external);
        Identity& id = start();
        EXPECT_FALSE(fs::exists(env->entryFile(kAccountCredentialTarget)));
        EXPECT_FALSE(fs::exists(env->entryFile(kExternalCredentialTarget)));
        // True for all three rows: without a keyring the credentials from the files are held in
        // memory, although the files are already gone.
        EXPECT_TRUE(id.hasStoredCredentials());
        EXPECT_EQ((std::vector<std::string>{"facebook:", "youtube:y9"}), serviceOrder());
        if (row.mode == idtest::Environment::WithKeyring) {
            EXPECT_EQ(row.account, entry(kAccountCredentialTarget));
            EXPECT_NE(std::string::npos, entry(kExternalCredentialTarget).find("y9"));
        }
        // The next run finds them where they went.
        EXPECT_EQ(row.mode == idtest::Environment::WithKeyring, start().hasStoredCredentials());
    }
    // The environment of the last row is still in place, so this part runs without a keyring. The
    // file is written after start-up has done its move, which leaves the sign-out to delete it.
    idtest::scriptSignIn(*fake);
    Identity& id = start();
    ASSERT_EQ(0, id.login(idtest::kUser, idtest::kPassword));
    env->writeEarlierVersionFile(kAccountCredentialTarget, idtest::kUser, idtest::kPassword);
    EXPECT_EQ(0, id.logout());
    EXPECT_FALSE(fs::exists(env->entryFile(kAccountCredentialTarget)));
}

}  // namespace
