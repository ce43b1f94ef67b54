/*
 * Records what a local MQTT broker delivers, so that tests can wait for messages and inspect them.
 * The mosquitto network thread calls the static callbacks, which store each event under m_mutex
 * and signal m_cond. The waiting methods sleep on that condition and check the stored lists again.
 * The constructor connects, starts the thread and subscribes, and sets m_ok from whether the
 * broker acknowledged the subscriptions in time.
 */
#include "testsupport/mqtt_observer.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kztest {

namespace {
// Together with the process id this makes each client id distinct. A broker drops an existing
// client when another connects with the same id.
std::atomic<int> g_observerSeq{0};
}

MqttObserver::MqttObserver(int port, const std::vector<std::string>& filters, const std::string& user,
                           const std::string& password) {
    mosquitto_lib_init();
    std::string id = "kztest_observer_" + std::to_string(::getpid()) + "_" + std::to_string(g_observerSeq++);
    // The clean session keeps out messages queued for an earlier client, and this comes back as
    // the self argument of the callbacks.
    m_mosq = mosquitto_new(id.c_str(), true, this);
    if (!m_mosq)
        return;
    // Without it a small publish can wait on Nagle and a delayed ACK (~40 ms).
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    // The callbacks are set before the network thread starts, so no early event is missed.
    mosquitto_message_callback_set(m_mosq, &MqttObserver::onMessage);
    mosquitto_subscribe_callback_set(m_mosq, &MqttObserver::onSubscribe);
    mosquitto_publish_callback_set(m_mosq, &MqttObserver::onPublish);
    if (!user.empty())
        mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
    if (mosquitto_connect(m_mosq, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS)
        return;
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
        return;
    // A subscription caps the QoS of what it delivers, so asking for 2 lets messages arrive with
    // the QoS they were published with.
    for (const std::string& f : filters)
        mosquitto_subscribe(m_mosq, nullptr, f.c_str(), 2);
    std::unique_lock<std::mutex> lock(m_mutex);
    // Without this wait, a message published right after construction could reach the broker
    // before the subscription does. Acknowledgements that came in earlier are already counted, and
    // with no filters the condition holds at once.
    m_ok = m_cond.wait_for(lock, std::chrono::seconds(5), [&] { return m_subacks >= int(filters.size()); });
}

MqttObserver::~MqttObserver() {
    if (!m_mosq)
        return;
    // The disconnect must come first: loop_stop without force waits for the thread, which ends
    // only after a disconnect. The handle is destroyed last because the thread uses it.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void MqttObserver::onMessage(mosquitto*, void* self, const struct mosquitto_message* msg) {
    auto* o = static_cast<MqttObserver*>(self);
    // The library frees the message after the callback, so its contents are copied. The payload is
    // copied by length and may contain zero bytes.
    ObservedMessage m;
    m.topic = msg->topic ? msg->topic : "";
    if (msg->payload && msg->payloadlen > 0)
        m.bytes.assign(static_cast<const char*>(msg->payload), size_t(msg->payloadlen));
    m.qos = msg->qos;
    m.retain = msg->retain;
    std::lock_guard<std::mutex> lock(o->m_mutex);
    o->m_messages.push_back(std::move(m));
    o->m_cond.notify_all();
}

void MqttObserver::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* o = static_cast<MqttObserver*>(self);
    std::lock_guard<std::mutex> lock(o->m_mutex);
    // Each filter is subscribed by its own call, so one acknowledgement stands for one filter.
    ++o->m_subacks;
    o->m_cond.notify_all();
}

void MqttObserver::onPublish(mosquitto*, void* self, int mid) {
    auto* o = static_cast<MqttObserver*>(self);
    std::lock_guard<std::mutex> lock(o->m_mutex);
    o->m_published.push_back(mid);
    o->m_cond.notify_all();
}

std::vector<ObservedMessage> MqttObserver::messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, as the network thread may append at any moment.
    return m_messages;
}

void MqttObserver::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

// Returns the recorded messages on a timeout too, so the caller has to check them again. pred runs
// with m_mutex held and must not call back into this object, because the mutex is not recursive.
std::vector<ObservedMessage> MqttObserver::waitFor(
    const std::function<bool(const std::vector<ObservedMessage>&)>& pred, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_messages); });
    return m_messages;
}

// Messages recorded before the call count as well, and the oldest match is returned. Call clear()
// first to wait for a new one. On a timeout without a match, out is left untouched.
bool MqttObserver::waitForTopic(const std::string& topic, ObservedMessage* out, int timeoutMs) {
    auto list = waitFor(
        [&](const std::vector<ObservedMessage>& ms) {
            return std::any_of(ms.begin(), ms.end(), [&](const ObservedMessage& m) { return m.topic == topic; });
        },
        timeoutMs);
    for (const ObservedMessage& m : list) {
        if (m.topic == topic) {
            if (out)
                *out = m;
            return true;
        }
    }
    return false;
}

bool MqttObserver::publish(const std::string& topic, const std::string& bytes, int qos, bool retain) {
    int mid = 0;
    if (mosquitto_publish(m_mosq, &mid, topic.c_str(), int(bytes.size()), bytes.data(), qos, retain) !=
        MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The callback may run before the lock is taken here. The id is then already in m_published,
    // and the wait ends at once.
    return m_cond.wait_for(lock, std::chrono::seconds(5), [&] {
        return std::find(m_published.begin(), m_published.end(), mid) != m_published.end();
    });
}

}  // namespace kztest
