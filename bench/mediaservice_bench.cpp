// Media service: the identifier of a 4 GiB movie (only the movie atom and a
// few KiB are read) beside ffprobe opening the same file, and a request
// answered with 1,000 items beside a bare publish/receive of the same size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "app-desktop/mediaservice/media_service_process.h"
#include "app-desktop/mediaservice/zemi.h"
#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace {

// ftyp, a sparse 4 GiB mdat, then the movie atom. Empty on failure.
std::string makeLargeMovie(const kztest::TempDir& dir) {
    const std::string path = dir.file("large.mp4");
    const uint64_t headerBytes = 32 + 16, mdatPayload = 4ull << 30;
    const uint32_t samples = 3000, sampleSize = uint32_t(mdatPayload / samples);
    MovieAtom movie;
    movie.MovieHeader.TimeScale = 1000;
    movie.addVideoTrack(3840, 2160, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC", "Video");
    movie.Tracks[0].Media.MediaHeader.TimeScale = 30000;
    movie.addVideoSamples(headerBytes, std::vector<uint32_t>(samples, sampleSize), 1001);
    movie.Tracks[0].Media.MediaHeader.Duration = 1001ull * samples;
    std::vector<uint8_t> moov;
    if (movie.writeToBytes(moov) != 0) return {};
    FtypAtom ftyp;
    std::vector<uint8_t> head(32);
    MemoryByteWriter w(head.data(), head.size());
    ftyp.Write(w);
    head.resize(w.position());
    const uint64_t mdatSize = 16 + mdatPayload;
    for (uint32_t v : {1u, 0x6D646174u, uint32_t(mdatSize >> 32), uint32_t(mdatSize)})
        for (int s = 24; s >= 0; s -= 8) head.push_back(uint8_t(v >> s));
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return {};
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              ::pwrite(fd, moov.data(), moov.size(), off_t(head.size() + mdatPayload)) == ssize_t(moov.size());
    ::close(fd);
    return ok ? path : std::string();
}

void BM_ZemiOf4GiBMovie(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = makeLargeMovie(dir);
    if (path.empty()) return state.SkipWithError("could not write the movie");
    for (auto _ : state) {
        ZEMICalculator calculator;
        std::string zemi;
        if (calculator.Calculate(path, &zemi) != 0) return state.SkipWithError("no identifier");
        benchmark::DoNotOptimize(zemi);
    }
}
BENCHMARK(BM_ZemiOf4GiBMovie)->Unit(benchmark::kMillisecond);

void BM_FfprobeOpensSameMovie(benchmark::State& state) {
    if (!kztest::haveProgram("ffprobe")) return state.SkipWithError("ffprobe missing");
    kztest::TempDir dir;
    const std::string path = makeLargeMovie(dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kztest::runCommand({"ffprobe", "-v", "quiet", "-show_entries", "format=duration", path}).exitCode);
}
BENCHMARK(BM_FfprobeOpensSameMovie)->Unit(benchmark::kMillisecond);

// A library that answers every list query with the same 1,000 items.
struct ThousandItems : MediaStore {
    ThousandItems() {
        for (int i = 0; i < 1000; ++i)
            items.push_back("{\"Url\":\"/media/KAVX" + std::to_string(i) + ".MP4\",\"Zemi\":\"" + std::to_string(i) +
                            "\",\"MediaType\":\"video\",\"SyncStatus\":8,\"Width\":3840,\"Height\":2160}");
    }
    std::string getUserId() override { return "user"; }
    void setUserId(const std::string&) override {}
    int addMedia(const std::string&) override { return 0; }
    int getMediaList(const std::string&, std::vector<std::string>* out) override {
        *out = items;
        return 0;
    }
    int getRecentMedia(const std::string&, std::vector<std::string>*) override { return 0; }
    int getMediaByZemis(const std::vector<std::string>&, std::vector<std::string>*) override { return 0; }
    int getMediaByZemiOrFilename(const std::string&, std::string*) override { return 0; }
    int replaceFolderPath(const std::string&, const std::string&) override { return 0; }
    int addLumitag(const std::string&, int32_t) override { return 0; }
    int deleteLumitag(const std::string&, int32_t) override { return 0; }
    int createCollection(const std::string&, int64_t*) override { return 0; }
    int renameCollection(int64_t, const std::string&) override { return 0; }
    int addMediaToCollection(int64_t, int64_t) override { return 0; }
    int deleteMediaFromCollection(int64_t, int64_t) override { return 0; }
    int deleteCollection(int64_t) override { return 0; }
    int getCollections(std::vector<std::string>*) override { return 0; }
    int getCollectionMedia(int64_t, std::vector<std::string>*) override { return 0; }
    std::vector<std::string> items;
};

class Waiter : public KXMsgBusClient {
public:
    Waiter(KXMsgBus* bus, const std::string& topic) : KXMsgBusClient(bus, "waiter"), m_topic(topic) {}
    ~Waiter() override { detach(); }
    void onConnect(int) override { subscribe(m_topic, 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes = size_t(message->getLength());
        ++m_count;
        m_cond.notify_all();
    }
    // Waits (10 s at most) for the message after the n-th.
    bool waitBeyond(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_count > n; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    size_t bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    std::string m_topic;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_count = 0;
    size_t m_bytes = 0;
};

size_t g_answerBytes = 0;

void BM_RequestThousandItemAnswer(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    KXMsgBus serviceBus("media", "127.0.0.1", broker.port(), "", "");
    MediaServiceOptions options;
    options.store.reset(new ThousandItems);
    MediaServiceMsgBusClient endpoint(&serviceBus, std::move(options));
    KXMsgBus bus("benchpage", "127.0.0.1", broker.port(), "", "");
    Waiter waiter(&bus, "kavex/media/command/mediainfo");
    if (serviceBus.connect() != 0 || bus.connect() != 0) return state.SkipWithError("no broker");
    const KXMsgBusMessage request(
        "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"b\",\"MediaFilter\":{\"filterID\":\"b\"}}");
    for (auto _ : state) {
        const int before = waiter.count();
        bus.publish("kavex/media/command/mediareq", request);
        if (!waiter.waitBeyond(before)) return state.SkipWithError("no answer");
    }
    g_answerBytes = waiter.bytes();
    state.counters["answer_bytes"] = double(g_answerBytes);
    endpoint.shutdown();
    bus.disconnect();
    serviceBus.disconnect();
}
BENCHMARK(BM_RequestThousandItemAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same payload size through the broker and back, with no service between.
void BM_BareEchoOfSameSize(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    KXMsgBus bus("benchecho", "127.0.0.1", broker.port(), "", "");
    Waiter waiter(&bus, "bench/echo");
    if (bus.connect() != 0) return state.SkipWithError("no broker");
    const KXMsgBusMessage payload(std::string(g_answerBytes ? g_answerBytes : 400000, 'x'));
    for (auto _ : state) {
        const int before = waiter.count();
        bus.publish("bench/echo", payload);
        if (!waiter.waitBeyond(before)) return state.SkipWithError("no echo");
    }
    bus.disconnect();
}
BENCHMARK(BM_BareEchoOfSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
