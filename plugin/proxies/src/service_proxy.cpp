/*
 * Holds what bus proxies share: reading payloads, asking the launcher for services, waiting for
 * the answer to a request, and building JSON text. KXSyncRequestWaiter turns a publish and its
 * later answer into one blocking call: run publishes and sleeps, while offer, called from another
 * thread, matches the answer by key and wakes it. The two share a key, a done flag and a result
 * under one mutex. KXJsonObjectText collects typed members in order and writes them out only when
 * str is called.
 */
#include "plugin/proxies/service_proxy.h"

#include <chrono>
#include <cmath>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/messages/launcher.h"

// The client starts with an empty name because the bus may be null; the bus's client id replaces
// it only when there is a bus to ask.
KXServiceProxyClient::KXServiceProxyClient(KXMsgBus* bus) : KXMsgBusClient(bus, std::string()) {
    if (bus)
        setName(bus->getClientId());
}

// Gives the text up to the first NUL, so five bytes holding "true" and a terminator compare equal
// to "true". A null message, null data or a length of zero or less gives an empty string.
std::string KXServiceProxyClient::payloadText(const KXMsgBusMessage* message) {
    if (!message || !message->data() || message->getLength() <= 0)
        return std::string();
    std::string text(message->data(), static_cast<size_t>(message->getLength()));
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

// Acts once per proxy: after the first ready message m_servicesRequested makes later ones return
// false. The length is checked first because the comparison reads four bytes.
bool KXServiceProxyClient::handleLauncherReady(const KXMsgBusMessage* message,
                                               const std::vector<std::string>& services,
                                               const std::string& headerId) {
    if (m_servicesRequested || !message || message->getLength() < 4 ||
        std::string(message->data(), 4) != "true")
        return false;
    KXMessageBus::Launcher::KXMsgLaunchServices request;
    for (const std::string& s : services)
        request.addService(s);
    request.setId(headerId);
    // Logged: the flag is set all the same, so nothing else would show that no service was asked for.
    if (publishMessage(&request, false, 2) != 0)
        KX_LOG_ERROR("KXServiceProxyClient::handleLauncherReady: %s could not ask for its services\n",
                     getName().c_str());
    m_servicesRequested = true;
    return true;
}

// The mutex is held while publish runs, so an answer from another thread cannot be offered until
// wait_for releases it, and a fast one is not lost. For the same reason publish must not call
// offer or awaiting itself on this thread. An empty publish function gives code 1; a time-out
// gives -1 with timeoutText.
KXMessageBus::KXMsgReturnCode KXSyncRequestWaiter::run(const std::string& key, const std::function<int()>& publish,
                                                       int waitMs, const std::string& timeoutText) {
    KXMessageBus::KXMsgReturnCode result;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_key = key;
    m_done = false;
    const int rc = publish ? publish() : 1;
    // A request the connection refused has no answer to wait for: its code comes back at once,
    // not as a time-out 5 s later.
    if (rc != 0) {
        result.setCode(rc);
    } else if (m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_done; })) {
        result = m_result;
    } else {
        result.setCode(-1);
        result.setDebugMessage(timeoutText);
    }
    // Clearing the key makes offer refuse an answer that comes after the time-out.
    m_key.clear();
    m_done = false;
    return result;
}

bool KXSyncRequestWaiter::offer(const std::string& key, const KXMessageBus::KXMsgReturnCode& result) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first answer with the awaited key is taken. Since an empty m_key means that
        // nobody waits, a run with an empty key could never be answered.
        if (m_key.empty() || m_done || key != m_key)
            return false;
        m_result = result;
        m_done = true;
    }
    m_cond.notify_all();
    return true;
}

bool KXSyncRequestWaiter::awaiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_key.empty();
}

KXJsonObjectText& KXJsonObjectText::add(const std::string& key, const std::string& text) {
    m_members.push_back({Kind::Text, key, text});
    return *this;
}
KXJsonObjectText& KXJsonObjectText::add(const std::string& key, bool value) {
    Member m{Kind::Bool, key, {}};
    // Bool shares the integer field with Int, stored as 0 or 1; the kind decides how str writes
    // it.
    m.integer = value;
    m_members.push_back(m);
    return *this;
}
KXJsonObjectText& KXJsonObjectText::addInt(const std::string& key, int64_t value) {
    Member m{Kind::Int, key, {}};
    m.integer = value;
    m_members.push_back(m);
    return *this;
}
KXJsonObjectText& KXJsonObjectText::addNumber(const std::string& key, double value) {
    Member m{Kind::Number, key, {}};
    m.number = value;
    m_members.push_back(m);
    return *this;
}
KXJsonObjectText& KXJsonObjectText::addJson(const std::string& key, const std::string& jsonText) {
    m_members.push_back({Kind::Json, key, jsonText});
    return *this;
}

std::string KXJsonObjectText::str(bool pretty) const {
    rapidjson::StringBuffer buffer;
    // A generic lambda lets the plain and the pretty writer, which are different types, share one
    // body. With no members it writes an empty object.
    auto emit = [this](auto& w) {
        w.StartObject();
        for (const Member& m : m_members) {
            w.Key(m.key.data(), static_cast<rapidjson::SizeType>(m.key.size()));
            switch (m.kind) {
            case Kind::Text: {
                // As the bus carries texts: a path that is not UTF-8 comes back from the page whole.
                const std::string wire = KXMessageBus::jsonWireText(m.text);
                w.String(wire.data(), static_cast<rapidjson::SizeType>(wire.size()));
                break;
            }
            case Kind::Bool:
                w.Bool(m.integer != 0);
                break;
            case Kind::Int:
                w.Int64(m.integer);
                break;
            case Kind::Number:
                // The writer refuses NaN and infinity by default, which would leave the key
                // without a value and break the object; null keeps it valid.
                if (std::isfinite(m.number))
                    w.Double(m.number);
                else
                    w.Null();
                break;
            case Kind::Json: {
                rapidjson::Document d;
                d.Parse(m.text.data(), m.text.size());
                // Text that does not parse, an empty one included, becomes null, so a bad fragment
                // cannot spoil the rest of the object.
                if (d.HasParseError())
                    w.Null();
                else
                    d.Accept(w);
                break;
            }
            }
        }
        w.EndObject();
    };
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        emit(w);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        emit(w);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}
