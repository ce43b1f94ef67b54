#pragma once
// An independent raw libmosquitto client for tests: records every message on
// its filters (topic, bytes, qos, retain) and publishes raw bytes. Thread-safe.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kztest {

struct ObservedMessage {
    std::string topic;
    std::string bytes;  // exactly as received, NULs included
    int qos = 0;
    bool retain = false;
};

class MqttObserver {
public:
    // Connects to 127.0.0.1:port and subscribes the filters (qos 2); check ok().
    MqttObserver(int port, const std::vector<std::string>& filters, const std::string& user = "",
                 const std::string& password = "");
    ~MqttObserver();
    MqttObserver(const MqttObserver&) = delete;
    MqttObserver& operator=(const MqttObserver&) = delete;

    bool ok() const { return m_ok; }
    std::vector<ObservedMessage> messages();
    // Waits (up to timeoutMs) until pred holds for the recorded list; returns the list.
    std::vector<ObservedMessage> waitFor(const std::function<bool(const std::vector<ObservedMessage>&)>& pred,
                                         int timeoutMs = 5000);
    // Waits for the first message on exactly this topic; false on time-out.
    bool waitForTopic(const std::string& topic, ObservedMessage* out = nullptr, int timeoutMs = 5000);
    // Publishes raw bytes and waits until the broker has them (qos 1/2) or sent (qos 0).
    bool publish(const std::string& topic, const std::string& bytes, int qos = 2, bool retain = false);
    void clear();

private:
    static void onMessage(mosquitto*, void*, const ::mosquitto_message*);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onPublish(mosquitto*, void*, int);
    mosquitto* m_mosq = nullptr;
    bool m_ok = false;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<ObservedMessage> m_messages;
    int m_subacks = 0;
    std::vector<int> m_published;
};

}  // namespace kztest
