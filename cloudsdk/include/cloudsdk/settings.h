#pragma once
// The settings object every program holds instead of the flat settings
// handle: it keeps each connection value as its own text, creates the handle
// once a base URL and a user agent are known, and passes later changes on.
// It also carries the sign-in, account and geo-IP operations the identity
// service calls.
//
// Thread-safety: every text and the handle pointer are guarded by one
// recursive lock of the object; no operation holds it during a network
// exchange, so a status applied on another thread never waits for a request.
// The handle, once created, lives until the object is destroyed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/gcore/thread.h"

struct kxsdk_morvane_settings;
struct kxsdk_morvane_oauth2_identity_link_request;

namespace KXSDKMorvane {

// The machine's geo-IP location. A NULL text given to a setter empties the field.
class Location {
public:
    virtual ~Location() = default;
    void setName(const char* text) { name = text ? text : ""; }
    void setCode(const char* text) { code = text ? text : ""; }
    void setPhone(const char* text) { phone = text ? text : ""; }
    void setCountry(const char* text) { country = text ? text : ""; }
    void setDc(const char* text) { dc = text ? text : ""; }
    void setCurrency(const char* text) { currency = text ? text : ""; }

    std::string name, code, phone, country, dc, currency;
};

// The user's cloud profile as the identity service keeps it; each text has
// a setter of its own.
struct AccountInfo {
    void setKavexUserId(std::string text) { kavex_user_id = std::move(text); }
    void setFirstName(std::string text) { first_name = std::move(text); }
    void setLastName(std::string text) { last_name = std::move(text); }
    void setLastInitial(std::string text) { last_initial = std::move(text); }
    void setCountry(std::string text) { country = std::move(text); }
    void setTagline(std::string text) { tagline = std::move(text); }
    void setNickname(std::string text) { nickname = std::move(text); }
    void setProfilePhotoId(std::string text) { profile_photo_id = std::move(text); }
    void setAvatarUrl(std::string text) { avatar_url = std::move(text); }
    void setCoverPhotoId(std::string text) { cover_photo_id = std::move(text); }
    void setCoverUrl(std::string text) { cover_url = std::move(text); }
    void setLiveBroadcastPrivacy(std::string text) { live_broadcast_privacy = std::move(text); }
    void setAnalyticsOptInDate(std::string text) { analytics_opt_in_date = std::move(text); }
    void setUnits(std::string text) { units = std::move(text); }
    void setPersonalSite(std::string text) { personal_site = std::move(text); }
    void setFacebookHandle(std::string text) { facebook_handle = std::move(text); }
    void setTwitterHandle(std::string text) { twitter_handle = std::move(text); }
    void setInstagramHandle(std::string text) { instagram_handle = std::move(text); }
    void setYoutubeHandle(std::string text) { youtube_handle = std::move(text); }

    int32_t id = 0;
    std::string kavex_user_id, first_name, last_name, last_initial, country, tagline, nickname;
    int32_t newsletter_signup = 0;
    std::string profile_photo_id, avatar_url, cover_photo_id, cover_url;
    int32_t created_at = 0, updated_at = 0;
    std::string live_broadcast_privacy;
    int32_t twitter_broadcast_auto_notify = 0, facebook_broadcast_auto_notify = 0, email_broadcast_auto_notify = 0;
    int32_t analytics_opt_in = 0;
    bool has_analytics_opt_in = false;
    std::string analytics_opt_in_date;
    int32_t geo_privacy = 0;
    bool has_geo_privacy = false;
    std::string units, personal_site, facebook_handle, twitter_handle, instagram_handle, youtube_handle;
};

class Settings {
public:
    // "Not set" for the refresh modes: the handle keeps its own.
    static constexpr int32_t kRefreshModesUnset = 128;

    Settings();
    virtual ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Creates the handle when none exists and a base URL and a user agent are
    // stored, and hands it every stored value.
    virtual void applySettings();

    // Each stores the text, applies the settings and passes the text on to an
    // existing handle. Return 0.
    int setUserAgent(std::string text);
    int setClientId(std::string text);
    int setClientSecret(std::string text);
    // Only an https URL is taken: anything else keeps the stored one and is
    // logged, so that a bearer token never travels in clear.
    int setBaseUrl(std::string url);
    int setClientCredentials(std::string clientId, std::string clientSecret);
    // An empty token reaches the handle as none and leaves its token as it is.
    int setOAuth2Tokens(std::string accessToken, std::string refreshToken);
    int setAccessToken(std::string token);
    int setRefreshToken(std::string token);
    // Sign-out: empties both tokens here and in the handle.
    int clearOAuth2Tokens();
    int setDeviceId(std::string text);
    int setDeviceToken(std::string text);
    // Stored only.
    int setUserId(std::string text);
    int setEmail(std::string text);
    // Bit set of KXSDK_REFRESH_MODE_*; kRefreshModesUnset keeps the handle's.
    int setRefreshModes(int32_t modes);
    // Seconds; 0 keeps the handle's default.
    int setConnectTimeout(int32_t seconds);
    // The value last given to setConnectTimeout (0 when none).
    int32_t getConnectTimeout();

    // With a handle these read the handle's value into the stored copy first;
    // a value the handle does not have (or cannot give) leaves the copy.
    std::string getUserAgent();
    std::string getClientId();
    std::string getClientSecret();
    int getClientCredentials(std::string* clientId, std::string* clientSecret);
    std::string getAccessToken();
    std::string getRefreshToken();
    std::string getBaseUrl();
    std::string getDeviceId();
    std::string getDeviceToken();
    std::string getUserId();
    std::string getEmail();

    // Hands both stored tokens to the handle (empty ones as none).
    void pushOAuth2Tokens();
    // The handle the calls use (NULL until created). Not owned by the caller.
    kxsdk_morvane_settings* handle();

    // The handle's token-changed callback (user data: the object).
    static int tokensChangedCallback(void* user, const char* accessToken, const char* refreshToken, int32_t expiry);

    // Cloud operations. Each returns 0 or an SDK code (kxsdk.h); -3 without a
    // handle. They block for their exchanges on the calling thread.
    int loginWithPassword(std::string username, std::string password, std::string scope);
    int refreshTokens();
    int retrieveUserId();
    int createUser(std::string firstName, std::string lastName, std::string email, std::string password,
                   bool newsletterSignup, std::string country, std::string language, bool analyticsOptIn);
    int createUserWithIdentity(std::string firstName, std::string lastName, std::string password,
                               std::string provider, std::string token, std::string country, std::string language);
    int loginWithIdentity(std::string scope, std::string provider, std::string token);
    int linkIdentity(const kxsdk_morvane_oauth2_identity_link_request& request);
    int lookupLocation(Location* location);
    int getAccountInfo(AccountInfo* info);
    // Writes info.analytics_opt_in (needs has_analytics_opt_in) for the user
    // the current access token belongs to.
    int setAnalyticsOptIn(const AccountInfo& info);

protected:
    using RefreshCallback = int (*)(void* user, const char* refusedToken, kxsdk_morvane_settings* handle);
    // The base's applySettings, then the callback (user data: this object) as
    // the handle's refresh callback.
    void applyWithRefreshCallback(RefreshCallback callback);

    // The step both refresh callbacks begin with: when the refused token is
    // not the current one, another thread already renewed, so the current
    // tokens go to the handle (-17 when there is no current token) and *result
    // is set. False when a renewal is needed.
    bool installNewerTokens(const char* refusedToken, kxsdk_morvane_settings* handle, int* result);

    gcore::Mutex m_lock;  // recursive; guards everything below

private:
    using Pass = int (*)(kxsdk_morvane_settings*, const char*);
    int storeAndPass(std::string* field, std::string value, Pass pass);

    bool m_createdNow = false;  // set by applySettings when it made the handle
    std::string m_userAgent;
    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_accessToken;
    std::string m_refreshToken;
    std::string m_baseUrl;
    std::string m_deviceId;
    std::string m_deviceToken;
    int32_t m_refreshModes = kRefreshModesUnset;
    std::string m_userId;
    std::string m_email;
    int32_t m_connectTimeout = 0;
    kxsdk_morvane_settings* m_handle = nullptr;
};

}  // namespace KXSDKMorvane
