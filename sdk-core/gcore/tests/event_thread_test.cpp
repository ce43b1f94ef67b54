/*
 * Drives the event queue thread, the timed condition wait, raw thread creation and the task
 * thread, and checks the order, return codes and cleanup of each. Recorder runs a real thread:
 * posted events reach handleEvent there, are noted by name under m_m and deleted, while the test
 * blocks in waitFor or waitHeld on the same mutex and condition. RankedRecorder is never started,
 * so its queue can be read and edited in place. The raw thread tests pass their findings back
 * through static atomics, read after the join.
 */
#include "sdk-core/gcore/event_thread.h"
#include "sdk-core/gcore/task_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Ev {
    explicit Ev(std::string n) : name(std::move(n)) { ++live; }
    virtual ~Ev() { --live; }
    std::string name;
    // Goes up on the posting thread and down on whichever thread deletes the event, so it has to
    // be atomic.
    static std::atomic<int> live;
};
std::atomic<int> Ev::live{0};

// Records handled names; can hold its handler until released.
class Recorder : public gcore::EventThread<Ev> {
public:
    // The stop belongs here and not in the base destructor: the thread may still be inside
    // handleEvent, whose m_m, m_cond and m_seen are gone once the base is being destroyed.
    ~Recorder() override { stop(); }

    // Counts from the Recorder's creation, not from the last call, and has no timeout. The handler
    // deletes the event before it drops the lock, so the counted events no longer exist when this
    // returns.
    std::vector<std::string> waitFor(size_t n) {
        gcore::AutoLock lock(m_m);
        while (m_seen.size() < n)
            m_cond.wait(m_m);
        return m_seen;
    }
    std::vector<std::string> seen() {
        gcore::AutoLock lock(m_m);
        return m_seen;
    }
    // Applies to the next event that reaches the handler, so call it while the queue is empty and
    // then post the event to be held.
    void holdNext() {
        gcore::AutoLock lock(m_m);
        m_hold = true;
    }
    // m_inHold stays true once set, so this can wait for one hold per Recorder.
    void waitHeld() {
        gcore::AutoLock lock(m_m);
        while (!m_inHold)
            m_cond.wait(m_m);
    }
    void release() {
        gcore::AutoLock lock(m_m);
        m_hold = false;
        m_cond.broadcast();
    }
    // Runs on the event thread. Set it before start(), as no lock guards it.
    std::function<void(Recorder*, const std::string&)> onHandle;

protected:
    void handleEvent(Ev* e) override {
        {
            gcore::AutoLock lock(m_m);
            if (m_hold) {
                m_inHold = true;
                m_cond.broadcast();
                while (m_hold)
                    m_cond.wait(m_m);
            }
        }
        // Called with m_m free, so the callback may use seen() and the queue's own calls without
        // locking against itself.
        if (onHandle)
            onHandle(this, e->name);
        gcore::AutoLock lock(m_m);
        m_seen.push_back(e->name);
        // Waiters for a count, for the hold and for its release share this condition; waking just
        // one could pick a thread whose test is still false.
        m_cond.broadcast();
        delete e;
    }

private:
    gcore::Mutex m_m;
    gcore::Condition m_cond;
    std::vector<std::string> m_seen;
    bool m_hold = false;
    bool m_inHold = false;
};

using Names = std::vector<std::string>;

TEST(EventThread, PriorityThenFrontThenArrivalOrder) {
    Recorder r;
    r.postEvent(new Ev("A"));
    r.postEvent(new Ev("B"));
    r.postPriorityEvent(new Ev("P"));
    r.postEventFront(new Ev("C"));
    ASSERT_EQ(0, r.start(nullptr));
    // P was posted third but leads, C passes A and B from the front, and those two keep their
    // arrival order.
    EXPECT_EQ((Names{"P", "C", "A", "B"}), r.waitFor(4));

    // The same order while the handler is busy with an earlier event.
    r.holdNext();
    r.postEvent(new Ev("x"));
    // Without this wait x could still be queued when P2 arrives, and P2 would then be handled
    // before it.
    r.waitHeld();
    r.postEvent(new Ev("A2"));
    r.postEvent(new Ev("B2"));
    r.postPriorityEvent(new Ev("P2"));
    r.postEventFront(new Ev("C2"));
    r.release();
    // Four names from the first round and five from this one make nine; begin() + 4 skips the
    // first round.
    Names all = r.waitFor(9);
    EXPECT_EQ((Names{"x", "P2", "C2", "A2", "B2"}), Names(all.begin() + 4, all.end()));
    r.stop();
}

// Orders by the number after the name's first letter; larger first.
struct ByRankList : TCList::OrderedFIFOList<Ev> {
    // "b100" gives 100. std::stoi throws when no digits follow, so each event put in this list
    // needs a number in its name.
    int rank(const Ev* e) const override { return std::stoi(e->name.substr(1)); }
};

class RankedRecorder : public gcore::EventThreadBase<Ev, ByRankList> {
public:
    ~RankedRecorder() override { stop(); }
    Names names() {
        Names out;
        gcore::AutoLock lock(mutex());
        // The predicate turns down every element, so findFirst walks the whole list and the names
        // come out in queue order.
        normalList().findFirst([&](const Ev* e) {
            out.push_back(e->name);
            return false;
        });
        return out;
    }
    bool unlink(const std::string& name) {
        gcore::AutoLock lock(mutex());
        Ev* e = normalList().findFirst([&](const Ev* x) { return x->name == name; });
        // Takes over the found event so that it is deleted on return, still under the lock because
        // owned is destroyed first. With no match e is null and the result is false.
        std::unique_ptr<Ev> owned(e);
        return e && normalList().remove(e);
    }

protected:
    void handleEvent(Ev* e) override { delete e; }
};

TEST(EventThread, AnOrderedListInsertsByRankAndUnlinksAnywhere) {
    RankedRecorder r;
    for (const char* n : {"a50", "b100", "c50", "d70", "e100", "f10"})
        r.postEvent(new Ev(n));
    r.postEventFront(new Ev("g1"));  // the front stays the front
    // Equal ranks keep arrival order, so e100 follows b100 and c50 follows a50. g1 has the lowest
    // rank yet leads, because it was posted to the front.
    EXPECT_EQ((Names{"g1", "b100", "e100", "d70", "a50", "c50", "f10"}), r.names());
    // Removes from the middle, the head and the tail in turn, the three places where relinking
    // differs.
    EXPECT_TRUE(r.unlink("d70"));
    EXPECT_TRUE(r.unlink("g1"));
    EXPECT_TRUE(r.unlink("f10"));
    EXPECT_FALSE(r.unlink("zz"));
    r.postEvent(new Ev("h60"));
    EXPECT_EQ((Names{"b100", "e100", "h60", "a50", "c50"}), r.names());
    EXPECT_EQ(5, r.pendingEvents());

    // A low rank put at the front is walked into like any other: a higher
    // one goes ahead of it, not to the tail.
    RankedRecorder front;
    front.postEvent(new Ev("b100"));
    front.postEvent(new Ev("e100"));
    front.postEventFront(new Ev("g1"));
    front.postEvent(new Ev("x70"));
    front.postEvent(new Ev("y100"));
    // x70 meets g1 first and 70 beats 1, so it lands there; y100 then beats x70. Neither walks on
    // as far as b100.
    EXPECT_EQ((Names{"y100", "x70", "g1", "b100", "e100"}), front.names());
}

TEST(EventThread, PauseHoldsEventsUntilResume) {
    Recorder r;
    r.pause(false);  // idle: nothing happens
    EXPECT_FALSE(r.isPaused());
    ASSERT_EQ(0, r.start(nullptr));
    EXPECT_EQ(-1, r.start(nullptr));
    r.resume();  // running: only clears a request
    EXPECT_TRUE(r.isRunning());

    r.pause(false);
    // Checked with no wait in between: pause(false) must have taken effect by the time it returns.
    EXPECT_TRUE(r.isPaused());
    EXPECT_TRUE(r.isAlive());
    r.postEvent(new Ev("a"));
    r.postEvent(new Ev("b"));
    EXPECT_TRUE(r.seen().empty());
    r.resume();
    EXPECT_EQ((Names{"a", "b"}), r.waitFor(2));
    r.stop();
}

TEST(EventThread, StopIsFinalAndDropsQueuedEvents) {
    // Compared only after the inner block, so that events deleted as late as the Recorder's
    // destructor still count as freed.
    int before = Ev::live;
    {
        Recorder r;
        r.stop();  // idle: no effect, can still start
        ASSERT_EQ(0, r.start(nullptr));
        r.pause(false);
        r.postEvent(new Ev("never"));
        r.stop();  // paused: ends without handling
        EXPECT_EQ(gcore::kEventThreadStopped, r.state());
        EXPECT_FALSE(r.isAlive());
        EXPECT_EQ(-1, r.start(nullptr));
        r.postEvent(new Ev("late"));  // deleted at once
        r.pause(false);
        EXPECT_EQ(gcore::kEventThreadStopped, r.state());
        EXPECT_TRUE(r.seen().empty());
    }
    EXPECT_EQ(before, Ev::live.load());
}

TEST(EventThread, HandlerMayPostAndStopOnItsOwnThread) {
    Recorder r;
    r.onHandle = [](Recorder* self, const std::string& name) {
        if (name == "first")
            self->postEvent(new Ev("second"));
        if (name == "second") {
            self->pause(false);  // must not wait for itself
            self->resume();
            self->stop();  // request only
        }
    };
    ASSERT_EQ(0, r.start(nullptr));
    r.postEvent(new Ev("first"));
    // "second" is noted after its callback asked for the stop, so the request must let the running
    // handler finish.
    EXPECT_EQ((Names{"first", "second"}), r.waitFor(2));
    r.stop();  // joins the thread that stopped itself
    EXPECT_EQ(gcore::kEventThreadStopped, r.state());
}

TEST(GcoreCond, TimedWaitTimesOutAfterTheWait) {
    gcore::Mutex m;
    gcore::Condition c;
    // 0 must time out at once, and 1150 is a deadline of one whole second plus 150 ms.
    for (int ms : {0, 30, 1150}) {
        gcore::AutoLock lock(m);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(GCORE_TIMEDOUT, c.timedWait(m, ms));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(1, gcore_cond_timedwait(nullptr, m.native(), 10));
    EXPECT_EQ(1, gcore_mutex_lock(nullptr));
    EXPECT_EQ(1, gcore_mutex_init(nullptr));
}

TEST(GcoreThread, AffinityHoldsFromTheThreadsFirstInstruction) {
    cpu_set_t callerBefore, callerAfter;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(callerBefore), &callerBefore));
    // With a single CPU every thread would report a count of 1, whether or not the mask was
    // applied.
    if (CPU_COUNT(&callerBefore) < 2)
        GTEST_SKIP() << "needs two CPUs";
    int first = 0;
    // Finds the lowest CPU the caller may run on, as a mask naming a forbidden one could not be
    // applied. The 64-bit mask below needs it to be under 64.
    while (!CPU_ISSET(first, &callerBefore))
        ++first;
    // Read at once, never waited for: a mask set after the start would be missed now and then.
    static std::atomic<int> wrongCount{0};
    auto body = [](void*) -> void* {
        cpu_set_t s;
        sched_getaffinity(0, sizeof(s), &s);
        if (CPU_COUNT(&s) != 1)
            ++wrongCount;
        return nullptr;
    };
    for (int i = 0; i < 20; ++i) {
        gcore_thread* t = gcore_thread_create(nullptr, body, nullptr, uint64_t(1) << first, "aff_test_long_name");
        ASSERT_NE(nullptr, t);
        // Linux thread names hold 15 characters and a NUL, so the last three of the 18 are cut.
        EXPECT_STREQ("aff_test_long_n", t->name);
        pthread_join(t->handle, nullptr);
        gcore_thread_free(t);
    }
    EXPECT_EQ(0, wrongCount.load());
    // Pinning the new thread must leave the creating thread's own mask as it was.
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(callerAfter), &callerAfter));
    EXPECT_TRUE(CPU_EQUAL(&callerBefore, &callerAfter));
}

TEST(GcoreThread, KeepsTheCallersAttributesAndGivesASignalStack) {
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 3u << 20));
    // Static, so that the lambda needs no capture and still converts to a plain function pointer.
    static std::atomic<size_t> stackSize{0};
    static std::atomic<size_t> signalStack{0};
    auto body = [](void*) -> void* {
        pthread_attr_t own;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &own) == 0) {
            pthread_attr_getstacksize(&own, &size);
            pthread_attr_destroy(&own);
        }
        stackSize = size;
        stack_t ss {};
        // With a null first argument sigaltstack only reports. If no alternate stack is set,
        // signalStack stays 0 and the last check fails.
        if (sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE))
            signalStack = ss.ss_size;
        return nullptr;
    };
    gcore_thread* t = gcore_thread_create(&attr, body, nullptr, 1, "attr_test");
    // The attributes matter only during creation, so they can go while the thread is still
    // running.
    pthread_attr_destroy(&attr);
    ASSERT_NE(nullptr, t);
    pthread_join(t->handle, nullptr);
    gcore_thread_free(t);
    EXPECT_GE(stackSize.load(), size_t(3u << 20));
    EXPECT_GE(signalStack.load(), size_t(GCORE_SIGNAL_STACK_SIZE));
}

TEST(GcoreTaskThread, RunsTasksInOrderAndAWaitFromItsOwnTaskRunsInline) {
    // Has no lock: the strand alone writes it until waitIdle returns. It is declared outside the
    // block because the queued tasks refer to it.
    std::vector<int> seen;
    {
        gcore::TaskThread strand("strand_test");
        for (int i = 0; i < 50; ++i)
            strand.post([&seen, i] { seen.push_back(i); });
        // A task that waits on its own thread would deadlock unless it runs inline.
        strand.runAndWait([&] { strand.runAndWait([&] { seen.push_back(-1); }); });
        EXPECT_FALSE(strand.isCurrentThread());
        strand.waitIdle();
        // Fifty numbered tasks and the single -1 pushed by the inner wait.
        ASSERT_EQ(51u, seen.size());
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(i, seen[i]);
        EXPECT_EQ(-1, seen.back());
        strand.stop();
        // After the stop a wait runs the task on the caller instead of hanging.
        strand.runAndWait([&] { seen.push_back(99); });
    }
    EXPECT_EQ(99, seen.back());
}

}  // namespace
