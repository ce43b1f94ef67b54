#pragma once
// A send delegate that keeps what would go out: each message's type name and
// wire text. Thread-safe (controllers send from their own threads).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/updateservice/send_delegate.h"
#include "sdk-core/msgbus/msg_base.h"
#include "testsupport/testsupport.h"

struct SentMessage {
    std::string type;
    std::string topic;
    std::string text;
};

class RecordingDelegate : public IUpdateServiceSendDelegate {
public:
    void Send(KXMessageBus::KXMsgBase* message, int) override {
        if (!message) return;
        std::lock_guard<std::mutex> g(m_mutex);
        m_sent.push_back(SentMessage{message->getMsgGUID(), message->getDefaultTopic(), message->serialize()});
    }
    std::vector<SentMessage> sent() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_sent;
    }
    std::vector<SentMessage> ofType(const std::string& type) {
        std::vector<SentMessage> out;
        for (const SentMessage& m : sent())
            if (m.type == type) out.push_back(m);
        return out;
    }
    // The recorded messages of the type, read back as M.
    template <class M>
    std::vector<M> parsed(const std::string& type) {
        std::vector<M> out;
        for (const SentMessage& m : ofType(type)) {
            M message;
            EXPECT_TRUE(message.deserialize(m.text)) << m.text;
            out.push_back(message);
        }
        return out;
    }
    bool waitForCount(const std::string& type, size_t n) {
        return kztest::eventually([&] { return ofType(type).size() >= n; }, 10000);
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_sent.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<SentMessage> m_sent;
};
