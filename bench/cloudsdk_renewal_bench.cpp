// 100 renew-and-retry cycles through the bus-backed settings object (a GET
// refused with 401, the token refresh asked of a responder over a real
// broker, the retry with the new bearer) beside the same steps made bare: two
// libcurl GETs on the same fake and one request/reply through the bus
// framework. The settings object's cost per cycle is the difference of the
// two rows divided by 100.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/platform/bus_token.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kCycles = 100;
const char* const kRefreshTopic = "kavex/identity/command/refreshToken";
const char* const kStatusTopic = "kavex/identity/status/authentication";

// Answers every refresh request with one fixed status carrying the token
// "new": on the request's reply topic when it has one, else as the identity
// service does, on the status topic.
class Responder : public KXMsgBusClient {
public:
    Responder(KXMsgBus* bus, std::string status) : KXMsgBusClient(bus, "identity"), m_status(std::move(status)) {}
    ~Responder() override { detach(); }
    void onConnect(int) override { subscribe(kRefreshTopic, 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        KXMessageBus::Authentication::KXMsgTokenRefresh request;
        std::string text = message->getPayload();
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        if (!request.deserialize(text))
            return;
        const std::string topic = request.getReplyTopic().empty() ? kStatusTopic : request.getReplyTopic();
        publish(topic, KXMsgBusMessage(m_status));
    }

private:
    std::string m_status;
};

class Quiet : public KXMsgBusClient {
public:
    explicit Quiet(KXMsgBus* bus) : KXMsgBusClient(bus, "bare") {}
    ~Quiet() override { detach(); }
    void onConnect(int) override {}
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
};

kztest::BrokerOptions loggedBroker() {
    kztest::BrokerOptions o;
    o.logSubscriptions = true;
    return o;
}

bool subscribed(const kztest::MosquittoBroker& broker, const char* client, const char* filter) {
    return kztest::eventually([&] {
        for (const auto& s : broker.subscriptions(client))
            if (s.filter == filter)
                return true;
        return false;
    });
}

struct Rig {
    Rig() : broker(loggedBroker()) {
        // Statuses travel with their fields protected, under a key of the bench's own.
        kztest::writeFile(keys.file("com.kavex.bustoken.json"),
                          R"({"busTokenKey":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",)"
                          R"("busTokenIV":"0f0e0d0c0b0a09080706050403020100"})");
        setBusTokenConfigPath(keys.file("com.kavex.bustoken.json"));
        fake.routeWhen("Authorization", "Bearer new", "GET", "/media", {kztest::HttpsFakeAnswer(200, R"({"items":[]})")});
        fake.route("GET", "/media", kztest::HttpsFakeAnswer(401, "{}"));
        kxsdk_morvane_set_default_ca_bundle(fake.caFile().c_str());
        KXMessageBus::Authentication::KXMsgAuthenticationResp status;
        status.setServerUrl(fake.url());
        status.setUserAgent("KavexBench/1.0");
        status.setClientId("cid");
        status.setAccessToken("new");
        status.setRefreshToken("r-new");
        status.setLoggedIn(true);
        ok = KXMessageBus::Authentication::protectFields(status);
        identityBus = std::make_unique<KXMsgBus>("kz-identity", "127.0.0.1", broker.port());
        responder = std::make_unique<Responder>(identityBus.get(), status.serialize());
        syncBus = std::make_unique<KXMsgBus>("kz-sync", "127.0.0.1", broker.port());
        settings = std::make_unique<KXSDKMorvane::SettingsMsgBus>(syncBus.get());
        bareBus = std::make_unique<KXMsgBus>("kz-bare", "127.0.0.1", broker.port());
        bare = std::make_unique<Quiet>(bareBus.get());
        ok = ok && fake.running() && broker.running() && identityBus->connect() == 0 && syncBus->connect() == 0 &&
             bareBus->connect() == 0 && subscribed(broker, "kz-identity", kRefreshTopic) &&
             subscribed(broker, "kz-sync", kStatusTopic);
        settings->setBaseUrl(fake.url());
        settings->setUserAgent("KavexBench/1.0");
        settings->setClientCredentials("cid", "csecret");
    }
    ~Rig() {
        for (KXMsgBus* b : {bareBus.get(), syncBus.get(), identityBus.get()})
            b->disconnect();
    }
    kztest::TempDir keys;
    kztest::HttpsFake fake;
    kztest::MosquittoBroker broker;
    std::unique_ptr<KXMsgBus> identityBus, syncBus, bareBus;
    std::unique_ptr<Responder> responder;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> settings;
    std::unique_ptr<Quiet> bare;
    bool ok = false;
};

Rig& rig() {
    static Rig* r = new Rig();
    return *r;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

long curlGet(const std::string& url, const char* bearer) {
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, bearer);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, rig().fake.caFile().c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "KavexBench/1.0");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return status;
}

void BM_BareSteps(benchmark::State& state) {
    if (!rig().ok) {
        state.SkipWithError("rig did not start");
        return;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = rig().fake.url("/media");
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            if (curlGet(url, "Authorization: Bearer old") != 401)
                state.SkipWithError("first GET not refused");
            KXMessageBus::Authentication::KXMsgTokenRefresh request;
            request.setRefreshToken("r-old");
            std::unique_ptr<KXMsgBusMessage> reply(rig().bare->request(&request, 5000));
            if (!reply)
                state.SkipWithError("no reply over the bus");
            if (curlGet(url, "Authorization: Bearer new") != 200)
                state.SkipWithError("retry refused");
        }
    }
    state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BM_BareSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SettingsMsgBusRenewal(benchmark::State& state) {
    if (!rig().ok) {
        state.SkipWithError("rig did not start");
        return;
    }
    KXSDKMorvane::SettingsMsgBus& s = *rig().settings;
    const std::string url = rig().fake.url("/media");
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            s.setOAuth2Tokens("old", "r-old");
            kxsdk_http_response_buffer body{nullptr, 0};
            int status = 0;
            if (kxsdk_http_get(s.handle(), url.c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1) != 0)
                state.SkipWithError("renew and retry failed");
            kxsdk_free(body.text);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BM_SettingsMsgBusRenewal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
