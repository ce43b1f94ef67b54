/*
 * Fetches a JSON document of settings, picks the entry for the running app version and sends it on
 * with a time to live. FetchConfiguration does the download, calls ParseSettings and ParseTTL, and
 * then books one later refresh with the scheduler. That refresh only sends a request message
 * through RequestFetch; the download happens when FetchConfiguration is called again.
 * m_refreshScheduled keeps refreshes from piling up, and the destructor removes the booked tasks.
 */
#include "app-desktop/updateservice/remote_settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "app-desktop/updateservice/send_delegate.h"
#include "app-desktop/updateservice/task_scheduler.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/debug_setting.h"

using KXMessageBus::JsonItem;

namespace {

constexpr const char* kDebugFile = "com.kavex.update.json";
// The features file is a small JSON document; more is no features file.
constexpr size_t kMaxFeaturesBytes = 4u << 20;

// "%d.%d.%d.%d" as sscanf reads it: places that are missing or do not read stay -1.
void readVersionPlaces(const std::string& text, long long places[4]) {
    // Reading stops at the first place that fails, so "5.1" gives 5, 1, -1, -1 and "5.x.2" gives
    // 5, -1, -1, -1.
    for (int i = 0; i < 4; ++i) places[i] = -1;
    size_t p = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // The dot must follow the digits directly, while blanks after it are skipped, as %d
            // does.
            if (p >= text.size() || text[p] != '.') return;
            ++p;
        }
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        bool negative = false;
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
        if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return;
        long long v = 0;
        // Capping at every digit keeps v * 10 from overflowing however long the text is. Numbers
        // beyond INT_MAX therefore all compare equal.
        for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p)
            v = std::min<long long>(v * 10 + (text[p] - '0'), INT_MAX);
        places[i] = negative ? -v : v;
    }
}

}  // namespace

bool versionPatternMatches(const std::string& pattern, const std::string& version) {
    long long p[4], v[4];
    readVersionPlaces(pattern, p);
    readVersionPlaces(version, v);
    auto both = [&](int i) { return p[i] >= 0 && v[i] >= 0; };
    auto equalUpTo = [&](int n) { return std::equal(p, p + n, v); };
    if (both(3)) return equalUpTo(4);
    if (both(2)) return equalUpTo(3);
    if (both(1)) return equalUpTo(2);
    // With only the first place in common it must be at least 1, so the pattern "0" matches
    // nothing, while "0.1" is settled above.
    return p[0] >= 1 && v[0] >= 0 && p[0] == v[0];
}

RemoteSettingsController::RemoteSettingsController(std::string url, IUpdateServiceSendDelegate* sendDelegate,
                                                   bool refreshScheduled, DownloadSettings transfer,
                                                   TaskScheduler* scheduler)
    : m_url(std::move(url)),
      m_sendDelegate(sendDelegate),
      m_refreshScheduled(refreshScheduled),
      m_transfer(std::move(transfer)),
      m_scheduler(&TaskScheduler::InstanceOr(scheduler)) {}

// The ids are moved out under the mutex and removed after it is released, because RemoveTask can
// block on a running callback and FetchConfiguration takes this same mutex.
RemoteSettingsController::~RemoteSettingsController() {
    std::vector<uint64_t> tasks;
    {
        std::lock_guard<std::mutex> g(m_tasksMutex);
        tasks.swap(m_tasks);
    }
    for (uint64_t id : tasks) m_scheduler->RemoveTask(id);
}

// Replaces the address only when the debug file exists, parses and names an https address;
// otherwise the current one stays. m_url is written without a lock, so this must not overlap a
// fetch.
void RemoteSettingsController::SetDebug() {
    const char* name = "RemoteSettingsController::SetDebug";
    KX_LOG_INFO("%s: Looking for debug file (%s)...\n", name, kDebugFile);
    DebugSettingFile file(kDebugFile);
    if (!file.fileExists()) {
        KX_LOG_INFO("%s: Debug file (%s) not found.\n", name, kDebugFile);
        return;
    }
    std::unique_ptr<DebugSetting> settings = loadDebugSetting(file);
    if (!settings || !settings->hasDocument()) {
        KX_LOG_INFO("%s: Fail to parse debug file (%s).\n", name, kDebugFile);
        return;
    }
    const std::string url = settings->getString("RemoteSettingsUrl");
    if (url.empty()) return;
    if (!DownloadHelper::isHttpsUrl(url)) {
        KX_LOG_ERROR("%s: RemoteSettingsUrl %s is not an https address; ignored\n", name, url.c_str());
        return;
    }
    m_url = url;
    KX_LOG_INFO("%s: Overriding RemoteSettingsUrl to %s\n", name, m_url.c_str());
}

// Missing, non-numeric, zero and negative values give the default. The upper bound is tested on
// number() before integer() is used, so 3000000000 becomes 2147483647.
int64_t RemoteSettingsController::ParseTTL(const JsonItem& document) {
    const JsonItem* ttl = document.find("TTL");
    if (!ttl || !(ttl->isNumber() || ttl->isInt64()) || ttl->number() <= 0) return kDefaultTTL;
    return ttl->number() >= INT_MAX ? INT_MAX : ttl->integer();
}

std::string RemoteSettingsController::ParseSettings(const JsonItem& document, const std::string& appVersion) {
    const char* name = "RemoteSettingsController::ParseSettings";
    KX_LOG_INFO("%s: Getting remote settings for v%s...", name, appVersion.c_str());
    const JsonItem* versions = document.isObject() ? document.find("Versions") : nullptr;
    if (versions && versions->isObject()) {
        for (size_t i = 0; i < versions->size(); ++i) {
            const JsonItem* member = versions->child(i);
            if (member->name().empty() || !member->isObject()) continue;
            if (!versionPatternMatches(member->name(), appVersion)) continue;
            const std::string text = KXMessageBus::jsonPrintCompact(*member);
            KX_LOG_INFO("%s: Found remote settings for v%s (v%s): %s", name, member->name().c_str(),
                        appVersion.c_str(), text.c_str());
            return text;
        }
    }
    KX_LOG_INFO("%s: No remote settings found for v%s.", name, appVersion.c_str());
    return std::string();
}

void RemoteSettingsController::FetchConfiguration(const std::string& appVersion) {
    const char* name = "RemoteSettingsController::FetchConfiguration";
    KX_LOG_INFO("%s: Fetching from %s...\n", name, m_url.c_str());
    DownloadHelper helper(m_transfer);
    helper.setProgressTarget(&m_stop);
    auto writer = std::make_shared<MemoryDataWriterObj>(kMaxFeaturesBytes);
    KXReturnCode rc = helper.Download(m_url, writer);
    // A failed download sends no response and books no refresh. A body that is not JSON takes the
    // other path: it yields empty settings with the default time to live, and a refresh is still
    // booked.
    if (!rc->ok()) {
        KX_LOG_WARNING("%s: Failed to fetch from %s: %s\n", name, m_url.c_str(), rc->toString().c_str());
        return;
    }
    std::string settings;
    int64_t ttl = kDefaultTTL;
    if (std::unique_ptr<JsonItem> doc = KXMessageBus::jsonParse(writer->body())) {
        settings = ParseSettings(*doc, appVersion);
        if (doc->isObject()) ttl = ParseTTL(*doc);
    }

    KXMessageBus::UpdateService::KXMsgFetchRemoteSettingsResponse response;
    response.setRemoteSettings(settings);
    response.setTTL(ttl);
    if (m_sendDelegate) m_sendDelegate->Send(&response, 0);

    // While a refresh is pending, a further fetch still delivers its response but books no second
    // one.
    if (m_refreshScheduled.load()) return;
    // The scheduler refuses anything shorter than its minimum: wait that long instead.
    ScheduledTask refresh;
    refresh.kind = ScheduledTask::RunOnceLater;
    // Only the wait is raised to the minimum; the response already sent carries ttl as parsed.
    refresh.intervalSeconds = std::max<int64_t>(ttl, TaskScheduler::kMinimumIntervalSeconds);
    refresh.callback = [this] {
        // Cleared before the request goes out. If the request led straight to a fetch with the
        // flag still set, that fetch would book nothing and the refreshes would end.
        m_refreshScheduled = false;
        RequestFetch();
    };
    // Set before AddTask, so that it cannot overwrite the clearing done by the callback.
    m_refreshScheduled = true;
    uint64_t id = 0;
    // Not refused here (the interval is at least the minimum, the callback set);
    // were it refused, the flag stays set.
    if (!m_scheduler->AddTask(refresh, &id))
        return;
    std::lock_guard<std::mutex> g(m_tasksMutex);
    // Kept for the destructor. Ids of finished refreshes stay in the list; removing such a task
    // finds no entry and no run to wait for.
    m_tasks.push_back(id);
}

// Nothing is downloaded here. The message lives on the stack and ends with this call; without a
// delegate nothing is sent.
void RemoteSettingsController::RequestFetch() {
    KXMessageBus::UpdateService::KXMsgFetchRemoteSettingsRequest request;
    if (m_sendDelegate) m_sendDelegate->Send(&request, 0);
}
