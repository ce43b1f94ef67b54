#pragma once
// Media that other programs export reach the media library: handed to the
// host's media intake (KXMediaIntake) or dropped as ".zmrscfile" marker files
// in the exports folder whose first line names the file; ExportIntake holds
// the queue behind both. Paths handed in before the media
// service has announced itself are kept and sent once it is ready, in order;
// markers stay in their folder until their request has gone out.
// Thread-safe: the marker scan runs on a worker thread, the rest on any.
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Media handed to the host (a base of the host's main window).
class KXMediaIntake {
public:
    virtual ~KXMediaIntake() = default;
    // Always true: the media is sent now or kept until the media service is ready.
    virtual bool addExportedMedia(QString path) = 0;
};

// The queue behind the host's intake: the pending list is KavexHostImpl's, kept here
// because the marker scans still running on pool threads share it with the window.
class ExportIntake {
public:
    // Publishes one raw message; true when it went out.
    using Publish = std::function<bool(const std::string& topic, const std::string& payload)>;
    explicit ExportIntake(Publish publish);

    // Always true: the request is sent now or kept until the service is ready.
    bool addExportedMedia(const std::string& path);
    // The media service announced itself: kept requests go out.
    void setMediaServiceReady(bool ready);
    // Takes in every marker of the folder; a marker is deleted once its request was
    // published, and otherwise stays for the next pass (the media service not ready yet,
    // the bus down, or the marker unreadable on three tries 500 ms apart). Returns how many
    // were taken; *unfinished (when given) counts the markers still empty, which their writer
    // may not have filled yet. Blocking file work: call it off the UI thread.
    int parseExportsDirectory(const std::string& folder, int* unfinished = nullptr);
    std::vector<std::string> pending() const;

    static constexpr int kOpenRetries = 2;
    static constexpr int kOpenRetryMs = 500;

private:
    // Publishes the add request; false when it did not go out.
    bool addExported(const std::string& path);
    Publish m_publish;
    mutable std::mutex m_lock;  // guards m_ready and m_pending
    bool m_ready = false;
    std::vector<std::string> m_pending;
};
