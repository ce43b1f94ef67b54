#pragma once
// Shared pieces of the media folder service tests: a mount table kept in a
// file over real temporary folders, a scriptable stand-in for the media
// service on the bus, and the sqlite3 command line.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <memory>
#include <thread>

#include "app-desktop/mediafolderservice/folder_indexer.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/platform/mount_events.h"
#include "testsupport/testsupport.h"

namespace mftest {

// A mount table in mountinfo form (the root file system plus the mounts set),
// replaced whole on each change, and a UUID folder in /dev/disk/by-uuid form.
class SyntheticMounts {
public:
    struct Mount {
        unsigned major;
        unsigned minor;
        std::string root;
    };
    SyntheticMounts();
    // The canonical temporary folder the mounts and folders live in.
    const std::string& base() const { return m_base; }
    // base()/relative, created with its parents.
    std::string makeFolder(const std::string& relative) const;
    void setUuid(const std::string& uuid, unsigned major, unsigned minor);
    void setMounts(const std::vector<Mount>& mounts);
    MountEventOptions options() const;
    std::function<MountEventOptions()> factory() const;
    const std::string& tablePath() const { return m_table; }
    const std::string& uuidFolder() const { return m_uuids; }

private:
    kztest::TempDir m_dir;
    std::string m_base, m_table, m_uuids;
    int m_version = 0;
};

// The media service's side of the bus as far as the folder service uses it:
// records what arrives on its command topics as lines, answers folder moves,
// and announces itself (retained "true") when told.
class FakeMediaService : public KXMsgBusClient {
public:
    explicit FakeMediaService(int port);
    ~FakeMediaService() override;
    bool connected() const { return m_connected; }
    void announceReady();

    void onConnect(int) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) override;

    // Lines "move <old> -> <new>", "drive <path> <true|false>", "remove <folder>".
    std::vector<std::string> lines();
    // Waits (bounded) until the lines satisfy pred; returns them.
    std::vector<std::string> waitFor(const std::function<bool(const std::vector<std::string>&)>& pred);
    std::vector<std::string> waitForCount(size_t n);

private:
    KXMsgBus m_bus;
    bool m_connected = false;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_lines;
};

// sqlite3 <file> <sql>; the output, and a test failure when it fails.
std::string sqlite(const std::string& file, const std::string& sql);

// Indexing that finds nothing: each run reports indexFinished(0, folder) from
// its own thread, at once unless held, so a test can watch the endpoint while
// runs are under way. Thread-safe.
class HeldIndexing : public FolderIndexer {
public:
    HeldIndexing() = default;
    ~HeldIndexing() override;
    HeldIndexing(const HeldIndexing&) = delete;
    HeldIndexing& operator=(const HeldIndexing&) = delete;

    int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) override;
    void CloseStarters(int waitMs) override;
    int StopIndexing() override;

    // Runs started or waiting while held finish only on release (or StopIndexing).
    void hold();
    void release();

private:
    struct Run {
        std::thread thread;
        bool done = false;
    };
    // Whoever takes a run out of m_runs joins its thread.
    std::vector<std::shared_ptr<Run>> takeRuns(const std::function<bool(const Run&)>& which);

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_held = false;
    bool m_stopping = false;
    std::vector<std::shared_ptr<Run>> m_runs;
};

}  // namespace mftest
