// The cloud operations of the settings object: sign-in, account creation,
// the link of outside identities, the account profile and the geo-IP look-up.
#include <cstring>

#include "cloudsdk/kxsdk_morvane_account_management.h"
#include "cloudsdk/kxsdk_morvane_locations.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "cloudsdk/settings.h"
#include "sdk_private.h"

namespace KXSDKMorvane {

namespace {

const char* textOrEmpty(const char* text) { return text ? text : ""; }
const char* nullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Secrets passed by value are wiped when the operation ends.
class Wiped {
public:
    Wiped(std::string* a, std::string* b = nullptr) : m_texts{a, b} {}
    ~Wiped() {
        for (std::string* t : m_texts)
            if (t)
                kxsdk::wipeText(t);
    }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

private:
    std::string* m_texts[2];
};

// A token flow's outcome: its pair on success (missing ones empty), else two
// empty texts, which leave the handle's tokens as they are.
template <class R>
void takeFlowTokens(Settings* settings, int rc, const R* response) {
    if (rc != KXSDK_OK || !response)
        settings->setOAuth2Tokens("", "");
    else
        settings->setOAuth2Tokens(textOrEmpty(response->access_token), textOrEmpty(response->refresh_token));
}

// The sign-in refusals the password flow's error list can name, first known code wins.
int signInRefusal(const kxsdk_error_record* errors, int32_t count, int code) {
    for (int32_t i = 0; errors && i < count; ++i) {
        switch (errors[i].code) {
        case 4002: return KXSDK_ERR_ACCOUNT_SUSPENDED;
        case 4003: return KXSDK_ERR_SIGNIN_REFUSED;
        case 4005: return KXSDK_ERR_ACCOUNT_LOCKED;
        default: break;
        }
    }
    return code;
}

// A 422 of account creation: the highest-ranked recognised complaint, or -1.
int createUserRefusal(const kxsdk_error_record* errors, int32_t count) {
    static const struct {
        const char* id;
        int32_t code;
        int result;
    } kCandidates[] = {
        {"email", 5001, KXSDK_ERR_EMAIL_MISSING},
        {"email", 5005, KXSDK_ERR_ACCOUNT_EXISTS},
        {"email", 5010, KXSDK_ERR_EMAIL_INVALID},
        {"password", 5006, KXSDK_ERR_PASSWORD_REFUSED},
        {"password", 5010, KXSDK_ERR_PASSWORD_INVALID},
        {"password_confirmation", 5010, KXSDK_ERR_CONFIRMATION_INVALID},
        {"legal_country", 5010, KXSDK_ERR_COUNTRY_INVALID},
        {"country", 5010, KXSDK_ERR_COUNTRY_INVALID},
        {"language", 5010, KXSDK_ERR_LANGUAGE_INVALID},
    };
    // Highest first.
    static const int kRanked[] = {KXSDK_ERR_ACCOUNT_EXISTS,       KXSDK_ERR_EMAIL_MISSING,
                                  KXSDK_ERR_EMAIL_INVALID,        KXSDK_ERR_CONFIRMATION_INVALID,
                                  KXSDK_ERR_PASSWORD_REFUSED,     KXSDK_ERR_PASSWORD_INVALID,
                                  KXSDK_ERR_LANGUAGE_INVALID,     KXSDK_ERR_COUNTRY_INVALID};
    auto rank = [](int code) {
        const int n = int(sizeof kRanked / sizeof kRanked[0]);
        for (int i = 0; i < n; ++i)
            if (kRanked[i] == code)
                return n - i;
        return 0;
    };
    int result = KXSDK_ERR_GENERAL;
    for (int32_t i = 0; errors && i < count; ++i) {
        if (!errors[i].id)
            continue;
        int candidate = KXSDK_ERR_GENERAL;
        for (const auto& c : kCandidates)
            if (c.code == errors[i].code && std::strcmp(c.id, errors[i].id) == 0)
                candidate = c.result;
        if (rank(candidate) > rank(result))
            result = candidate;
    }
    return result;
}

}  // namespace

int Settings::loginWithPassword(std::string username, std::string password, std::string scope) {
    Wiped wiped(&username, &password);
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    std::string clientId, clientSecret;
    getClientCredentials(&clientId, &clientSecret);
    Wiped secret(&clientSecret);
    const kxsdk_morvane_oauth2_password_flow_request request{clientId.c_str(), clientSecret.c_str(),
                                                             scope.c_str(), username.c_str(), password.c_str()};
    kxsdk_morvane_oauth2_password_flow_response* response = nullptr;
    int rc = kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(h, &request, &response);
    takeFlowTokens(this, rc, response);
    if (rc == KXSDK_ERR_UNAUTHORIZED && response)
        rc = signInRefusal(response->errors, response->error_count, rc);
    if (response)
        kxsdk_morvane_oauth2_password_flow_response_destroy(response);
    return rc;
}

int Settings::refreshTokens() {
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    std::string clientId, clientSecret;
    getClientCredentials(&clientId, &clientSecret);
    std::string refresh = getRefreshToken();
    Wiped wiped(&clientSecret, &refresh);
    const kxsdk_morvane_oauth2_refresh_flow_request request{clientId.c_str(), clientSecret.c_str(), refresh.c_str()};
    kxsdk_morvane_oauth2_access_token_response* response = nullptr;
    const int rc = kxsdk_morvane_oauth2_request_access_token_via_refresh_flow_v2_private(h, &request, &response);
    takeFlowTokens(this, rc, response);
    if (response)
        kxsdk_morvane_oauth2_access_token_response_destroy(response);
    return rc;
}

int Settings::retrieveUserId() {
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    kxsdk_morvane_oauth2_user_id_response* response = nullptr;
    const int rc = kxsdk_morvane_oauth2_get_kavex_user_id_v2(h, &response, nullptr);
    if (rc != KXSDK_OK || !response) {
        setUserId("");
        setEmail("");
    } else {
        setUserId(textOrEmpty(response->kavex_user_id));
        setEmail(textOrEmpty(response->email));
    }
    if (response)
        kxsdk_morvane_oauth2_user_id_response_destroy(response);
    return rc;
}

int Settings::createUser(std::string firstName, std::string lastName, std::string email, std::string password,
                         bool newsletterSignup, std::string country, std::string language, bool analyticsOptIn) {
    Wiped wiped(&email, &password);
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    // The user's legal country comes from where the request is made; a failed
    // look-up leaves it out rather than sending an empty one: the cloud checks
    // legal_country (its 422 code 5010 answers -56), so an empty text would
    // put the account's creation at risk.
    Location location;
    lookupLocation(&location);
    kxsdk_morvane_oauth2_create_user_2_request request{};
    request.email = email.c_str();
    request.password = password.c_str();
    request.first_name = firstName.c_str();
    request.last_name = lastName.c_str();
    request.country = country.c_str();
    request.language = language.c_str();
    request.legal_country = nullIfEmpty(location.country);
    request.newsletter_signup = newsletterSignup ? 1 : 0;
    request.analytics_opt_in = analyticsOptIn ? 1 : 2;
    request.guest = 0;
    kxsdk_morvane_oauth2_create_user_2_response* response = nullptr;
    int rc = kxsdk_morvane_oauth2_create_user_2_v2(h, &request, &response);
    if (response && response->http_status == 422)
        rc = createUserRefusal(response->errors, response->error_count);
    if (response)
        kxsdk_morvane_oauth2_create_user_2_response_destroy(response);
    return rc;
}

int Settings::linkIdentity(const kxsdk_morvane_oauth2_identity_link_request& request) {
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    kxsdk_morvane_oauth2_identity_link_response* response = nullptr;
    int rc = kxsdk_morvane_oauth2_identity_link_v2(h, &request, &response);
    if (rc != KXSDK_OK && response) {
        for (int32_t i = 0; response->errors && i < response->error_count; ++i) {
            switch (response->errors[i].code) {
            case 6501: rc = KXSDK_ERR_IDENTITY_PROVIDER; break;
            case 5006:
            case 5010: rc = KXSDK_ERR_IDENTITY_REFUSED; break;
            case 4005: rc = KXSDK_ERR_ACCOUNT_LOCKED; break;
            case 4002: rc = KXSDK_ERR_ACCOUNT_SUSPENDED; break;
            default: break;
            }
        }
    } else if (rc == KXSDK_OK && response) {
        if (response->suspended)
            rc = KXSDK_ERR_ACCOUNT_SUSPENDED;
        else if (response->locked)
            rc = KXSDK_ERR_ACCOUNT_LOCKED;
    }
    if (response)
        kxsdk_morvane_oauth2_identity_link_response_destroy(response);
    return rc;
}

int Settings::createUserWithIdentity(std::string firstName, std::string lastName, std::string password,
                                     std::string provider, std::string token, std::string country,
                                     std::string language) {
    Wiped wiped(&password, &token);
    if (!handle() || password.empty() || provider.empty() || token.empty())
        return KXSDK_ERR_PARAM;
    kxsdk_morvane_oauth2_identity_link_request request{token.c_str(), provider.c_str(), nullptr};
    // An identity that is already linked signs in instead.
    if (linkIdentity(request) == KXSDK_OK)
        return KXSDK_ERR_ACCOUNT_EXISTS;
    // As in createUser, a failed look-up leaves legal_country out.
    Location location;
    lookupLocation(&location);
    const kxsdk_morvane_oauth2_identity_link_user user{password.c_str(), firstName.c_str(), lastName.c_str(),
                                                      country.c_str(),  language.c_str(),  nullIfEmpty(location.country)};
    request.user = &user;
    return linkIdentity(request);
}

int Settings::loginWithIdentity(std::string scope, std::string provider, std::string token) {
    Wiped wiped(&token);
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    std::string clientId, clientSecret;
    getClientCredentials(&clientId, &clientSecret);
    Wiped secret(&clientSecret);
    const kxsdk_morvane_oauth2_identity_link_request link{token.c_str(), provider.c_str(), nullptr};
    int rc = linkIdentity(link);
    if (rc != KXSDK_OK)
        return rc;
    const std::string bearer = provider + ":oauth2:token-bearer";
    const kxsdk_morvane_oauth2_assertion_flow_request request{clientId.c_str(), clientSecret.c_str(), token.c_str(),
                                                              nullptr,          bearer.c_str(),       scope.c_str()};
    kxsdk_morvane_oauth2_assertion_flow_response* response = nullptr;
    rc = kxsdk_morvane_oauth2_request_access_token_via_assertion_flow_v2(h, &request, &response);
    takeFlowTokens(this, rc, response);
    if (response)
        kxsdk_morvane_oauth2_assertion_flow_response_destroy(response);
    return rc;
}

int Settings::lookupLocation(Location* location) {
    kxsdk_morvane_settings* h = handle();
    if (!h || !location)
        return KXSDK_ERR_PARAM;
    kxsdk_morvane_locations_get_geoip_response* response = nullptr;
    const int rc = kxsdk_morvane_locations_get_geoip_v2(h, &response);
    if (rc == KXSDK_OK && response && response->location) {
        const kxsdk_morvane_location& l = *response->location;
        location->setName(l.name);
        location->setCode(l.code);
        location->setPhone(l.phone);
        location->setCountry(l.country);
        location->setDc(l.dc);
        location->setCurrency(l.currency);
    }
    if (response)
        kxsdk_morvane_locations_get_geoip_response_destroy(response);
    return rc;
}

int Settings::getAccountInfo(AccountInfo* info) {
    kxsdk_morvane_settings* h = handle();
    if (!h || !info)
        return KXSDK_ERR_PARAM;
    const std::string userId = getUserId();
    const kxsdk_morvane_account_get_by_id_request request{userId.c_str()};
    kxsdk_morvane_account_get_by_id_response* response = nullptr;
    const int rc = kxsdk_morvane_account_management_account_get_by_id_v2(h, &request, &response);
    if (rc == KXSDK_OK && response && response->account) {
        const kxsdk_morvane_account& a = *response->account;
        AccountInfo& i = *info;
        i.id = a.id;
        const struct {
            void (AccountInfo::*set)(std::string);
            const char* from;
        } texts[] = {
            {&AccountInfo::setKavexUserId, a.kavex_user_id},
            {&AccountInfo::setFirstName, a.first_name},
            {&AccountInfo::setLastName, a.last_name},
            {&AccountInfo::setLastInitial, a.last_initial},
            {&AccountInfo::setCountry, a.country},
            {&AccountInfo::setTagline, a.tagline},
            {&AccountInfo::setNickname, a.nickname},
            {&AccountInfo::setProfilePhotoId, a.profile_photo_id},
            {&AccountInfo::setCoverPhotoId, a.cover_photo_id},
            {&AccountInfo::setLiveBroadcastPrivacy, a.live_broadcast_privacy},
            {&AccountInfo::setAnalyticsOptInDate, a.analytics_opt_in_date},
            {&AccountInfo::setUnits, a.units},
            {&AccountInfo::setPersonalSite, a.personal_site},
            {&AccountInfo::setFacebookHandle, a.facebook_handle},
            {&AccountInfo::setTwitterHandle, a.twitter_handle},
            {&AccountInfo::setInstagramHandle, a.instagram_handle},
            {&AccountInfo::setYoutubeHandle, a.youtube_handle},
        };
        for (const auto& t : texts)
            (i.*t.set)(textOrEmpty(t.from));
        i.newsletter_signup = a.newsletter_signup;
        i.created_at = a.created_at;
        i.updated_at = a.updated_at;
        i.twitter_broadcast_auto_notify = a.twitter_broadcast_auto_notify;
        i.facebook_broadcast_auto_notify = a.facebook_broadcast_auto_notify;
        i.email_broadcast_auto_notify = a.email_broadcast_auto_notify;
        i.analytics_opt_in = a.analytics_opt_in;
        i.has_analytics_opt_in = true;
        i.geo_privacy = a.geo_privacy;
        i.has_geo_privacy = true;
        for (int32_t n = 0; a.links && n < a.link_count; ++n) {
            const char* name = a.links[n].name;
            if (name && std::strcmp(name, "profile_avatar") == 0)
                i.setAvatarUrl(textOrEmpty(a.links[n].value));
            else if (name && std::strcmp(name, "profile_cover") == 0)
                i.setCoverUrl(textOrEmpty(a.links[n].value));
        }
    }
    if (response)
        kxsdk_morvane_account_management_account_get_by_id_response_destroy(response);
    return rc;
}

int Settings::setAnalyticsOptIn(const AccountInfo& info) {
    kxsdk_morvane_settings* h = handle();
    if (!h)
        return KXSDK_ERR_PARAM;
    kxsdk_morvane_oauth2_user_id_response* user = nullptr;
    int rc = kxsdk_morvane_oauth2_get_kavex_user_id_v2(h, &user, nullptr);
    if (rc == KXSDK_OK && !info.has_analytics_opt_in)
        rc = KXSDK_ERR_PARAM;
    if (rc == KXSDK_OK) {
        kxsdk_morvane_account_update_request request{};
        request.kavex_user_id = user->kavex_user_id;
        request.analytics_opt_in = info.analytics_opt_in != 0 ? 1 : 2;
        kxsdk_morvane_account_update_response* response = nullptr;
        rc = kxsdk_morvane_account_management_account_update_v2(h, &request, &response);
        if (response)
            kxsdk_morvane_account_management_account_update_response_destroy(response);
    }
    if (user)
        kxsdk_morvane_oauth2_user_id_response_destroy(user);
    return rc;
}

}  // namespace KXSDKMorvane
