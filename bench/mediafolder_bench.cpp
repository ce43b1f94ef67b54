// The media folder service with 1,000 watched folders: a getWatchList ->
// folderList round trip through a real broker, beside a mosquitto_pub ->
// mosquitto_sub echo of the same payload; and one change of a 1,000-line
// mount table matched against the folders, beside findmnt -F reading it.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app-desktop/mediafolderservice/media_folder_service.h"
#include "app-desktop/mediafolderservice/watch_folder_manager.h"
#include "plugin/proxies/media_folder_proxy.h"
#include "sdk-core/messages/media_folder.h"
#include "testsupport/testsupport.h"

namespace {

// Measures the media folder service at 1,000 folders, in a list request over a broker and in
// matching one mount change against the watched folders. Each has a command line counterpart
// working on similar data. The round trip blocks on ListWaiter until the broker's reply arrives on
// a callback, while the mount benchmark runs wholly in the calling thread on a table file that it
// rewrites between timings.
constexpr int kFolders = 1000;

// Resolves symlinks, so paths built from a temporary folder match the text of the real location.
// When realpath fails, for instance on a missing path, the input comes back unchanged.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

class ListWaiter : public KXMediaFolderServiceCallback {
public:
    // The size is stored and the count raised under one lock, so a woken waiter reads the size
    // that belongs to the new count.
    void folderListReceived(const KXMessageBus::MediaFolderService::KXWatchFolderListResponseMsg& m) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_size = m.getFolderList().size();
        ++m_count;
        m_cond.notify_all();
    }
    // Returns once more than the given number of lists have arrived, or after 20 seconds. The
    // predicate tests the counter, so a reply that lands before the wait begins is still noticed.
    size_t waitNext(int seen) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_count > seen; });
        return m_size;
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_count = 0;
    size_t m_size = 0;
};

void BM_WatchListRoundTrip(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    const std::string base = canonical(dir.path());
    {
        // The inner block ends the life of this object before the service is given the same
        // database file.
        KavexMediaFoldersDAL dal;
        dal.Initialize(base + "/MediaFolders.db");
        for (int i = 0; i < kFolders; ++i) {
            WatchInfo w;
            w.path = base + "/folders/" + std::to_string(i);
            std::filesystem::create_directories(w.path);
            dal.AddMediaFolder(w);
        }
    }
    KXMsgBus serviceBus("mediafolder", "127.0.0.1", broker.port());
    MediaFolderOptions options;
    options.databasePath = base + "/MediaFolders.db";
    KXMediaFolderServiceMsgBusClient endpoint(&serviceBus, std::move(options));
    KXMsgBus pageBus("catalog", "127.0.0.1", broker.port());
    ListWaiter waiter;
    MediaFolderServiceMsgBusProxy proxy(&pageBus, &waiter);
    if (serviceBus.connect() != 0 || pageBus.connect() != 0) {
        state.SkipWithError("no broker");
        return;
    }
    for (auto _ : state) {
        // Read before the request goes out. With 4 lists seen, the reply raises the count to 5 and
        // ends the wait; if it were read after the request, a fast reply could already be counted
        // and the wait would run into its time limit.
        const int seen = waiter.count();
        proxy.getWatchList();
        if (waiter.waitNext(seen) != kFolders) state.SkipWithError("short list");
    }
    // Disconnected while the waiter and the proxy that receive the callbacks still exist.
    pageBus.disconnect();
    serviceBus.disconnect();
}
BENCHMARK(BM_WatchListRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MosquittoEchoOfTheSameList(benchmark::State& state) {
    if (!kztest::haveProgram("mosquitto_pub") || !kztest::haveProgram("mosquitto_sub")) {
        state.SkipWithError("mosquitto clients missing");
        return;
    }
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    std::vector<KXMessageBus::MediaFolderService::WatchFolderEntry> entries;
    // Numbered 1 to 1000, with paths shaped like those of the round trip. Only the text matters
    // here, so the folders are not created.
    for (int i = 0; i < kFolders; ++i) entries.push_back({dir.path() + "/folders/" + std::to_string(i), i + 1, true});
    KXMessageBus::MediaFolderService::KXWatchFolderListResponseMsg list;
    list.setFolders(entries);
    const std::string payload = dir.file("list.json");
    kztest::writeFile(payload, list.serialize());
    const std::string port = std::to_string(broker.port());
    for (auto _ : state) {
        // Retained, so the subscriber that connects afterwards receives it.
        const std::string script = "mosquitto_pub -h 127.0.0.1 -p " + port + " -t echo -q 1 -r -f " + payload +
                                   " && mosquitto_sub -h 127.0.0.1 -p " + port + " -t echo -C 1 -W 10 > /dev/null";
        // The && skips the subscriber when the publish fails, and the subscriber gives up after 10
        // seconds, so one exit code covers both halves.
        kztest::CommandResult r = kztest::runCommand({"sh", "-c", script});
        if (r.exitCode != 0) state.SkipWithError(r.output.c_str());
    }
}
// Each pass starts a shell and two clients, hence a small fixed number of passes.
BENCHMARK(BM_MosquittoEchoOfTheSameList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A 1,000-line table whose last mount comes and goes.
struct MountTable {
    kztest::TempDir dir;
    std::string base = canonical(dir.path());
    std::string file = base + "/mountinfo";
    std::string lines;
    // The root line and mounts m1 to m998 make 999 lines; withLast(true) adds m999 as the
    // thousandth.
    MountTable() {
        lines = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";
        for (int i = 1; i < kFolders - 1; ++i)
            lines += std::to_string(100 + i) + " 1 8:" + std::to_string(i) + " / " + base + "/m" + std::to_string(i) +
                     " rw - vfat /dev/sd" + std::to_string(i) + " rw\n";
    }
    std::string withLast(bool mounted) const {
        return mounted ? lines + "2000 1 9:1 / " + base + "/m999 rw - vfat /dev/sdz1 rw\n" : lines;
    }
};

void BM_MatchOneMountChange(benchmark::State& state) {
    MountTable table;
    kztest::writeFile(table.file, table.withLast(false));
    std::vector<KavexFileURI> folders;
    // Folders m0 to m999, one DCIM below each mount point. Only m999 is touched by the changing
    // line, which is why one change should give one report.
    for (int i = 0; i < kFolders; ++i) folders.push_back(makeFileURI(table.base + "/m" + std::to_string(i) + "/DCIM"));
    int reports = 0;
    KavexWatchFolderManager_Win manager({}, {}, [&](const KavexWatchFolder&, bool) { ++reports; }, folders);
    MountEventOptions options;
    options.table = newMountInfoSource(table.file);
    // A fixed empty answer keeps the lookup of real disks out of the timing; the device numbers in
    // the table are made up.
    options.uuid = [](unsigned, unsigned) { return std::string(); };
    options.watchKernel = false;
    MountEventSource source(std::move(options));
    // Opened while the file still lacks the last mount, which agrees with mounted being false
    // below, so the first pass is a mount and the second an unmount.
    source.open();
    // Both texts are built ahead; index 0 is the table with the last mount, index 1 the one
    // without.
    const std::string tables[2] = {table.withLast(true), table.withLast(false)};
    bool mounted = false;
    std::vector<MountEvent> events;
    for (auto _ : state) {
        // Flipping the state and rewriting the file are kept out of the time, leaving the read of
        // the table and the matching.
        state.PauseTiming();
        mounted = !mounted;
        kztest::writeFile(table.file, tables[mounted ? 0 : 1]);
        events.clear();
        state.ResumeTiming();
        source.readEvents(&events);
        for (const MountEvent& e : events) manager.onDiskConnectionChange(e.root, e.kind == MountEventKind::Mounted);
    }
    // Three passes are mount, unmount, mount and must give exactly 3 reports. A missed change or a
    // second matching folder would make the timing meaningless.
    if (reports != static_cast<int>(state.iterations())) state.SkipWithError("one report per change expected");
}
BENCHMARK(BM_MatchOneMountChange)->Unit(benchmark::kMillisecond);

void BM_FindmntReadsTheSameTable(benchmark::State& state) {
    if (!kztest::haveProgram("findmnt")) {
        state.SkipWithError("findmnt missing");
        return;
    }
    MountTable table;
    kztest::writeFile(table.file, table.withLast(true));
    for (auto _ : state) {
        kztest::CommandResult r = kztest::runCommand({"findmnt", "-F", table.file, "-n", "-r", "-o", "TARGET"});
        if (r.exitCode != 0) state.SkipWithError(r.output.c_str());
    }
}
BENCHMARK(BM_FindmntReadsTheSameTable)->Unit(benchmark::kMillisecond);

}  // namespace
