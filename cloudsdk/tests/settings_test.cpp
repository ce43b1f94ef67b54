// The settings handle on its own: creation rules, token storage and the buffer
// rules of its getters.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

namespace {

using cloudtest::tokens;

// Calls the C settings functions directly, without a settings object and without sending a
// request, and checks result codes, buffers and stored tokens. The tests keep their handle in a
// small holder whose destructor also runs when an ASSERT leaves the test early, and which skips a
// handle that was never made. Text is read in two steps: ask for the length, which excludes the
// terminator, then pass a buffer of at least length + 1. A result of 0 is success, -2 a buffer
// that is too small, and -3 a missing handle or required argument.
struct Handle {
    kxsdk_morvane_settings* s = nullptr;
    ~Handle() {
        if (s) kxsdk_morvane_settings_destroy(s);
    }
};

TEST(SettingsHandle, CreateNeedsBaseUrlAndUserAgentOnly) {
    Handle h;
    ASSERT_EQ(0, kxsdk_morvane_settings_create(&h.s, "https://api.example", nullptr, nullptr, "UA/1"));
    // Both buffers start with "x", so an empty result shows that the getter wrote to them and did
    // not just return 0.
    char id[8] = "x", secret[8] = "x";
    EXPECT_EQ(0, kxsdk_morvane_settings_get_client_id_secret(h.s, id, sizeof id, secret, sizeof secret));
    EXPECT_STREQ("", id);
    EXPECT_STREQ("", secret);
    char ua[8];
    int32_t uaLength = 0;
    EXPECT_EQ(0, kxsdk_morvane_settings_get_user_agent_string_len(h.s, &uaLength));
    EXPECT_EQ(4, uaLength);
    // "UA/1" has 4 characters, so a 4-byte buffer lacks room for the terminator and 5 bytes is the
    // smallest that works.
    EXPECT_EQ(-2, kxsdk_morvane_settings_get_user_agent_string(h.s, ua, 4));
    EXPECT_EQ(0, kxsdk_morvane_settings_get_user_agent_string(h.s, ua, 5));
    EXPECT_STREQ("UA/1", ua);

    // Starts non-null so that the check after the failed create can show that the out pointer is
    // reset to null.
    kxsdk_morvane_settings* out = reinterpret_cast<kxsdk_morvane_settings*>(&h);
    EXPECT_EQ(-3, kxsdk_morvane_settings_create(&out, "https://api.example", "id", "secret", nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-3, kxsdk_morvane_settings_create(&out, nullptr, "id", "secret", "UA"));
    EXPECT_EQ(-3, kxsdk_morvane_settings_create(nullptr, "https://api.example", "id", "secret", "UA"));
}

TEST(SettingsHandle, EveryOperationRefusesANullHandle) {
    char buf[4];
    int32_t n = 0;
    // The calls run in order while the array is built. The number printed on failure is the
    // position in this list counted from 0, so operation 0 is destroy.
    const int results[] = {
        kxsdk_morvane_settings_destroy(nullptr),
        kxsdk_morvane_settings_set_oauth2_tokens(nullptr, "a", "r"),
        kxsdk_morvane_settings_clear_oauth2_tokens(nullptr),
        kxsdk_morvane_settings_get_oauth2_tokens_len(nullptr, &n, &n),
        kxsdk_morvane_settings_get_oauth2_tokens(nullptr, buf, 4, buf, 4),
        kxsdk_morvane_settings_get_token_expiry(nullptr, &n),
        kxsdk_morvane_settings_set_device_id(nullptr, "d"),
        kxsdk_morvane_settings_set_device_token(nullptr, "t"),
        kxsdk_morvane_settings_set_client_id(nullptr, "c"),
        kxsdk_morvane_settings_set_client_secret(nullptr, "s"),
        kxsdk_morvane_settings_set_useragentstring(nullptr, "u"),
        kxsdk_morvane_settings_set_baseurl(nullptr, "b"),
        kxsdk_morvane_settings_set_refresh_modes(nullptr, 3),
        kxsdk_morvane_settings_set_low_speed(nullptr, 1, 1),
        kxsdk_morvane_settings_set_request_backend(nullptr, nullptr),
        kxsdk_morvane_settings_get_client_id_secret(nullptr, buf, 4, buf, 4),
        kxsdk_morvane_settings_get_user_agent_string_len(nullptr, &n),
        kxsdk_morvane_settings_get_user_agent_string(nullptr, buf, 4),
    };
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(-3, results[i]) << "operation " << i;
    // The void setters only log.
    kxsdk_morvane_settings_set_refresh_callback(nullptr, nullptr, nullptr);
    // These return nothing to compare; the test only requires that they come back from a null
    // handle without crashing.
    kxsdk_morvane_settings_set_callback(nullptr, nullptr, nullptr);
    kxsdk_morvane_settings_set_timeouts(nullptr, 5);
}

TEST(SettingsHandle, TokensChangeOnlyWhereGivenAndCanBeForgotten) {
    Handle h;
    ASSERT_EQ(0, kxsdk_morvane_settings_create(&h.s, "https://api.example", "id", "secret", "UA"));
    EXPECT_EQ(std::make_pair(std::string(), std::string()), tokens(h.s));

    ASSERT_EQ(0, kxsdk_morvane_settings_set_oauth2_tokens(h.s, "access-1", "refresh-1"));
    // A null token means "keep", so access-1 stays. The new refresh token is 27 characters against
    // 9 before, so the handle must cope with a longer value than it first stored.
    ASSERT_EQ(0, kxsdk_morvane_settings_set_oauth2_tokens(h.s, nullptr, "a-much-longer-refresh-token"));
    EXPECT_EQ(std::make_pair(std::string("access-1"), std::string("a-much-longer-refresh-token")), tokens(h.s));
    // Starts at -1 so that the expected 0 must have been written by the call. No expiry was given
    // with the tokens.
    int32_t expiry = -1;
    EXPECT_EQ(0, kxsdk_morvane_settings_get_token_expiry(h.s, &expiry));
    EXPECT_EQ(0, expiry);

    // Buffers: exactly length + 1 fits; one byte less fails and leaves the refresh buffer alone.
    int32_t accessLength = 0, refreshLength = 0;
    ASSERT_EQ(0, kxsdk_morvane_settings_get_oauth2_tokens_len(h.s, &accessLength, &refreshLength));
    EXPECT_EQ(8, accessLength);
    EXPECT_EQ(27, refreshLength);
    // The refresh buffer is filled with 'k' so that any write to it by the failing call below
    // would show.
    std::vector<char> access(size_t(accessLength) + 1), refresh(size_t(refreshLength) + 1, 'k');
    // A null buffer with size 0 means that this token is not wanted, and is no error.
    EXPECT_EQ(0, kxsdk_morvane_settings_get_oauth2_tokens(h.s, access.data(), accessLength + 1, nullptr, 0));
    EXPECT_STREQ("access-1", access.data());
    // "access-1" needs 9 bytes and gets 8. The whole call fails, although the refresh buffer is
    // large enough.
    EXPECT_EQ(-2, kxsdk_morvane_settings_get_oauth2_tokens(h.s, access.data(), accessLength, refresh.data(),
                                                           refreshLength + 1));
    EXPECT_EQ(std::string(size_t(refreshLength) + 1, 'k'), std::string(refresh.begin(), refresh.end()));
    // A refresh buffer alone is served too.
    EXPECT_EQ(0, kxsdk_morvane_settings_get_oauth2_tokens(h.s, nullptr, 0, refresh.data(), refreshLength + 1));
    EXPECT_STREQ("a-much-longer-refresh-token", refresh.data());

    // "No token given" keeps the old one, so sign-out clears explicitly.
    ASSERT_EQ(0, kxsdk_morvane_settings_clear_oauth2_tokens(h.s));
    EXPECT_EQ(std::make_pair(std::string(), std::string()), tokens(h.s));
    ASSERT_EQ(0, kxsdk_morvane_settings_get_oauth2_tokens_len(h.s, &accessLength, &refreshLength));
    EXPECT_EQ(0, accessLength + refreshLength);
}

TEST(SettingsHandle, ConcurrentSettersAndGettersKeepTheHandleWhole) {
    Handle h;
    ASSERT_EQ(0, kxsdk_morvane_settings_create(&h.s, "https://api.example", "id", "secret", "UA"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The padding runs from 0 to 39 characters, so stored strings keep changing size.
                // The longest token is 8 + 39 = 47 characters and fits the 64-byte buffers with
                // its terminator.
                const std::string token = "token-" + std::to_string(t) + "-" + std::string(size_t(i % 40), 'x');
                kxsdk_morvane_settings_set_oauth2_tokens(h.s, token.c_str(), token.c_str());
                // The base URL gets the same text because only storage is exercised here; no
                // request uses it.
                kxsdk_morvane_settings_set_baseurl(h.s, token.c_str());
                char access[64], refresh[64];
                if (kxsdk_morvane_settings_get_oauth2_tokens(h.s, access, sizeof access, refresh, sizeof refresh) == 0) {
                    // Each thread sets a token before it reads one, so a successful read must find
                    // some thread's token, and a damaged copy would likely miss the prefix. A
                    // failed ASSERT returns from the lambda and ends only that thread.
                    ASSERT_EQ(0, std::strncmp(access, "token-", 6));
                }
            }
        });
    }
    // All threads must finish before the holder destroys the handle they share.
    for (auto& t : threads)
        t.join();
}

}  // namespace
