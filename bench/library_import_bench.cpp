// A folder import of 20,000 or 60,000 camera files (nine in ten camera photos, one in ten camera
// videos, in camera folders of 1,000) through the built media folder service and media service on a
// real broker, the folder service driving the adds one by one as it does for a watched folder; once
// with the library page asking for the recent media every 3 s without a limit (as it did before it
// asked for pages: the service answers with a page and how many follow; each answer timed from
// request to receipt), once without. The time is the import's, from the index request to its end.
//
// Counters: each service's peak resident size (VmHWM) and its resident size 5 s after the import
// ended, in MB; the list answers' median and slowest time in seconds; the files the library holds at
// the end. Asking, the page then asks once more for the whole recent list (as it does when it
// opens): its time and records, and the media service's peak and resident size 2 s after it.
//
// The card is made once under the temporary folder, about 100 MB per 1,000 files: the 20,000 files
// first, the other 40,000 beside them when a 60,000-file case runs; it is removed when the program
// ends (a killed run leaves it in $TMPDIR as kztest-*).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/proxies/media_folder_proxy.h"
#include "plugin/proxies/media_proxy.h"
#include "sdk-core/msgbus/msgbus.h"
#include "resident_size.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFolderFiles = 1000;  // per camera folder, one in ten a video
constexpr int kFirstFiles = 20000;   // the card's first part; the 60,000-file cases add the rest
constexpr auto kAskEvery = std::chrono::seconds(3);
constexpr auto kSettle = std::chrono::seconds(5);
constexpr int kImportWaitMs = 3600 * 1000;

// The files, made once: camera photos that differ in their maker notes and camera clips that differ in
// their movie's creation time, so that each is an item of its own. "first" holds the first 20,000,
// "rest" the next 40,000; a 20,000-file import indexes "first", a 60,000-file one the whole card.
struct CameraCard {
    std::string error;
    kztest::TempDir dir;
    std::string root = dir.file("card");
    int made = 0;
    std::string photo, clip;
    size_t note = std::string::npos, mvhd = std::string::npos;

    // The folder to index for this many files, made as far as needed; empty on failure.
    std::string folderFor(int files) {
        if (!error.empty()) return {};
        if (photo.empty()) {
            photo = kztest::readFile(kzmedia::makerNoteJpeg("Kavex", std::string(6, '\0') + "ABCD"));
            clip = kztest::readFile(kzmedia::cameraClip(1.0));
            note = photo.find("ABCD");
            mvhd = clip.find("mvhd");
            if (photo.empty() || clip.empty() || note == std::string::npos || mvhd == std::string::npos) {
                error = "the camera fixtures could not be made";
                return {};
            }
        }
        for (; made < files; ++made)
            if (!write(made)) return {};
        return files <= kFirstFiles ? root + "/first" : root;
    }

private:
    bool write(int i) {
        const int inFolder = i % kFolderFiles;
        char path[128];
        const bool video = inFolder % 10 == 9;
        std::snprintf(path, sizeof path, "/%s/DCIM/%03dKAVX", i < kFirstFiles ? "first" : "rest", 100 + i / kFolderFiles);
        if (inFolder == 0) fs::create_directories(root + path);
        std::snprintf(path + std::strlen(path), sizeof path - std::strlen(path), "/KAVX%04d.%s", inFolder + 1,
                      video ? "MP4" : "JPG");
        std::string bytes = video ? clip : photo;
        // mvhd: version and flags, then the creation time (32 bits in version 0).
        const size_t at = video ? mvhd + 8 : note;
        for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = char((i >> (8 * k)) & 0xff);
        if (kztest::writeFile(root + path, bytes)) return true;
        error = "the card could not be written";
        return false;
    }
};

CameraCard& card() {
    static CameraCard c;
    return c;
}

// The library page as far as this import goes: asks for the recent media and times each answer.
class LibraryPage : public KXMediaServiceCallback {
public:
    void recentMediaReceived(const MediaList& media, const std::string& requestId, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (requestId != m_asked || !m_waiting) return;
        m_waiting = false;
        m_seconds.push_back(std::chrono::duration<double>(Clock::now() - m_sent).count());
        m_listed = media.size();
        m_cond.notify_all();
    }
    // Sends one request (without a limit: the whole list) unless the last is unanswered.
    void ask(KXMediaServiceInterface& media, int limit = 0) {
        KXMessageBus::MediaService::KXMsgMediaFilter filter;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_waiting) return;
            m_waiting = true;
            m_asked = "KavexMediaModel2-" + std::to_string(++m_count);
            filter.setFilterID(m_asked);
            m_sent = Clock::now();
        }
        filter.setRecentlyAdded(true);
        if (limit > 0) filter.setLimit(limit);
        media.requestRecentMedia(filter);
    }
    std::vector<double> seconds() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seconds;
    }
    // Waits for the answer to the last request; its time in seconds and the records it listed, or -1.
    double waitAnswer(std::chrono::seconds limit, size_t* listed) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cond.wait_for(lock, limit, [&] { return !m_waiting; })) return -1;
        *listed = m_listed;
        return m_seconds.empty() ? -1 : m_seconds.back();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_waiting = false;
    int m_count = 0;
    std::string m_asked;
    Clock::time_point m_sent;
    std::vector<double> m_seconds;
    size_t m_listed = 0;
};

struct NoFolderEvents : KXMediaFolderServiceCallback {};

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Args: the files of the import; 1 when the page asks for the recent media during it.
void BM_LibraryImport(benchmark::State& state) {
    CameraCard& c = card();
    const std::string folder = c.folderFor(int(state.range(0)));
    if (folder.empty()) return state.SkipWithError(c.error.c_str());
    const bool asking = state.range(1) != 0;
    for (auto _ : state) {
        kztest::TempDir home;
        kztest::useServiceFolders(home);
        kztest::MosquittoBroker broker;
        kztest::ServiceProgram media, folders;
        if (!media.start(MEDIA_SERVICE_PROGRAM, broker.port(), "kavex/media/command/ready") ||
            !folders.start(MEDIA_FOLDER_SERVICE_PROGRAM, broker.port(), "kavex/mediafolder/status/ready"))
            return state.SkipWithError("the services did not start");
        kztest::MqttObserver finished(broker.port(), {MediaFolderServiceMsgBusProxy::kIndexFinishedTopic});
        KXMsgBus bus("bench-library-page", "127.0.0.1", broker.port());
        LibraryPage page;
        MediaServiceMsgBusProxy mediaProxy(&bus, &page);
        NoFolderEvents none;
        MediaFolderServiceMsgBusProxy folderProxy(&bus, &none);
        if (!finished.ok() || bus.connect() != 0) return state.SkipWithError("no bus");

        const auto start = Clock::now();
        folderProxy.indexFolder(makeFileURI(folder));
        std::atomic<bool> done{false};
        std::thread asker([&] {
            while (!done) {
                if (asking) page.ask(mediaProxy);
                for (auto until = Clock::now() + kAskEvery; !done && Clock::now() < until;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const bool ended = finished.waitForTopic(MediaFolderServiceMsgBusProxy::kIndexFinishedTopic, nullptr,
                                                 kImportWaitMs);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        done = true;
        asker.join();
        state.SetIterationTime(seconds);
        if (!ended) return state.SkipWithError("the import did not end");
        std::this_thread::sleep_for(kSettle);
        state.counters["media_peak_mb"] = kzbench::residentMb(media.pid(), "VmHWM:");
        state.counters["media_settled_mb"] = kzbench::residentMb(media.pid(), "VmRSS:");
        state.counters["folder_peak_mb"] = kzbench::residentMb(folders.pid(), "VmHWM:");
        state.counters["folder_settled_mb"] = kzbench::residentMb(folders.pid(), "VmRSS:");
        if (asking) {
            const std::vector<double> answers = page.seconds();
            state.counters["list_answers"] = double(answers.size());
            state.counters["list_median_s"] = median(answers);
            state.counters["list_max_s"] =
                answers.empty() ? -1 : *std::max_element(answers.begin(), answers.end());
        }
        if (asking) {
            // The whole list at once, as the page asked for it when it opened on this library.
            size_t listed = 0;
            page.ask(mediaProxy, 0);
            state.counters["whole_list_s"] = page.waitAnswer(std::chrono::seconds(120), &listed);
            state.counters["whole_list_items"] = double(listed);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            state.counters["media_peak_whole_mb"] = kzbench::residentMb(media.pid(), "VmHWM:");
            state.counters["media_after_whole_mb"] = kzbench::residentMb(media.pid(), "VmRSS:");
        }
        const std::string db = home.file("data") + "/Kavex/Databases/media.db";
        const kztest::CommandResult rows = kztest::runCommand({"sqlite3", db, "SELECT count(*) FROM media"});
        state.counters["library_items"] = std::atof(rows.output.c_str());
        bus.disconnect();
    }
}
BENCHMARK(BM_LibraryImport)
    ->ArgsProduct({{20000, 60000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
