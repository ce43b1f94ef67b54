// Destination worker throughput: 10,000 upload requests from queued to
// Uploaded through a destination that answers at once, beside the same number
// of bare hand-offs through a gcore event thread. Reports both rates and the
// ratio (bare / worker: what the worker's bookkeeping costs per request).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "sdk-core/gcore/event_thread.h"
#include "testsupport/testsupport.h"

using namespace kxshare;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRequests = 10000;

class InstantDestination : public SharePluginImpl {
public:
    void setCredentials(const std::string&, const std::string&, bool) override {}
    int createCollection(const std::string&, const std::string&, const std::string&, int,
                         std::shared_ptr<ShareCollection>*) override {
        return 0;
    }
    int destroyCollection(const std::string&) override { return 0; }
    int uploadFile(const std::shared_ptr<MediaFile>&, const std::string&, const std::string&, const std::string&,
                   const std::string&, const std::string&, int, const std::string&, const std::string&) override {
        return 0;
    }
    int uploadFileToCollection(const std::shared_ptr<ShareCollection>&, const std::shared_ptr<MediaFile>&) override {
        return 0;
    }
    bool abortUpload(const std::shared_ptr<MediaFile>&, SharePluginPriorityList&) override { return false; }
    void pauseTransfer() override {}
};

struct Token {};

class CountingThread : public gcore::EventThread<Token> {
public:
    ~CountingThread() override { stop(); }
    std::atomic<int> handled{0};

protected:
    void handleEvent(Token* t) override {
        delete t;
        handled.fetch_add(1, std::memory_order_release);
    }
};

double bareHandOffsPerSecond() {
    CountingThread thread;
    thread.start(nullptr);
    const auto begin = Clock::now();
    for (int i = 0; i < kRequests; ++i)
        thread.postEvent(new Token);
    while (thread.handled.load(std::memory_order_acquire) < kRequests)
        std::this_thread::yield();
    const std::chrono::duration<double> took = Clock::now() - begin;
    thread.stop();
    return kRequests / took.count();
}

void BM_DestinationWorker(benchmark::State& state) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("clip.mp4"), "clip");
    auto item = std::make_shared<SimpleUploadItem>(kShareYouTube, "t", "", "", "", 0,
                                                   ShareMediaRecord({dir.file("clip.mp4")}, 1));
    MediaFileList files;
    for (int i = 0; i < kRequests; ++i) {
        auto file = std::make_shared<MediaFile>(kDerivativeType_Video, 1920, 1080, 0, "source");
        file->setUploadPath(dir.file("clip.mp4"));
        item->addMediaFile(file);
        files.push_back(file);
    }
    KXSharePluginInterface worker(kShareYouTube, [](int) { return std::make_unique<InstantDestination>(); });
    worker.startWorker();
    double workerRate = 0, bareRate = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (const auto& file : files)
            worker.enqueueUpload(file, "t", "", "", "", "", 0, "", "");
        // Equal priorities run in arrival order: the last one ends last.
        while (files.back()->getState() != kMediaFileState_Uploaded)
            std::this_thread::yield();
        const std::chrono::duration<double> took = Clock::now() - begin;
        state.SetIterationTime(took.count());
        workerRate = kRequests / took.count();
        bareRate = bareHandOffsPerSecond();
    }
    state.counters["worker_requests_per_s"] = workerRate;
    state.counters["bare_handoffs_per_s"] = bareRate;
    state.counters["ratio"] = bareRate / workerRate;
}
BENCHMARK(BM_DestinationWorker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
