// The six transport verbs against the loopback HTTPS fake: status mapping, the
// one retry after 401, header rules, bodies, and transport failures.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_http.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::Body;
using cloudtest::Lines;
using kztest::HttpsFake;
using kztest::HttpsFakeAnswer;

enum Verb { POST, POST_FILE, PUT, DELETE, GET, HEAD };
const char* const kMethod[] = {"POST", "POST", "PUT", "DELETE", "GET", "HEAD"};

// Counts the body pieces and reset calls a callback receives.
struct Recorder {
    std::string body;
    int resets = 0;
    static size_t take(const void* data, size_t size, size_t count, void* user, int reset) {
        auto* r = static_cast<Recorder*>(user);
        if (reset) {
            r->body.clear();
            ++r->resets;
        } else {
            r->body.append(static_cast<const char*>(data), size * count);
        }
        return size * count;
    }
};

class Transport : public cloudtest::CloudTest {
protected:
    // One call of a verb; the file source of POST_FILE sends "file-body".
    int call(Verb verb, const std::string& u, int* status, gtl_value* headers = nullptr, int retry = 1,
             Recorder* recorder = nullptr, gtl_value* capture = nullptr) {
        kxsdk_http_response_callback cb = recorder ? Recorder::take : nullptr;
        Body body;
        void* user = recorder ? static_cast<void*>(recorder) : static_cast<void*>(&body);
        const char* text = "{\"x\":1}";
        switch (verb) {
        case POST:
            return kxsdk_http_post(settings, u.c_str(), text, 7, headers, status, cb, user, retry, capture, 1);
        case POST_FILE: {
            FILE* f = std::tmpfile();
            std::fputs("file-body", f);
            std::rewind(f);
            kxsdk_http_file_source source{f, nullptr, 9};
            const int rc = kxsdk_http_post_file(settings, u.c_str(), &source, headers, status, cb, user, 0, 1);
            std::fclose(f);
            return rc;
        }
        case PUT: return kxsdk_http_put(settings, u.c_str(), text, headers, status, cb, user, retry, capture, 1);
        case DELETE: return kxsdk_http_delete(settings, u.c_str(), text, headers, status, cb, user, retry, 1);
        case GET: return kxsdk_http_get(settings, u.c_str(), headers, status, cb, user, retry, capture, 1);
        case HEAD: return kxsdk_http_head(settings, u.c_str(), headers, status, nullptr, capture, 1);
        }
        return 99;
    }
};

TEST_F(Transport, MapsEveryStatusForEveryVerb) {
    const struct {
        int status;
        int code;
    } statuses[] = {
        {200, 0},   {201, 0},   {202, 0},   {204, 0},   {206, -19}, {301, -59}, {304, -60}, {307, -61}, {308, -62},
        {400, -63}, {403, -80}, {404, -18}, {405, -64}, {406, -65}, {408, -66}, {409, -67}, {410, -68}, {415, -69},
        {422, -70}, {429, -71}, {431, -72}, {500, -73}, {501, -74}, {502, -75}, {503, -19}, {504, -76}, {418, -19},
    };
    for (Verb verb : {POST, POST_FILE, PUT, DELETE, GET, HEAD}) {
        for (const auto& s : statuses) {
            const std::string path = "/status/" + std::to_string(s.status);
            fake->route(kMethod[verb], path, HttpsFakeAnswer(s.status));
            int status = 0;
            // Only GET takes 206 as success.
            const int expected = s.status == 206 && verb == GET ? 0 : s.code;
            EXPECT_EQ(expected, call(verb, url(path), &status)) << kMethod[verb] << " " << s.status << " verb " << verb;
            EXPECT_EQ(s.status, status) << kMethod[verb] << " " << s.status;
        }
    }
}

TEST_F(Transport, A401IsRetriedOnceOnlyWhereAllowed) {
    fake->route("GET", "/*", HttpsFakeAnswer(401, "{\"error\":\"expired\"}"));
    fake->route("POST", "/*", HttpsFakeAnswer(401, "{\"error\":\"expired\"}"));
    fake->route("PUT", "/*", HttpsFakeAnswer(401, "{\"error\":\"expired\"}"));
    fake->route("DELETE", "/*", HttpsFakeAnswer(401, "{\"error\":\"expired\"}"));
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "access", nullptr);
    const struct {
        Verb verb;
        int retry;
        size_t requests;
        int resets;
    } cases[] = {
        {GET, 1, 2, 1},       {POST, 1, 2, 1}, {PUT, 1, 2, 1}, {DELETE, 1, 2, 1},
        {GET, 0, 1, 0},       {POST, 0, 1, 0},  // no retry asked
        {POST_FILE, 1, 1, 0}, {HEAD, 1, 1, 0},  // never retried
    };
    for (const auto& c : cases) {
        fake->clearRequests();
        Recorder recorder;
        int status = 0;
        EXPECT_EQ(-17, call(c.verb, url("/v1/thing"), &status, nullptr, c.retry, &recorder)) << kMethod[c.verb];
        EXPECT_EQ(401, status);
        EXPECT_EQ(c.requests, fake->requests().size()) << kMethod[c.verb] << " retry " << c.retry;
        EXPECT_EQ(c.resets, recorder.resets) << kMethod[c.verb];
        if (c.verb != HEAD) {
            EXPECT_EQ("{\"error\":\"expired\"}", recorder.body) << kMethod[c.verb];
        }
    }
}

TEST_F(Transport, HeaderRules) {
    fake->route("GET", "/*", HttpsFakeAnswer(200, "{}", {{"X-Kind", "a"}}));
    HttpsFake other;
    ASSERT_TRUE(other.running()) << other.error();
    other.route("GET", "/*", HttpsFakeAnswer(200, "{}"));
    // One bundle that trusts both fakes, so only the origin rule decides.
    kztest::TempDir dir;
    kztest::writeFile(dir.file("both.pem"), kztest::readFile(fake->caFile()) + kztest::readFile(other.caFile()));
    kxsdk_morvane_settings_destroy(settings);
    kxsdk_morvane_set_default_ca_bundle(dir.file("both.pem").c_str());
    ASSERT_EQ(0, kxsdk_morvane_settings_create(&settings, fake->url().c_str(), "id", "secret", "UA/2"));
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "handle-token", nullptr);

    auto sent = [&](HttpsFake& server, const std::string& u, std::initializer_list<const char*> lines,
                    int expectedRc = 0) {
        server.clearRequests();
        Lines headers(lines);
        Body body;
        int status = 0;
        EXPECT_EQ(expectedRc, kxsdk_http_get(settings, u.c_str(), headers.get(), &status, nullptr, &body, 0,
                                             nullptr, 1))
            << u;
        const auto log = server.requests();
        return log.empty() ? kztest::HttpsFakeRequest{} : log.back();
    };

    auto r = sent(*fake, fake->url("/a"), {});
    EXPECT_EQ("Bearer handle-token", r.header("Authorization"));
    EXPECT_EQ("application/json", r.header("Accept"));
    EXPECT_EQ("UA/2", r.header("User-Agent"));

    // The bearer stays with the base URL's scheme, host and port.
    EXPECT_EQ("", sent(*fake, fake->url("/a", HttpsFake::kSecondHost), {}).header("Authorization"));
    EXPECT_EQ("", sent(*fake, fake->url("/a", "localhost"), {}).header("Authorization"));
    EXPECT_EQ("", sent(other, other.url("/a"), {}).header("Authorization"));

    // A caller's Authorization or User-Agent replaces the SDK's; Accept is matched case-sensitively.
    r = sent(*fake, fake->url("/a"), {"Authorization: Bearer caller", "User-Agent: mine", "accept: text/plain"});
    std::vector<std::string> lines = r.headerLines;
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Host:", 0) == 0; }),
                lines.end());
    EXPECT_EQ(std::vector<std::string>({"Authorization: Bearer caller", "User-Agent: mine", "accept: text/plain",
                                        "Accept: application/json"}),
              lines);

    // A line break in a caller's line or in the token never reaches the wire.
    fake->clearRequests();
    sent(*fake, fake->url("/a"), {"X-Evil: a\r\nInjected: b"}, -3);
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "tok\r\nInjected: b", nullptr);
    sent(*fake, fake->url("/a"), {}, -3);
    EXPECT_EQ(0u, fake->requests().size());

    // Without a token there is no Authorization line.
    kxsdk_morvane_settings_clear_oauth2_tokens(settings);
    r = sent(*fake, fake->url("/a"), {});
    EXPECT_EQ("", r.header("Authorization"));

    // Captured header lines come without their line ends, down to the blank
    // line that ends them.
    Lines capture;
    Body body;
    int status = 0;
    ASSERT_EQ(0, kxsdk_http_get(settings, fake->url("/a").c_str(), nullptr, &status, nullptr, &body, 0,
                                capture.get(), 1));
    lines = capture.texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.front().find("HTTP/1.1 200"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "X-Kind: a"));
    EXPECT_EQ("", lines.back());
}

TEST_F(Transport, BodiesArriveWhole) {
    fake->route("POST", "/up", HttpsFakeAnswer(201, "{\"ok\":true}"));
    fake->route("PUT", "/up", HttpsFakeAnswer(200, "{}"));
    kztest::TempDir dir;
    std::string content;
    for (int i = 0; i < 70000; ++i)
        content += char('a' + i % 26);
    const std::string path = dir.file("upload.bin");
    kztest::writeFile(path, content);

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    kxsdk_http_file_source source{f, nullptr, int64_t(content.size())};
    Body body;
    int status = 0;
    EXPECT_EQ(0, kxsdk_http_post_file(settings, url("/up").c_str(), &source, nullptr, &status, nullptr, &body, 0, 1));
    std::fclose(f);
    EXPECT_EQ("{\"ok\":true}", body.str());
    auto r = fake->requests().back();
    EXPECT_EQ(content, r.body);
    EXPECT_EQ(std::to_string(content.size()), r.header("Content-Length"));
    EXPECT_EQ(1, std::count_if(r.headerLines.begin(), r.headerLines.end(),
                               [](const std::string& l) { return l.rfind("Content-Length:", 0) == 0; }));
    EXPECT_EQ("", r.header("Transfer-Encoding"));
    EXPECT_EQ("application/octet-stream; charset=UTF-8", r.header("Content-Type"));

    ASSERT_EQ(0, kxsdk_http_post(settings, url("/up").c_str(), "{\"a\":1}", 7, nullptr, &status, nullptr, &body, 1,
                                 nullptr, 1));
    r = fake->requests().back();
    EXPECT_EQ("{\"a\":1}", r.body);
    EXPECT_EQ("7", r.header("Content-Length"));
    EXPECT_EQ("application/json", r.header("Content-Type"));

    ASSERT_EQ(0, kxsdk_http_put(settings, url("/up").c_str(), content.c_str(), nullptr, &status, nullptr, &body, 1,
                                nullptr, 1));
    r = fake->requests().back();
    EXPECT_EQ(content, r.body);
    EXPECT_EQ("chunked", r.header("Transfer-Encoding"));
}

int abortAtOnce(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 1; }

TEST_F(Transport, TransportFailuresHaveTheirOwnCodes) {
    HttpsFakeAnswer stall(200, std::string(5000, 's')), reset(200, std::string(5000, 'r'));
    stall.stallAfter = 10;
    reset.cutAfter = 10;
    reset.reset = true;
    fake->route("GET", "/stall", stall);
    fake->route("GET", "/reset", reset);
    fake->route("GET", "/ok", HttpsFakeAnswer(200, "{}"));
    ASSERT_EQ(0, kxsdk_morvane_settings_set_low_speed(settings, 1000, 1));

    auto withCa = [&](const char* ca, const std::string& u) {
        kxsdk_morvane_set_default_ca_bundle(ca);
        kxsdk_morvane_settings* h = nullptr;
        EXPECT_EQ(0, kxsdk_morvane_settings_create(&h, fake->url().c_str(), "id", "secret", "UA"));
        Body body;
        int status = 0;
        const int rc = kxsdk_http_get(h, u.c_str(), nullptr, &status, nullptr, &body, 0, nullptr, 1);
        kxsdk_morvane_settings_destroy(h);
        return rc;
    };
    int status = 0;
    Body body;
    EXPECT_EQ(-21, kxsdk_http_get(settings, url("/stall").c_str(), nullptr, &status, nullptr, &body, 0, nullptr, 1));
    EXPECT_EQ(-37, kxsdk_http_get(settings, url("/reset").c_str(), nullptr, &status, nullptr, &body, 0, nullptr, 1));
    EXPECT_EQ(-1, withCa(nullptr, url("/ok")));        // the system's store does not know the test CA
    EXPECT_EQ(-1, withCa(fake->otherCaFile().c_str(), url("/ok")));  // nor does another CA
    EXPECT_EQ(-1, withCa(fake->caFile().c_str(), fake->url("/ok", HttpsFake::kWrongHost)));
    EXPECT_EQ(0, withCa(fake->caFile().c_str(), url("/ok")));

    // A progress function that says stop ends the transfer through the back-end.
    const kxsdk_http_backend* b = kxsdk_http_curl_backend();
    kxsdk_http_request* r = b->request_create();
    ASSERT_TRUE(r);
    const std::string ok = url("/ok");
    b->request_setopt(r, KXSDK_OPT_CA_BUNDLE, const_cast<char*>(fake->caFile().c_str()));
    b->request_setopt(r, KXSDK_OPT_URL, const_cast<char*>(ok.c_str()));
    b->request_setopt(r, KXSDK_OPT_PROGRESS_FUNCTION, reinterpret_cast<void*>(abortAtOnce));
    EXPECT_EQ(-1000, b->request_perform(r));
    EXPECT_EQ(-3, b->request_setopt(r, 999, nullptr));
    b->request_destroy(r);
}

// No memory for the token's copy, the bearer line or the request's URL: the
// call answers its code with its line in the log, and nothing goes out.
TEST_F(Transport, AllocationFailuresAnswerTheirCodes) {
    fake->route("GET", "/*", HttpsFakeAnswer(200, "{}"));
    const std::string token(1 << 20, 't');
    ASSERT_EQ(0, kxsdk_morvane_settings_set_oauth2_tokens(settings, token.c_str(), nullptr));
    const std::string longUrl = url("/" + std::string(1 << 19, 'u'));
    const kxsdk_http_backend* b = kxsdk_http_curl_backend();
    const struct {
        const char* name;
        size_t failing;  // the one allocation size that fails
        bool viaBackend;
        int rc;
        const char* line;
    } cases[] = {
        {"token copied under the lock", token.size() + 1, false, -1, "ERROR oauth string malloc"},
        {"bearer line", token.size() + 23, false, -1, "ERROR oauth string malloc"},
        {"URL copy", longUrl.size() + 1, true, -2, "http_request_setopt: out of mem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clearRequests();
        kztest::TempDir dir;
        const std::string log = dir.file("sdk.log");
        int rc = 0;
        {
            cloudtest::LogToFile sink(log);
            if (c.viaBackend) {
                kxsdk_http_request* r = b->request_create();
                ASSERT_TRUE(r);
                kztest::failingAllocationsOfSize = c.failing;
                rc = b->request_setopt(r, KXSDK_OPT_URL, const_cast<char*>(longUrl.c_str()));
                kztest::failingAllocationsOfSize = 0;
                b->request_destroy(r);
            } else {
                Body body;
                int status = 0;
                kztest::failingAllocationsOfSize = c.failing;
                rc = kxsdk_http_get(settings, url("/a").c_str(), nullptr, &status, nullptr, &body, 0, nullptr, 1);
                kztest::failingAllocationsOfSize = 0;
            }
        }
        EXPECT_EQ(c.rc, rc);
        EXPECT_NE(std::string::npos, kztest::readFile(log).find(c.line));
        EXPECT_EQ(0u, fake->requests().size());
    }
}

TEST(ResponseBuffer, GrowsByEachPieceAndResets) {
    kxsdk_http_response_buffer b{nullptr, 0};
    EXPECT_EQ(10u, default_response_callback("0123456789", 1, 10, &b, 0));
    EXPECT_EQ(0u, default_response_callback("", 1, 0, &b, 0));
    EXPECT_EQ(5u, default_response_callback("abcde", 5, 1, &b, 0));
    ASSERT_EQ(15u, b.length);
    EXPECT_STREQ("0123456789abcde", b.text);
    EXPECT_EQ('\0', b.text[15]);
    EXPECT_EQ(0u, default_response_callback(nullptr, 0, 0, &b, 1));
    EXPECT_EQ(nullptr, b.text);
    EXPECT_EQ(0u, b.length);
    EXPECT_EQ(0u, default_response_callback("x", 1, 1, nullptr, 0));
}

}  // namespace
