#include "sdk-core/messages/unanswered_adds.h"

#include <algorithm>

using KXMessageBus::MediaService::KXMsgAddMediaReq;
using KXMessageBus::MediaService::KXMsgMediaAdded;

void KXUnansweredMediaAdds::sent(const KXMsgAddMediaReq& add) {
    if (add.getPath().empty()) return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_adds[add.getPath()] = {m_next++, add};
}

void KXUnansweredMediaAdds::answered(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_adds.erase(path);
}

bool KXUnansweredMediaAdds::answeredPath(const std::string& payload, std::string* path) {
    // Media lists travel on the same topic: only the answer's type is read in full.
    if (payload.find(KXMsgMediaAdded().getMsgGUID()) == std::string::npos) return false;
    KXMsgMediaAdded answer;
    if (!answer.deserialize(payload)) return false;
    *path = answer.getMedia().getUrl();
    return true;
}

bool KXUnansweredMediaAdds::saysReady(const std::string& payload) { return payload.compare(0, 4, "true") == 0; }

std::vector<KXMsgAddMediaReq> KXUnansweredMediaAdds::unanswered() const {
    std::vector<std::pair<uint64_t, KXMsgAddMediaReq>> ordered;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [path, entry] : m_adds) ordered.push_back(entry);
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KXMsgAddMediaReq> adds;
    for (auto& [order, add] : ordered) adds.push_back(std::move(add));
    return adds;
}

size_t KXUnansweredMediaAdds::size() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_adds.size();
}
