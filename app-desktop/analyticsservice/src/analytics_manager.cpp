#include "app-desktop/analyticsservice/analytics_manager.h"

#include <openssl/rand.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_settings.h"

namespace {

constexpr const char* kDbVersion = "db_version";
constexpr const char* kDbSize = "db_size";
constexpr const char* kUuidName = "uuid";
constexpr const char* kPrivacyUuidName = "privacy_uuid";
constexpr int kSerialAttempts = 100;

std::string compactJson(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The text as indented JSON, for the log; a text that is no JSON stays as it is.
std::string indentedJson(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) return text;
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent('\t', 1);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// n random decimal digits, each equally likely; empty when the generator fails.
// A secure generator, not the C library's seeded with the time: with that, two
// cameras anonymised in one second would share an anonymous serial, and the
// digits could be guessed back from the time.
std::string randomDigits(size_t n) {
    std::string digits;
    unsigned char buf[32];
    while (digits.size() < n) {
        if (RAND_bytes(buf, sizeof buf) != 1) return std::string();
        for (unsigned char b : buf) {
            if (b >= 250) continue;  // 250 = 25 * 10: keeps the digits uniform
            digits.push_back(static_cast<char>('0' + b % 10));
            if (digits.size() == n) break;
        }
    }
    return digits;
}

}  // namespace

std::string BatchHeader::toJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    const std::pair<const char*, const std::string*> members[] = {
        {"uuid_text", &uuidText},         {"os_name", &osName},         {"os_version_id", &osVersionId},
        {"app_name_text", &appNameText},  {"app_version_id", &appVersionId}, {"user_agent_text", &userAgentText},
        {"cpu_type", &cpuType},           {"gpu_type", &gpuType},
    };
    for (const auto& m : members) {
        w.Key(m.first);
        w.String(m.second->c_str(), static_cast<rapidjson::SizeType>(m.second->size()));
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

AnalyticsManager::AnalyticsManager(AnalyticsParams params, std::string signingConstant)
    : m_params(params), m_signingConstant(std::move(signingConstant)), m_countdown(params.sendPeriodSeconds) {
    // Named for /proc and crash dumps: under the default name a dump of this worker would read
    // "gcore_thread", like every other unnamed thread of the service.
    setThreadName("AnalyticsManager");
}

AnalyticsManager::~AnalyticsManager() {
    KX_LOG_INFO("%s(): Main thread : waiting for worker thread to finish...\n", "AnalyticsManager::~AnalyticsManager");
    stopWorker();
}

std::string AnalyticsManager::newUuid() { return KavexFileManager_Win().newGuidString(); }

int AnalyticsManager::init(const std::string& databasePath, const std::string& osName, const std::string& osVersion,
                           const std::string& appVersion, const std::string& certPath, const std::string& cpuType,
                           const std::string& gpuType, const CollectorSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_osName = osName;
        m_osVersion = osVersion;
        m_appName = "zmr";
        m_appVersion = appVersion;
        m_cpuType = cpuType;
        m_gpuType = gpuType;
        m_settings = settings;
    }
    if (KXUserSettings store = newUserSettings()) {
        if (store->ValueExistsForKey("AllowSendAnalytics")) m_privacyMode = !store->ValueForKeyBool("AllowSendAnalytics");
    }

    std::string error;
    if (m_database.open(databasePath, &error) != 0) std::printf("Error opening database: %s\n", error.c_str());

    int64_t version = 0;
    m_table.get_value_by_name(kDbVersion, version);
    std::string keptUuid;
    if (version != kDatabaseVersion) {
        KX_LOG_INFO("%s(): database version invalid: %lld expected: %d\n", "AnalyticsManager::init",
                    static_cast<long long>(version), kDatabaseVersion);
        m_table.get_uuid(kUuidName, keptUuid);
        m_table.removeAllTables();
    }

    using Create = int (AnalyticsTable::*)();
    const std::pair<Create, const char*> creates[] = {
        {&AnalyticsTable::createTablesTable, "createTablesTable"},
        {&AnalyticsTable::createNameValueTable, "createNameValueTable"},
        {&AnalyticsTable::createUUIDTable, "createUUIDTable"},
        {&AnalyticsTable::createCacheTable, "createCacheTable"},
        {&AnalyticsTable::createCacheBatchRetryTable, "createCacheBatchRetryTable"},
        {&AnalyticsTable::createAnonymizationTable, "createAnonymizationTable"},
    };
    for (const auto& c : creates) {
        const int rc = (m_table.*c.first)();
        if (rc != 0) {
            KX_LOG_INFO("%s(): %s failed.\n", "AnalyticsManager::init", c.second);
            return rc;
        }
    }

    std::string uuid, privacyUuid;
    if (m_table.get_uuid(kUuidName, uuid) != 0 || uuid.empty()) {
        uuid = keptUuid.empty() ? newUuid() : keptUuid;
        m_table.update_uuid(kUuidName, uuid);
    }
    if (m_table.get_uuid(kPrivacyUuidName, privacyUuid) != 0 || privacyUuid.empty()) {
        privacyUuid = newUuid();
        m_table.update_uuid(kPrivacyUuidName, privacyUuid);
    }
    m_table.update_name_value(kDbVersion, kDatabaseVersion);

    auto adapter = std::make_unique<MCAdapter>(m_signingConstant, m_params.upload);
    int rc;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_uuid = uuid;
        m_privacyUuid = privacyUuid;
        adapter->setTester(m_tester);
        adapter->setEnvironment(m_environment);
        rc = adapter->init(certPath, m_settings);
        m_adapter = std::move(adapter);
    }
    {
        gcore::AutoLock lock(m_queueMutex);
        m_queueOpen = true;
        m_workerStarted = start(nullptr) == 0;
        if (!m_workerStarted) {
            m_queueOpen = false;
            // Said: without a worker no event is ever cached or sent, and nothing else shows why.
            KX_LOG_ERROR("%s(): the worker thread could not be started\n", "AnalyticsManager::init");
        }
    }
    return rc;
}

void AnalyticsManager::stopWorker() {
    {
        gcore::AutoLock lock(m_queueMutex);
        if (!m_workerStarted || m_workerJoined) return;
        m_workerJoined = true;
        // The shutdown message queues behind the events already posted; nothing is taken after it.
        workerQueue.push_back(Message{kShutdownMessage, nullptr});
        m_queueOpen = false;
        m_queueCond.broadcast();
    }
    join();
}

int AnalyticsManager::postMessage(int kind, std::string* text) {
    std::unique_ptr<std::string> owned(text);
    gcore::AutoLock lock(m_queueMutex);
    if (!m_queueOpen) return 1;
    workerQueue.push_back(Message{kind, std::move(owned)});
    m_queueCond.broadcast();
    return 0;
}

int AnalyticsManager::waitMessage(int& kind, std::string*& text) {
    kind = 0;
    text = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_params.waitMs);
    gcore::AutoLock lock(m_queueMutex);
    while (workerQueue.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return kWaitTimedOut;
        const int rc = m_queueCond.timedWait(m_queueMutex, static_cast<int>(left));
        if (rc != 0 && rc != GCORE_TIMEDOUT) return rc;
    }
    kind = workerQueue.front().kind;
    text = workerQueue.front().text.release();
    workerQueue.pop_front();
    return 0;
}

int AnalyticsManager::run(void*) {
    for (;;) {
        int kind = 0;
        std::string* text = nullptr;
        const int rc = waitMessage(kind, text);
        std::unique_ptr<std::string> owned(text);
        if (rc == 0) {
            if (kind == kShutdownMessage) {
                KX_LOG_INFO("%s(): Worker thread got shutdown message.\n", "AnalyticsManager::run");
                KX_LOG_INFO("%s(): Worker thread finished\n", "AnalyticsManager::run");
                return 0;
            }
            if (kind == kEventMessage && owned) {
                KX_LOG_INFO("%s(): Worker thread got analytics event message.\n", "AnalyticsManager::run");
                cacheAnalyticsEvent(*owned);
            } else {
                KX_LOG_WARNING("%s(): Unknown message type: %d\n", "AnalyticsManager::run", kind);
            }
        } else if (rc == kWaitTimedOut) {
            // Only waits that end without a message count down to a timed send.
            if (--m_countdown <= 0) {
                {
                    std::lock_guard<std::mutex> lock(m_settingsMutex);
                    m_countdown = m_params.sendPeriodSeconds;
                }
                sendCache();
            }
        }
    }
}

int AnalyticsManager::anonymizeEvent(std::string& text) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return 0;
    auto event = doc.FindMember("event");
    if (event == doc.MemberEnd() || !event->value.IsObject()) return 0;
    rapidjson::Value& e = event->value;
    auto& alloc = doc.GetAllocator();
    bool changed = false;

    // Media ids and the import folder map to 32 hex digits. The folder is a path in
    // the user's home, so it names the user: sent as it is, privacy mode would not hold.
    for (const char* key : {"media_id", "import_folder_path_text"}) {
        auto m = e.FindMember(key);
        if (m == e.MemberEnd()) continue;
        std::string anonymous;
        const bool ok = m->value.IsString() &&
                        GetAnonymousUUID(std::string(m->value.GetString(), m->value.GetStringLength()), anonymous,
                                         true) == 0 &&
                        !anonymous.empty();
        if (!ok) {
            const std::string id = m->value.IsString() ? m->value.GetString() : std::string();
            KX_LOG_WARNING("%s(): Something went wrong while getting anonymous for ID [%s]. Zero-ID will be use to "
                           "preserve anonymity.\n",
                           "AnalyticsManager::anonymizeEvent", id.c_str());
            anonymous = kZeroMediaId;
        }
        m->value.SetString(anonymous.c_str(), static_cast<rapidjson::SizeType>(anonymous.size()), alloc);
        changed = true;
    }
    auto sn = e.FindMember("camera_sn");
    if (sn != e.MemberEnd()) {
        std::string anonymous;
        const bool ok = sn->value.IsString() &&
                        GetAnonymousCameraSN(std::string(sn->value.GetString(), sn->value.GetStringLength()),
                                             anonymous) == 0 &&
                        !anonymous.empty();
        if (!ok) {
            const std::string serial = sn->value.IsString() ? sn->value.GetString() : std::string();
            KX_LOG_WARNING("%s(): Something went wrong while getting anonymous for camera SN [%s]. Zero-ID will be "
                           "use to preserve anonymity.\n",
                           "AnalyticsManager::anonymizeEvent", serial.c_str());
            anonymous = kZeroCameraSn;
        }
        sn->value.SetString(anonymous.c_str(), static_cast<rapidjson::SizeType>(anonymous.size()), alloc);
        changed = true;
    }
    if (!changed) return 0;
    rapidjson::Value out(rapidjson::kObjectType);
    out.AddMember("event", e, alloc);
    text = compactJson(out);
    return 0;
}

int AnalyticsManager::GetAnonymousUUID(const std::string& id, std::string& anonymousId, bool stripDashes) {
    if (id.empty()) return -1;
    if (!anonymousId.empty()) {
        KX_LOG_ERROR("Calling %s with non-empty anonymousId string is incorrect.\n", "AnalyticsManager::GetAnonymousUUID");
        anonymousId.clear();
    }
    int rc = m_table.get_anonymous_id(id, anonymousId);
    if (rc != 0) return rc;
    if (!anonymousId.empty()) return 0;
    std::string fresh = newUuid();
    if (stripDashes) {
        std::string digits;
        for (char c : fresh)
            if (c != '-') digits.push_back(c);
        fresh = digits;
    }
    rc = m_table.put_anonymous_id(id, fresh);
    if (rc == 0) anonymousId = fresh;
    return rc;
}

int AnalyticsManager::GetAnonymousCameraSN(const std::string& serial, std::string& anonymousSerial) {
    if (serial.empty()) return -1;
    if (!anonymousSerial.empty()) {
        KX_LOG_ERROR("Calling %s with non-empty anonymousSn string is incorrect.\n",
                     "AnalyticsManager::GetAnonymousCameraSN");
        anonymousSerial.clear();
    }
    std::string stored;
    int rc = m_table.get_anonymous_id(serial, stored);
    if (rc != 0) return rc;
    if (!stored.empty() && stored.size() < 15) {
        anonymousSerial = stored;
        return 0;
    }
    for (int attempt = 0; attempt < kSerialAttempts; ++attempt) {
        const std::string digits = randomDigits(serial.size() - 1);
        if (digits.size() != serial.size() - 1) return -1;
        const std::string candidate = "C" + digits;
        bool taken = true;
        rc = m_table.anonymous_id_taken(candidate, serial, taken);
        if (rc != 0) return rc;
        if (taken) continue;
        rc = m_table.put_anonymous_id(serial, candidate);
        if (rc == 0) anonymousSerial = candidate;
        return rc;
    }
    return -1;
}

void AnalyticsManager::setKavexUserId(const std::string& userId) {
    if (userId.empty()) return;
    std::string anonymous;
    const int found = m_table.get_anonymous_id(userId, anonymous);
    if (found == 0 && anonymous.empty()) {
        // A new identifier serves this run also when it cannot be stored.
        anonymous = newUuid();
        m_table.put_anonymous_id(userId, anonymous);
    }
    if (found != 0) {
        KX_LOG_WARNING("%s(): Something went wrong while getting anonymous for Kavex user ID [%s]. Zero-ID will be "
                       "use to preserve anonymity.\n",
                       "AnalyticsManager::setKavexUserId", userId.c_str());
        anonymous = kZeroUuid;
    }
    std::lock_guard<std::mutex> lock(m_userMutex);
    m_userId = userId;
    m_anonymousUserId = anonymous;
}

void AnalyticsManager::clearKavexUserId() {
    std::lock_guard<std::mutex> lock(m_userMutex);
    m_userId.clear();
    m_anonymousUserId.clear();
}

std::string AnalyticsManager::getUserIdForSending() { return userIdFor(m_privacyMode); }

std::string AnalyticsManager::userIdFor(bool privacy) {
    std::lock_guard<std::mutex> lock(m_userMutex);
    if (m_userId.empty()) return std::string();
    return privacy ? m_anonymousUserId : m_userId;
}

std::string AnalyticsManager::getUuidText() {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_privacyMode ? m_privacyUuid : m_uuid;
}

std::string AnalyticsManager::uuid() {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_uuid;
}

std::string AnalyticsManager::privacyUuid() {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_privacyUuid;
}

void AnalyticsManager::setEnvironment(const std::string& environment) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_environment = environment;
    if (m_adapter) m_adapter->setEnvironment(environment);
}

std::string AnalyticsManager::environment() {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_environment;
}

void AnalyticsManager::setTester(const std::string& tester) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_tester = tester;
    if (m_adapter) m_adapter->setTester(tester);
}

void AnalyticsManager::setCollectorSettings(const CollectorSettings& settings) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_settings = settings;
    if (m_adapter) m_adapter->setSettings(settings);
}

int AnalyticsManager::adjustDbSize(int64_t delta) {
    gcore::AutoLock lock(m_database.lock);
    const int rc = m_table.get_value_by_name(kDbSize, dbSize);
    if (rc != 0) return rc;
    dbSize += delta;
    m_table.update_name_value(kDbSize, dbSize);
    return 0;
}

int AnalyticsManager::cacheAnalyticsEvent(const std::string& text) {
    KX_LOG_INFO("%s(): %s\n", "AnalyticsManager::cacheAnalyticsEvent", indentedJson(text).c_str());
    int status = 0;
    if (!text.empty()) {
        std::printf("JSON object: %s\n", text.c_str());
        std::fflush(stdout);
        gcore::AutoLock lock(m_database.lock);
        // An event the table could not store is not counted: counted, "db_size" would
        // grow by events that never were stored and drop stored batches early.
        if (m_table.put_cache_entry(text) == 0) status = adjustDbSize(static_cast<int64_t>(text.size()));
    }
    if (isCacheReady()) sendCache();
    return status;
}

bool AnalyticsManager::isCacheReady() {
    const int count = m_table.size(AnalyticsTable::kCacheTable);
    if (count < 0) {
        KX_LOG_WARNING("%s(): analyticsTable.size() failed!\n", "AnalyticsManager::isCacheReady");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return count >= m_params.cacheThreshold;
}

BatchHeader AnalyticsManager::makeBatchHeader() {
    const std::string uuidText = getUuidText();
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    BatchHeader h;
    h.uuidText = uuidText;
    h.osName = m_osName;
    h.osVersionId = m_osVersion;
    h.appNameText = m_appName;
    h.appVersionId = m_appVersion;
    h.userAgentText = m_settings.userAgent.empty() ? "user_agent_empty" : m_settings.userAgent;
    h.cpuType = m_cpuType;
    h.gpuType = m_gpuType;
    return h;
}

std::string AnalyticsManager::makeBatchDocument(const std::string& logTs, const BatchHeader& header,
                                                const std::vector<AnalyticsCacheEntry>& events) {
    std::string doc = "{\"log_ts\": \"" + logTs + "\",\"header\": " + header.toJson() + ",\"events\": [";
    bool first = true;
    for (const auto& e : events) {
        if (!first) doc.push_back(',');
        doc += e.text;
        first = false;
    }
    doc += "]}";
    return doc;
}

int AnalyticsManager::sendCache() {
    std::lock_guard<std::recursive_mutex> pass(m_passMutex);
    const int count = m_table.size(AnalyticsTable::kCacheTable);
    if (count < 0) {
        KX_LOG_WARNING("%s(): count() returned failure.\n", "AnalyticsManager::sendCache");
        return 0;
    }
    if (count == 0) return sendCachedBatches();

    std::vector<AnalyticsCacheEntry> events;
    // Without the stored size no event is read: the batch goes out empty and the events stay cached.
    int64_t storedSize = 0;
    const bool sizeKnown = m_table.get_value_by_name(kDbSize, storedSize) == 0;
    if (sizeKnown) {
        // One read of the rows in order (a gap in the row ids does not end it early); after a
        // failed read the events read so far, none here, form the batch.
        const int read = m_table.get_entries(AnalyticsTable::kCacheTable, INT64_MIN, count, events);
        if (read != 0) KX_LOG_WARNING("%s(): get_entry() returned: %d\n", "AnalyticsManager::sendCache", read);
    }
    static const char* const name = "AnalyticsManager::sendCache";
    int64_t eventBytes = 0;
    for (const auto& e : events) {
        eventBytes += static_cast<int64_t>(e.text.size());
        KX_LOG_INFO("%s() - iCachedEventsSize: %d\n", name, static_cast<int>(eventBytes));
    }
    const std::string document = makeBatchDocument(MCAdapter::makeTime(), makeBatchHeader(), events);
    KX_LOG_INFO("%s() - sBatchedEvents.size(): %d, iLen: %d\n", name, static_cast<int>(document.size()),
                static_cast<int>(eventBytes));

    std::vector<uint8_t> compressed;
    const int compressedStatus = MCAdapter::compressCachedAnalytics(document, compressed);
    if (compressedStatus == Z_MEM_ERROR) {
        KX_LOG_ERROR("%s() - malloc returned NULL\n", name);
        return -1;
    }
    // Said: a compression that fails otherwise than by memory (the line above)
    // would leave the pass without a trace.
    if (compressedStatus != Z_STREAM_END) {
        KX_LOG_ERROR("%s() - compressing the batch failed\n", name);
        return -1;
    }
    KX_LOG_INFO("%s()\n\n\n\t\t*****EVENT BATCH*****: \n\n\t\t\t%s\n\n\n", name, indentedJson(document).c_str());
    {
        // The batch, the removal of exactly the events read and "db_size" change together.
        AnalyticsTable::Transaction tx(m_table);
        const int64_t first = events.empty() ? 0 : events.front().rowid;
        const int64_t last = events.empty() ? 0 : events.back().rowid;
        // Said: a batch that cannot be stored stays cached and is sent again;
        // without the line a full or locked database would look like an idle one.
        if (!tx.began()) {
            KX_LOG_ERROR("%s() - storing the batch of events %lld-%lld failed; they stay cached\n", name,
                         static_cast<long long>(first), static_cast<long long>(last));
            return -1;
        }
        if (m_table.put_batch(compressed.data(), compressed.size()) != 0) {
            KX_LOG_ERROR("%s() - put_batch %s \nof length: %d failed! rowid: %d\n", name, document.c_str(),
                         static_cast<int>(compressed.size()), static_cast<int>(first));
            return -1;
        }
        if (!events.empty() && m_table.remove_range_of_entries(AnalyticsTable::kCacheTable, first, last) != 0) {
            KX_LOG_ERROR("%s() - remove_range_of_entries %d-%d failed!\n", name, static_cast<int>(first),
                         static_cast<int>(last));
            return -1;
        }
        // A size that could not be read is written anew from this batch, as far as it can be:
        // the empty batch goes out either way.
        const int64_t delta = static_cast<int64_t>(compressed.size()) - eventBytes;
        int sized = 0;
        if (sizeKnown) {
            sized = adjustDbSize(delta);
        } else {
            dbSize = delta;
            m_table.update_name_value(kDbSize, dbSize);
        }
        if (sized != 0 || tx.commit() != 0) {  // said, as at the start of the transaction
            KX_LOG_ERROR("%s() - storing the batch of events %lld-%lld failed; they stay cached\n", name,
                         static_cast<long long>(first), static_cast<long long>(last));
            return -1;
        }
    }
    return sendCachedBatches();
}

AnalyticsManager::Identity AnalyticsManager::identityForStoredBatch(const std::vector<uint8_t>& batch) {
    const std::string privacy = privacyUuid();
    if (m_storedBatchesChecked) {
        const bool privacyMode = m_privacyMode;
        return Identity{privacyMode ? privacy : uuid(), userIdFor(privacyMode), privacyMode ? 0 : 1};
    }
    std::string text, uuidText;
    if (MCAdapter::decompressCachedAnalytics(batch.data(), batch.size(), text) == Z_STREAM_END) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        if (!doc.HasParseError() && doc.IsObject()) {
            auto header = doc.FindMember("header");
            if (header != doc.MemberEnd() && header->value.IsObject()) {
                auto u = header->value.FindMember("uuid_text");
                if (u != header->value.MemberEnd() && u->value.IsString()) uuidText = u->value.GetString();
            }
        }
    }
    // A batch whose maker cannot be read goes out as anonymous: nothing identifies anyone.
    // Said, as a damaged stored batch shows nowhere else.
    if (uuidText.empty()) {
        KX_LOG_WARNING("%s(): a stored batch has no readable header; sent as anonymous\n",
                       "AnalyticsManager::sendCachedBatches");
        return Identity{privacy, std::string(), 0};
    }
    const bool madeInPrivacy = uuidText == privacy;
    std::string userId;
    {
        std::lock_guard<std::mutex> lock(m_userMutex);
        userId = m_userId;
    }
    if (!userId.empty() && madeInPrivacy) {
        std::string anonymous;
        if (GetAnonymousUUID(userId, anonymous, false) != 0 || anonymous.empty()) anonymous = kZeroUuid;
        userId = anonymous;
    }
    return Identity{uuidText, userId, madeInPrivacy ? 0 : 1};
}

int AnalyticsManager::dropBatch(bool newest, size_t length) {
    AnalyticsTable::Transaction tx(m_table);
    const int rc = newest ? m_table.remove_batch_newest(AnalyticsTable::kBatchTable)
                          : m_table.remove_batch_oldest(AnalyticsTable::kBatchTable);
    if (!tx.began() || rc != 0 || adjustDbSize(-static_cast<int64_t>(length)) != 0 || tx.commit() != 0) return -1;
    return 0;
}

int AnalyticsManager::sendCachedBatches() {
    std::lock_guard<std::recursive_mutex> pass(m_passMutex);
    for (;;) {
        const int count = m_table.size(AnalyticsTable::kBatchTable);
        if (count <= 0) break;
        std::vector<uint8_t> batch;
        // The batch is read without its row id: -1 stands for it in the lines.
        if (m_table.get_batch_newest(AnalyticsTable::kBatchTable, batch) != AnalyticsTable::kDone) {
            KX_LOG_ERROR("%s() get_entry failed for RowId: %d\n", "AnalyticsManager::sendCachedBatches", -1);
            return -1;
        }
        KX_LOG_INFO("%s() - next cache batch retry 0x%X, length: %d\n", "AnalyticsManager::sendCachedBatches",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(batch.data())), static_cast<int>(batch.size()));
        const Identity who = identityForStoredBatch(batch);
        int rc = UploadResult::kFailed;
        if (m_adapter)
            rc = m_adapter->sendCachedAnalytics(batch.data(), batch.size(), who.uuid, who.userId, who.optIn);
        else
            KX_LOG_WARNING("%s(): mcAdapter NULL!\n", "AnalyticsManager::sendCachedEvents");

        if (rc == UploadResult::kRefused)
            KX_LOG_ERROR("%s() - the collector refused a batch of %zu bytes for good; it is dropped\n",
                         "AnalyticsManager::sendCachedBatches", batch.size());
        if (rc == UploadResult::kDelivered || rc == UploadResult::kRefused) {
            if (dropBatch(true, batch.size()) != 0) {
                KX_LOG_ERROR("%s() remove_batch_newest failed for RowId: %d\n", "AnalyticsManager::sendCachedBatches",
                             -1);
                return -1;
            }
            KX_LOG_INFO("%s() - Remove batched, compressed - iBatchSize: %d, update_name_value(name:%s, value:%d)!\n",
                        "AnalyticsManager::sendCachedBatches", static_cast<int>(batch.size()), kDbSize,
                        static_cast<int>(dbSize));
            KX_LOG_INFO("%s() - cacheBatcRetryTableCount: %d", "AnalyticsManager::sendCachedBatches",
                        m_table.size(AnalyticsTable::kBatchTable));
            continue;
        }

        KX_LOG_ERROR("%s() - sendCachedEvents failed!\n", "AnalyticsManager::sendCachedBatches");
        gcore::AutoLock held(m_database.lock);
        if (m_table.get_value_by_name(kDbSize, dbSize) != 0) return -1;
        int64_t limit;
        {
            std::lock_guard<std::mutex> lock(m_settingsMutex);
            limit = m_params.maxDatabaseSize;
        }
        while (dbSize >= limit) {
            std::vector<uint8_t> oldest;
            if (m_table.get_batch_oldest(AnalyticsTable::kBatchTable, oldest) != AnalyticsTable::kDone) {
                KX_LOG_ERROR("%s() get_batch_oldest failed!\n", "AnalyticsManager::sendCachedBatches");
                return -1;
            }
            if (oldest.empty()) break;  // only cached events are left above the limit
            if (dropBatch(false, oldest.size()) != 0) {
                KX_LOG_ERROR("%s() remove_batch_oldest failed!\n", "AnalyticsManager::sendCachedBatches");
                return -1;
            }
            KX_LOG_INFO("%s() - Removed oldest batch of size: %zu, new DB size is %lld\n",
                        "AnalyticsManager::sendCachedBatches", oldest.size(), static_cast<long long>(dbSize));
        }
        return -1;
    }
    m_storedBatchesChecked = true;
    return 0;
}

int AnalyticsManager::sendCameraAnalytics(const std::string& serial, const uint8_t* bytes, size_t count) {
    if (!m_adapter) {
        KX_LOG_WARNING("%s(): mcAdapter NULL!\n", "AnalyticsManager::sendCameraAnalytics");
        return -1;
    }
    const bool privacy = m_privacyMode;
    std::string sendSerial = serial;
    if (privacy) {
        sendSerial.clear();
        if (GetAnonymousCameraSN(serial, sendSerial) != 0 || sendSerial.empty()) sendSerial = kZeroCameraSn;
    }
    return m_adapter->sendCameraAnalytics(sendSerial, bytes, count, privacy ? privacyUuid() : uuid(),
                                          userIdFor(privacy), privacy ? 0 : 1);
}
