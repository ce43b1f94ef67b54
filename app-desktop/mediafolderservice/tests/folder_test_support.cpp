#include "folder_test_support.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "sdk-core/messages/media_service.h"

using namespace KXMessageBus::MediaService;

namespace mftest {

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

std::function<MountEventOptions()> SyntheticMounts::factory() const {
    return [this] { return options(); };
}

FakeMediaService::FakeMediaService(int port) : KXMsgBusClient(nullptr, "media"), m_bus("mediafake", "127.0.0.1", port) {
    attach(&m_bus, "media");
    m_connected = m_bus.connect() == 0;
}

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

}  // namespace mftest
