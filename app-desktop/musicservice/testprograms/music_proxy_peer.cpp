// A storyteller page's side of the music service for the service's tests: the
// music proxy on the broker of argument 1 (its port) sends the requests named
// by the other arguments, in order, and prints each answer as one line; it
// ends after as many answers as requests, or after 20 s (exit code 1).
//   requests: catalog | template:<id> | defaultsong | waveform:<id>:<secs>:<samples> | videocatalog
//   lines:    catalog <text> | template <id> <path> <template> | defaultsong <id> <path> <song> |
//             waveform <id> <secs> <samples> <start> <length> <json> | videocatalog <text>
// Song updates and download notices are printed too ("songinfo <id>",
// "downloading <id>") but are no answers.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/proxies/music_proxy.h"
#include "sdk-core/msgbus/msgbus.h"

namespace {

class PeerCallback : public KXMusicServiceCallback {
public:
    void musicCatalogReceived(const std::string& catalog) override { answer("catalog " + catalog); }
    void songTemplateReceived(const std::string& id, const std::string& path, const std::string& text) override {
        answer("template " + id + " " + path + " " + text);
    }
    void defaultSongReceived(const std::string& id, const std::string& path, const std::string& song) override {
        answer("defaultsong " + id + " " + path + " " + song);
    }
    void waveformDataReceived(const std::string& id, uint32_t secs, uint32_t samples, uint32_t start, uint32_t length,
                              const std::string& json) override {
        std::ostringstream line;
        line << "waveform " << id << ' ' << secs << ' ' << samples << ' ' << start << ' ' << length << ' ' << json;
        answer(line.str());
    }
    void videoCatalogReceived(const std::string& catalog) override { answer("videocatalog " + catalog); }
    void songInfoUpdated(int id, const std::string&) override { print("songinfo " + std::to_string(id)); }
    void songDownloading(int id) override { print("downloading " + std::to_string(id)); }

    bool waitForAnswers(size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_arrived.wait_for(hold, std::chrono::seconds(20), [&] { return m_answers >= count; });
    }

private:
    void print(const std::string& line) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    void answer(const std::string& line) {
        print(line);
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_answers;
        m_arrived.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_arrived;
    size_t m_answers = 0;
};

std::vector<std::string> splitRequest(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT REQUEST...\n", argv[0]);
        return 2;
    }
    KXMsgBus bus("catalog", "127.0.0.1", std::atoi(argv[1]));
    PeerCallback callback;
    MusicServiceMsgBusProxy proxy(&bus, &callback);
    if (bus.connect() != 0) {
        std::fprintf(stderr, "no broker on port %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::string> r = splitRequest(argv[i]);
        if (r[0] == "catalog") {
            proxy.requestMusicCatalog();
        } else if (r[0] == "template" && r.size() == 2) {
            proxy.requestSongTemplate(uint32_t(std::strtoul(r[1].c_str(), nullptr, 10)));
        } else if (r[0] == "defaultsong") {
            proxy.requestDefaultSong();
        } else if (r[0] == "waveform" && r.size() == 4) {
            proxy.requestWaveformData(uint32_t(std::strtoul(r[1].c_str(), nullptr, 10)), r[2], r[3], "0", "0");
        } else if (r[0] == "videocatalog") {
            proxy.requestVideoCatalog();
        } else {
            std::fprintf(stderr, "unknown request %s\n", argv[i]);
            bus.disconnect();
            return 2;
        }
    }
    const bool answered = callback.waitForAnswers(size_t(argc - 2));
    bus.disconnect();
    return answered ? 0 : 1;
}
