#include "app-desktop/identityservice/identity.h"

#include <cctype>

#include "app-desktop/identityservice/credential_records.h"
#include "app-desktop/identityservice/credential_store.h"
#include "app-desktop/identityservice/identity_storage.h"
#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/settings.h"
#include "plugin/proxies/identity_proxy.h"
#include "plugin/proxies/share_auth_settings.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"

using KXMessageBus::Authentication::KXSerializableExternCredentials;

namespace {

// "staging" or "qa" when the debug folder's cloud file asks for it (any
// letter case, nothing around it), else "production".
std::string chosenEnvironment() {
    const DebugSettingFile file("com.kavex.cloud.json");
    if (!file.fileExists())
        return "production";
    std::unique_ptr<DebugSetting> debug = loadDebugSetting(file);
    std::string chosen = debug ? debug->getString("StagingEnvironment") : std::string();
    for (char& c : chosen)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (chosen != "staging" && chosen != "qa")
        return "production";
    KX_LOG_INFO("%s: debug JSON file environment = %s\n", "Identity::setDebug", chosen.c_str());
    return chosen;
}

}  // namespace

Identity::Identity() : m_settings(new KXSDKMorvane::Settings()), ownsSettings(true) {
    // Named for the system it runs on; the bus endpoint puts its own object in
    // place before any call, so this agent goes out only from a bare Identity.
    m_settings->setUserAgent("IdentityLib (Linux)");
}

Identity::~Identity() {
    wipeSecret(m_privateKeyPem);
    if (ownsSettings)
        delete m_settings;
}

void Identity::useSettings(KXSDKMorvane::Settings* settings) {
    if (!settings)
        return;
    if (ownsSettings)
        delete m_settings;
    m_settings = settings;
    ownsSettings = false;
}

template <class Call>
int Identity::withSignInTimeout(Call call) {
    const int32_t configured = m_settings->getConnectTimeout();
    m_settings->setConnectTimeout(kSignInConnectTimeout);
    const int rc = call();
    m_settings->setConnectTimeout(configured);
    return rc;
}

int Identity::readAccount(bool withConsent) {
    int rc = m_settings->retrieveUserId();
    if (rc != KXSDK_OK) {
        KX_LOG_ERROR("error %d retrieveUserId()\n", rc);
        return rc;
    }
    KXSDKMorvane::AccountInfo info;
    rc = m_settings->getAccountInfo(&info);
    if (rc != KXSDK_OK) {
        KX_LOG_ERROR("error %d getting AccountInfo()\n", rc);
        return rc;
    }
    m_avatarUrl = info.avatar_url;
    m_firstName = info.first_name;
    m_lastName = info.last_name;
    m_nickName = info.nickname;
    if (withConsent) {
        m_analyticsOpt = info.analytics_opt_in != 0 ? 1 : 0;
        m_analyticsOptDate = info.analytics_opt_in_date;
    }
    return KXSDK_OK;
}

int Identity::login(std::string username, std::string password) {
    const int rc = withSignInTimeout([&] { return m_settings->loginWithPassword(username, password, kScope); });
    if (rc != KXSDK_OK) {
        KX_LOG_ERROR("error %d getting access token\n", rc);
        wipeSecret(password);
        return rc;
    }
    m_loggedIn = true;
    const int account = readAccount(true);
    if (account == KXSDK_OK && accountStore)
        accountStore->save({username, password});
    wipeSecret(password);
    return account;
}

void Identity::storeSocialCredentials(const std::string& provider, const std::string& token,
                                      const std::string& expiry) {
    KXSerializableExternCredentials record;
    record.setServiceName(provider);
    record.setUserID("");
    record.setAccessToken(token);
    record.setRefreshToken(expiry);
    record.setCredentialUsage("login");
    setExternalCredentials(record);
}

int Identity::loginWithSocialAccount(const std::string& provider, std::string token, const std::string& expiry) {
    const int rc = withSignInTimeout([&] { return m_settings->loginWithIdentity(kScope, provider, token); });
    if (rc != KXSDK_OK) {
        KX_LOG_ERROR("error %d getting access token\n", rc);
        wipeSecret(token);
        return rc;
    }
    m_loggedIn = true;
    const int account = readAccount(false);
    if (account == KXSDK_OK)
        storeSocialCredentials(provider, token, expiry);
    wipeSecret(token);
    return account;
}

int Identity::refreshToken(const std::string& refreshToken) {
    if (!m_loggedIn)
        return -1;
    // Renewed already: the caller gets the current tokens with the state.
    if (refreshToken != m_settings->getRefreshToken())
        return KXSDK_OK;
    return m_settings->refreshTokens();
}

int Identity::logout() {
    if (!m_loggedIn)
        return KXSDK_OK;
    const int deauthorized = deauthorizeDevice();
    if (deauthorized != 0)
        KX_LOG_ERROR("%s: Deauthorize Device Failed retCode = %i\n", "Identity::logout", deauthorized);
    m_settings->setUserId("");
    m_settings->setEmail("");
    // Emptied in the handle too, so the signed-out state carries no token.
    m_settings->clearOAuth2Tokens();
    // Only the picture goes; the names, the consent and the device data stay in memory.
    m_avatarUrl.clear();
    m_loggedIn = false;
    if (accountStore)
        accountStore->clear();
    if (externalStore)
        externalStore->clear();
    // Whatever an earlier version left in plain files goes with the sign-out too.
    LegacyCredentialFiles().removeAll();
    m_externalServiceInfos.clear();
    registerExternalServices();
    // The device texts in memory stay until the process ends.
    if (deviceStore)
        deviceStore->clear();
    deleteCertificateFiles();
    return KXSDK_OK;
}

int Identity::createUser(const std::string& firstName, const std::string& lastName, std::string username,
                         std::string password, bool newsletter, const std::string& country, const std::string& language,
                         bool analyticsOpt) {
    if (m_loggedIn) {
        KX_LOG_ERROR("Can't create an account while Logged in\n");
        return -1;
    }
    const int rc = m_settings->createUser(firstName, lastName, std::move(username), std::move(password), newsletter,
                                          country, language, analyticsOpt);
    if (rc != KXSDK_OK)
        KX_LOG_ERROR("ERROR %d Creating user account\n", rc);
    return rc;
}

int Identity::createUserWithSocialAccount(const std::string& firstName, const std::string& lastName,
                                          const std::string&, std::string password, const std::string& provider,
                                          std::string token, const std::string& expiry, bool, const std::string& country,
                                          const std::string& language, bool) {
    if (m_loggedIn) {
        KX_LOG_ERROR("Can't create an account while Logged in\n");
        return -1;
    }
    int rc = m_settings->createUserWithIdentity(firstName, lastName, std::move(password), provider, token, country,
                                                language);
    if (rc == KXSDK_ERR_ACCOUNT_EXISTS)
        rc = m_settings->loginWithIdentity(kScope, provider, token);
    if (rc != KXSDK_OK) {
        KX_LOG_ERROR("ERROR %d Creating user via Social account\n", rc);
        wipeSecret(token);
        return rc;
    }
    storeSocialCredentials(provider, token, expiry);
    wipeSecret(token);
    return KXSDK_OK;
}

int Identity::updateAnalyticsOpt(bool optIn) {
    m_analyticsOpt = optIn ? 1 : 0;
    if (!m_loggedIn) {
        KX_LOG_ERROR("Can't set analytics opt while Logged out\n");
        return -1;
    }
    KXSDKMorvane::AccountInfo info;
    info.analytics_opt_in = optIn ? 1 : 0;
    info.has_analytics_opt_in = true;
    const int rc = m_settings->handle() ? m_settings->setAnalyticsOptIn(info) : KXSDK_ERR_PARAM;
    if (rc != KXSDK_OK)
        KX_LOG_ERROR("ERROR %d Setting cloud analytics opt\n", rc);
    return rc;
}

int Identity::loginWithStoredCredentials() {
    std::string token, expiry, usage;
    for (const KXSerializableExternCredentials& r : storedExternalRecords()) {
        if (!sameServiceName(r.getServiceName(), "facebook"))
            continue;
        token = r.getAccessToken();
        expiry = r.getRefreshToken();
        usage = r.getCredentialUsage();
    }
    if (!accountStore || (!accountStore->isStored() && token.empty()))
        return -1;
    std::pair<std::string, std::string> account;
    int rc = KXSDK_ERR_GENERAL;
    if (accountStore->get(&account) == 0 && !account.first.empty() && !account.second.empty()) {
        rc = login(account.first, account.second);
    } else if (!token.empty() && usage == "login") {
        rc = loginWithSocialAccount("facebook", token, expiry);
    } else {
        KX_LOG_ERROR("Error retrieveing credentials\n");
        wipeSecret(account.second);
        wipeSecret(token);
        return -1;
    }
    wipeSecret(account.second);
    wipeSecret(token);
    // Refused credentials are not tried again.
    if (rc == KXSDK_ERR_UNAUTHORIZED || rc == KXSDK_ERR_SIGNIN_REFUSED || rc == KXSDK_ERR_ACCOUNT_SUSPENDED ||
        rc == KXSDK_ERR_ACCOUNT_LOCKED) {
        accountStore->clear();
        if (externalStore)
            externalStore->clear();
    }
    return rc;
}

bool Identity::hasStoredCredentials() const {
    return (accountStore && accountStore->isStored()) || (externalStore && externalStore->isStored());
}

void Identity::addConnectedDevices(std::vector<std::string> serialNumbers) {
    for (std::string& serial : serialNumbers)
        m_connectedDevices.emplace(std::move(serial), true);
}

void Identity::initCredentialStores() {
    setDebug();
    ShareAuthSettings share;
    std::string why;
    // Without the installed share settings the outside-service entries go out
    // with empty client ids; nothing else reports that.
    if (!ShareAuthSettings::load(ShareAuthSettings::defaultPath(), &share, &why))
        KX_LOG_ERROR("%s: no outside-service client settings: %s\n", "Identity::initCredentialStores", why.c_str());
    m_youtubeClient = {share.youtubeClientId, share.youtubeClientSecret};
    m_facebookClient = {share.facebookAppId, share.facebookAppSecret};
    registerExternalServices();

    // Never null: without a usable Secret Service the credentials live in memory for this run.
    std::shared_ptr<CredentialStore> store = openCredentialStore();
    m_credentialsPersistent = store->persistent();
    // Plain files of earlier versions go into the store (kept only while it keeps
    // them) and are deleted once it holds them.
    LegacyCredentialFiles().moveInto(*store);
    accountStore = std::make_unique<CredentialIdentityStorage>(store);
    externalStore = std::make_unique<CredentialIdentityExternSvcStorage>(store);
    deviceStore = std::make_unique<CredentialIdentityDeviceStorage>(store);
    for (const KXSerializableExternCredentials& record : storedExternalRecords())
        mergeExternalCredentials(record);
}

void Identity::setDebug() {
    KXSDKMorvane::CloudConfig config;
    std::string why;
    // The base URLs and client credentials are the installation's settings, not
    // built in: this line is the only trace of a missing or damaged cloud file.
    if (!config.load(&why) || !why.empty())
        KX_LOG_ERROR("%s: cloud settings: %s\n", "Identity::setDebug", why.c_str());
    // Before the base URL: the handle is made with it and takes the CA then.
    config.applyCaDefault();
    m_provisioningKey = config.provisioningKey();
    const std::string name = chosenEnvironment();
    const KXSDKMorvane::CloudEnvironment* environment = config.environment(name);
    // An environment the installation does not configure has no base URL to
    // set; falling back to another cloud would sign a tester into the wrong
    // one, so the settings stay and the line says why every call then fails.
    if (!environment) {
        KX_LOG_ERROR("%s: the %s cloud is not configured\n", "Identity::setDebug", name.c_str());
        return;
    }
    m_settings->setBaseUrl(environment->baseUrl);
    m_settings->setClientCredentials(environment->clientId, environment->clientSecret);
}
