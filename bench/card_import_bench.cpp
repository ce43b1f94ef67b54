// A camera card of 20,000 photos (100 folders of 200) imported through the host
// program as a user runs it: offscreen, every plug-in page loaded, the services
// its pages start, the card presented through the test mount table (see
// docs/test-mounts.md) and its import asked for as the devices page's Import does.
// Then the card is announced again (taken out and put back), and the host is
// restarted on the same library.
//
// Counters (MB, resident sizes once they have settled): the host's and the media
// folder service's after the import, after the card came again and after the
// restart; each after-import and card-again figure over the after-restart one
// (the ratios); both programs' peaks; the import's seconds; the library's items.
//
// KZ_BENCH_CARD_PHOTOS sets another number of photos (200 a folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_program.h"
#include "sdk-core/messages/device_service.h"
#include "resident_size.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPerFolder = 200;
constexpr const char* kUser = "kavex-bench";
constexpr const char* kPassword = "card-bench-pass";
constexpr const char* kCardSource = "/dev/kz-bench-card";
constexpr const char* kDevices = "kavex/device/status/connectedDevices";

int photoCount() {
    const char* n = std::getenv("KZ_BENCH_CARD_PHOTOS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 20000;
}

// The process of this run (its HOME) whose program is named so; -1 when none.
int findProgram(const std::string& name, const std::string& home) {
    const std::string wanted = "HOME=" + home;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", e);
        if (e || exe.filename() != name) continue;
        const std::string env = kztest::readFile(entry.path().string() + "/environ");
        for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
            if (env.compare(at, wanted.size() + 1, wanted + '\0') == 0) return std::atoi(pid.c_str());
            if (env.find('\0', at) == std::string::npos) break;
        }
    }
    return -1;
}

// The run's folder service, once the pages have started it; -1 when it never comes.
int folderService(const std::string& home) {
    for (int i = 0; i < 600; ++i) {
        const int pid = findProgram("KavexMediaFolderService", home);
        if (pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// Waits until the resident size of pid has moved less than 2% over 10 s (at most limit); its size then.
double settledMb(int pid, std::chrono::seconds limit = std::chrono::seconds(180)) {
    const auto end = Clock::now() + limit;
    std::vector<double> last;
    while (Clock::now() < end) {
        const double now = kzbench::residentMb(pid, "VmRSS:");
        if (now < 0) return -1;
        last.push_back(now);
        if (last.size() > 10) last.erase(last.begin());
        if (last.size() == 10) {
            const auto [lo, hi] = std::minmax_element(last.begin(), last.end());
            if (*hi - *lo <= 0.02 * *hi) return now;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return kzbench::residentMb(pid, "VmRSS:");
}

// The card, made once: photos that differ in their maker notes, a day a folder.
struct Card {
    kztest::TempDir dir;
    std::string root = dir.file("card");
    std::string error;
    int photos = photoCount();
    Card() {
        const std::string photo = kztest::readFile(kzmedia::makerNoteJpeg("Kavex", std::string(6, '\0') + "ABCD", "VIRO5"));
        const size_t note = photo.find("ABCD");
        if (photo.empty() || note == std::string::npos) {
            error = "the photo fixture could not be made";
            return;
        }
        fs::create_directories(root + "/MISC");
        kztest::writeFile(root + "/MISC/version.txt", "{\"camera type\":\"VIRO5\",\"firmware version\":"
                                                     "\"VR4.02.05.00.00\",\"camera serial number\":\"C747\"}");
        const time_t day0 = 1704110400;  // 2024-01-01 12:00 UTC
        for (int i = 0; i < photos; ++i) {
            char folder[64], name[32];
            std::snprintf(folder, sizeof folder, "/DCIM/%03dKAVX", 100 + i / kPerFolder);
            std::snprintf(name, sizeof name, "/KAVX%04d.JPG", i % kPerFolder + 1);
            if (i % kPerFolder == 0) fs::create_directories(root + folder);
            std::string bytes = photo;
            for (int k = 0; k < 4; ++k) bytes[note + size_t(k)] = char((i >> (8 * k)) & 0xff);
            const std::string path = root + folder + name;
            if (!kztest::writeFile(path, bytes)) {
                error = "the card could not be written";
                return;
            }
            // A folder a day: the import's day folders never hold two files of one name.
            const time_t when = day0 + time_t(i / kPerFolder) * 86400 + i % kPerFolder;
            struct timespec times[2] = {{when, 0}, {when, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }
};

Card& card() {
    static Card c;
    return c;
}

// One home for the whole case: the host started in it twice.
class Run {
public:
    Run() {
        for (const char* d : {"/.config", "/.local/share", "/.local/state", "/.cache", "/run", "/by-uuid"})
            fs::create_directories(m_home.path() + d);
        chmod(m_home.file("run").c_str(), 0700);
        const std::string& h = m_home.path();
        const std::pair<const char*, std::string> vars[] = {
            {"HOME", h}, {"XDG_CONFIG_HOME", h + "/.config"}, {"XDG_DATA_HOME", h + "/.local/share"},
            {"XDG_STATE_HOME", h + "/.local/state"}, {"XDG_CACHE_HOME", h + "/.cache"}, {"XDG_RUNTIME_DIR", h + "/run"},
            {"KAVEX_MOUNTINFO", m_table}, {"KAVEX_DISK_BY_UUID", h + "/by-uuid"},
            {"KAVEX_REMOVABLE_SOURCES", kCardSource}, {"KAVEX_BUS_USER", kUser}, {"KAVEX_BUS_PASSWORD", kPassword},
            {"QT_QPA_PLATFORM", "offscreen"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"ALSOFT_DRIVERS", "null"},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + h + "/no-bus"}};
        for (const auto& [name, value] : vars) setenv(name, value.c_str(), 1);
        unsetenv("DISPLAY");
        mount(false);
    }
    ~Run() {
        stopHost();
        for (const char* v : {"KAVEX_MOUNTINFO", "KAVEX_DISK_BY_UUID", "KAVEX_REMOVABLE_SOURCES"}) unsetenv(v);
    }
    const std::string& home() const { return m_home.path(); }
    int host() const { return m_host; }

    // The card in or out of the mount table, replaced whole as the services' watch expects.
    void mount(bool in) {
        std::string table = "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        if (in) table += "700 1 8:17 / " + card().root + " rw,nosuid - vfat " + kCardSource + " rw\n";
        kztest::writeFile(m_table + ".next", table);
        std::rename((m_table + ".next").c_str(), m_table.c_str());
    }

    // Starts the host on the library page and connects the bus watcher; false when it does not come up.
    bool startHost() {
        const std::string log = m_home.file("host-" + std::to_string(++m_starts) + ".log");
        const pid_t pid = kzbench::startHostProgram(HOST_PROGRAM, "KavexCatalogPlugin", log);
        if (pid <= 0) return false;
        m_host = pid;
        int port = 0;
        for (int i = 0; i < 1200 && port == 0; ++i) {
            const std::string text = kztest::readFile(log);
            const size_t at = text.find("broker on 127.0.0.1:");
            if (at != std::string::npos) port = std::atoi(text.c_str() + at + std::strlen("broker on 127.0.0.1:"));
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (port == 0) return false;
        m_bus = std::make_unique<kztest::MqttObserver>(
            port, std::vector<std::string>{kDevices, "kavex/device/event/offloadProgress",
                                           "kavex/device/event/offloadFinished"},
            kUser, kPassword);
        // Up once its page is shown.
        for (int i = 0; i < 1200; ++i) {
            if (kztest::pluginShown(kztest::readFile(log), "KavexCatalogPlugin")) return m_bus->ok();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Asks the host to quit as Ctrl+Q does and waits until it and its folder service are gone.
    void stopHost() {
        if (m_host <= 0) return;
        const int folders = findProgram("KavexMediaFolderService", home());
        if (m_bus) m_bus->publish("kavex/zmr/command/requestappquit", "{}");
        bool ended = false;
        for (int i = 0; i < 1200 && !ended; ++i) {
            ended = waitpid(m_host, nullptr, WNOHANG) == m_host;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            ::kill(m_host, SIGKILL);
            waitpid(m_host, nullptr, 0);
        }
        m_host = -1;
        for (int i = 0; i < 600 && folders > 0 && ::kill(folders, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_bus.reset();
    }

    // The card catalogued (ready, its photos counted for import); its device id, or "" when it never is.
    std::string waitCatalogued(int photos) {
        std::string device;
        m_bus->waitFor([&](const std::vector<kztest::ObservedMessage>& ms) {
            // The latest list of the devices says where the card is.
            for (auto m = ms.rbegin(); m != ms.rend(); ++m) {
                if (m->topic != kDevices) continue;
                std::string text = m->bytes;
                while (!text.empty() && text.back() == '\0') text.pop_back();
                KXMessageBus::DeviceService::KXConnectedDevicesMsg list;
                if (!list.deserialize(text) || list.getDeviceArray().empty()) return false;
                KXMessageBus::DeviceService::KXDeviceInfo card = list.getDeviceArray()[0];
                if (card.getDeviceState() != "Ready" || card.cardInfo().getFilesForImport() < photos) return false;
                device = card.getDeviceId();
                return true;
            }
            return false;
        }, 600000);
        return device;
    }
    // The card's import asked for until it runs; false when it never does.
    bool importCard(int photos) {
        const std::string device = waitCatalogued(photos);
        if (device.empty()) return false;
        KXMessageBus::DeviceService::KXOffloadAllMsg offload;
        offload.setDeviceId(device);
        for (int tries = 0; tries < 10; ++tries) {
            m_bus->publish(offload.getDefaultTopic(), offload.serialize());
            const auto seen = m_bus->waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
                for (const auto& m : ms)
                    if (m.topic == "kavex/device/event/offloadProgress" || m.topic == "kavex/device/event/offloadFinished")
                        return true;
                return false;
            }, 60000);
            for (const auto& m : seen) {
                if (m.topic == "kavex/device/event/offloadProgress") return true;
                if (m.topic == "kavex/device/event/offloadFinished") {
                    std::fprintf(stderr, "the import ended at once: %s\n", m.bytes.c_str());
                    return false;
                }
            }
        }
        return false;
    }
    // The end of the host's last log, for a run that failed.
    std::string logTail() const {
        const std::string text = kztest::readFile(m_home.file("host-" + std::to_string(m_starts) + ".log"));
        return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    bool waitImported() { return m_bus->waitForTopic("kavex/device/event/offloadFinished", nullptr, 3600 * 1000); }
    void clearBus() { m_bus->clear(); }

private:
    kztest::TempDir m_home;
    std::string m_table = m_home.file("mountinfo");
    int m_host = -1;
    int m_starts = 0;
    std::unique_ptr<kztest::MqttObserver> m_bus;
};

void BM_CardImportResidentSizes(benchmark::State& state) {
    Card& c = card();
    if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
    for (auto _ : state) {
        Run run;
        if (!run.startHost()) {
            std::fprintf(stderr, "%s\n", run.logTail().c_str());
            return state.SkipWithError("the host did not start");
        }
        const std::string db = run.home() + "/.local/share/Kavex/Databases/media.db";
        auto items = [&] { return kztest::sqliteNumber(db, "SELECT count(*) FROM media"); };

        run.mount(true);
        const auto start = Clock::now();
        if (!run.importCard(c.photos)) {
            std::fprintf(stderr, "%s\n", run.logTail().c_str());
            return state.SkipWithError("the card's import did not start");
        }
        if (!run.waitImported()) return state.SkipWithError("the import did not end");
        for (int i = 0; i < 600 && items() < c.photos; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        const int folders = folderService(run.home());
        state.counters["host_import_mb"] = settledMb(run.host());
        state.counters["folder_import_mb"] = settledMb(folders);

        // The card taken out and put back: announced again.
        run.mount(false);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        run.clearBus();
        run.mount(true);
        run.waitCatalogued(0);
        state.counters["host_card_again_mb"] = settledMb(run.host());
        state.counters["folder_card_again_mb"] = settledMb(folders);
        state.counters["host_peak_mb"] = kzbench::residentMb(run.host(), "VmHWM:");
        state.counters["folder_peak_mb"] = kzbench::residentMb(folders, "VmHWM:");
        state.counters["library_items"] = items();

        // The same library after a restart, the card still in.
        run.stopHost();
        if (!run.startHost()) return state.SkipWithError("the host did not start again");
        const double hostRestart = settledMb(run.host());
        const double folderRestart = settledMb(folderService(run.home()));
        state.counters["host_restart_mb"] = hostRestart;
        state.counters["folder_restart_mb"] = folderRestart;
        state.counters["host_import_ratio"] = state.counters["host_import_mb"] / hostRestart;
        state.counters["host_card_again_ratio"] = state.counters["host_card_again_mb"] / hostRestart;
        state.counters["folder_import_ratio"] = state.counters["folder_import_mb"] / folderRestart;
        state.counters["folder_card_again_ratio"] = state.counters["folder_card_again_mb"] / folderRestart;
    }
}
BENCHMARK(BM_CardImportResidentSizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
