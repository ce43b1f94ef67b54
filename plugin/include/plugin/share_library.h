#pragma once
// Finds the stored files of media items by zemi, so that a share sends what
// the library holds and never a path a page made up.
//
// Threads: lookUp blocks its caller (never the GUI thread) for at most the
// wait; answers arrive on the event thread. m_mutex guards the awaited id and
// the answer.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/media_records.h"

class ShareMediaLibrary {
public:
    virtual ~ShareMediaLibrary() = default;
    // The library's records of the zemis, by zemi; false when the library
    // did not answer in time. Zemis it does not know are absent.
    virtual bool lookUp(const std::vector<std::string>& zemis,
                        std::map<std::string, KXMessageBus::KXSerializableMedia>* found) = 0;
    // The members of the group the zemi heads whose files lie in the folder (the later
    // chapters of a recording); false when the library did not answer.
    virtual bool members(const std::string& zemi, const std::string& folder,
                         std::vector<KXMessageBus::KXSerializableMedia>* found) = 0;
};

class MediaLibraryLookup : public KXServiceProxyClient, public ShareMediaLibrary {
public:
    static constexpr int kWaitMs = 5000;

    explicit MediaLibraryLookup(KXMsgBus* bus);
    ~MediaLibraryLookup() override;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;
    bool lookUp(const std::vector<std::string>& zemis,
                std::map<std::string, KXMessageBus::KXSerializableMedia>* found) override;
    bool members(const std::string& zemi, const std::string& folder,
                 std::vector<KXMessageBus::KXSerializableMedia>* found) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::string m_awaited;
    bool m_answered = false;
    std::vector<KXMessageBus::KXSerializableMedia> m_answer;
    unsigned m_counter = 0;
};
