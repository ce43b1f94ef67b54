/*
 * Tests the stage base class and the thread wrapper with a small stage of its own. A submitted
 * item enters the stage's queue, a wake lets the thread take it, and the thread counts a visit and
 * passes the item to the next stage or into a sink. The tests cover the answers of a stopped and a
 * running stage, a thread that cannot be made, a failed wait, and the order of items through three
 * chained stages.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/keyed_queue.h"
#include "testsupport/log_capture.h"

namespace {

// The number serves as the queue key, so two items with the same number cannot wait in one queue.
// visits counts the stages that handled the item.
struct WorkItem : TRMediaPlayerKeyedQueueEntry<unsigned> {
    unsigned getKey() const override { return number; }
    unsigned number = 0;
    std::atomic<int> visits{0};
};

class StageRenderer : public TRMediaPlayerRendererVisualInterface {
public:
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return nullptr; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
};

class ChainStage;

// What the stage's thread works on. It holds pointers into the stage, such as the sink's lock and
// the stack size, so the stage must outlive the thread.
class ChainStageThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                             public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    TRMediaPlayerKeyedQueue<WorkItem> queue;
    ChainStage* next = nullptr;
    std::vector<WorkItem*>* sink = nullptr;
    std::mutex* sinkLock = nullptr;
    std::atomic<size_t>* stackSize = nullptr;
};

// A stage that passes each item to the next stage, or into a sink at the
// end of the chain.
class ChainStage : public TRMediaPlayerRendererVisualMember, public TRMediaPlayerAsyncManager {
public:
    explicit ChainStage(TRMediaPlayerRendererVisualInterface* r) : TRMediaPlayerRendererVisualMember(r) {}
    // Stops here, while sinkLock and stackSize still exist; the thread reaches both through
    // pointers, and they are destroyed right after this body.
    ~ChainStage() override { stop(); }

    TRStatus start() override {
        return startStage(
            [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
                // next and sink are copied when the stage starts, so they must be set before
                // start(); a later change would not reach the running thread.
                auto* data = new (std::nothrow) ChainStageThreadData();
                if (data) {
                    data->renderer = renderer;
                    data->next = next;
                    data->sink = sink;
                    data->sinkLock = &sinkLock;
                    data->stackSize = &stackSize;
                }
                return data;
            },
            &ChainStage::routine);
    }
    TRStatus stop() override { return stopStage(); }

    TRStatus submit(WorkItem* item) {
        if (!isInitialized()) return kTRNotValid;
        if (!item) return kTRBadArgument;
        // The lock keeps the stage from being stopped between the running check and the add, since
        // threadData belongs to the current run.
        gcore::AutoLock hold(stageLock);
        if (!isRunning()) return kTRNotRunning;
        auto* data = dynamic_cast<ChainStageThreadData*>(threadData);
        if (!data) return kTRNotValid;
        return data->queue.add(item);
    }
    size_t queued() {
        gcore::AutoLock hold(stageLock);
        auto* data = dynamic_cast<ChainStageThreadData*>(threadData);
        return data ? data->queue.size() : 0;
    }

    ChainStage* next = nullptr;
    std::vector<WorkItem*>* sink = nullptr;
    std::mutex sinkLock;
    std::atomic<size_t> stackSize{0};

private:
    static uint32_t routine(void* argument) {
        auto* data = static_cast<ChainStageThreadData*>(argument);
        if (!data) return 0;
        pthread_attr_t attr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
        }
        // Published through the stage so that a test can read it; until the thread gets here the
        // value is 0.
        data->stackSize->store(size);
        while (data->waitForWork()) {
            WorkItem* item = nullptr;
            data->queue.lock();
            const TRStatus s = data->queue.takeFirst(&item);
            data->queue.unlock();
            // A wake may find the queue empty; the thread then simply waits again.
            if (s != kTROk) continue;
            // Relaxed order is enough: the chain test reads the counts only after the stages have
            // stopped.
            item->visits.fetch_add(1, std::memory_order_relaxed);
            if (data->next) {
                // Submit comes before the wake, so that the woken thread finds the item in its
                // queue.
                data->next->submit(item);
                data->next->wake(1);
            } else {
                std::lock_guard<std::mutex> hold(*data->sinkLock);
                data->sink->push_back(item);
            }
        }
        return 0;
    }
};

TEST(AsyncStage, StartStopWakeAndSubmitRules) {
    StageRenderer renderer;
    ChainStage stage(&renderer);
    ASSERT_TRUE(stage.isInitialized());
    WorkItem item;
    EXPECT_EQ(kTRNotRunning, stage.stop()) << "never started";
    EXPECT_EQ(kTROk, stage.wake(0));
    EXPECT_EQ(kTRNotRunning, stage.wake(3));
    EXPECT_EQ(kTRNotRunning, stage.wake(-1)) << "only a count of 0 skips the check";
    EXPECT_EQ(kTRNotRunning, stage.submit(&item));
    EXPECT_FALSE(stage.isRunning());

    ASSERT_EQ(kTROk, stage.start());
    EXPECT_TRUE(stage.isRunning());
    EXPECT_EQ(kTRAlreadyRunning, stage.start());
    // start() refuses a second run with its own code, while startThread called directly reports
    // kTRThreadStarted. Neither disturbs the running thread.
    EXPECT_EQ(kTRThreadStarted, stage.startThread([](void*) -> uint32_t { return 0; }));
    EXPECT_TRUE(stage.isRunning());
    // The thread runs on a 1 MiB stack.
    while (stage.stackSize.load() == 0) std::this_thread::yield();
    EXPECT_EQ(size_t(1024 * 1024), stage.stackSize.load());

    // Queued but never woken: a stop drops it, a new start begins empty.
    ASSERT_EQ(kTROk, stage.submit(&item));
    EXPECT_EQ(kTRFailed, stage.submit(&item)) << "the key is queued";
    EXPECT_EQ(1u, stage.queued());
    ASSERT_EQ(kTROk, stage.stop());
    EXPECT_EQ(kTRNotRunning, stage.stop());
    ASSERT_EQ(kTROk, stage.start());
    EXPECT_EQ(0u, stage.queued());
    EXPECT_EQ(0, item.visits.load());
}

TEST(AsyncStage, AThreadThatCannotBeMadeLeavesTheStageStopped) {
    StageRenderer renderer;
    ChainStage stage(&renderer);
    TRMediaPlayerThread::failCreationForTesting(true);
    const TRStatus s = stage.start();
    // The switch is shared by the whole process, so it is turned off before any check; a failing
    // check would otherwise leave it on for later tests.
    TRMediaPlayerThread::failCreationForTesting(false);
    EXPECT_EQ(kTRFailed, s);
    EXPECT_FALSE(stage.isRunning());
    WorkItem item;
    EXPECT_EQ(kTRNotRunning, stage.submit(&item)) << "no work for a thread that does not exist";
    EXPECT_EQ(kTRNotRunning, stage.wake(1));
    ASSERT_EQ(kTROk, stage.start());
    EXPECT_TRUE(stage.isRunning());
}

TEST(EngineThread, AFailedWaitIsLoggedAndForgotten) {
    LogCapture log;
    TRMediaPlayerThread thread;
    EXPECT_EQ(4, thread.join()) << "no thread to wait for";
    EXPECT_TRUE(log.contains("TRMEDIAPLAYERLIB_THREAD_API: ThreadWait failed."));
    std::atomic<int> ran{0};
    // The routine raises the counter passed as its argument. A successful join means the routine
    // has ended, so the counter can then be checked without waiting.
    ASSERT_EQ(0, thread.create([](void* p) -> uint32_t { return uint32_t(++*static_cast<std::atomic<int>*>(p)); }, &ran));
    EXPECT_NE(0u, thread.id());
    EXPECT_EQ(0, thread.join());
    EXPECT_EQ(1, ran.load());
    EXPECT_FALSE(thread.hasHandle());
    EXPECT_EQ(0u, thread.id());
}

// Each stage has one thread and its queue gives items out in arrival order, so the order of
// submission must survive to the sink.
TEST(AsyncStage, ThreeChainedStagesPassEveryItemOnceInOrder) {
    StageRenderer renderer;
    constexpr unsigned kItems = 100000;
    std::vector<WorkItem*> sink;
    sink.reserve(kItems);
    ChainStage first(&renderer), second(&renderer), third(&renderer);
    first.next = &second;
    second.next = &third;
    third.sink = &sink;
    // Started from the end of the chain, so that each stage's successor is already running. A
    // stopped stage refuses items, and the routine does not look at the result of submit.
    ASSERT_EQ(kTROk, third.start());
    ASSERT_EQ(kTROk, second.start());
    ASSERT_EQ(kTROk, first.start());
    std::vector<std::unique_ptr<WorkItem>> items(kItems);
    for (unsigned i = 0; i < kItems; ++i) {
        items[i] = std::make_unique<WorkItem>();
        items[i]->number = i;
        ASSERT_EQ(kTROk, first.submit(items[i].get()));
        ASSERT_EQ(kTROk, first.wake(1));
    }
    // The sink is written by the third stage's thread, so its size is read under sinkLock until
    // the last item has arrived.
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(third.sinkLock);
            if (sink.size() == kItems) break;
        }
        std::this_thread::yield();
    }
    first.stop();
    second.stop();
    third.stop();
    ASSERT_EQ(size_t(kItems), sink.size());
    for (unsigned i = 0; i < kItems; ++i) {
        // Item i must sit at place i, and its 3 visits are one for each stage: a lost item would
        // shift the rest, a repeated one would raise its count.
        ASSERT_EQ(i, sink[i]->number);
        ASSERT_EQ(3, sink[i]->visits.load()) << "item " << i;
    }
}

}  // namespace
