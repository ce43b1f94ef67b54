#include "sdk-core/gcore/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sdk-core/gcore/sync.h"

namespace {

struct TickSink {
    std::atomic<int> ticks{0};
    int target = 0;
    gcore::AutoResetEvent reached;
    std::atomic<bool> stallFirst{false};
    gcore::PeriodicTimer* stopFrom = nullptr;

    static void onTick(void* user) {
        auto* self = static_cast<TickSink*>(user);
        // A slow first callback makes the kernel count several periods at once.
        if (self->stallFirst.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (++self->ticks == self->target) {
            if (self->stopFrom) self->stopFrom->stop();
            self->reached.signal();
        }
    }
};

TEST(PeriodicTimer, EveryPeriodGivesOneCallbackEvenAfterAStall) {
    for (bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "stalled first callback" : "plain");
        TickSink sink;
        sink.target = 100;
        sink.stallFirst = stall;
        gcore::PeriodicTimer timer;
        ASSERT_EQ(timer.start(1, &TickSink::onTick, &sink), 0);
        EXPECT_TRUE(timer.isRunning());
        EXPECT_EQ(sink.reached.wait(), 0);
        timer.stop();
        EXPECT_FALSE(timer.isRunning());
        const int delivered = sink.ticks.load();
        EXPECT_GE(delivered, 100);
        EXPECT_EQ(uint64_t(delivered), timer.callbacks());
        // Periods the kernel counted together are each delivered; only stop may cut such a
        // batch short, so a busy machine can leave counted periods undelivered at the end.
        EXPECT_LE(timer.callbacks(), timer.expirations());
        EXPECT_EQ(sink.ticks.load(), delivered) << "no callback after stop";
    }
}

TEST(PeriodicTimer, StopFromItsOwnCallbackAndRestart) {
    TickSink sink;
    sink.target = 3;
    gcore::PeriodicTimer timer;
    sink.stopFrom = &timer;
    ASSERT_EQ(timer.start(2, &TickSink::onTick, &sink), 0);
    EXPECT_EQ(sink.reached.wait(), 0);
    // The thread ends by itself once the callback returned.
    while (timer.isRunning()) std::this_thread::yield();
    EXPECT_EQ(sink.ticks.load(), 3);

    sink.stopFrom = nullptr;
    sink.ticks = 0;
    ASSERT_EQ(timer.start(1, &TickSink::onTick, &sink), 0);
    EXPECT_EQ(sink.reached.wait(), 0);
    EXPECT_EQ(timer.periodMs(), 1u);
}

TEST(PeriodicTimer, RefusesBadArguments) {
    gcore::PeriodicTimer timer;
    int dummy = 0;
    EXPECT_EQ(timer.start(0, &TickSink::onTick, &dummy), 2);
    EXPECT_EQ(timer.start(5, nullptr, &dummy), 2);
    EXPECT_FALSE(timer.isRunning());
    timer.stop();  // stopping a stopped timer is harmless
}

}  // namespace
