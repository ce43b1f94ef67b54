// Destination worker throughput: 10,000 upload requests from queued to
// Uploaded through a destination that answers at once, beside the same number
// of bare hand-offs through a gcore event thread. Reports both rates and the
// ratio (bare / worker: what the worker's bookkeeping costs per request).
// The share facade and worker: 1,000 single-file jobs from enqueueFileForShare
// to Uploaded through destinations that answer at once, beside 1,000 posts
// through a bare event thread (the floor); and the cost of one upload progress
// callback beside one uncontended mutex lock and unlock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/share_service.h"
#include "app-desktop/shareservice/share_service_callbacks.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "sdk-core/gcore/event_thread.h"
#include "testsupport/testsupport.h"

using namespace kxshare;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRequests = 10000;
constexpr int kJobs = 1000;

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

double bareHandOffsPerSecond(int count = kRequests) {
    CountingThread thread;
    thread.start(nullptr);
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i)
        thread.postEvent(new Token);
    while (thread.handled.load(std::memory_order_acquire) < count)
        std::this_thread::yield();
    const std::chrono::duration<double> took = Clock::now() - begin;
    thread.stop();
    return count / took.count();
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

// Answers every call at once; prepares one plain upload per file path.
class ImmediateDestination : public InstantDestination {
public:
    int getAndFillDerivativeList(const std::shared_ptr<UploadItem>& item, MediaFileList* files, void*) override {
        files->clear();
        auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
        if (!single)
            return kUploadError_InvalidParam;
        auto file = std::make_shared<MediaFile>(kDerivativeType_Image, 640, 480, 0, "source");
        file->setNeedsTranscode(0);
        single->addMediaFile(file);
        files->push_back(file);
        return 0;
    }
};

void BM_FacadeJobsToUploaded(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = dir.file("photo.JPG");
    kztest::writeFile(path, "photo");
    ShareServiceImpl::Options options;
    options.destinations = [](int) { return std::make_unique<ImmediateDestination>(); };
    ShareService service(options, {});
    auto uploaded = std::make_shared<std::atomic<int>>(0);
    GlobalCallerCallType_uint32_uint32_string status([uploaded](uint32_t s, uint32_t, const std::string&) {
        if (s == kUploadStatus_Uploaded)
            uploaded->fetch_add(1);
    });
    UploadCallbacks callbacks;
    callbacks.status = &status;
    double jobsPerSecond = 0, floorPerSecond = 0;
    for (auto _ : state) {
        uploaded->store(0);
        const auto begin = Clock::now();
        for (int i = 0; i < kJobs; ++i)
            service.enqueueFileForShare(kShareKavex, ShareMediaRecord({path}, 0, "zemi"), "t", "", "", "", "", 0,
                                        callbacks, 50, "");
        while (uploaded->load() < kJobs)
            std::this_thread::yield();
        const std::chrono::duration<double> took = Clock::now() - begin;
        state.SetIterationTime(took.count());
        jobsPerSecond = kJobs / took.count();
        floorPerSecond = bareHandOffsPerSecond(kJobs);
    }
    state.counters["jobs_per_s"] = jobsPerSecond;
    state.counters["floor_posts_per_s"] = floorPerSecond;
    state.counters["ratio"] = floorPerSecond / jobsPerSecond;
}
BENCHMARK(BM_FacadeJobsToUploaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProgressCallback(benchmark::State& state) {
    ShareServiceImpl::Options options;
    options.destinations = [](int) { return std::make_unique<ImmediateDestination>(); };
    ShareServiceImpl worker(options);
    auto item = std::make_shared<KavexUploadItem>(kShareKavex, "t", "", "", "", "", 0,
                                                  ShareMediaRecord({"/x.JPG"}, 0, "z"));
    auto file = std::make_shared<MediaFile>(kDerivativeType_Image, 640, 480, 0, "source");
    item->addMediaFile(file);
    const double total = 1e12;
    file->setFileSize(static_cast<uint64_t>(total));
    ShareServiceCallbacks::ItemProgressCallback progress(file, &worker);
    double done = 0;
    const std::string noText;
    for (auto _ : state) {
        done += 1e6;
        if (done >= total)
            done = 1e6;
        progress.invoke(done, total, noText);
    }
}
BENCHMARK(BM_ProgressCallback);

void BM_UncontendedMutex(benchmark::State& state) {
    gcore::Mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_UncontendedMutex);

}  // namespace
