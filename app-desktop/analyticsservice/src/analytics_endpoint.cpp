#include "analytics_endpoint.h"

#include <chrono>
#include <thread>


#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/analytics.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"

using namespace KXMessageBus;

namespace {

constexpr const char* kProduction = "production";
constexpr const char* kStaging = "staging";

// The process-wide manager: the first endpoint makes it; it lives until the
// process ends, whatever becomes of the endpoints.
AnalyticsManager& processManager(const AnalyticsServiceConfig& config) {
    static AnalyticsManager* const manager = new AnalyticsManager(config.params, config.signingConstant);
    return *manager;
}

}  // namespace

AnalyticsMsgBus::PrivateImplementation::PrivateImplementation(AnalyticsMsgBus& owner, AnalyticsServiceConfig config,
                                                              const std::string& platformRoot)
    : m_owner(owner),
      m_config(std::move(config)),
      m_platform(platformRoot),
      m_manager(processManager(m_config)) {}

// The worker must not outlive the program's own shutdown (it logs and uploads).
AnalyticsMsgBus::PrivateImplementation::~PrivateImplementation() { m_manager.stopWorker(); }

int AnalyticsMsgBus::PrivateImplementation::initAnalytics() {
    if (m_initialised) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_initialised) return 0;
    KX_LOG_INFO("Start init of analytics\n");
    if (!m_statusUuid.empty()) return 0;
    KX_LOG_INFO("First time through so report\n");
    applyDebugSettings();

    KavexFileManager_Win files;
    const KavexFileURI databases = files.databasesDirectory();
    if (!files.pathExists(databases)) files.createFolder(databases);
    const std::string databasePath = databases->withChild(kDatabaseFileName)->getAbsolutePath();
    const std::string osName = getOsName();
    const std::string osVersion = m_platform.getOsVersion();

    const KavexFileURI certificates = files.certificatesDirectory();
    if (!certificates || certificates->getPath().empty()) {
        KX_LOG_ERROR("null ptr returned from certificates directory\n");
        return -1;
    }
    // Without the installed bundle the system's authorities are trusted.
    const KavexFileURI bundle = certificates->withChild(kCertificateBundle);
    bool isFolder = false;
    const std::string certPath =
        files.pathExists(bundle, &isFolder) && !isFolder ? bundle->getAbsolutePath() : std::string();

    KXUserSettings settings = newUserSettings();
    if (!settings) {
        KX_LOG_ERROR("Null ptr returned from GetActiveSettings\n");
        return -2;
    }
    if (settings->ValueExistsForKey("AppVersion")) m_appVersion = settings->ValueForKeyString("AppVersion");
    m_platform.setAppVersion(m_appVersion);
    // The debug settings chose the collector before the app version was known: set again here,
    // or the batches and uploads before the first authentication status would carry a user
    // agent without the version the settings hold.
    m_collector.userAgent = m_platform.getUserAgent();
    m_manager.setCollectorSettings(m_collector);

    const int rc = m_manager.init(databasePath, osName, osVersion, m_appVersion, certPath, m_platform.getCpuType(),
                                  m_platform.getGpuType(), m_collector);
    ensureStatusPublished();
    m_initialised = true;
    return rc;
}

void AnalyticsMsgBus::PrivateImplementation::applyDebugSettings() {
    const std::string userAgent = m_platform.getUserAgent();
    DebugSettingFile file(kDebugSettingsFile);
    if (!file.fileExists()) {
        m_manager.setEnvironment(kProduction);
        setMorvaneSettings(m_config.productionEndpoint, userAgent);
        return;
    }
    std::unique_ptr<DebugSetting> debug = loadDebugSetting(file);
    const std::string tester = debug ? debug->getString("AnalyticsDebugMode") : std::string();
    const std::string environment = debug ? debug->getString("StagingEnvironment") : std::string();
    if (!tester.empty()) m_manager.setTester(tester);
    if (!environment.empty()) m_manager.setEnvironment(environment);
    setMorvaneSettings(debugSettingsChooseStaging(true, environment) ? m_config.stagingEndpoint
                                                                     : m_config.productionEndpoint,
                       userAgent);
}

std::string AnalyticsMsgBus::PrivateImplementation::getAnalyticsServerUrl(const std::string& oauthServerUrl) {
    DebugSettingFile file(kDebugSettingsFile);
    const bool haveFile = file.fileExists();
    std::string environment;
    if (haveFile) {
        std::unique_ptr<DebugSetting> debug = loadDebugSetting(file);
        environment = debug ? debug->getString("StagingEnvironment") : std::string();
        m_manager.setEnvironment(environment);
    }
    if (debugSettingsChooseStaging(haveFile, environment)) return m_config.stagingEndpoint;
    static const char* const name = "AnalyticsMsgBus::PrivateImplementation::getAnalyticsServerUrl";
    if (serverUrlChoosesStaging(haveFile, environment, oauthServerUrl)) {
        KX_LOG_INFO("%s(): \n\t OAuthServerUrl: %s,\n\t Analytics Server: %s", name, oauthServerUrl.c_str(),
                    m_config.stagingEndpoint.c_str());
        return m_config.stagingEndpoint;
    }
    KX_LOG_INFO("%s(): \n\tOAuthServerUrl: %s,\n\t Analytics Server: %s", name, oauthServerUrl.c_str(),
                m_config.productionEndpoint.c_str());
    return m_config.productionEndpoint;
}

void AnalyticsMsgBus::PrivateImplementation::setMorvaneSettings(const std::string& endpoint,
                                                                const std::string& userAgent) {
    KX_LOG_INFO("%s(): endpoint %s, user agent %s\n", "AnalyticsMsgBus::PrivateImplementation::setMorvaneSettings",
                endpoint.c_str(), userAgent.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_collector.serverUrl = endpoint;
    m_collector.userAgent = userAgent;
    m_manager.setCollectorSettings(m_collector);
    // A configured staging host need not say "staging" in its name.
    const bool staging = (!endpoint.empty() && endpoint == m_config.stagingEndpoint) ||
                         toLower(endpoint).find(kStaging) != std::string::npos;
    const char* environment = staging ? kStaging : kProduction;
    if (m_manager.environment() != environment) m_manager.setEnvironment(environment);
}

void AnalyticsMsgBus::PrivateImplementation::onAuthenticationStatus(const std::string& payload) {
    initAnalytics();
    Authentication::KXMsgAuthenticationResp status;
    if (!status.deserialize(payload)) return;
    if (!Authentication::unprotectFields(status)) {
        KX_LOG_WARNING("%s(): an authentication status with unreadable protected fields is ignored\n",
                       "AnalyticsMsgBus::PrivateImplementation::onAuthenticationStatus");
        return;
    }
    const std::string userId = status.getKavexUserid();
    // Sign-out: what is cached leaves with the old identity, then no user id is sent. The id is
    // cleared, as issue w2-01b asked: kept, the last user's id would go with every later event
    // for ever. Later statuses without an id therefore make no further pass.
    if (!m_manager.getUserIdForSending().empty() && userId.empty()) {
        m_manager.sendCache();
        m_manager.clearKavexUserId();
    }
    setMorvaneSettings(getAnalyticsServerUrl(status.getServerUrl()), m_platform.getUserAgent());
    const bool signIn = m_manager.getUserIdForSending().empty() && !userId.empty();
    m_manager.setKavexUserId(userId);
    if (signIn) m_manager.sendCache();
}

void AnalyticsMsgBus::PrivateImplementation::onPrivacyOpt(const std::string& payload) {
    Analytics::KXMsgAnalyticsPrivacy message;
    if (!message.deserialize(payload)) return;
    // The cached events leave under the mode they were made in.
    m_manager.sendCache();
    m_manager.setPrivacyMode(message.getPrivacy());
    m_manager.clearStoredBatchesChecked();
}

int AnalyticsMsgBus::PrivateImplementation::reportAnalyticsEvent(const std::string& payload) {
    ZMR::KXMsgAnalyticsEvent event;
    if (!event.deserialize(payload)) {
        KX_LOG_WARNING("%s(): DeserializeString failed\n", "AnalyticsMsgBus::PrivateImplementation::reportAnalyticsEvent");
        return -1;
    }
    auto text = std::make_unique<std::string>(event.getPayload());
    if (m_manager.privacyMode()) m_manager.anonymizeEvent(*text);
    // Not a step of its own: without this line an event refused by a stopped worker would vanish unseen.
    if (m_manager.postMessage(AnalyticsManager::kEventMessage, text.release()) != 0)
        KX_LOG_WARNING("%s(): the worker takes no events; one event is dropped\n",
                       "AnalyticsMsgBus::PrivateImplementation::reportAnalyticsEvent");
    if (!event.getReplyTopic().empty()) {
        ZMR::KXMsgAnalyticsResponse response;
        KXMsgReturnCode code;
        code.setCode(0);
        response.setReturnCode(code);
        m_owner.reply(&event, &response);
    }
    return 0;
}

int AnalyticsMsgBus::PrivateImplementation::reportCameraAnalyticsEvent(const std::string& payload) {
    ZMR::KXMsgCameraAnalyticsEvent event;
    if (!event.deserialize(payload)) {
        KX_LOG_INFO("%s(): DeserializeString failed\n",
                    "AnalyticsMsgBus::PrivateImplementation::reportCameraAnalyticsEvent");
        return -1;
    }
    const std::vector<uint8_t> blob = event.getPayload();
    return m_manager.sendCameraAnalytics(event.getCameraSerialNumber(), blob.data(), blob.size());
}

void AnalyticsMsgBus::PrivateImplementation::shutdown() {
    // One final pass, then the worker ends after the events queued before the quit: it caches
    // them, and they leave at the next start. The worker is joined when the endpoint goes.
    m_manager.sendCache();
    m_manager.postMessage(AnalyticsManager::kShutdownMessage, nullptr);
    ZMR::KXMsgAnalyticsShutdownComplete done;
    m_owner.publishMessage(&done, true, 2);
}

void AnalyticsMsgBus::PrivateImplementation::handleQuit(const std::string& payload) {
    {
        // The broker may deliver one quit twice (two matching filters); it is handled once.
        std::lock_guard<std::mutex> lock(m_quitMutex);
        if (m_quitHandled) return;
        m_quitHandled = true;
        m_pendingQuit.clear();
    }
    shutdown();
    ZMR::KXMsgAnalyticsQuit quit;
    if (!payload.empty() && quit.deserialize(payload) && !quit.getReplyTopic().empty()) {
        ZMR::KXMsgAnalyticsResponse response;
        KXMsgReturnCode code;
        code.setCode(0);
        code.setDebugMessage("");
        code.setCallStack("");
        response.setReturnCode(code);
        m_owner.reply(&quit, &response);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AnalyticsMsgBus::PrivateImplementation::keepQuitRequest(const std::string& payload) {
    std::lock_guard<std::mutex> lock(m_quitMutex);
    if (!m_quitHandled && m_pendingQuit.empty()) m_pendingQuit = payload;
}

void AnalyticsMsgBus::PrivateImplementation::finishQuit() {
    std::string payload;
    {
        std::lock_guard<std::mutex> lock(m_quitMutex);
        if (m_quitHandled) return;
        payload = m_pendingQuit;
    }
    handleQuit(payload);
}

void AnalyticsMsgBus::PrivateImplementation::ensureStatusPublished() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_statusUuid.empty()) return;
    m_statusUuid = m_manager.getUuidText();
    publishStatus(m_statusUuid);
}

void AnalyticsMsgBus::PrivateImplementation::publishStatus(const std::string& uuid) {
    ZMR::KXMsgAnalyticsStatus status;
    status.setUuidText(uuid);
    m_owner.publishMessage(&status, true, 2);
}
