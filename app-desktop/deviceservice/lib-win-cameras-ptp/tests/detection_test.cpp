// Device detection: the listener's judgement of USB and mount events (scripted,
// through udev under a umockdev testbed, and through the real mount monitor in
// a private mount namespace), and the browser's add and remove steps.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app-desktop/deviceservice/fakes/scripted_device_events.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_listener.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_browser.h"
#include "mount_namespace.h"
#include "mtp_camera_support.h"
#include "testsupport/log_capture.h"

using namespace KavexDevice;

namespace {

// Every arrival and removal the listener reports, as "add <id> <kind>" and "remove <id>".
class ListenerLog : public ICameraListenerDelegate {
public:
    void DidAddDevice(std::shared_ptr<KXDeviceDescription> d) override { note("add " + d->deviceId + " " + d->kind); }
    void DidRemoveDevice(const KXDeviceDescription& d) override { note("remove " + d.deviceId); }
    // Returns a copy of everything reported so far, which may be more than the count asked for.
    // When the wait times out it returns the shorter list, so the caller's comparison fails and
    // shows what did arrive.
    std::vector<std::string> waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A bound for a lost report only.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
        return m_events;
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    // Reports come in on the listener's threads while the test thread waits, so the list is
    // changed and the waiter woken under the same lock.
    void note(std::string e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The ids are written as they appear inside a device id, with the PID_ prefix and upper-case hex
// digits. One product is excluded and two count as spherical; the tests below use PID_0009 and
// PID_00A1.
DeviceServiceConfig testConfig() {
    DeviceServiceConfig c;
    c.excludedProductId = "PID_0009";
    c.sphericalProductIds = {"PID_00A1", "PID_00A2"};
    return c;
}

// Makes a folder that passes for a mounted card and returns its path, which is also the device id
// the listener reports for it. The caller chooses the letter case of the version file's name; a
// null name gives a folder without misc, which must not be taken for a card.
std::string makeCard(const kztest::TempDir& dir, const std::string& name, const char* versionName) {
    const std::string root = dir.file(name);
    mkdir(root.c_str(), 0755);
    if (versionName) {
        mkdir((root + "/misc").c_str(), 0755);
        EXPECT_TRUE(kztest::writeFile(root + "/misc/" + versionName, "{\"camera type\":\"VIRO5\"}"));
    }
    return root;
}

}  // namespace

// Pushes one scripted event per row and compares the whole report at the end. Rows that should
// stay silent are not waited for one by one: events are handled in order, so once the sentinel
// card is reported, the rows before it have been judged too.
TEST(CameraListener, JudgesArrivalsAndRemovalsInOrder) {
    camtest::useTestLogFolder();
    kztest::TempDir dir;
    const std::string present = makeCard(dir, "present", "version.txt");
    const std::string card = makeCard(dir, "card", "Version.TXT");
    const std::string plain = makeCard(dir, "plain", nullptr);
    const std::string fixed = makeCard(dir, "fixed", "version.txt");
    const std::string last = makeCard(dir, "last", "version.txt");

    using S = ScriptedDeviceEventSource;
    // The listener takes ownership of the source, so the raw pointer is kept first to push events
    // later. It may be used only while the listener lives.
    auto owned = std::make_unique<S>();
    S* source = owned.get();
    // The list of present devices has to be set before the thread starts, because starting is what
    // reports a card that was already mounted.
    source->setPresent({S::mount(present)});
    ListenerLog log;
    // The predicate accepts a single source, /dev/sdz1, so the rows that name /dev/nvme0n1p2 stand
    // for a fixed disk even though that folder holds a version file.
    CameraListener listener(std::move(owned), {testConfig(), [](const std::string& s) { return s == "/dev/sdz1"; }},
                            &log);
    ASSERT_TRUE(listener.StartMessageThread());
    ASSERT_EQ(log.waitFor(1), std::vector<std::string>{"add " + present + " MscCard"});
    // Capturing starts after the first card is reported, and the rescan goes over the same present
    // list again. If it reported the card twice, the full comparison at the end would show the
    // extra entry.
    LogCapture lines;
    listener.EnumerateConnectedDevices();  // a rescan finds it known

    // The id joins vendor and product as four upper-case hex digits each with the serial, so
    // product 0x0001 with serial C3124 ends in PID_0001\C3124. A removal carries only the sys
    // path, so the listener has to remember which id it announced for that path.
    const std::string maker = "USB\\VID_2DDC&PID_0001\\C3124";
    const std::string sphere = "USB\\VID_2DDC&PID_00A1\\S1";
    struct Row {
        const char* what;
        DeviceNotice notice;
        std::string expected;  // "" when nothing is reported
    } const rows[] = {
        {"maker camera", S::usbCamera("/sys/u/1-1", 0x0001, "C3124"), "add " + maker + " MtpCamera"},
        {"other maker", S::usbCamera("/sys/u/1-2", 0x0001, "C9", "Other"), ""},
        {"maker text in another case", S::usbCamera("/sys/u/1-3", 0x0001, "C8", "KAVEX"), ""},
        {"excluded id", S::usbCamera("/sys/u/1-4", 0x0009, "C7"), ""},
        {"spherical camera id, announced", S::usbCamera("/sys/u/1-5", 0x00A1, "S1"), "add " + sphere + " MtpCamera"},
        {"cdc interface", S::usbCamera("/sys/u/1-6", 0x0002, "C6", "Kavex", "cdc interface"), ""},
        {"card with misc/Version.TXT", S::mount(card), "add " + card + " MscCard"},
        {"mount without version file", S::mount(plain), ""},
        {"version file on a fixed disk", S::mount(fixed, "/dev/nvme0n1p2"), ""},
        {"duplicate arrival", S::usbCamera("/sys/u/1-1", 0x0001, "C3124"), ""},
        {"unknown removal", S::usbRemoval("/sys/u/1-9"), ""},
        {"removal of the other maker's device", S::usbRemoval("/sys/u/1-2"), ""},
        {"camera unplugged", S::usbRemoval("/sys/u/1-1"), "remove " + maker},
        {"card unmounted", S::unmount(card), "remove " + card},
        {"unknown unmount", S::unmount(plain), ""},
        {"unmount of a fixed disk", S::unmount(fixed, "/dev/nvme0n1p2"), ""},
        {"second unmount", S::unmount(card), ""},
        {"sentinel", S::mount(last), "add " + last + " MscCard"},
    };
    // Starts with the card reported at startup, because waitFor returns the full history and not
    // just what the rows add.
    std::vector<std::string> expected = {"add " + present + " MscCard"};
    for (const Row& row : rows) {
        source->push(row.notice);
        if (!row.expected.empty()) expected.push_back(row.expected);
    }
    // The equality covers order and surplus reports as well: a wrongly announced device would push
    // the later entries out of place.
    EXPECT_EQ(log.waitFor(expected.size()), expected);
    EXPECT_TRUE(lines.contains("Device Browser: Kavex MSC device mounted on drive " + card + "!\n\n"));
    // Only the list of what is present looks up a drive's serial number.
    EXPECT_TRUE(lines.contains("Device Browser: Kavex MSC device mounted on drive " + present + "\n"));
    EXPECT_TRUE(lines.contains("Device Browser: drive " + present + " has no serial number.\n"));
    EXPECT_FALSE(lines.contains("Device Browser: drive " + card + " has no serial number.\n"));
    EXPECT_TRUE(lines.contains("Device Browser: no version file\n"));
    // Only an unmount that could have been a card is warned of.
    EXPECT_TRUE(lines.contains("[WARNING]: Device Browser: Volume " + plain + " is not known!\n"));
    EXPECT_FALSE(lines.contains("Device Browser: Volume " + fixed + " is not known!"));
    // The last card is still known at this point, so its unmount would be reported if the listener
    // were still running.
    listener.Stop();
    source->push(S::unmount(last));
    EXPECT_EQ(log.events().size(), expected.size()) << "a stopped listener reports nothing";

    // Being announced and being the maker's camera are separate judgements. The spherical id was
    // announced above, yet the device manager answers false for it with the same configuration.
    KXDeviceDescription d;
    d.deviceId = sphere;
    d.manufacturer = "Kavex";
    d.kind = kKindMtpCamera;
    CameraAccess access;
    access.config = testConfig();
    // Only the verdict on the description is asked for, so the factory has no camera to give.
    access.makeCamera = [](const KXDeviceDescription&) { return nullptr; };
    EXPECT_FALSE(KXWinDeviceManager(d, access).IsKavexDevice()) << "the spherical camera is not the maker's camera";
    d.deviceId = maker;
    EXPECT_TRUE(KXWinDeviceManager(d, access).IsKavexDevice());
    // The manufacturer is compared with its letter case: "Kavex" is accepted with the same device
    // id for which "kavex" is refused.
    d.manufacturer = "kavex";
    EXPECT_FALSE(KXWinDeviceManager(d, access).IsKavexDevice());
}

// An event whose handling throws is logged and dropped, and the listener goes
// on with the next one: on its own thread and on a rescan's.
TEST(CameraListener, AnEventThatThrowsIsLoggedAndListeningGoesOn) {
    camtest::useTestLogFolder();
    kztest::TempDir dir;
    const std::string bad = makeCard(dir, "bad", "version.txt");
    const std::string worse = makeCard(dir, "worse", "version.txt");
    const std::string good = makeCard(dir, "good", "version.txt");
    const std::string later = makeCard(dir, "later", "version.txt");
    class Throwing : public ListenerLog {
    public:
        // Read without a lock while a device is being reported. It may therefore be changed only
        // before the listener starts or after it has stopped, as the test does.
        std::vector<std::string> refused;
        void DidAddDevice(std::shared_ptr<KXDeviceDescription> d) override {
            if (std::find(refused.begin(), refused.end(), d->deviceId) != refused.end())
                throw std::runtime_error("no room for " + d->deviceId);
            ListenerLog::DidAddDevice(d);
        }
    } log;
    log.refused = {bad, worse};
    using S = ScriptedDeviceEventSource;
    auto owned = std::make_unique<S>();
    S* source = owned.get();
    // One refused card is in the present list and the other is pushed, so the throw is met both
    // while listing at startup and while handling a later event.
    source->setPresent({S::mount(bad)});
    LogCapture lines;
    CameraListener listener(std::move(owned), {testConfig(), [](const std::string&) { return true; }}, &log);
    ASSERT_TRUE(listener.StartMessageThread());
    source->push(S::mount(worse));
    source->push(S::mount(good));
    // Exactly one report is expected. Since the good card was queued last, its arrival also proves
    // that both refused cards were handled before it, so their log lines can be checked without
    // another wait.
    EXPECT_EQ(log.waitFor(1), std::vector<std::string>{"add " + good + " MscCard"});
    for (const std::string& card : {bad, worse})
        EXPECT_TRUE(lines.contains("[ERROR]: Device Browser: WindowsMessageHandler failed with error no room for " + card))
            << card;
    // With the thread stopped, the rescan runs on the caller's thread, where an exception that got
    // away would surface in the test. The second entry names a folder that was never made, which
    // must not make the scan throw either.
    listener.Stop();
    log.refused = {later};
    source->setPresent({S::mount(later), S::mount(dir.file("none"))});
    EXPECT_NO_THROW(listener.EnumerateConnectedDevices());
    EXPECT_TRUE(lines.contains("WindowsMessageHandler failed with error no room for " + later));
}

// A plain serial is put in upper case, so c3124 becomes C3124. A serial with other characters, or
// an empty one, is replaced as a whole by the port name such as 1-2.3 and is not cleaned.
TEST(CameraListener, UsbIdsUseTheSerialOnlyWhenItIsPlain) {
    EXPECT_EQ(usbCameraDeviceId(0x2ddc, 0x1a, "c3124", "1-1"), "USB\\VID_2DDC&PID_001A\\C3124");
    EXPECT_EQ(usbCameraDeviceId(0x2ddc, 0x1a, "C3+1/2*4", "1-2.3"), "USB\\VID_2DDC&PID_001A\\1-2.3");
    EXPECT_EQ(usbCameraDeviceId(0x2ddc, 0x1a, "", "1-4"), "USB\\VID_2DDC&PID_001A\\1-4");
}

namespace {

// A camera whose deletion the test sees.
class ProbeCamera : public KXCamera {
public:
    // The counter belongs to the test and must outlive the camera, because the destructor writes
    // to it.
    explicit ProbeCamera(std::atomic<int>* deleted) : m_deleted(deleted) {}
    ~ProbeCamera() override { ++*m_deleted; }
    // Being mass storage without a card serial gives the id KCID, which the tests use to see that
    // the add step has updated the camera.
    bool IsMassStorage() const override { return true; }

private:
    std::atomic<int>* m_deleted;
};

class BrowserLog : public IKXDeviceBrowserDelegate {
public:
    // The switches are atomic because the test sets them while the browser's threads read them
    // during a report.
    std::atomic<bool> answer{true};
    std::atomic<bool> throwOnAdd{false};
    // The camera is recorded before the throw, so a test can still get hold of it when the add
    // step fails. The lock is released first, as its scope ends above the throw.
    void DeviceBrowserDidAddDevice(KXDeviceBrowser*, KXCamera* camera) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_added.push_back(camera);
            m_changed.notify_all();
        }
        if (throwOnAdd) throw std::runtime_error("the service failed");
    }
    std::atomic<bool> deleteInReport{false};
    // The optional delete calls back into the browser before the lock is taken, so the log's mutex
    // is not held during that call. Afterwards the pointer is only stored and never dereferenced
    // here, so it would do no harm if the camera were already gone.
    bool DeviceBrowserDidRemoveDevice(KXDeviceBrowser* browser, KXCamera* camera) override {
        if (deleteInReport) browser->DeleteCameras({camera});
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed.push_back(camera);
        m_changed.notify_all();
        return answer;
    }
    KXCamera* waitAdded(size_t n) { return waitOn(m_added, n); }
    KXCamera* waitRemoved(size_t n) { return waitOn(m_removed, n); }

private:
    // Positions count from one: with n = 2 it waits for two entries and returns list[1]. On a
    // timeout it returns null instead of reading past the end.
    KXCamera* waitOn(std::vector<KXCamera*>& list, size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return list.size() >= n; });
        return list.size() >= n ? list[n - 1] : nullptr;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<KXCamera*> m_added, m_removed;
};

// A browser wired to scripted events, counted deletions and a sleep that takes no time. The
// browser is declared after the log, the hook and the counters, so it is destroyed before them and
// its callbacks never reach a dead member.
struct BrowserOnScript {
    std::atomic<int> deleted{0};
    std::atomic<int> sleeps{0};
    std::function<void()> onSleep;
    ScriptedDeviceEventSource* source = nullptr;
    BrowserLog log;
    std::unique_ptr<KXDeviceBrowser> browser;
    kztest::TempDir dir;
    std::string card;

    BrowserOnScript() {
        camtest::useTestLogFolder();
        card = makeCard(dir, "card", "version.txt");
        DeviceBrowserOptions options;
        auto owned = std::make_unique<ScriptedDeviceEventSource>();
        source = owned.get();
        options.events = std::move(owned);
        options.isRemovable = [](const std::string&) { return true; };
        // Hands out a raw pointer. Who deletes it, and when, is what these tests check through the
        // counter.
        options.access.makeCamera = [this](const KXDeviceDescription&) { return new ProbeCamera(&deleted); };
        options.busyPoll = std::chrono::milliseconds(1);
        // Replaces the real pause between two looks at a busy camera. Each call is counted, so the
        // number of sleeps equals the number of polls, and the hook lets a test change things in
        // the middle of the wait.
        options.sleep = [this](std::chrono::milliseconds) {
            ++sleeps;
            if (onSleep) onSleep();
        };
        browser = std::make_unique<KXDeviceBrowser>(std::move(options));
        // The delegate is set before the start, so that no card found early goes unreported.
        browser->SetDelegate(&log);
        browser->Start();
    }
    // Plugs the card and waits until its add step has ended.
    KXCamera* plug() {
        source->push(ScriptedDeviceEventSource::mount(card));
        KXCamera* camera = log.waitAdded(1);
        EXPECT_TRUE(camera);
        EXPECT_TRUE(kztest::eventually([&] { return camera && !camera->IsBusy(); }));
        return camera;
    }
    // Returns once the removal is reported. The deletion comes after the report, so callers poll
    // for it or stop the browser before they count.
    KXCamera* unplug() {
        source->push(ScriptedDeviceEventSource::unmount(card));
        return log.waitRemoved(1);
    }
};

}  // namespace

TEST(DeviceBrowser, RemovalDeletesAnIdleCameraItMayDelete) {
    BrowserOnScript b;
    KXCamera* camera = b.plug();
    EXPECT_EQ(camera->GetDeviceId(), "KCID");
    EXPECT_EQ(b.unplug(), camera);
    // The step deletes the camera after the delegate's true answer, on another thread, so the
    // counter is polled and not read once.
    EXPECT_TRUE(kztest::eventually([&] { return b.deleted == 1; }));
    EXPECT_EQ(b.sleeps, 0) << "an idle camera is not waited for";
}

TEST(DeviceBrowser, ABusyCameraIsPolledTenTimesAndThenKept) {
    BrowserOnScript b;
    KXCamera* camera = b.plug();
    // Stands for a transfer still in progress. Nobody clears the flag during the removal, so the
    // step has to run out of polls.
    camera->SetBusy(true);
    EXPECT_EQ(b.unplug(), camera);
    // Stopping lets the removal step end, which makes the two counters final before they are
    // compared.
    b.browser->Stop();
    EXPECT_EQ(b.sleeps, 10);
    EXPECT_EQ(b.deleted, 0) << "reported removed but not deleted while busy";
    camera->SetBusy(false);
    // The kept camera is still owned by the browser, so it can be handed back once idle. The
    // returned count says how many of the given cameras were accepted.
    EXPECT_EQ(b.browser->DeleteCameras({camera}), 1u);
    EXPECT_EQ(b.deleted, 1);
    b.browser.reset();
    EXPECT_EQ(b.deleted, 1) << "deleted once";
}

TEST(DeviceBrowser, ACameraThatTurnsIdleWhileWaitedForIsDeleted) {
    BrowserOnScript b;
    KXCamera* camera = b.plug();
    camera->SetBusy(true);
    b.onSleep = [&] {
        // The flag drops inside the third sleep, so the next look finds the camera idle and no
        // fourth sleep follows.
        if (b.sleeps == 3) camera->SetBusy(false);
    };
    b.unplug();
    EXPECT_TRUE(kztest::eventually([&] { return b.deleted == 1; }));
    EXPECT_EQ(b.sleeps, 3);
}

// A device that comes back while the removal step of its earlier presence still
// waits: that step removes the earlier camera, and the one that came back stays.
TEST(DeviceBrowser, ALateRemovalStepRemovesItsOwnCameraNotTheOneThatCameBack) {
    BrowserOnScript b;
    KXCamera* first = b.plug();
    first->SetBusy(true);
    KXCamera* again = nullptr;
    // Runs inside the removal step's sleep and waits there for the second arrival, so this works
    // only because the browser can add a device while a removal is still waiting. The early camera
    // is set idle last, when the new one is already in place under the same device id.
    b.onSleep = [&] {
        if (b.sleeps != 1) return;
        b.source->push(ScriptedDeviceEventSource::mount(b.card));
        again = b.log.waitAdded(2);
        first->SetBusy(false);
    };
    EXPECT_EQ(b.unplug(), first);
    // The removal is reported after the waiting, so the hook has already stored the second camera
    // when unplug returns.
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    // Exactly one deletion is expected: a step that looked the camera up again by device id would
    // pick the new one.
    EXPECT_TRUE(kztest::eventually([&] { return b.deleted == 1; }));
    EXPECT_TRUE(kztest::eventually([&] { return !again->IsBusy(); }));
    EXPECT_EQ(again->GetDeviceId(), "KCID") << "the camera that came back is still there";
    b.onSleep = nullptr;
    // The returned camera must still be tied to its device: a second unmount reports and deletes
    // it in the ordinary way, for a total of two.
    b.source->push(ScriptedDeviceEventSource::unmount(b.card));
    EXPECT_EQ(b.log.waitRemoved(2), again);
    EXPECT_TRUE(kztest::eventually([&] { return b.deleted == 2; }));
}

TEST(DeviceBrowser, ARefusedRemovalKeepsTheCameraUntilDeleteCameras) {
    BrowserOnScript b;
    // With this answer the delegate keeps the camera for itself, so an idle camera is not deleted
    // at the end of the step.
    b.log.answer = false;
    KXCamera* camera = b.plug();
    b.unplug();
    b.browser->Stop();  // the removal step has run once the listener is stopped and the report is in
    EXPECT_EQ(b.deleted, 0);
    EXPECT_EQ(b.browser->DeleteCameras({camera}), 1u);
    EXPECT_EQ(b.deleted, 1);
}

// The controller may delete a refused camera while its removal step still runs, or
// from inside the report itself: the camera goes once, after the step.
TEST(DeviceBrowser, DeletingDuringTheRemovalStepDeletesOnceAfterIt) {
    // In the first round the test thread makes the call, possibly while the step is still ending.
    // In the second the delegate makes it inside the report, where an immediate deletion would
    // pull the camera from under the running step.
    for (bool inReport : {false, true}) {
        BrowserOnScript b;
        b.log.answer = false;
        b.log.deleteInReport = inReport;
        KXCamera* camera = b.plug();
        b.unplug();
        if (!inReport) {
            EXPECT_EQ(b.browser->DeleteCameras({camera}), 1u);
        }
        EXPECT_TRUE(kztest::eventually([&] { return b.deleted == 1; })) << inReport;
        // Destroying the browser ends its threads, so a second deletion would have shown up in the
        // counter by now.
        b.browser.reset();
        EXPECT_EQ(b.deleted, 1) << "deleted once; in the report: " << inReport;
    }
}

// A camera whose add step failed stays busy: its removal waits out the polls,
// is reported, and deletes nothing; nor does the browser when it goes.
TEST(DeviceBrowser, AFailedAddStepLeavesTheCameraBusyAndUndeleted) {
    BrowserOnScript b;
    b.log.throwOnAdd = true;
    // Pushes the card itself, because plug() waits for the camera to turn idle and here it never
    // does.
    b.source->push(ScriptedDeviceEventSource::mount(b.card));
    KXCamera* camera = b.log.waitAdded(1);
    ASSERT_TRUE(camera);
    EXPECT_EQ(b.unplug(), camera);
    b.browser->Stop();
    EXPECT_TRUE(camera->IsBusy());
    EXPECT_EQ(b.sleeps, 10);
    b.browser.reset();
    EXPECT_EQ(b.deleted, 0);
    // The owner is read before the camera is deleted, since it can be reached only through the
    // camera. The browser gave up neither of them for deletion, so the test frees both.
    KXWinDeviceManager* owner = camera->GetOwner();
    delete camera;
    delete owner;
}

// Destroying the browser deletes no camera it still holds: the service hands
// them back through DeleteCameras.
TEST(DeviceBrowser, DestroyingTheBrowserDeletesNoCamera) {
    BrowserOnScript b;
    KXCamera* camera = b.plug();
    b.browser.reset();
    EXPECT_EQ(b.deleted, 0);
    // Camera and owner must both still be alive after the browser is gone, which is why they can
    // be used and freed here.
    KXWinDeviceManager* owner = camera->GetOwner();
    delete camera;
    delete owner;
}

// ---- udev under a umockdev testbed -----------------------------------------------

namespace {

// A device in umockdev's text format: P is the sys path, N the device node, E a udev property and
// A a sysfs attribute. Vendor 2ddc, product 0001 and serial C3124 are what the expected device id
// is made of.
const char* kTestbedCamera =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
    "N: bus/usb/001/002\n"
    "E: DEVNAME=/dev/bus/usb/001/002\n"
    "E: DEVTYPE=usb_device\n"
    "E: DRIVER=usb\n"
    "E: SUBSYSTEM=usb\n"
    "E: ID_USB_INTERFACES=:060101:\n"
    "A: idVendor=2ddc\n"
    "A: idProduct=0001\n"
    "A: manufacturer=Kavex\n"
    "A: product=VIRO5\n"
    "A: serial=C3124\n"
    "A: busnum=1\n"
    "A: devnum=2\n";

// Runs inside the wrapped process. The listener starts before the device is described, so the
// camera is not found by the scan at startup and has to come in through uevents.
void watchTestbed() {
    camtest::useTestLogFolder();
    UMockdevTestbed* testbed = umockdev_testbed_new();
    ASSERT_TRUE(umockdev_in_mock_environment());
    ListenerLog log;
    CameraListener listener(newSystemDeviceEventSource(), {testConfig(), nullptr}, &log);
    ASSERT_TRUE(listener.StartMessageThread());
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, kTestbedCamera, &error)) << (error ? error->message : "");
    const char* sys = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    umockdev_testbed_uevent(testbed, sys, "add");
    // The repeated event must not be reported again; a second add would take the place of the
    // removal in the two expected entries.
    umockdev_testbed_uevent(testbed, sys, "add");
    umockdev_testbed_uevent(testbed, sys, "remove");
    const std::string id = "USB\\VID_2DDC&PID_0001\\C3124";
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"add " + id + " MtpCamera", "remove " + id}));
    listener.Stop();
    g_object_unref(testbed);
}

}  // namespace

// The test runs itself again under the wrapper with a variable set, and the inner run takes the
// first branch. The outer run only judges the result.
TEST(UdevDetection, ACameraIsAnnouncedOnceAndRemovedThroughUevents) {
    if (std::getenv("KZ_INSIDE_UMOCKDEV")) {
        watchTestbed();
        return;
    }
    if (!kztest::haveProgram("umockdev-wrapper")) {
        kztest::reportMissingTool("umockdev-wrapper");
        GTEST_SKIP() << "umockdev-wrapper is not installed";
    }
    const kztest::CommandResult r =
        kztest::runCommand({"env", "KZ_INSIDE_UMOCKDEV=1", "umockdev-wrapper", camtest::selfPath(),
                            "--gtest_filter=UdevDetection.ACameraIsAnnouncedOnceAndRemovedThroughUevents"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A filter that matched no test would also exit with 0, so the output must show that one test
    // really passed.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

// ---- the real mount monitor in a private mount namespace ----------------------------

namespace {

// Root of its own mount namespace: a tmpfs filled as a card on a staging point,
// moved onto the card point (a new mount there), then unmounted. The tmpfs counts
// as removable only once it is in place, so a listener that reads the table while
// the card is being filled never takes the staging point for a card; the rescan
// then finds the card whether or not the move's event came before.
void watchOwnMounts(const std::string& folder) {
    camtest::useTestLogFolder();
    const std::string stage = folder + "/stage", point = folder + "/card";
    ListenerLog log;
    // Written by the test and read by the listener's thread whenever it judges a mount, hence
    // atomic.
    std::atomic<bool> inPlace{false};
    CameraListener listener(newSystemDeviceEventSource(),
                            {testConfig(), [&](const std::string& s) { return inPlace && s == "kzcard"; }}, &log);
    ASSERT_TRUE(listener.StartMessageThread());
    ASSERT_EQ(mount("kzcard", stage.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    ASSERT_EQ(mkdir((stage + "/MISC").c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(stage + "/MISC/version.txt", "{\"camera type\":\"VIRO5\"}"));
    ASSERT_EQ(mount(stage.c_str(), point.c_str(), nullptr, MS_MOVE, nullptr), 0) << strerror(errno);
    // Has to be set before the rescan; otherwise the scan would still refuse the card, and no
    // later event would bring it up again.
    inPlace = true;
    listener.EnumerateConnectedDevices();
    // The move's event and the rescan may both find the card, yet a single report is allowed.
    ASSERT_EQ(log.waitFor(1), std::vector<std::string>{"add " + point + " MscCard"});
    ASSERT_EQ(umount(point.c_str()), 0) << strerror(errno);
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"add " + point + " MscCard", "remove " + point}));
    listener.Stop();
}

}  // namespace

TEST(MountDetection, ATmpfsCardIsAnnouncedAndRemovedThroughTheMountMonitor) {
    if (const char* folder = std::getenv("KZ_MOUNT_FOLDER")) {
        watchOwnMounts(folder);
        return;
    }
    kztest::TempDir dir;
    // Both folders are made by the outer run, because the inner one only mounts onto them.
    ASSERT_EQ(mkdir(dir.file("stage").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("card").c_str(), 0755), 0);
    if (!camtest::runInMountNamespace("MountDetection.ATmpfsCardIsAnnouncedAndRemovedThroughTheMountMonitor", dir.path()))
        GTEST_SKIP() << "mount namespaces refused";
}

// A mount table kept in a file (KAVEX_MOUNTINFO) stands for the kernel's, and the sources that
// KAVEX_REMOVABLE_SOURCES lists count as removable: how a test presents a card to the service program.
TEST(MountDetection, ATableFileAndListedSourcesPresentACard) {
    camtest::useTestLogFolder();
    kztest::TempDir dir;
    const std::string present = makeCard(dir, "present", "version.txt");
    const std::string card = makeCard(dir, "card", "version.txt");
    const std::string fixed = makeCard(dir, "fixed", "version.txt");
    const std::string table = dir.file("mountinfo");
    // Writes the whole table under another name and renames it into place, so a reader sees either
    // the old table or the new one and never half of it. The ids start at 101: the first mount
    // becomes "101 1 8:101 / <root> rw - vfat <source> rw".
    const auto writeTable = [&](const std::vector<std::pair<std::string, std::string>>& mounts) {
        std::string text = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";
        int id = 100;
        for (const auto& [root, source] : mounts) {
            ++id;
            text += std::to_string(id) + " 1 8:" + std::to_string(id) + " / " + root + " rw - vfat " + source + " rw\n";
        }
        ASSERT_TRUE(kztest::writeFile(table + ".next", text));
        ASSERT_EQ(rename((table + ".next").c_str(), table.c_str()), 0);
    };
    writeTable({{present, "/dev/kz-b"}});
    // The variables have to be in place before the listener is built, since it gets neither a
    // source nor a predicate and falls back on its own.
    setenv("KAVEX_MOUNTINFO", table.c_str(), 1);
    setenv("KAVEX_DISK_BY_UUID", dir.path().c_str(), 1);
    // The empty entry between the two colons must not end the list: the card on /dev/kz-b behind
    // it is the first one expected.
    setenv("KAVEX_REMOVABLE_SOURCES", "/dev/kz-a::/dev/kz-b", 1);
    {
        ListenerLog log;
        CameraListener listener(nullptr, {testConfig(), nullptr}, &log);
        ASSERT_TRUE(listener.StartMessageThread());
        ASSERT_EQ(log.waitFor(1), std::vector<std::string>{"add " + present + " MscCard"});
        // Listed before the card, the card on a fixed disk would be reported first if it were taken.
        writeTable({{present, "/dev/kz-b"}, {fixed, "/dev/kz-fixed"}, {card, "/dev/kz-a"}});
        EXPECT_EQ(log.waitFor(2).back(), "add " + card + " MscCard");
        // Both cards vanish in a single change of the table, and each needs its own removal.
        writeTable({{fixed, "/dev/kz-fixed"}});
        EXPECT_EQ(log.waitFor(4), (std::vector<std::string>{"add " + present + " MscCard", "add " + card + " MscCard",
                                                            "remove " + present, "remove " + card}));
        listener.Stop();
    }
    // The listener's scope has closed by now, so nothing reads these variables any more and later
    // tests get the usual sources.
    for (const char* name : {"KAVEX_MOUNTINFO", "KAVEX_DISK_BY_UUID", "KAVEX_REMOVABLE_SOURCES"}) unsetenv(name);
}
