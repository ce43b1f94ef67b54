#pragma once
// The working core of the analytics service: anonymises events in privacy
// mode, caches them in the database, packs all cached events into one gzip
// batch, stores it, and uploads stored batches newest first until the
// collector takes them. Sending happens when enough events are cached, after
// sendPeriodSeconds idle waits, and when the bus endpoint asks (sign-in,
// sign-out, a privacy change, quit).
//
// Threads: the worker (run: caching and the timed and threshold sends) and the
// bus endpoint's thread (anonymising, posting, user changes, send passes, camera
// uploads). Send passes are serialised by m_passMutex and never interleave.
// m_settingsMutex guards the identifiers, texts and collector settings;
// m_userMutex the user id pair; privacyMode and storedBatchesChecked are atomic.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/analyticsservice/analytics_table.h"
#include "app-desktop/analyticsservice/mc_adapter.h"
#include "sdk-core/gcore/thread.h"

// Tunables of the manager; {} gives the service's values. The first three are
// the manager's own figures, held together here so that tests and the service
// hand them in as one record.
struct AnalyticsParams {
    int sendPeriodSeconds = 120;         // idle waits between timed sends
    int cacheThreshold = 100;            // cached events that start a send pass
    int64_t maxDatabaseSize = 26214400;  // "db_size" limit after a failed upload
    int waitMs = 1000;                   // one idle wait of the worker
    UploadLimits upload;
};

// The header of a batch, in this order on the wire.
struct BatchHeader {
    std::string uuidText, osName, osVersionId, appNameText, appVersionId, userAgentText, cpuType, gpuType;
    // Compact JSON object of the eight members, all texts.
    std::string toJson() const;
};

class AnalyticsManager : public gcore::Thread {
public:
    static constexpr int kShutdownMessage = 1;
    static constexpr int kEventMessage = 2;
    static constexpr int kWaitTimedOut = 100;
    static constexpr int kDatabaseVersion = 2;
    static constexpr const char* kZeroUuid = "00000000-0000-0000-0000-000000000000";
    static constexpr const char* kZeroMediaId = "00000000000000000000000000000000";
    static constexpr const char* kZeroCameraSn = "000000000000000000";

    explicit AnalyticsManager(AnalyticsParams params = {}, std::string signingConstant = std::string());
    // Stops the worker (it finishes what was queued) and closes the database.
    ~AnalyticsManager() override;

    // Opens or rebuilds the database, makes the identifiers, creates the adapter
    // and starts the worker. The result of MCAdapter::init (0), or the failing
    // table creation's status (then nothing is queued or sent). Call once.
    int init(const std::string& databasePath, const std::string& osName, const std::string& osVersion,
             const std::string& appVersion, const std::string& certPath, const std::string& cpuType,
             const std::string& gpuType, const CollectorSettings& settings);
    bool initialised() const { return m_adapter != nullptr; }

    int run(void* arg) override;
    // Posts the shutdown message and joins the worker; events queued before it are cached first.
    void stopWorker();

    // Takes ownership of text. 0, or 1 (text freed) when the worker does not take messages.
    int postMessage(int kind, std::string* text);
    // 0 with a message, kWaitTimedOut after waitMs without one. The caller owns *text.
    int waitMessage(int& kind, std::string*& text);

    // Replaces "media_id", "import_folder_path_text" and "camera_sn" of the event by
    // anonymous identifiers (the zero identifier of the kind when none can be had or
    // the value is not a text); the result is the compact {"event": ...}. A text
    // without those members, or that is no event, stays byte for byte. Always 0.
    int anonymizeEvent(std::string& text);
    // 0, -1 for an empty id, or the table's failure status. Media ids strip the dashes.
    int GetAnonymousUUID(const std::string& id, std::string& anonymousId, bool stripDashes);
    // "C" and random digits, the serial's length; never one another serial has. -1 when
    // the serial is empty or too short to get a serial of its own.
    int GetAnonymousCameraSN(const std::string& serial, std::string& anonymousSerial);

    // An empty id changes nothing.
    void setKavexUserId(const std::string& userId);
    // After a sign-out: no user id is sent any more.
    void clearKavexUserId();
    // Empty without a user; the anonymous id in privacy mode, else the user id.
    std::string getUserIdForSending();
    std::string getUuidText();
    std::string uuid();
    std::string privacyUuid();

    void setEnvironment(const std::string& environment);
    std::string environment();
    void setTester(const std::string& tester);
    void setCollectorSettings(const CollectorSettings& settings);

    void setPrivacyMode(bool on) { m_privacyMode = on; }
    bool privacyMode() const { return m_privacyMode; }
    void clearStoredBatchesChecked() { m_storedBatchesChecked = false; }
    bool storedBatchesChecked() const { return m_storedBatchesChecked; }

    // Worker: stores one event; sends when the cache is ready. The "db_size" read's status.
    int cacheAnalyticsEvent(const std::string& text);
    bool isCacheReady();
    // One send pass: the cached events become one stored batch (batch, event removal and
    // "db_size" in one transaction), then the stored batches go out. 0, or -1.
    int sendCache();
    // 0 when the batch table is empty at the end, else -1.
    int sendCachedBatches();
    BatchHeader makeBatchHeader();
    // The batch text: "log_ts", "header" and the events as stored, in order.
    static std::string makeBatchDocument(const std::string& logTs, const BatchHeader& header,
                                         const std::vector<AnalyticsCacheEntry>& events);
    // Compressed and sent at once, never stored. The upload's result, -1 before init.
    int sendCameraAnalytics(const std::string& serial, const uint8_t* bytes, size_t count);

    AnalyticsTable& table() { return m_table; }

private:
    struct Message {
        int kind;
        std::unique_ptr<std::string> text;
    };
    struct Identity {
        std::string uuid, userId;
        int optIn;
    };
    Identity identityForStoredBatch(const std::vector<uint8_t>& batch);
    // Adds delta to "db_size" under the database lock; the read's status.
    int adjustDbSize(int64_t delta);
    // Removes the newest (or oldest) batch and its bytes from "db_size" together.
    int dropBatch(bool newest, size_t length);
    std::string newUuid();
    // The identifier pair for one privacy decision, read together.
    std::string userIdFor(bool privacy);

    const AnalyticsParams m_params;
    const std::string m_signingConstant;
    AnalyticsDatabaseHandle m_database;
    AnalyticsTable m_table{m_database};
    // "db_size" as last read or stored; under m_database.lock.
    int64_t dbSize = 0;
    std::unique_ptr<MCAdapter> m_adapter;

    std::mutex m_settingsMutex;
    std::string m_uuid = kZeroUuid;
    std::string m_privacyUuid = kZeroUuid;
    std::string m_osName, m_osVersion, m_appName, m_appVersion, m_cpuType, m_gpuType, m_tester;
    std::string m_environment = "production";
    CollectorSettings m_settings;

    std::mutex m_userMutex;
    std::string m_userId, m_anonymousUserId;

    std::atomic<bool> m_privacyMode{true};
    std::atomic<bool> m_storedBatchesChecked{false};

    std::recursive_mutex m_passMutex;  // one send pass at a time (a pass ends in sendCachedBatches)

    gcore::Mutex m_queueMutex;  // guards the queue and its flags
    gcore::Condition m_queueCond;
    std::deque<Message> workerQueue;
    bool m_queueOpen = false;
    bool m_workerStarted = false;
    bool m_workerJoined = false;
    int m_countdown;
};
