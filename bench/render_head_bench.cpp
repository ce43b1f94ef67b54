// The head of the asynchronous pipeline: frames of four nodes through
// dispatcher, producers, originator and router, beside the same hand-offs
// through a chain of mutex-and-condition queues; splitting and copying a
// 20-node render info beside copying 20 plain structs of the same size.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "pipeline_fakes.h"

namespace {

using namespace pipelinetest;

// Measures two costs at the head of the render pipeline: handing frames between threads, and
// splitting or copying a render info. Each is paired with a plain baseline, a chain of locked
// queues for the first and a flat struct copy for the second. The threaded benchmarks push 500
// frames per iteration and wait until that whole batch has come out, so no iteration leaves work
// behind for the next.
void describeFourNodes(uint32_t, Info* info) {
    NodePtr nodes[] = {std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>(),
                       std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>(),
                       std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor>(),
                       std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitle>()};
    for (auto& node : nodes) info->addNode(node, true);
}

void BM_PipelineHeadFrames(benchmark::State& state) {
    const int batch = 500;
    FakePipeline p;
    p.assembleFrames = true;
    // Matches the four nodes describeFourNodes adds to each frame.
    p.nodesPerFrame = 4;
    p.video.produce = p.solid.produce = p.title.produce = true;
    p.describe = describeFourNodes;
    p.originator.start();
    p.dispatcher.start();
    // The completed count is never reset here, so the target grows with it: 500 after the first
    // pass, 1000 after the second.
    int target = 0;
    for (auto _ : state) {
        target += batch;
        for (int i = 0; i < batch; ++i) {
            p.dispatcher.wake(1);
            while (p.dispatcher.storedCount() > 16) std::this_thread::yield();
        }
        for (;;) {
            {
                // The inner scope drops the lock before yielding; holding it across the yield
                // would stall whoever needs it to advance the count.
                std::lock_guard<std::mutex> hold(p.routerLock);
                if (p.completed >= target) break;
            }
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
// Wall time, because the work happens on other threads and the calling thread's CPU time would
// miss it.
BENCHMARK(BM_PipelineHeadFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same four hops per frame (dispatcher, producer, originator, router)
// through plain queues guarded by a mutex and a condition.
struct PlainQueue {
    void push(int v) {
        {
            // Released before the notify, so the woken thread need not block again on a lock still
            // held here.
            std::lock_guard<std::mutex> hold(lock);
            items.push_back(v);
        }
        ready.notify_one();
    }
    int pop() {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers spurious wakeups and items pushed before the wait began.
        ready.wait(hold, [&] { return !items.empty(); });
        int v = items.front();
        items.pop_front();
        return v;
    }
    std::mutex lock;
    std::condition_variable ready;
    std::deque<int> items;
};

void BM_MutexConditionChainFrames(benchmark::State& state) {
    const int batch = 500;
    PlainQueue toDispatcher, toProducer, toOriginator, toRouter;
    std::thread dispatcher([&] {
        // Frame numbers are 0 to 499, so a negative value is free to mean stop. Being first in,
        // first out, the queue delivers it after all real work, and each stage passes on a single
        // -1 as it ends.
        for (int f; (f = toDispatcher.pop()) >= 0;)
            for (int n = 0; n < 4; ++n) toProducer.push(f);
        toProducer.push(-1);
    });
    std::thread producer([&] {
        for (int f; (f = toProducer.pop()) >= 0;) toOriginator.push(f);
        toOriginator.push(-1);
    });
    std::thread originator([&] {
        for (int f; (f = toOriginator.pop()) >= 0;) toRouter.push(f);
        toRouter.push(-1);
    });
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) toDispatcher.push(i);
        // This thread plays the router: 500 frames fanned out to 4 entries each make 2000 pops,
        // which empties the chain.
        for (int i = 0; i < batch * 4; ++i) toRouter.pop();
    }
    // One stop value ends all three threads in turn. They must be joined before the queues they
    // reference go out of scope.
    toDispatcher.push(-1);
    dispatcher.join();
    producer.join();
    originator.join();
    // Counts frames rather than the four entries per frame, the same unit as
    // BM_PipelineHeadFrames.
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MutexConditionChainFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void fillTwentyNodes(Info* info) {
    for (int i = 0; i < 20; ++i) {
        NodePtr node;
        // Odd positions get video and even ones solid colour, ten of each, so neighbouring nodes
        // always differ in type.
        if (i % 2) node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>();
        else node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor>();
        info->addNode(node, true);
    }
}

void BM_BuildPropertyLists20(benchmark::State& state) {
    Info info;
    fillTwentyNodes(&info);
    Info::VideoImportList videos;
    Info::StillImportList stills;
    Info::SolidColorRenderList solids;
    Info::TitleRenderList titles;
    Info::TelemetryRenderList telemetries;
    for (auto _ : state) {
        info.buildPropertyLists(&videos, &stills, &solids, &titles, &telemetries);
        benchmark::DoNotOptimize(videos.data());
    }
}
BENCHMARK(BM_BuildPropertyLists20);

void BM_CopyFrom20(benchmark::State& state) {
    Info source;
    fillTwentyNodes(&source);
    // Kept across iterations, so from the second pass on the copy lands on a target that is
    // already filled.
    Info target;
    for (auto _ : state) {
        target.copyFrom(&source, true);
        benchmark::DoNotOptimize(&target);
    }
}
BENCHMARK(BM_CopyFrom20);

void BM_CopyTwentyPlainStructs(benchmark::State& state) {
    struct Plain {
        // Covers only the node object's own bytes, not anything it may hold elsewhere.
        char bytes[sizeof(TRMediaPlayerPlayListRenderInfoVisualNodeVideo)];
    };
    std::vector<Plain> source(20), target(20);
    for (auto _ : state) {
        // Both vectors already hold 20 elements, so the assignment reuses the storage and
        // allocates nothing.
        target = source;
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_CopyTwentyPlainStructs);

}  // namespace
