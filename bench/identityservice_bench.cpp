// The identity service's two heavy paths.
// 1. The cloud media search reader over 100 pages of 100 records, in records/s,
//    beside jq -c . over the same files and RapidJSON's bare parse (the floor).
// 2. A sign-in request to its published state through a running KavexIDService
//    (token, user id, profile, provisioning with a new RSA-2048 key, device
//    authorisation) with the loopback fake answering at once, beside a libcurl
//    program making the same five exchanges (a new easy handle each, as the SDK
//    does) without any key generation.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudsdk/kxsdk_morvane_media2.h"
#include "identity_test_support.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/platform/bus_token.h"
#include "testsupport/mqtt_observer.h"

extern char** environ;

namespace {

constexpr int kPages = 100;
constexpr int kRecordsPerPage = 100;

std::string record(int page, int i) {
    const std::string n = std::to_string(page * kRecordsPerPage + i);
    return R"({"id":"m)" + n + R"(","zemi":"Z)" + n +
           R"(","camera_metadata":{"model":"HERO","fw":"1.2.3","lens":{"fov":"wide"}},"camera_model":"HERO",)"
           R"("captured_at":"2024-05-01T10:11:12Z","content_title":"Ride )" + n +
           R"(","content_description":"","type":"Video","token":"t)" + n +
           R"(","source_duration":"61.5","moments_count":3,"on_public_profile":false,"ready_to_view":"ready",)"
           R"("item_count":1,"file_size":"123456789","play_as":"video","resolution":"4k","composition":"clip",)"
           R"("kavex_user_id":"u-1","updated_at":"2024-05-02T00:00:00Z","revision_number":4})";
}

// The 100 answers, as bodies and as files for jq.
struct Pages {
    kztest::TempDir dir;
    std::vector<std::string> bodies;
    Pages() {
        for (int p = 0; p < kPages; ++p) {
            std::string body = R"({"_embedded":{"media":[)";
            for (int i = 0; i < kRecordsPerPage; ++i)
                body += (i ? "," : "") + record(p, i);
            body += R"(]},"_pages":{"current_page":)" + std::to_string(p + 1) + R"(,"per_page":100,"total_items":)" +
                    std::to_string(kPages * kRecordsPerPage) + R"(,"total_pages":100}})";
            kztest::writeFile(dir.file("page" + std::to_string(p) + ".json"), body);
            bodies.push_back(std::move(body));
        }
    }
};

const Pages& pages() {
    static const Pages* p = new Pages();
    return *p;
}

void BM_SearchReader(benchmark::State& state) {
    const Pages& all = pages();
    for (auto _ : state) {
        for (const std::string& body : all.bodies) {
            auto* r = static_cast<kxsdk_morvane_media2_media_user_get_response*>(
                kxsdk_calloc(1, sizeof(kxsdk_morvane_media2_media_user_get_response)));
            if (json_parse_media2_media_user_get_response(body.c_str(), r) != 0) {
                state.SkipWithError("a page did not read");
                kxsdk_morvane_media2_media_user_get_response_destroy(r);
                return;
            }
            benchmark::DoNotOptimize(r->media);
            kxsdk_morvane_media2_media_user_get_response_destroy(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * kRecordsPerPage);
}
BENCHMARK(BM_SearchReader)->Unit(benchmark::kMillisecond);

void BM_RapidJsonBareParse(benchmark::State& state) {
    const Pages& all = pages();
    for (auto _ : state) {
        for (const std::string& body : all.bodies) {
            rapidjson::Document doc;
            doc.Parse(body.c_str(), body.size());
            benchmark::DoNotOptimize(doc.IsObject());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * kRecordsPerPage);
}
BENCHMARK(BM_RapidJsonBareParse)->Unit(benchmark::kMillisecond);

void BM_JqCompact(benchmark::State& state) {
    const Pages& all = pages();
    if (!kztest::haveProgram("jq")) {
        state.SkipWithError("jq missing");
        return;
    }
    const std::string command = "jq -c . " + all.dir.path() + "/page*.json > /dev/null";
    for (auto _ : state) {
        if (kztest::runCommand({"sh", "-c", command}).exitCode != 0) {
            state.SkipWithError("jq failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * kRecordsPerPage);
}
BENCHMARK(BM_JqCompact)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* kBusUser = "bench-run";
const char* kBusPassword = "bench-secret";

// A broker, the fake scripted for a whole sign-in, the installed settings.
struct Cloud {
    kztest::MosquittoBroker broker{kBusUser, kBusPassword};
    kztest::HttpsFake fake;
    std::unique_ptr<idtest::Environment> env;
    Cloud() {
        if (!fake.running())
            return;
        env = std::make_unique<idtest::Environment>(fake);
        idtest::scriptSignIn(fake);
    }
};

bool stateArrived(kztest::MqttObserver& observer, const std::string& id, int action) {
    bool seen = false;
    observer.waitFor(
        [&](const std::vector<kztest::ObservedMessage>& all) {
            for (const auto& m : all) {
                KXMessageBus::Authentication::KXMsgAuthenticationResp s;
                seen = seen || (m.topic == "kavex/identity/status/authentication" && s.deserialize(m.bytes) &&
                                s.getId() == id && s.getLastAction() == action);
            }
            return seen;
        },
        30000);
    return seen;
}

void BM_SignInToPublishedState(benchmark::State& state) {
    Cloud cloud;
    if (!cloud.env) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    setenv("KAVEX_BUS_USER", kBusUser, 1);
    setenv("KAVEX_BUS_PASSWORD", kBusPassword, 1);
    std::string probe;
    encryptBusToken("probe", &probe);
    kztest::MqttObserver observer(cloud.broker.port(), {"kavex/identity/status/authentication"}, kBusUser,
                                  kBusPassword);
    const std::string port = std::to_string(cloud.broker.port());
    std::vector<char*> argv = {const_cast<char*>(IDENTITY_SERVICE_PROGRAM), const_cast<char*>(port.c_str()), nullptr};
    pid_t service = -1;
    if (posix_spawn(&service, IDENTITY_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0 ||
        !stateArrived(observer, "IdentityPreInitCredentials", 0)) {
        state.SkipWithError("the service did not start");
        if (service > 0) {
            kill(service, SIGKILL);
            waitpid(service, nullptr, 0);
        }
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const std::string id = "bench-" + std::to_string(++n);
        KXMessageBus::Authentication::KXMsgAuthentication login;
        login.setUsername(idtest::kUser);
        login.setPassword(idtest::kPassword);
        KXMessageBus::Authentication::protectFields(login);
        login.setId(id);
        observer.clear();
        observer.publish("kavex/identity/command/login", login.serialize());
        if (!stateArrived(observer, id, 1)) {
            state.SkipWithError("no state");
            break;
        }
        state.PauseTiming();
        KXMessageBus::Authentication::KXMsgLogout logout;
        logout.setId(id + "-out");
        observer.clear();
        observer.publish("kavex/identity/command/logout", logout.serialize());
        stateArrived(observer, id + "-out", 2);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
}
BENCHMARK(BM_SignInToPublishedState)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

bool exchange(const std::string& url, const char* method, const std::string& body, const std::string& ca) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    if (!body.empty())
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    long status = 0;
    const bool ok = curl_easy_perform(c) == CURLE_OK &&
                    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status < 300;
    curl_easy_cleanup(c);
    return ok;
}

void BM_CurlFiveExchanges(benchmark::State& state) {
    Cloud cloud;
    if (!cloud.env) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string ca = cloud.fake.caFile();
    const std::string device = "/devices/K0123456789ABCDEF0123456789ABCDEF";
    for (auto _ : state) {
        const bool ok =
            exchange(cloud.fake.url("/v1/oauth2/token"), "POST", "grant_type=password&username=u&password=p", ca) &&
            exchange(cloud.fake.url("/v1/oauth2/me"), "GET", "", ca) &&
            exchange(cloud.fake.url("/v1/accounts/u-1"), "GET", "", ca) &&
            exchange(cloud.fake.url(device), "POST", R"({"iot_csr":"x","authentication":{"sat":"s"}})", ca) &&
            exchange(cloud.fake.url(device + "/user"), "PUT", "{}", ca);
        if (!ok) {
            state.SkipWithError("an exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlFiveExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
