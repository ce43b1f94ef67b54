#pragma once
// Sign-in to the external share destinations: the destination state table,
// the YouTube code exchange and channel check, and the general access-code
// and polling requests a page may make.
//
// Client secrets, the API key and every address come from settings (an
// installed configuration file), never from the source. Requests go over
// HTTPS only, with verification on, no redirects, connect and total
// time-outs, form values percent-encoded and tokens in an Authorization
// header, never in a URL. Page-given addresses must be on the allow-list.
//
// Threads: every operation may block on the network; callers run them off
// the GUI thread. Events are called on the calling thread. m_mutex guards the
// table and held tokens.
//
// The destination state table, the held channel tokens and the sign-in
// operations belong to the page object QtShareServiceMsgBusProxy, which keeps
// every slot under its own name and calls these: they live apart so that the
// flows are tested against a loopback HTTPS server without Qt or a page.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/proxies/share_auth_settings.h"
#include "sdk-core/messages/identity.h"


struct ShareHttpResult {
    int curlCode = 2;  // 0: answered
    long status = 0;
    std::string body;
};

class ShareHttp {
public:
    virtual ~ShareHttp() = default;
    // POST form (application/x-www-form-urlencoded) or GET; bearer, when not
    // empty, goes in an Authorization header.
    virtual ShareHttpResult performCurlRequest(const std::string& url, const std::string& form, bool post,
                                    const std::string& bearer) = 0;
};

class CurlShareHttp : public ShareHttp {
public:
    explicit CurlShareHttp(const ShareAuthSettings& settings);
    ShareHttpResult performCurlRequest(const std::string& url, const std::string& form, bool post,
                            const std::string& bearer) override;

private:
    std::string m_caFile;
    long m_connectTimeoutMs;
    long m_totalTimeoutMs;
};

// application/x-www-form-urlencoded value (RFC 3986 unreserved kept).
std::string formEncode(const std::string& value);
// The host of an https URL on the list (exact, case ignored); false otherwise.
bool shareUrlAllowed(const std::string& url, const std::vector<std::string>& allowedHosts);

class ShareAuthFlows {
public:
    struct Events {
        std::function<void(const std::string& json)> accessTokenUpdate;
        std::function<void(const std::string& json)> accessTokenReady;
        std::function<void()> createChannelRequired;
        std::function<void(const std::string& json)> accessCodeReady;
        // To the identity service.
        std::function<void(const std::string& dest, const std::string& access, const std::string& refresh)> store;
        std::function<void(const std::string& dest)> forget;
    };

    ShareAuthFlows(ShareAuthSettings settings, std::unique_ptr<ShareHttp> http, Events events);
    ~ShareAuthFlows();

    // Empty access tokens are refused: a destination is ready only with one, and
    // storing an empty one would replace the credentials the identity service keeps.
    // So is an empty destination: it would add a nameless row to the table and store
    // tokens that no destination reads.
    bool setCredentials(const std::string& dest, const std::string& accessToken, const std::string& refreshToken);
    void clearCredentials(const std::string& dest);
    void emitTable();
    std::string tableJson();
    void onAuthenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status);

    void exchangeCode(const std::string& dest, const std::string& code);
    void channelCreated();
    void getAccessCode(const std::string& dest, const std::string& url, const std::string& form);
    // One authorisation poll; the page's poll worker runs the loop.
    enum class PollAnswer { Answered, Failed, NotAnObject, NotAllowed };
    PollAnswer pollOnce(const std::string& dest, const std::string& url, const std::string& form, std::string* json);
    bool urlAllowed(const std::string& url) const;
    // A poll interval of at least 1 s.
    static int clampedInterval(int intervalMs);

private:
    bool flag(const std::string& name);  // caller holds m_mutex; absent is false, nothing added
    std::pair<std::string, std::string> clientPair(const std::string& dest);

    ShareAuthSettings m_settings;
    std::unique_ptr<ShareHttp> m_http;
    Events m_events;
    std::mutex m_mutex;
    std::map<std::string, bool> m_table;
    std::string m_heldAccess, m_heldRefresh;
};
