// The device thread and its workers, and the watch threads on a stepping clock.
#include <gtest/gtest.h>

#include <condition_variable>

#include "app-desktop/deviceservice/core/camera_media_list.h"
#include "app-desktop/deviceservice/core/device_thread.h"
#include "app-desktop/deviceservice/core/watch_threads.h"
#include "device_core_fakes.h"
#include "testsupport/log_capture.h"

using namespace KavexDeviceService;
using devcoretest::RecordingMachine;
using devcoretest::SteppingClock;

namespace {

// Records its run in a shared log and whether another worker ran at the same time.
struct LogBook {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;
    int alive = 0;  // workers not yet destroyed
    int running = 0;
    bool overlapped = false;
};

class LoggingWorker : public DeviceThreadWorker {
public:
    LoggingWorker(LogBook& book, int index, std::function<void()> body = nullptr)
        : m_book(book), m_index(index), m_body(std::move(body)) {
        std::lock_guard<std::mutex> lock(m_book.mutex);
        ++m_book.alive;
    }
    ~LoggingWorker() override {
        std::lock_guard<std::mutex> lock(m_book.mutex);
        --m_book.alive;
        m_book.changed.notify_all();
    }
    void run() override {
        {
            std::lock_guard<std::mutex> lock(m_book.mutex);
            m_book.overlapped |= m_book.running++ > 0;
        }
        if (m_body) m_body();
        std::lock_guard<std::mutex> lock(m_book.mutex);
        --m_book.running;
        m_book.ran.push_back(m_index);
        m_book.changed.notify_all();
    }

private:
    LogBook& m_book;
    int m_index;
    std::function<void()> m_body;
};

TEST(DeviceThread, RunsWorkersOneAtATimeInOrderAndQueuedOnesWaitForTheStart) {
    LogBook book;
    {
        DeviceThread thread;
        thread.postEvent(new LoggingWorker(book, 0));
        EXPECT_EQ(thread.pendingEvents(), 1);  // not started: it waits
        ASSERT_EQ(thread.start(nullptr), 0);
        for (int i = 1; i < 20; ++i) thread.postEvent(new LoggingWorker(book, i));
        std::unique_lock<std::mutex> lock(book.mutex);
        book.changed.wait(lock, [&] { return book.ran.size() == 20; });
        EXPECT_FALSE(book.overlapped);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(book.ran[i], i);
    }
    EXPECT_EQ(book.alive, 0);
}

TEST(DeviceThread, AStopDropsQueuedWorkersUnrun) {
    LogBook book;
    auto thread = std::make_unique<DeviceThread>();
    DeviceThread* t = thread.get();
    // The first worker asks for the stop from the thread itself, so the loop
    // ends before the next worker without any race on timing.
    thread->postEvent(new LoggingWorker(book, 0, [t] { t->stop(); }));
    thread->postEvent(new LoggingWorker(book, 1));
    thread->postEvent(new LoggingWorker(book, 2));
    ASSERT_EQ(thread->start(nullptr), 0);
    {
        // A stop from here before the first worker ran would drop it too.
        std::unique_lock<std::mutex> lock(book.mutex);
        ASSERT_TRUE(book.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !book.ran.empty(); }));
    }
    thread->stop();
    thread->postEvent(new LoggingWorker(book, 3));  // after the stop: deleted at once
    EXPECT_EQ(book.ran, std::vector<int>{0});
    thread.reset();
    EXPECT_EQ(book.alive, 0);
    EXPECT_EQ(book.ran, std::vector<int>{0});
}

TEST(DeviceThreadWorkers, AlreadyDownloadedCountsProgressOnlyForAnUnmarkedRecord) {
    auto item = devcoretest::makeItem("KAVX0001.MP4", 4096);
    for (bool marked : {false, true}) {
        RecordingMachine machine;
        NotifyAlreadyDownloadedWorker(&machine, item.get(), marked).run();
        std::vector<std::string> expected{"complete KAVX0001.MP4 12002"};
        if (!marked) expected.push_back("progress KAVX0001.MP4 4096");
        EXPECT_EQ(machine.calls(), expected) << "marked " << marked;
    }
    NotifyAlreadyDownloadedWorker(nullptr, item.get(), false).run();  // no machine: nothing
}

TEST(DeviceThreadWorkers, OffloadAndFirmwareCopyCallTheirTargets) {
    devcoretest::RecordingCamera camera;
    auto item = devcoretest::makeItem("KAVX0002.MP4");
    OffloadWorker(&camera, item.get(), makeFileURI("/tmp/dest"), "KAVX0002 (2).MP4").run();
    EXPECT_EQ(camera.downloads, std::vector<KavexDevice::KXCameraItem*>{item.get()});
    EXPECT_EQ(camera.targets, std::vector<std::string>{"/tmp/dest/KAVX0002 (2).MP4"});
    RecordingMachine machine;
    SDCardFirmwareCopyWorker(&machine, makeFileURI("/fw/VR5.02/02.51.00/update.bin")).run();
    EXPECT_EQ(machine.calls(), std::vector<std::string>{"copy /fw/VR5.02/02.51.00/update.bin"});
}

struct DeleteCase {
    const char* name;
    std::vector<std::pair<std::string, int32_t>> records;  // name, state
    std::vector<std::string> deleteList;
    std::vector<std::string> expected;
};

TEST(DeviceThreadWorkers, DeleteAllMediaTakesTransferredFilesWithTheirSidecars) {
    const DeleteCase cases[] = {
        {"sidecars",
         {{"KAVX0001.MP4", FileState::Transferred}},
         {"KAVX0001.MP4", "KAVX0001.THM", "KAVX0001.LRV"},
         {"KAVX0001.MP4", "KAVX0001.THM", "KAVX0001.LRV"}},
        {"sidecar of a file not transferred stays",
         {{"KAVX0001.MP4", FileState::Transferred}, {"KAVX0002.MP4", FileState::Failed},
          {"KAVX0003.MP4", FileState::PreviouslyTransferred}},
         {"KAVX0001.MP4", "KAVX0002.THM", "KAVX0002.LRV", "KAVX0003.THM"},
         {"KAVX0001.MP4"}},
        {"lower-case sidecars not matched",
         {{"KAVX0004.MP4", FileState::Transferred}},
         {"KAVX0004.MP4", "KAVX0004.thm", "KAVX0004.lrv"},
         {"KAVX0004.MP4"}},
        {"nothing transferred", {{"KAVX0005.MP4", FileState::Discovered}}, {"KAVX0005.THM"}, {}},
    };
    for (const DeleteCase& c : cases) {
        std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
        const std::atomic<bool> destroying{false}, doneDeleting{false};
        CameraMediaList media("KXIDTEST", nullptr, destroying, doneDeleting);
        for (const auto& r : c.records) {
            items.push_back(devcoretest::makeItem(r.first));
            media.add(items.back().get());
            media.Records().back()->state = r.second;
        }
        for (const auto& n : c.deleteList) {
            items.push_back(devcoretest::makeItem(n));
            media.addToDeleteList(items.back().get());
        }
        devcoretest::RecordingCamera camera;
        DeleteAllMediaWorker(&camera, &media).run();
        EXPECT_EQ(camera.deleteCalls, 1) << c.name;
        EXPECT_EQ(camera.deleted, c.expected) << c.name;
    }
}

TEST(DeviceThreadWorkers, DeleteAllMediaReadsTheListsWhenItRunsNotWhenQueued) {
    std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
    const std::atomic<bool> destroying{false}, doneDeleting{false};
    CameraMediaList media("KXIDTEST", nullptr, destroying, doneDeleting);
    items.push_back(devcoretest::makeItem("KAVX0007.MP4"));
    media.add(items.back().get());
    devcoretest::RecordingCamera camera;
    LogBook book;
    DeviceThread thread;
    thread.postEvent(new DeleteAllMediaWorker(&camera, &media));
    thread.postEvent(new LoggingWorker(book, 1));
    media.Records().back()->state = FileState::Transferred;  // after queuing, before the start
    ASSERT_EQ(thread.start(nullptr), 0);
    {
        std::unique_lock<std::mutex> lock(book.mutex);
        book.changed.wait(lock, [&] { return book.ran.size() == 1; });
    }
    EXPECT_EQ(camera.deleted, std::vector<std::string>{"KAVX0007.MP4"});
}

std::shared_ptr<SteppingClock> steppingClock(RecordingMachine& machine) {
    auto clock = std::make_shared<SteppingClock>();
    machine.clock = clock;
    return clock;
}

TEST(WatchThreads, RebootTimeoutEndsTheUpdateOnceAtTwentySecondsWithOneCall) {
    RecordingMachine machine;
    auto clock = steppingClock(machine);
    RebootTimeoutThread thread(&machine, clock);
    ASSERT_EQ(thread.start(nullptr), 0);
    thread.join();
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(machine.calls(), std::vector<std::string>{"timeout 11055 at 20000"});
}

TEST(WatchThreads, AnAbortBeforeTheLimitCallsNothing) {
    RecordingMachine machine;
    auto clock = steppingClock(machine);
    RebootTimeoutThread thread(&machine, clock);
    clock->onSleep = [&thread](std::chrono::milliseconds t) {
        if (t == std::chrono::seconds(19)) thread.RequestAbort();
    };
    ASSERT_EQ(thread.start(nullptr), 0);
    thread.join();
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_TRUE(machine.calls().empty());
    EXPECT_EQ(clock->elapsed(), std::chrono::seconds(19));
}

TEST(WatchThreads, CompletionTimeoutFiresAfterMoreThan480SecondsNotAt480) {
    RecordingMachine machine;
    auto clock = steppingClock(machine);
    FirmwareCompletionTimeoutThread thread(&machine, clock);
    ASSERT_EQ(thread.start(nullptr), 0);
    thread.join();
    EXPECT_EQ(machine.calls(), std::vector<std::string>{"timeout 11027 at 481000"});
}

TEST(WatchThreads, BatteryCyclesFollowTheCheckFrequency) {
    struct Case {
        int frequency;
        long checks;
    };
    for (const Case c : {Case{-1, 300}, Case{0, 300}, Case{-7, 300}, Case{5, 50}}) {
        RecordingMachine machine;
        machine.frequency = c.frequency;
        auto clock = steppingClock(machine);
        auto thread = std::make_unique<RefreshBatteryLevelThread>(&machine, clock);
        RefreshBatteryLevelThread* t = thread.get();
        int reads = 0;
        machine.onBattery = [&] {
            if (++reads == 2) t->RequestAbort();
        };
        ASSERT_EQ(thread->start(nullptr), 0);
        thread->join();
        EXPECT_TRUE(thread->IsFinished());
        const std::vector<std::string> expected{"battery after " + std::to_string(c.checks),
                                                "battery after " + std::to_string(2 * c.checks)};
        EXPECT_EQ(machine.calls(), expected) << "frequency " << c.frequency;
    }
}

TEST(WatchThreads, TheDestructorAbortsAndJoinsARunningThread) {
    LogCapture log;
    RecordingMachine machine;
    machine.frequency = 1;
    auto clock = std::make_shared<SteppingClock>();
    std::atomic<bool> started{false};
    clock->onSleep = [&](std::chrono::milliseconds) { started.store(true); };
    {
        RefreshBatteryLevelThread thread(&machine, clock);
        ASSERT_EQ(thread.start(nullptr), 0);
        while (!started.load()) std::this_thread::yield();
    }
    // Its body saw the abort and had ended when the destructor returned.
    EXPECT_TRUE(log.contains("Battery Refresh: thread aborted"));
}

}  // namespace
