#pragma once
// The service side of the engine pages' real runs: the media service program
// on the test's broker with media added as the media library adds them (the
// records it announces, as the media library passes them on), and the host's
// job dispatcher and launcher running export workers.
//
// Before these start: the test's service folders (kztest::useServiceFolders)
// with the broker's credential. Main thread only.
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/launcher.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/qt_media_proxy.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"

namespace pageview {

class MediaLibrary {
public:
    MediaLibrary() = default;
    ~MediaLibrary() {
        if (m_twin) m_twin->setServiceInterface(nullptr);
        m_media.reset();
        if (m_bus) m_bus->disconnect();
        m_twin.reset();
        m_service.kill();
    }
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    bool start(int brokerPort, const char* user, const char* password) {
        if (!m_service.start(MEDIA_SERVICE_PROGRAM, brokerPort, "kavex/media/command/ready", user, password))
            return false;
        m_bus = std::make_unique<KXMsgBus>("media-library-test", "127.0.0.1", brokerPort);
        m_twin = std::make_unique<QtMediaServiceMsgBusProxy>(nullptr, m_bus.get());
        m_media = std::make_unique<MediaServiceMsgBusProxy>(m_bus.get(), m_twin.get());
        m_twin->setServiceInterface(m_media.get());
        QObject::connect(m_twin.get(), &QtMediaServiceMsgBusProxy::AddMedia, &m_context, [this](QString json) {
            for (const QJsonValue& m : QJsonDocument::fromJson(json.toUtf8()).object().value("media").toArray())
                m_announced.push_back(m.toObject());
        });
        return m_bus->connect() == 0;
    }

    // The record the media service announced for the file, with its "zemi" as the media library
    // sets it; empty when it did not come.
    QJsonObject announced(const std::string& path, int timeoutMs = 30000) {
        QJsonObject found;
        hosttest::processUntil([&] {
            for (const QJsonObject& m : m_announced)
                if (m.value("file_path").toString().toStdString() == path) found = m;
            return !found.isEmpty();
        }, timeoutMs);
        if (!found.isEmpty()) found["zemi"] = found.value("guid");
        return found;
    }
    // Adds the file ("video" or "photo") and answers its record.
    QJsonObject add(const std::string& path, const char* type) {
        KXMessageBus::MediaService::KXMsgAddMediaReq request;
        request.setPath(path);
        request.setType(type);
        if (m_media->sendMessage(&request) != 0) return {};
        return announced(path);
    }
    // Adds a later chapter of a recording as a member of its first chapter's group, as the folder
    // indexer and the camera import do; group members are not announced to the pages.
    bool addChapter(const std::string& path, const QString& firstZemi) {
        KXMessageBus::MediaService::KXMsgAddMediaReq request;
        request.setPath(path);
        request.setType("video");
        request.setParentzemi(firstZemi.toStdString());
        return m_media->sendMessage(&request) == 0;
    }
    // An H.264/AAC clip of ffmpeg's moving test picture and a tone, added to the library. The
    // library knows media by their contents: clips that must differ turn the picture's hue.
    // The rate as ffmpeg takes it ("30", "30000/1001").
    QJsonObject addClip(const std::string& path, const std::string& size, const std::string& rate, double seconds,
                        int hue = 0) {
        if (!makeClip(path, size, rate, seconds, hue)) return {};
        return add(path, "video");
    }
    QJsonObject addClip(const std::string& path, const std::string& size, int fps, double seconds, int hue = 0) {
        return addClip(path, size, std::to_string(fps), seconds, hue);
    }
    static bool makeClip(const std::string& path, const std::string& size, int fps, double seconds, int hue = 0) {
        return makeClip(path, size, std::to_string(fps), seconds, hue);
    }
    static bool makeClip(const std::string& path, const std::string& size, const std::string& rate, double seconds,
                         int hue = 0) {
        return kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-vf",
                                   "hue=h=" + std::to_string(hue), "-c:v", "libx264", "-preset", "ultrafast",
                                   "-pix_fmt", "yuv420p", "-c:a", "aac", path})
                   .exitCode == 0;
    }
    // Ends the media service now (also from an exit handler, where this object is never destroyed).
    void stopService() { m_service.kill(); }
    // The announcements so far, oldest first.
    const std::vector<QJsonObject>& announcements() const { return m_announced; }

private:
    kztest::ServiceProgram m_service;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<QtMediaServiceMsgBusProxy> m_twin;
    std::unique_ptr<MediaServiceMsgBusProxy> m_media;
    QObject m_context;  // delivers the proxy's announcements on this thread
    std::vector<QJsonObject> m_announced;
};

// The host's job dispatcher and launcher on their own bus connection; the launcher starts export
// workers from a program folder of the test's own.
class ExportJobs {
public:
    ExportJobs() = default;
    ~ExportJobs() {
        m_launcher.reset();
        m_dispatcher.reset();
        if (m_bus) m_bus->disconnect();
        KXProcessExecutor::setProgramFolder(std::string());
    }
    ExportJobs(const ExportJobs&) = delete;
    ExportJobs& operator=(const ExportJobs&) = delete;

    // runtime: the service folders' runtime folder (mode 0700: the launch channels live there).
    bool start(int brokerPort, const std::string& runtime) {
        if (chmod(runtime.c_str(), 0700) != 0) return false;
        // The launcher knows its children by the executable in the program folder.
        std::error_code e;
        std::filesystem::copy_file(EXPORT_WORKER_PROGRAM, m_workers.file("KavexExportWorker"), e);
        if (e) return false;
        KXProcessExecutor::setProgramFolder(m_workers.path());
        m_bus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", brokerPort);
        m_launcher = std::make_unique<LauncherMsgBusClient>(m_bus.get());
        m_launcher->setChildPort(brokerPort);
        m_launcher->startWatchdog();
        m_dispatcher = std::make_unique<DispatcherMsgBusClient>(m_bus.get(), false);
        m_dispatcher->startThread();
        return m_bus->connect() == 0;
    }

private:
    kztest::TempDir m_workers;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<LauncherMsgBusClient> m_launcher;
    std::unique_ptr<DispatcherMsgBusClient> m_dispatcher;
};

}  // namespace pageview
