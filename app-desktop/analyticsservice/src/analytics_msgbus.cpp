#include "app-desktop/analyticsservice/analytics_msgbus.h"

#include <curl/curl.h>

#include <cstdio>

#include "analytics_endpoint.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

namespace {

constexpr const char* kAuthenticationTopic = "kavex/identity/status/authentication";
constexpr const char* kPrivacyTopic = "kavex/analytics/status/privacyOpt";
constexpr const char* kCommandTopics = "kavex/analytics/command/#";
constexpr const char* kEventTopic = "kavex/analytics/command/event";
constexpr const char* kCameraTopic = "kavex/analytics/command/camera";

std::string textOf(const KXMsgBusMessage* message) {
    std::string payload = message->getPayload();
    while (!payload.empty() && payload.back() == '\0') payload.pop_back();
    return payload;
}

}  // namespace

AnalyticsMsgBus::AnalyticsMsgBus(KXMsgBus* bus, AnalyticsServiceConfig config, const std::string& platformRoot)
    : KXMsgBusClient(bus, "") {
    m_impl = std::make_unique<PrivateImplementation>(*this, std::move(config), platformRoot);
    setName(kName);
}

AnalyticsMsgBus::~AnalyticsMsgBus() {
    detach();
    m_impl.reset();
}

void AnalyticsMsgBus::onConnect(int resultCode) {
    // A refused connection carries no subscriptions and must not start the set-up.
    if (resultCode != 0) return;
    std::printf("ANALYTICS_SERVICE onConnect()\n");
    std::fflush(stdout);
    subscribe(kAuthenticationTopic, 2);
    subscribe(kPrivacyTopic, 2);
    subscribe(kCommandTopics, 2);
    m_impl->initAnalytics();
}

void AnalyticsMsgBus::queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) {
    if (message && topic == kQuitTopic) m_impl->keepQuitRequest(textOf(message));
    KXMsgBusClient::queueMessage(topic, message, messageId);
}

void AnalyticsMsgBus::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!message) return;
    const std::string payload = textOf(message);
    if (topic == kAuthenticationTopic)
        m_impl->onAuthenticationStatus(payload);
    else if (topic == kPrivacyTopic)
        m_impl->onPrivacyOpt(payload);
    else if (topic == kEventTopic)
        m_impl->reportAnalyticsEvent(payload);
    else if (topic == kCameraTopic)
        m_impl->reportCameraAnalyticsEvent(payload);
    else if (topic == kQuitTopic)
        m_impl->handleQuit(payload);
}

void AnalyticsMsgBus::finishQuit() { m_impl->finishQuit(); }

void AnalyticsMsgBus::startLogging() {
    if (const LogSetup* setup = programLogSetup(KXProcessAnalytics::kProcessName)) setUpProgramLogging(*setup);
}

KXProcessAnalytics::KXProcessAnalytics() : m_bus(new KXMsgBus(kBusClientId, "127.0.0.1")) {}

KXProcessAnalytics::~KXProcessAnalytics() = default;

int KXProcessAnalytics::doWork() {
    // The collector and camera-data senders are libcurl clients here: its global
    // set-up comes before any of their threads.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The log opens here rather than in the endpoint's constructor: the collector configuration is
    // read before the endpoint is built, and its refusals (a missing file, a bad origin or signing
    // constant, which leave nothing uploaded) must reach the log.
    AnalyticsMsgBus::startLogging();

    AnalyticsServiceConfig config;
    AnalyticsServiceConfig::load(AnalyticsServiceConfig::defaultPath(), &config);
    // Damaged files this program moves aside are told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<AnalyticsMsgBus>(m_bus.get(), std::move(config));
    const int rc = connectAndRun(m_bus.get());
    if (rc == 0) {
        // The run loop has stopped the event thread; the last pass and the
        // shutdown notice still go out over the open connection.
        endpoint->finishQuit();
        m_bus->disconnect();
    }
    endpoint.reset();
    curl_global_cleanup();
    return rc;
}

int KXProcessAnalytics::doStop() { return stopBus(m_bus.get()); }

int analyticsServiceMain(int argc, char** argv) {
    auto* process = new KXProcessAnalytics();  // the shell ends the process; see KXProcess::main
    process->setProcessName(KXProcessAnalytics::kProcessName);
    const int rc = process->main(argc, argv);
    delete process;
    return rc;
}
