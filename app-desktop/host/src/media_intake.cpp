#include "app-desktop/host/media_intake.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_service.h"

namespace fs = std::filesystem;

namespace {

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

ExportIntake::ExportIntake(Publish publish) : m_publish(std::move(publish)) {}

bool ExportIntake::addExported(const std::string& path) {
    KXMessageBus::MediaService::KXMsgAddMediaReq req;
    req.setPath(path);
    req.setSubtype("export");
    req.setType(endsWithNoCase(path, "jpg") || endsWithNoCase(path, "png") ? "photo" : "video");
    return m_publish && m_publish(req.getDefaultTopic(), req.serialize());
}

// Kept until the media service has announced itself, in place of waiting for it
// (3 s at most five times): the UI thread never blocks for 15 s, and nothing is
// sent to a service that is not there to take it.
bool ExportIntake::addExportedMedia(const std::string& path) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_ready) {
            m_pending.push_back(path);
            return true;
        }
    }
    if (!addExported(path)) {
        // Not lost: kept for the next ready announcement.
        std::lock_guard<std::mutex> g(m_lock);
        m_pending.push_back(path);
    }
    return true;
}

void ExportIntake::setMediaServiceReady(bool ready) {
    std::vector<std::string> toSend;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_ready = ready;
        if (!ready) return;
        toSend.swap(m_pending);
    }
    std::vector<std::string> failed;
    for (const std::string& p : toSend)
        if (!addExported(p)) failed.push_back(p);
    if (failed.empty()) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.insert(m_pending.begin(), failed.begin(), failed.end());
}

int ExportIntake::parseExportsDirectory(const std::string& folder, int* unfinished) {
    std::error_code ec;
    int taken = 0;
    if (unfinished) *unfinished = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec) || !endsWithNoCase(entry.path().filename().string(), ".zmrscfile")) continue;
        std::string line;
        {
            std::ifstream in(entry.path());
            // An exporter may still hold its marker: two more tries before it waits for the next pass.
            for (int retry = 0; !in && retry < kOpenRetries; ++retry) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kOpenRetryMs));
                in.clear();
                in.open(entry.path());
            }
            if (!in) {
                // Logged: an exported clip whose marker stays unreadable would otherwise wait unseen.
                KX_LOG_WARNING("ExportIntake::parseExportsDirectory: cannot read %s\n", entry.path().c_str());
                continue;
            }
            std::getline(in, line);
        }
        line = trim(line);
        if (line.empty()) {
            if (unfinished) ++*unfinished;
            continue;
        }
        // The marker is the only record of the clip until its request is out: until the media
        // service is ready and the bus takes the request, it stays for the next pass (rather
        // than a 15 s wait for the service: nothing is sent to one that has not announced itself).
        bool ready = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            ready = m_ready;
        }
        if (!ready || !addExported(line)) continue;
        fs::remove(entry.path(), ec);
        ++taken;
    }
    return taken;
}

std::vector<std::string> ExportIntake::pending() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pending;
}
