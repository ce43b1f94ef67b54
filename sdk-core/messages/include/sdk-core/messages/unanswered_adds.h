#pragma once
// The adds a sender has published to the media service and not yet seen
// answered. The requests the media service had queued die with it: once it
// announces itself again ("kavex/media/command/ready" "true"), each unanswered
// add is sent again. The service makes one library item of an add sent twice
// (the second finds the first's). Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/messages/media_service.h"

class KXUnansweredMediaAdds {
public:
    static constexpr const char* kReadyTopic = "kavex/media/command/ready";
    static constexpr const char* kAnswerTopic = "kavex/media/command/mediainfo";

    // Remembers an add under its path; a later add of the same path replaces it.
    void sent(const KXMessageBus::MediaService::KXMsgAddMediaReq& add);
    // Forgets the add of this path: its answer came, whatever it says.
    void answered(const std::string& path);
    // The path an answer of the media service ("MediaService::MediaAdded") is
    // about; false for any other payload.
    static bool answeredPath(const std::string& payload, std::string* path);
    // True for a ready payload that says the service is there.
    static bool saysReady(const std::string& payload);
    // The adds to send again, oldest first.
    std::vector<KXMessageBus::MediaService::KXMsgAddMediaReq> unanswered() const;
    size_t size() const;

private:
    mutable std::mutex m_lock;  // guards what follows
    uint64_t m_next = 0;
    std::map<std::string, std::pair<uint64_t, KXMessageBus::MediaService::KXMsgAddMediaReq>> m_adds;
};
