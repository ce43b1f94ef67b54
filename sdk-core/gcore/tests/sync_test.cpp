/*
 * Checks the events, the semaphore and the worker pool with real threads, using timedWait(0) to
 * ask whether a signal or unit is left without blocking. Waiting threads report through atomic
 * counters, and spinUntil lets the test go on once enough of them have. The pool tests share a
 * Calls record between the test and the pool's threads, so it must outlive every call that uses
 * it.
 */
#include "sdk-core/gcore/sync.h"
#include "sdk-core/gcore/workpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Has no time limit: if a wake-up is lost, the test hangs here and does not fail.
void spinUntil(const std::atomic<int>& value, int wanted) {
    while (value.load() < wanted) std::this_thread::yield();
}

TEST(AutoResetEvent, OneSignalWakesOneWaiter) {
    gcore::AutoResetEvent event;
    ASSERT_TRUE(event.isInitialised());
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            ASSERT_EQ(event.wait(), 0);
            ++woken;
        });
    event.signal();
    // The second signal must wait for the first to be used up. Two in a row could merge into one
    // and leave a waiter asleep for good.
    spinUntil(woken, 1);
    event.signal();
    spinUntil(woken, 2);
    for (auto& t : waiters) t.join();
    // Had the first signal released both, the second would still be pending.
    EXPECT_EQ(event.timedWait(0), GCORE_TIMEDOUT);
}

TEST(AutoResetEvent, SignalBeforeWaitIsKeptOnceAndResetClearsIt) {
    gcore::AutoResetEvent event;
    event.signal();
    event.signal();
    EXPECT_EQ(event.wait(), 0);
    EXPECT_EQ(event.timedWait(0), GCORE_TIMEDOUT) << "signals do not add up";
    event.signal();
    event.reset();
    EXPECT_EQ(event.timedWait(0), GCORE_TIMEDOUT);
}

TEST(ManualResetEvent, SignalReleasesEveryWaiterUntilReset) {
    gcore::ManualResetEvent event;
    ASSERT_TRUE(event.isInitialised());
    EXPECT_EQ(event.timedWait(0), GCORE_TIMEDOUT);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // It does not matter whether a thread starts waiting before or after the signal, as the event
    // stays set until reset().
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            ASSERT_EQ(event.wait(), 0);
            ++woken;
        });
    event.signal();
    spinUntil(woken, 3);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(event.wait(), 0) << "a waiter does not consume the signal";
    EXPECT_TRUE(event.isSignalled());
    event.reset();
    EXPECT_EQ(event.timedWait(0), GCORE_TIMEDOUT);
    EXPECT_TRUE(gcore::ManualResetEvent(true).isSignalled());
}

TEST(Semaphore, CountsReleasesAcrossThreads) {
    gcore::Semaphore sem;
    constexpr int kUnits = 10000;
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        for (int i = 0; i < kUnits; ++i) {
            ASSERT_EQ(sem.wait(), 0);
            ++taken;
        }
    });
    // Releases four at a time while the consumer takes one. The other branch covers a total that
    // is no multiple of 4: 10 would go out as 4, 4 and 2.
    for (int i = 0; i < kUnits; i += 4) sem.release(i + 4 <= kUnits ? 4 : kUnits - i);
    consumer.join();
    EXPECT_EQ(taken.load(), kUnits);
    EXPECT_EQ(sem.count(), 0);
    EXPECT_EQ(sem.timedWait(0), GCORE_TIMEDOUT);
}

TEST(Semaphore, MaximumAndBadCounts) {
    gcore::Semaphore sem(0, 3);
    EXPECT_EQ(sem.release(0), 2);
    EXPECT_EQ(sem.release(-1), 2);
    EXPECT_EQ(sem.release(3), 0);
    EXPECT_EQ(sem.release(1), 2) << "past the maximum";
    // The refused release added nothing, not even a part of it.
    EXPECT_EQ(sem.count(), 3);
    gcore::Semaphore full(0);
    EXPECT_EQ(full.release(gcore::Semaphore::kMaximumCount), 0);
    EXPECT_EQ(full.release(1), 2);
    // A start count above the maximum leaves the semaphore uninitialised, and its calls then
    // return 1, unlike the 2 for a bad count.
    gcore::Semaphore bad(5, 2);
    EXPECT_FALSE(bad.isInitialised());
    EXPECT_EQ(bad.release(1), 1);
    EXPECT_EQ(bad.wait(), 1);
}

}  // namespace

namespace {

struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> onPoolThread{0};
    // Filled in by the create call before the start, so the called function can already use it.
    gcore_workpool* pool = nullptr;
};

void countCall(void* arg) {
    auto* calls = static_cast<Calls*>(arg);
    if (gcore_workpool_is_worker(calls->pool)) ++calls->onPoolThread;
    ++calls->count;
}

TEST(WorkPool, EachThreadRunsTheFunctionOnceWithTheStartArgument) {
    Calls calls;
    ASSERT_EQ(0, gcore_workpool_create(3, &calls.pool));
    EXPECT_FALSE(gcore_workpool_is_worker(calls.pool));
    // A start before any function runs nothing; messages keep their order per thread.
    ASSERT_EQ(0, gcore_workpool_start(calls.pool, &calls));
    ASSERT_EQ(0, gcore_workpool_set_function(calls.pool, &countCall));
    ASSERT_EQ(0, gcore_workpool_start(calls.pool, &calls));
    gcore_workpool_destroy(calls.pool);  // joins: every call has returned
    // Three threads and one effective start give 3; had the early start counted too, it would be
    // 6.
    EXPECT_EQ(3, calls.count.load());
    EXPECT_EQ(3, calls.onPoolThread.load());

    gcore_workpool* none = nullptr;
    EXPECT_EQ(1, gcore_workpool_create(0, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(1, gcore_workpool_create(1, nullptr));
    EXPECT_EQ(1, gcore_workpool_set_function(nullptr, &countCall));
    EXPECT_EQ(1, gcore_workpool_start(nullptr, nullptr));
    gcore_workpool_destroy(nullptr);
}

void destroyOwnPool(void* arg) {
    auto* calls = static_cast<Calls*>(arg);
    gcore_workpool_destroy(calls->pool);  // only asks: a thread cannot join itself
    // Must be the last use of calls: once the count reaches 1 the test may return, and the record
    // on its stack is gone.
    ++calls->count;
}

TEST(WorkPool, DestroyedFromItsOwnThreadItEndsAndFreesItself) {
    Calls calls;
    ASSERT_EQ(0, gcore_workpool_create(1, &calls.pool));
    ASSERT_EQ(0, gcore_workpool_set_function(calls.pool, &destroyOwnPool));
    ASSERT_EQ(0, gcore_workpool_start(calls.pool, &calls));
    spinUntil(calls.count, 1);  // under the sanitizers a leak or a use after free shows here
}

}  // namespace
