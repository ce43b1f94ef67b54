#include "plugin/share_library.h"

#include <chrono>
#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_service.h"

using namespace KXMessageBus;

MediaLibraryLookup::MediaLibraryLookup(KXMsgBus* bus) : KXServiceProxyClient(bus) {}

MediaLibraryLookup::~MediaLibraryLookup() { detach(); }

void MediaLibraryLookup::onConnect(int) { subscribe("kavex/media/command/mediainfo", 2); }

void MediaLibraryLookup::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic != "kavex/media/command/mediainfo")
        return;
    MediaService::KXMsgMediaSet set;
    if (!readMessage(message, set))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_awaited.empty() || set.getRequestid() != m_awaited)
            return;
        m_answer = set.getMedia();
        m_answered = true;
    }
    m_cond.notify_all();
}

bool MediaLibraryLookup::lookUp(const std::vector<std::string>& zemis, std::map<std::string, KXSerializableMedia>* found) {
    found->clear();
    if (zemis.empty())
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_awaited = getName() + "-share-" + std::to_string(++m_counter);
    m_answered = false;
    m_answer.clear();
    MediaService::KXMsgMediaSetRequest request;
    request.setRequestid(m_awaited);
    request.setMediaList(zemis);
    // Published under the lock: the answer cannot be stored before we wait.
    const bool sent = publishMessage(&request, false, 2) == 0;
    const bool answered =
        sent && m_cond.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_answered; });
    m_awaited.clear();
    if (!answered) {
        KX_LOG_ERROR("MediaLibraryLookup::lookUp failed: %s\n", sent ? "no answer from the media library" : "not sent");
        return false;
    }
    for (const KXSerializableMedia& m : m_answer)
        (*found)[m.getZemi()] = m;
    return true;
}

bool MediaLibraryLookup::members(const std::string& zemi, const std::string& folder,
                                 std::vector<KXSerializableMedia>* found) {
    found->clear();
    MediaService::KXMsgFolderContentsReq ask;
    ask.setFolderPath(folder);
    ask.setParentZemi(zemi);
    std::unique_ptr<KXMsgBusMessage> answer(request(&ask, kWaitMs));
    MediaService::KXMsgFolderContentsResponseInfo reply;
    if (!answer || !readMessage(answer.get(), reply) || reply.getReturnCode().getCode() != 0) {
        KX_LOG_ERROR("MediaLibraryLookup::members failed: no list of the members of %s\n", zemi.c_str());
        return false;
    }
    for (const KXSerializableMedia& m : reply.getMedia())
        if (m.getZemi() != zemi) found->push_back(m);
    return true;
}
