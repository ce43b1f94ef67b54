#pragma once
// One process's connection to the local MQTT broker. It announces the process
// on "kavex/<id>/status/presence" (retained presence and will), listens on
// "kavex/<id>/command/quit", delivers incoming messages to every registered
// client whose filter matches, and offers the run loop a service's main
// thread blocks in. All methods may be called from any thread; callbacks run
// on the library's network thread.
#include <string>

namespace KXMessageBus {
class KXMsgBase;
}
namespace gcore {
class Mutex;
}

class KXMsgBusClient;
class KXMsgBusPrivate;

// Raw bytes of one bus message. A payload set from text carries the text's NUL.
class KXMsgBusMessage {
public:
    KXMsgBusMessage() = default;
    explicit KXMsgBusMessage(const std::string& text, int qos = 2, int retain = 0);
    KXMsgBusMessage(const void* bytes, int length, int qos, int retain);
    virtual ~KXMsgBusMessage();
    KXMsgBusMessage(const KXMsgBusMessage& other);
    KXMsgBusMessage& operator=(const KXMsgBusMessage& other);

    // Replaces the payload by the text and its terminating NUL. Always 0.
    int setPayload(const std::string& text);
    int setBytes(const void* bytes, int length);
    // Exactly getLength() bytes, so a text payload ends with one NUL.
    std::string getPayload() const;
    const char* data() const { return m_payload; }
    int getLength() const { return m_length; }
    int getQos() const { return m_qos; }
    int getRetain() const { return m_retain; }
    int setQos(int qos) {
        m_qos = qos;
        return 0;
    }
    int setRetain(int retain) {
        m_retain = retain;
        return 0;
    }
    // A copy owned by the caller.
    KXMsgBusMessage* clone() const { return new KXMsgBusMessage(*this); }

private:
    friend class KXMsgBusPrivate;
    struct Borrow {};
    // Lends the bytes of a received message for the delivery call; copies of
    // it own their bytes.
    KXMsgBusMessage(Borrow, const void* bytes, int length, int qos, int retain);
    void release();

    bool m_borrowed = false;
    char* m_payload = nullptr;
    int m_length = 0;
    int m_qos = 0;
    int m_retain = 0;
};

// TLS settings; used only when one of the first four is non-empty.
struct KXMsgBusTLSOptions {
    std::string cafile;
    std::string capath;
    std::string certfile;
    std::string keyfile;
    std::string keyPassword;
};

using KXMsgBusConnectCallback = void (*)(void* userdata, int resultCode);
using KXMsgBusDisconnectCallback = void (*)(void* userdata, int reason);
using KXMsgBusPublishCallback = void (*)(void* userdata, int messageId);
// The message lives only during the call.
using KXMsgBusMessageCallback = void (*)(void* userdata, const std::string& topic, const KXMsgBusMessage* message,
                                         int messageId);

// Operations return 0 on success and 1 on failure (the library's own code is logged).
class KXMsgBus {
public:
    // The largest payload the suite sends or takes, and the broker's
    // message_size_limit. The biggest real message, the media list of a
    // 100,000-item library, is about 232 MiB on the wire, so the limit is
    // MQTT's own ceiling (256 MiB less one byte). A larger message is refused
    // before anything reads it, with its topic and size logged.
    static constexpr int kMessageSizeLimit = 268435455;
    // A run loop whose connection stays lost this long ends: the broker is
    // gone for good (the host starts it again within a few seconds).
    static constexpr int kDefaultLossLimitMs = 60000;

    // The client id is limited to [A-Za-z0-9_.-] (at most 964 characters); any
    // other id leaves the connection unusable. Credentials: the given user and
    // password, else KAVEX_BUS_USER / KAVEX_BUS_PASSWORD from the environment
    // (read at each connect); never logged.
    KXMsgBus(const std::string& clientId, const std::string& host, int port = 1883,
             const KXMsgBusTLSOptions& tls = KXMsgBusTLSOptions());
    KXMsgBus(const std::string& clientId, const std::string& host, int port, const std::string& user,
             const std::string& password, const KXMsgBusTLSOptions& tls = KXMsgBusTLSOptions());
    // Disconnects when connected and stops any client still registered; those
    // clients forget this connection (their later calls fail cleanly).
    virtual ~KXMsgBus();
    KXMsgBus(const KXMsgBus&) = delete;
    KXMsgBus& operator=(const KXMsgBus&) = delete;

    // The process-wide lock (recursive, static lifetime) that a connection
    // holds while it is being built; users of the bus that apply shared
    // settings take it too.
    static gcore::Mutex& processLock();

    int setPort(int port);
    // Returns 0 once the broker accepted the connection and every client's
    // connect handling has run; 1 when the broker is not there, refuses the
    // connection (bad credentials) or does not answer within the connect timeout.
    int connect();
    // Final presence (present false), orderly disconnect, every client's event
    // thread stopped, network thread ended. Bounded waits.
    int disconnect();
    bool isConnected() const;

    int publish(const std::string& topic, const KXMsgBusMessage& message, int* messageId = nullptr);
    // An empty retained message, qos 2.
    int clearRetainedTopic(const std::string& topic);
    // Records the filter for the client; while down it is sent at the next
    // connect (and after every reconnect). 1 for an invalid filter.
    int subscribe(const std::string& filter, KXMsgBusClient* client, int qos);
    // Drops the client's record; the broker subscription goes only when no
    // other record of this connection holds the same filter.
    int unsubscribe(const std::string& filter, KXMsgBusClient* client, int qos);

    std::string getClientId() const;
    std::string getQuitTopic() const;
    // Blocks until stopRunloop() or a message on the quit topic; then every
    // registered client's event thread has been stopped.
    int runloop();
    int stopRunloop();
    int publishQuitThisTopic();
    int addConnectCallback(KXMsgBusConnectCallback callback, void* userdata);
    int removeConnectCallback(KXMsgBusConnectCallback callback, void* userdata);
    int addDisconnectCallback(KXMsgBusDisconnectCallback callback, void* userdata);
    int removeDisconnectCallback(KXMsgBusDisconnectCallback callback, void* userdata);

    // Bounded waits of connect (CONNACK) and disconnect; defaults 5000 and 2000 ms.
    void setTimeouts(int connectMs, int disconnectMs);
    // This connection's own limit (at most kMessageSizeLimit): larger
    // messages are neither sent nor delivered to its clients.
    void setMessageSizeLimit(int bytes);
    // How long runloop() waits for a lost connection to come back before it
    // ends (logged); 0 waits for ever. Default kDefaultLossLimitMs.
    void setLossLimit(int ms);

    static bool isValidClientId(const std::string& id);
    static std::string presenceTopic(const std::string& clientId);
    // {"component":"<id>","present":..,"error":..,"busy":..} (no NUL).
    static std::string presencePayload(const std::string& clientId, bool present, bool error, bool busy);

private:
    friend class KXMsgBusClient;
    KXMsgBusPrivate* mMsgBusPrivate;
};
