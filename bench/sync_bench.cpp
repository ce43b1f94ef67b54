// The cloud sync's media table and upload pass: setLocalMedia of a large
// library beside plain std::map inserts of the same keys, and one upload pass
// over many media whose cloud look-up has a fixed latency, beside the sum of
// those latencies.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/platform/user_settings.h"

namespace {

namespace kxm = KXMessageBus;

class CountingEndpoint : public SyncServiceCallbackInterface {
public:
    void shareFile(kxm::ShareService::KXMsgShareFile&) override { ++shares; }
    void sendSpare1(kxm::KXMsgBase&) override {}
    void sendSyncState(kxm::SyncMsgs::KXMsgMediaSyncUpdate&) override {}
    void sendUpdateMedia(kxm::MediaService::KXMsgUpdateMediaReq&) override {}
    void sendSpare4(kxm::KXMsgBase&) override {}
    void sendDownloadUrl(kxm::SyncMsgs::KXMsgMediaDownloadURLReq&) override {}
    void sendUpdateCloudMedia(kxm::MediaService::KXMsgUpdateCloudMediaReq&) override {}
    void sendDownloadState(kxm::SyncMsgs::KXMsgMediaSyncUpdate&) override {}
    void addLumitag(const std::string&, int32_t) override {}
    void deleteLumitag(const std::string&, int32_t) override {}
    void sendCancelJob(kxm::ShareService::KXMsgCancelJob&) override {}
    void sendControlUploads(kxm::ShareService::KXMsgControlUploads&) override {}
    void sendRetryJob(kxm::ShareService::KXMsgRetryJob&) override {}
    void failUploads(const std::string&) override {}
    void showSyncProgress(const SyncProgress&) override {}
    void sendRemoveMedia(kxm::MediaService::KXMsgMediaDeleteRequest&) override {}
    void sendNotificationReply(kxm::KXMsgBase&) override {}
    void pauseShare() override {}
    void raiseStorageFullAlert() override {}
    std::atomic<int> shares{0};
};

// Every look-up takes latency and finds nothing.
class SlowCloud : public OfflineCloudSync {
public:
    explicit SlowCloud(std::chrono::microseconds latency) : m_latency(latency) {}
    // Blocks the calling thread and leaves both output arguments untouched. sleep_for waits at
    // least the given time, so real look-ups take somewhat longer than m_latency.
    CloudLookup findMedium(const std::string&, bool*, std::string*) override {
        std::this_thread::sleep_for(m_latency);
        return CloudLookup::NotFound;
    }

private:
    std::chrono::microseconds m_latency;
};

// The zemi carries the index, so the n keys are distinct and a map filled from them ends with n
// entries.
std::vector<kxm::KXSerializableMedia> library(int n) {
    std::vector<kxm::KXSerializableMedia> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        kxm::KXSerializableMedia m;
        m.setZemi("zemi-" + std::to_string(i));
        m.setUrl("/media/100KAVEX/KAVX" + std::to_string(i) + ".JPG");
        m.setMediaType("photo");
        // Every third item, from index 0 on, gets the subtype "video"; the others are "still".
        m.setSubtype(i % 3 ? "still" : "video");
        m.setCreationDate("2024-01-01T00:00:" + std::to_string(i % 60));
        m.setSyncStatus(0);
        m.setState(0);
        out.push_back(std::move(m));
    }
    return out;
}

SyncServiceOptions options(std::chrono::microseconds latency) {
    SyncServiceOptions o;
    o.timings.workerStartMs = 0;
    // latency is captured by value because the factory is called after this function has returned.
    o.makeCloud = [latency](CloudSyncCallbackInterface*) { return std::make_unique<SlowCloud>(latency); };
    return o;
}

void BM_SetLocalMedia(benchmark::State& state) {
    newUserSettings()->SetValueForKey("AutoUploadToCloud", false);  // no upload passes
    const auto media = library(static_cast<int>(state.range(0)));
    CountingEndpoint endpoint;
    for (auto _ : state) {
        state.PauseTiming();
        // A new service per iteration means the call below fills an empty table instead of
        // updating one from the previous round.
        auto service = std::make_unique<SyncService>(&endpoint, options(std::chrono::microseconds(0)));
        state.ResumeTiming();
        service->setLocalMedia(media);
        state.PauseTiming();
        // Destroyed while the timer is paused; left to the end of the loop body, the teardown
        // would be timed.
        service.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetLocalMedia)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_MapInsertSameKeys(benchmark::State& state) {
    const auto media = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::map<std::string, kxm::KXSerializableMedia> table;
        for (const auto& m : media)
            table.emplace(m.getZemi(), m);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapInsertSameKeys)->Arg(50000)->Unit(benchmark::kMillisecond);

// One pass offering every media; "latencySum_ms" is N times the look-up latency.
void BM_UploadPass(benchmark::State& state) {
    // Has to be on before the service is built and given media, as the wait below ends only once n
    // files have been shared.
    newUserSettings()->SetValueForKey("AutoUploadToCloud", true);
    const int n = static_cast<int>(state.range(0));
    const auto latency = std::chrono::microseconds(state.range(1));
    const auto media = library(n);
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the service, which keeps a pointer to it, and new each time so that the
        // count starts at 0.
        CountingEndpoint endpoint;
        auto service = std::make_unique<SyncService>(&endpoint, options(latency));
        state.ResumeTiming();
        service->setLocalMedia(media);
        // Polling once a millisecond can notice the end of the pass about a millisecond late,
        // little beside a pass of hundreds.
        while (endpoint.shares < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    // With the arguments below, 10000 * 50 / 1000.0 gives 500 ms.
    state.counters["latencySum_ms"] = n * latency.count() / 1000.0;
}
// Args are the number of media and the latency in microseconds. Real time is needed because this
// thread mostly sleeps while the service works, which CPU time would not show.
BENCHMARK(BM_UploadPass)->Args({10000, 50})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
