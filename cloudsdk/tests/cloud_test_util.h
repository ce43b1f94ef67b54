#pragma once
// A settings handle pointed at the loopback HTTPS fake, and small owners for
// the SDK's C values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "cloudsdk/settings.h"
#include "sdk-core/gcore/logger.h"
#include "testsupport/https_fake.h"

namespace cloudtest {

inline kztest::HttpsFakeAnswer jsonAnswer(const std::string& body, int status = 200) {
    return kztest::HttpsFakeAnswer(status, body, {{"Content-Type", "application/json"}});
}

// Whether jq, a parser nobody here wrote, reads the text as one JSON value.
inline bool jqAccepts(const std::string& text) {
    kztest::TempDir dir;
    const std::string file = dir.file("body.json");
    kztest::writeFile(file, text);
    return kztest::runCommand({"jq", "-e", ".", file}).exitCode == 0;
}

// An SDK response released by its destroyer.
template <class R, int (*Destroy)(R*)>
struct Owned {
    R* p = nullptr;
    ~Owned() {
        if (p)
            Destroy(p);
    }
    R* operator->() const { return p; }
    R** out() { return &p; }
};

struct GtlDeleter {
    void operator()(gtl_value* v) const { gtl_value_destroy(v); }
};

// A header list (or capture list) the test owns.
class Lines {
public:
    Lines(std::initializer_list<const char*> lines = {}) : m_list(gtl_list_new()) {
        for (const char* l : lines)
            gtl_list_append_string(m_list.get(), l);
    }
    gtl_value* get() const { return m_list.get(); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int i = 0; gtl_value* v = gtl_list_get(m_list.get(), i); ++i)
            out.push_back(v->data.s ? v->data.s : "");
        return out;
    }

private:
    std::unique_ptr<gtl_value, GtlDeleter> m_list;
};

// The default callback's buffer, released with the test.
struct Body : kxsdk_http_response_buffer {
    Body() : kxsdk_http_response_buffer{nullptr, 0} {}
    ~Body() { kxsdk_free(text); }
    std::string str() const { return text ? std::string(text, length) : std::string(); }
};

struct JsonDeleter {
    void operator()(kxsdk_json* j) const { kxsdk_json_delete(j); }
};
using Json = std::unique_ptr<kxsdk_json, JsonDeleter>;

inline Json parse(const std::string& text) {
    kxsdk_json* j = nullptr;
    kxsdk_json_parse(text.data(), text.size(), &j);
    return Json(j);
}

// Both tokens of a handle ("" when absent).
inline std::pair<std::string, std::string> tokens(kxsdk_morvane_settings* s) {
    char access[512] = "?", refresh[512] = "?";
    EXPECT_EQ(0, kxsdk_morvane_settings_get_oauth2_tokens(s, access, sizeof access, refresh, sizeof refresh));
    return {access, refresh};
}

// Routes every SDK log line of every category and level into a file while it lives.
class LogToFile {
public:
    explicit LogToFile(const std::string& path) : m_sink(gcore::newLogSink()) {
        m_sink->categoryMask = ~0;
        m_sink->levelMask = ~0;
        m_sink->threshold = 1 << 20;
        m_sink->outputs = gcore::kLogToFile;
        gcore::openLogSinkFile(m_sink, path.c_str());
        kxsdk_log_use_sink(m_sink);
    }
    ~LogToFile() {
        kxsdk_log_use_sink(nullptr);
        gcore::freeLogSink(m_sink);
    }
    LogToFile(const LogToFile&) = delete;
    LogToFile& operator=(const LogToFile&) = delete;

private:
    gcore::LogSink* m_sink;
};

// A fresh fake and a handle on its base URL that trusts the fake's CA.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        kxsdk_morvane_set_default_ca_bundle(fake->caFile().c_str());
        ASSERT_EQ(0, kxsdk_morvane_settings_create(&settings, fake->url().c_str(), "client-id", "client-secret",
                                                   "KavexTest/1.0"));
    }
    void TearDown() override {
        if (settings)
            kxsdk_morvane_settings_destroy(settings);
        kxsdk_morvane_set_default_ca_bundle(nullptr);
    }
    std::string url(const std::string& path) const { return fake->url(path); }
    // Requests that reached the fake for a path (all when empty).
    std::vector<kztest::HttpsFakeRequest> requestsFor(const std::string& method, const std::string& path) const {
        std::vector<kztest::HttpsFakeRequest> out;
        for (const auto& r : fake->requests())
            if (r.method() == method && r.target() == path)
                out.push_back(r);
        return out;
    }

    std::unique_ptr<kztest::HttpsFake> fake;
    kxsdk_morvane_settings* settings = nullptr;
};

// A settings object on the fake with client credentials "cid" / "csecret".
class SettingsObjectTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        object = makeObject();
        object->setBaseUrl(fake->url());
        object->setUserAgent("KavexTest/1.0");
        object->setClientCredentials("cid", "csecret");
        ASSERT_NE(nullptr, object->handle());
    }
    void TearDown() override {
        object.reset();
        CloudTest::TearDown();
    }
    virtual std::unique_ptr<KXSDKMorvane::Settings> makeObject() {
        return std::make_unique<KXSDKMorvane::Settings>();
    }
    // The one request of this method and path (fails the test otherwise).
    kztest::HttpsFakeRequest only(const std::string& method, const std::string& path) const {
        const auto sent = requestsFor(method, path);
        EXPECT_EQ(1u, sent.size()) << method << " " << path;
        return sent.empty() ? kztest::HttpsFakeRequest() : sent[0];
    }
    std::unique_ptr<KXSDKMorvane::Settings> object;
};

}  // namespace cloudtest
