// The scheduler on a hand-driven clock: no test waits for a real tick.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "app-desktop/updateservice/task_scheduler.h"
#include "testsupport/testsupport.h"

namespace {

class ManualScheduler : public ::testing::Test {
protected:
    ManualScheduler() : scheduler(options()) {}

    TaskScheduler::Options options() {
        TaskScheduler::Options o;
        o.clock = [this] { return start + std::chrono::seconds(nowSeconds.load()); };
        o.startTimer = false;
        return o;
    }
    // Advances the clock to t seconds after the start and ticks once.
    void tickAt(int64_t t) {
        nowSeconds = t;
        scheduler.Tick();
    }
    static ScheduledTask task(int32_t kind, int64_t interval, std::atomic<int>* runs) {
        ScheduledTask t;
        t.kind = kind;
        t.intervalSeconds = interval;
        t.callback = [runs] { ++*runs; };
        return t;
    }
    static bool runsReach(std::atomic<int>& runs, int n) {
        return kztest::eventually([&] { return runs.load() == n; });
    }

    const TaskScheduler::TimePoint start = std::chrono::steady_clock::now();
    std::atomic<int64_t> nowSeconds{0};
    TaskScheduler scheduler;
};

TEST_F(ManualScheduler, RefusesIntervalsShorterThanHalfATick) {
    std::atomic<int> runs{0};
    EXPECT_FALSE(scheduler.AddTask(task(ScheduledTask::RepeatLater, 299, &runs)));
    EXPECT_TRUE(scheduler.AddTask(task(ScheduledTask::RepeatLater, 300, &runs)));
    EXPECT_FALSE(scheduler.AddTask(ScheduledTask{nullptr, ScheduledTask::RepeatLater, 600}));
    EXPECT_EQ(scheduler.taskCount(), 1u);
}

TEST_F(ManualScheduler, RunNowAndRepeatRunsAtOnceThenAtTheFirstTickPastEachInterval) {
    std::atomic<int> runs{0};
    ASSERT_TRUE(scheduler.AddTask(task(ScheduledTask::RunNowAndRepeat, 86400, &runs)));
    ASSERT_TRUE(runsReach(runs, 1));

    tickAt(86400);  // due at 86400 exactly: not yet past it
    tickAt(86400 + 600);
    ASSERT_TRUE(runsReach(runs, 2));
    // The next period counts from the tick that ran it, not from the old due time.
    tickAt(86400 + 600 + 86400);
    tickAt(2 * 86400 + 1200);
    ASSERT_TRUE(runsReach(runs, 3));
    EXPECT_EQ(runs.load(), 3);
}

TEST_F(ManualScheduler, RunOnceLaterRunsOnceAndIsGone) {
    std::atomic<int> runs{0};
    ASSERT_TRUE(scheduler.AddTask(task(ScheduledTask::RunOnceLater, 3600, &runs)));
    tickAt(3000);
    EXPECT_EQ(scheduler.taskCount(), 1u);
    tickAt(3601);
    ASSERT_TRUE(runsReach(runs, 1));
    EXPECT_EQ(scheduler.taskCount(), 0u);
    tickAt(100000);
    tickAt(200000);
    EXPECT_TRUE(runsReach(runs, 1));
}

TEST_F(ManualScheduler, AThrowingCallbackKeepsItsScheduleAndSparesTheOthers) {
    std::atomic<int> thrown{0}, calm{0};
    ScheduledTask throwing;
    throwing.kind = ScheduledTask::RepeatLater;
    throwing.intervalSeconds = 600;
    throwing.callback = [&] {
        ++thrown;
        throw std::runtime_error("boom");
    };
    ASSERT_TRUE(scheduler.AddTask(throwing));
    ASSERT_TRUE(scheduler.AddTask(task(ScheduledTask::RepeatLater, 600, &calm)));
    tickAt(601);
    ASSERT_TRUE(runsReach(thrown, 1));
    ASSERT_TRUE(runsReach(calm, 1));
    tickAt(1202);
    EXPECT_TRUE(runsReach(thrown, 2));
    EXPECT_TRUE(runsReach(calm, 2));
}

TEST_F(ManualScheduler, RemoveTaskWaitsForARunInProgress) {
    std::atomic<bool> release{false}, entered{false}, finished{false};
    ScheduledTask slow;
    slow.kind = ScheduledTask::RunNowAndRepeat;
    slow.intervalSeconds = 600;
    slow.callback = [&] {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    };
    uint64_t id = 0;
    ASSERT_TRUE(scheduler.AddTask(slow, &id));
    ASSERT_TRUE(kztest::eventually([&] { return entered.load(); }));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        scheduler.RemoveTask(id);
        removed = true;
    });
    // The entry goes at once; the call returns only after the run.
    ASSERT_TRUE(kztest::eventually([&] { return scheduler.taskCount() == 0; }));
    EXPECT_FALSE(removed.load());
    release = true;
    remover.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(scheduler.taskCount(), 0u);
    tickAt(5000);  // gone: nothing runs
}

TEST(TaskSchedulerTimer, TheTimerThreadTicksAndStopsWithTheScheduler) {
    std::atomic<int> runs{0};
    TaskScheduler::Options o;
    auto base = std::chrono::steady_clock::now();
    std::atomic<int> calls{0};
    // Every reading of the clock is an hour later: each tick finds the task due.
    o.clock = [&] { return base + std::chrono::hours(++calls); };
    o.tickPeriod = std::chrono::milliseconds(5);
    {
        TaskScheduler timed(o);
        ScheduledTask t;
        t.kind = ScheduledTask::RepeatLater;
        t.intervalSeconds = 600;
        t.callback = [&] { ++runs; };
        ASSERT_TRUE(timed.AddTask(t));
        EXPECT_TRUE(kztest::eventually([&] { return runs.load() >= 2; }));
    }
}

}  // namespace
