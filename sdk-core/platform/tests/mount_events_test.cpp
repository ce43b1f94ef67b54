/*
 * Checks how changes between two readings of a mount table become mounted, unmounted and remounted
 * events. Most tests write a mountinfo-style file, call open() to take the starting state, rewrite
 * the file and compare the events of readEvents() as text. Others cover the wake-up descriptor and
 * the UUID lookup through a folder of links. The last one runs this program again inside its own
 * namespaces and watches real mounts with the monitor thread.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/log_capture.h"
#include "sdk-core/platform/mount_events.h"
#include "testsupport/testsupport.h"

namespace {

// Turns an event into one line so that a failed comparison is readable. A mount without a known
// UUID shows as "uuid=" with nothing after it.
std::string describe(const MountEvent& e) {
    const char* kind = e.kind == MountEventKind::Mounted ? "mounted" : e.kind == MountEventKind::Unmounted ? "unmounted" : "remounted";
    return std::string(kind) + " " + e.root + " from " + e.source + " uuid=" + e.uuid + (e.readOnly ? " ro" : " rw");
}

std::vector<std::string> describeAll(const std::vector<MountEvent>& events) {
    std::vector<std::string> out;
    for (const MountEvent& e : events)
        out.push_back(describe(e));
    return out;
}

const std::string kRootLine = "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
// mountinfo escapes the blank in the mount point as \040.
const std::string kCard = "40 1 8:17 / /media/my\\040card rw,nosuid - vfat /dev/sdb1 rw,fmask=0022\n";
// Only rw has become ro; id, device and mount point equal those of kCard, so the change must count
// as a remount and not as a new mount.
const std::string kCardReadOnly = "40 1 8:17 / /media/my\\040card ro,nosuid - vfat /dev/sdb1 ro,fmask=0022\n";
// Same mount point but device 8:33 instead of 8:17, so it must be told as one card leaving and
// another arriving.
const std::string kOtherCard = "41 1 8:33 / /media/my\\040card rw,nosuid - exfat /dev/sdc1 rw\n";

class MountEventsTest : public ::testing::Test {
protected:
    MountEventOptions options() {
        MountEventOptions o;
        o.table = newMountInfoSource(m_table);
        // The map is read at the time of the call, so clearing m_uuids later acts like a device
        // whose UUID link has vanished.
        o.uuid = [this](unsigned maj, unsigned min) {
            auto it = m_uuids.find(makedev(maj, min));
            return it == m_uuids.end() ? std::string() : it->second;
        };
        // Keeps mounts of the machine running the test out of the results. With no watched file
        // either, fd() is -1 and the tests decide when to read.
        o.watchKernel = false;
        return o;
    }
    // Must stay declared before m_table, whose initialiser calls it; members are built in order of
    // declaration.
    kztest::TempDir m_dir;
    std::string m_table = m_dir.file("mountinfo");
    std::map<dev_t, std::string> m_uuids = {{makedev(8, 17), "3A1F-09C2"}, {makedev(8, 33), "5E21-77D0"}};
};

TEST_F(MountEventsTest, OneEventPerChangeOfTheTable) {
    struct Step {
        const char* name;
        std::string table;
        std::vector<std::string> events;
        bool devicesGone = false;
    } steps[] = {
        {"card inserted", kRootLine + kCard, {"mounted /media/my card from /dev/sdb1 uuid=3A1F-09C2 rw"}},
        {"unchanged", kRootLine + kCard, {}},
        {"remounted read-only", kRootLine + kCardReadOnly, {"remounted /media/my card from /dev/sdb1 uuid=3A1F-09C2 ro"}},
        {"another card on the same mount point",
         kRootLine + kOtherCard,
         {"unmounted /media/my card from /dev/sdb1 uuid=3A1F-09C2 ro", "mounted /media/my card from /dev/sdc1 uuid=5E21-77D0 rw"}},
        // By now the device and its UUID link are gone; the event keeps the UUID seen at mount time.
        {"card removed", kRootLine, {"unmounted /media/my card from /dev/sdc1 uuid=5E21-77D0 rw"}, true},
    };
    // The table has to be there before open(), which takes it as the starting state; the root
    // mount therefore never gives an event.
    ASSERT_TRUE(kztest::writeFile(m_table, kRootLine));
    MountEventSource source(options());
    ASSERT_TRUE(source.open());
    EXPECT_EQ(source.fd(), -1);
    for (const Step& step : steps) {
        // From this step on a fresh lookup finds nothing, so the UUID in the unmount event can
        // only come from the remembered mount.
        if (step.devicesGone)
            m_uuids.clear();
        ASSERT_TRUE(kztest::writeFile(m_table, step.table));
        std::vector<MountEvent> events;
        ASSERT_TRUE(source.readEvents(&events)) << step.name;
        EXPECT_EQ(describeAll(events), step.events) << step.name;
    }
}

TEST_F(MountEventsTest, UnreadableTableIsAnErrorAndKeepsThePreviousTable) {
    LogCapture log;
    {
        MountEventSource missing(options());
        EXPECT_FALSE(missing.open());
        std::vector<MountEvent> events;
        EXPECT_FALSE(missing.readEvents(&events));
        EXPECT_TRUE(events.empty());
    }
    ASSERT_TRUE(kztest::writeFile(m_table, kRootLine + kCard));
    MountEventSource source(options());
    ASSERT_TRUE(source.open());
    // The empty string stands for a deleted file. The other table has one good line before the bad
    // one: taking just the good part would wrongly report the card as unmounted, so the whole
    // reading has to be refused.
    for (const std::string& bad : {std::string(), kRootLine + "not a mount line\n"}) {
        // Drops earlier lines, so that the message found below belongs to this round.
        capturedLines().clear();
        if (bad.empty())
            unlink(m_table.c_str());
        else
            ASSERT_TRUE(kztest::writeFile(m_table, bad));
        std::vector<MountEvent> events;
        EXPECT_FALSE(source.readEvents(&events)) << bad;
        EXPECT_TRUE(events.empty()) << bad;
        EXPECT_TRUE(log.contains("MountEvents:")) << bad;
    }
    // Back to what it was: nothing happened as far as events go.
    ASSERT_TRUE(kztest::writeFile(m_table, kRootLine + kCard));
    std::vector<MountEvent> events;
    ASSERT_TRUE(source.readEvents(&events));
    // Had a failed reading replaced the remembered table, the card would now be reported as
    // mounted a second time.
    EXPECT_EQ(describeAll(events), std::vector<std::string>{});
}

// A table kept in a file: replacing it wakes fd(), and a change of several
// mounts gives one event each. The UUID folder may hold "major:minor" files.
TEST_F(MountEventsTest, WatchedTableFileWakesTheDescriptor) {
    ASSERT_TRUE(kztest::writeFile(m_table, kRootLine));
    const std::string uuids = m_dir.file("by-uuid");
    ASSERT_EQ(mkdir(uuids.c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(uuids + "/3A1F-09C2", "8:17\n"));
    // Content that is not "major:minor" must be passed over without spoiling the other entries.
    ASSERT_TRUE(kztest::writeFile(uuids + "/NOT-A-NUMBER", "sdb1\n"));
    MountEventOptions o = options();
    o.uuid = mountUuidFolderLookup(uuids);
    o.watchFile = m_table;
    MountEventSource source(std::move(o));
    ASSERT_TRUE(source.open());
    ASSERT_GE(source.fd(), 0);
    pollfd pfd{source.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 0), 0) << "nothing changed yet";

    // The new table is written under another name and renamed into place, so a reader sees either
    // the old or the new one, never half. The rename also puts a different file under the watched
    // name, which the watch has to survive.
    const std::string next = m_dir.file("mountinfo.new");
    ASSERT_TRUE(kztest::writeFile(next, kRootLine + kCard + "41 1 8:33 / /media/other rw - exfat /dev/sdc1 rw\n"));
    ASSERT_EQ(rename(next.c_str(), m_table.c_str()), 0);
    // The 20 seconds only bound a lost wake-up; poll returns as soon as the descriptor is
    // readable.
    ASSERT_EQ(poll(&pfd, 1, 20000), 1);
    std::vector<MountEvent> events;
    ASSERT_TRUE(source.readEvents(&events));
    EXPECT_EQ(describeAll(events), (std::vector<std::string>{"mounted /media/my card from /dev/sdb1 uuid=3A1F-09C2 rw",
                                                             "mounted /media/other from /dev/sdc1 uuid= rw"}));
    // readEvents() has to use up the notification, or a loop around poll would wake again at once
    // without any change.
    EXPECT_EQ(poll(&pfd, 1, 0), 0) << "the wake-up was taken";
}

// The first block device under /dev, or "" (some containers have none).
std::string anyBlockDevice(dev_t* number) {
    DIR* dir = opendir("/dev");
    std::string found;
    while (dir && found.empty()) {
        dirent* d = readdir(dir);
        if (!d)
            break;
        struct stat st;
        std::string path = std::string("/dev/") + d->d_name;
        // stat follows links, and st_rdev is the number of the device itself, whereas st_dev would
        // be that of the file system holding /dev.
        if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            found = path;
            *number = st.st_rdev;
        }
    }
    if (dir)
        closedir(dir);
    return found;
}

TEST(MountUuidFolderLookup, FollowsRelativeLinksToTheBlockDevice) {
    dev_t number = 0;
    std::string device = anyBlockDevice(&number);
    if (device.empty())
        GTEST_SKIP() << "no block device under /dev";
    kztest::TempDir dir;
    std::string folder = dir.file("by-uuid");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Real links are relative ("../../sdb1"): they must resolve from the folder, not the working folder.
    std::string up;
    // One "../" for each slash climbs from inside the folder to the root: "/tmp/x/by-uuid" has
    // three slashes and needs three steps. With "/dev/sda" the link then reads "../../../dev/sda".
    for (char c : folder)
        if (c == '/')
            up += "../";
    ASSERT_EQ(symlink((up + device.substr(1)).c_str(), (folder + "/0F1E-2D3C").c_str()), 0);
    // This link leads to a character device and the next one nowhere; neither may be returned or
    // stop the search.
    ASSERT_EQ(symlink("/dev/null", (folder + "/AAAA-BBBB").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere", (folder + "/CCCC-DDDD").c_str()), 0);

    MountUuidLookup lookup = mountUuidFolderLookup(folder);
    EXPECT_EQ(lookup(major(number), minor(number)), "0F1E-2D3C");
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_EQ(lookup(major(null.st_rdev), minor(null.st_rdev)), "") << "a character device is no disk";
    EXPECT_EQ(mountUuidFolderLookup(dir.file("missing"))(major(number), minor(number)), "");
}

// Runs inside "unshare -rm" (see below): root of its own mount namespace, it mounts
// a tmpfs while the real monitor watches.
void watchOwnTmpfs(const std::string& point) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<MountEvent> seen;
    MountEventThread thread([&](const MountEvent& e) {
        // The monitor reports other mounts of the namespace too; only those at this point count.
        if (e.root != point)
            return;
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(e);
        changed.notify_all();
    });
    ASSERT_TRUE(thread.start());
    const auto waitFor = [&](size_t count) {
        // The condition looks at the number of events under the lock, so an event that arrived
        // before the wait began is not missed.
        std::unique_lock<std::mutex> g(lock);
        // A bound for a lost event only; the wait ends as soon as the event is there.
        return changed.wait_for(g, std::chrono::seconds(20), [&] { return seen.size() >= count; });
    };
    // Each step waits for its event before the next begins. Mounting and unmounting between two
    // readings of the table would leave no difference to report.
    ASSERT_EQ(mount("kzcard", point.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    ASSERT_TRUE(waitFor(1));
    ASSERT_EQ(mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
    ASSERT_TRUE(waitFor(2));
    ASSERT_EQ(umount(point.c_str()), 0) << strerror(errno);
    ASSERT_TRUE(waitFor(3));
    // Stopped before seen is read without the lock.
    thread.stop();
    EXPECT_EQ(describeAll(seen), (std::vector<std::string>{"mounted " + point + " from kzcard uuid= rw",
                                                           "remounted " + point + " from kzcard uuid= ro",
                                                           "unmounted " + point + " from kzcard uuid= ro"}));
}

TEST(MountEventThread, SeesATmpfsMountedInItsNamespace) {
    // Set only for the inner run started below, which does the real mounting and then returns;
    // without this branch the program would start itself again and again.
    if (const char* point = std::getenv("KZ_MOUNT_EVENTS_POINT")) {
        watchOwnTmpfs(point);
        return;
    }
    if (!kztest::haveProgram("unshare"))
        GTEST_SKIP() << "unshare missing";
    // "-rm" asks for a new user namespace with the caller mapped to root and a new mount
    // namespace. Some kernels and containers refuse this, so a harmless command tries it first.
    kztest::CommandResult probe = kztest::runCommand({"unshare", "-rm", "true"});
    if (probe.exitCode != 0) {
        std::printf("mount namespaces refused here: %s\n", probe.output.c_str());
        GTEST_SKIP() << "mount namespaces refused: " << probe.output;
    }
    kztest::TempDir dir;
    std::string point = dir.file("card");
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    char self[4096];
    // readlink does not end its result with a zero byte, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    kztest::CommandResult r = kztest::runCommand({"env", "KZ_MOUNT_EVENTS_POINT=" + point, "unshare", "-rm", self,
                                                  "--gtest_filter=MountEventThread.SeesATmpfsMountedInItsNamespace"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code is 0 as well when the inner test is skipped or the filter matches nothing, so
    // the output must also say that one test passed.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace
