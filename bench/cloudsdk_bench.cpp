// 1,000 sequential small HTTPS GETs through kxsdk_http_get beside a bare
// libcurl loop (a new easy handle each time) on the same loopback fake.
// The SDK's cost over libcurl is the difference between the two rows.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "cloudsdk/kxsdk_http.h"
#include "testsupport/https_fake.h"

namespace {

constexpr int kRequests = 1000;

kztest::HttpsFake& fake() {
    static kztest::HttpsFake* f = [] {
        auto* server = new kztest::HttpsFake();
        server->route("GET", "/v1/ping", kztest::HttpsFakeAnswer(200, R"({"ok":true})"));
        return server;
    }();
    return *f;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareCurlGets(benchmark::State& state) {
    if (!fake().running()) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = fake().url("/v1/ping");
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            CURL* c = curl_easy_init();
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            curl_easy_setopt(c, CURLOPT_CAINFO, fake().caFile().c_str());
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(c, CURLOPT_USERAGENT, "KavexBench/1.0");
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
            long status = 0;
            if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
                status != 200)
                state.SkipWithError("request failed");
            curl_easy_cleanup(c);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_BareCurlGets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SdkGets(benchmark::State& state) {
    if (!fake().running()) {
        state.SkipWithError("HTTPS fake did not start");
        return;
    }
    kxsdk_morvane_set_default_ca_bundle(fake().caFile().c_str());
    kxsdk_morvane_settings* s = nullptr;
    kxsdk_morvane_settings_create(&s, fake().url().c_str(), "id", "secret", "KavexBench/1.0");
    kxsdk_morvane_settings_set_oauth2_tokens(s, "bench-token", nullptr);
    const std::string url = fake().url("/v1/ping");
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            kxsdk_http_response_buffer body{nullptr, 0};
            int status = 0;
            if (kxsdk_http_get(s, url.c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1) != 0)
                state.SkipWithError("request failed");
            kxsdk_free(body.text);
        }
    }
    kxsdk_morvane_settings_destroy(s);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_SdkGets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
