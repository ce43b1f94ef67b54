/*
 * Builds the surroundings in which a media folder service is tested. Mounts are lines of a text
 * table swapped in by rename, and the options point the mount watcher at that file instead of the
 * kernel. The bus client turns received commands into text lines under a mutex and wakes waiting
 * tests. The held indexing gives each run a thread that waits for a release or a stop; whoever
 * takes a run off the shared list joins it.
 */
#include "folder_test_support.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "sdk-core/messages/media_service.h"

using namespace KXMessageBus::MediaService;

namespace mftest {

// Symbolic links are resolved where possible. m_table must be set before setMounts({}) writes the
// first table, which holds the root line alone.
SyntheticMounts::SyntheticMounts() {
    char resolved[PATH_MAX];
    m_base = realpath(m_dir.path().c_str(), resolved) ? resolved : m_dir.path();
    m_table = m_base + "/mountinfo";
    m_uuids = makeFolder("by-uuid");
    setMounts({});
}

std::string SyntheticMounts::makeFolder(const std::string& relative) const {
    const std::string path = m_base + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

void SyntheticMounts::setUuid(const std::string& uuid, unsigned major, unsigned minor) {
    EXPECT_TRUE(kztest::writeFile(m_uuids + "/" + uuid, std::to_string(major) + ":" + std::to_string(minor) + "\n"));
}

void SyntheticMounts::setMounts(const std::vector<Mount>& mounts) {
    std::string text = "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    // A mount keeps its id from table to table, as the kernel's do.
    for (const Mount& m : mounts)
        text += std::to_string(1000 * m.major + m.minor) + " 1 " + std::to_string(m.major) + ":" + std::to_string(m.minor) + " / " + m.root +
                " rw,nosuid - vfat /dev/sd" + std::to_string(m.minor) + " rw\n";
    // Renamed into place, as the watcher expects a table to be replaced whole.
    const std::string next = m_base + "/.mountinfo." + std::to_string(++m_version);
    ASSERT_TRUE(kztest::writeFile(next, text));
    ASSERT_EQ(rename(next.c_str(), m_table.c_str()), 0);
}

MountEventOptions SyntheticMounts::options() const {
    MountEventOptions o;
    o.table = newMountInfoSource(m_table);
    o.uuid = mountUuidFolderLookup(m_uuids);
    o.watchKernel = false;
    o.watchFile = m_table;
    return o;
}

// The returned function keeps a bare pointer to this object, which must outlive it.
std::function<MountEventOptions()> SyntheticMounts::factory() const {
    return [this] { return options(); };
}

// The base starts with no bus because m_bus, a member, is built after it.
FakeMediaService::FakeMediaService(int port) : KXMsgBusClient(nullptr, "media"), m_bus("mediafake", "127.0.0.1", port) {
    attach(&m_bus, "media");
    m_connected = m_bus.connect() == 0;
}

// m_bus is destroyed after the lines, mutex and condition, so it is detached and disconnected here
// while they still exist.
FakeMediaService::~FakeMediaService() {
    detach();
    m_bus.disconnect();
}

void FakeMediaService::announceReady() {
    publish("kavex/media/command/ready", KXMsgBusMessage("true", 4, 2, 1));
}

void FakeMediaService::onConnect(int) {
    subscribe("kavex/media/command/mediamove", 2);
    subscribe("kavex/media/command/mediadrive", 2);
    subscribe("kavex/media/command/mediareq", 2);
}

void FakeMediaService::onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) {
    std::string text = message->getPayload();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::string line;
    KXMsgMoveLibraryFolder move;
    KXMsgSetMediaDriveStatus drive;
    KXMsgFolderContentsRemoveFromLibrary remove;
    // The first deserialize that accepts the text settles the type; the topic plays no part. A
    // move is answered before its line is recorded.
    if (move.deserialize(text)) {
        line = "move " + move.getOldFolderPath() + " -> " + move.getNewFolderPath();
        KXMsgMoveFolderResponseInfo answer;
        reply(&move, &answer);
    } else if (drive.deserialize(text)) {
        line = "drive " + drive.getDrivePath() + (drive.getAvailable() ? " true" : " false");
    } else if (remove.deserialize(text)) {
        line = "remove " + remove.getFolderPath();
    } else {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
    m_cond.notify_all();
}

std::vector<std::string> FakeMediaService::lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

// pred runs with m_mutex held, so it must not call lines(). After a timeout the lines come back as
// they are, for the caller to compare.
std::vector<std::string> FakeMediaService::waitFor(const std::function<bool(const std::vector<std::string>&)>& pred) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A bound for a lost message only; the wait ends as soon as the lines are there.
    m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return pred(m_lines); });
    return m_lines;
}

std::vector<std::string> FakeMediaService::waitForCount(size_t n) {
    return waitFor([n](const std::vector<std::string>& l) { return l.size() >= n; });
}

std::string sqlite(const std::string& file, const std::string& sql) {
    // A service may be writing the file right now: wait for its lock.
    kztest::CommandResult r = kztest::runCommand({"sqlite3", "-cmd", ".timeout 10000", file, sql});
    EXPECT_EQ(r.exitCode, 0) << sql << "\n" << r.output;
    return r.output;
}

HeldIndexing::~HeldIndexing() { StopIndexing(); }

// The lock is held until run->thread is assigned, so nobody can take and join a run whose thread
// is not yet set.
int HeldIndexing::IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) {
    auto run = std::make_shared<Run>();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runs.push_back(run);
    run->thread = std::thread([this, run, folder, callback] {
        {
            std::unique_lock<std::mutex> wait(m_mutex);
            m_cond.wait(wait, [this] { return !m_held || m_stopping; });
        }
        // Called without the lock, so the callback may use hold() or release(). A run counts as
        // done only after its callback has returned.
        if (callback) callback->indexFinished(0, folder);
        {
            std::lock_guard<std::mutex> done(m_mutex);
            run->done = true;
        }
        m_cond.notify_all();
    });
    return 0;
}

// Call with m_mutex held. With A and C done and B not, taking the done runs returns A and C and
// leaves B.
std::vector<std::shared_ptr<HeldIndexing::Run>> HeldIndexing::takeRuns(const std::function<bool(const Run&)>& which) {
    std::vector<std::shared_ptr<Run>> taken;
    auto keep = std::stable_partition(m_runs.begin(), m_runs.end(), [&](const auto& r) { return !which(*r); });
    taken.assign(keep, m_runs.end());
    m_runs.erase(keep, m_runs.end());
    return taken;
}

void HeldIndexing::CloseStarters(int waitMs) {
    std::vector<std::shared_ptr<Run>> ended;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A copy, since each wait lets go of the lock and m_runs may change meanwhile. The limit
        // is per run: two held runs at 100 ms can take 200 ms.
        const std::vector<std::shared_ptr<Run>> runs = m_runs;
        for (const auto& run : runs)
            m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return run->done; });
        ended = takeRuns([](const Run& r) { return r.done; });
    }
    for (const auto& run : ended) run->thread.join();
}

int HeldIndexing::StopIndexing() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Never lowered again, so runs started later go straight through even while held.
        m_stopping = true;
        m_cond.notify_all();
        runs = takeRuns([](const Run&) { return true; });
        for (const auto& run : runs)
            if (!m_cond.wait_for(lock, std::chrono::milliseconds(30000), [&] { return run->done; }))
                ADD_FAILURE() << "a held run is still busy after 30000 ms";
    }
    // Joined without the lock, which an unfinished run still needs to set done. After a reported
    // timeout this still waits for the run.
    for (const auto& run : runs) run->thread.join();
    return 0;
}

void HeldIndexing::hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void HeldIndexing::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_cond.notify_all();
}

}  // namespace mftest
