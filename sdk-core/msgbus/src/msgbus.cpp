#include "sdk-core/msgbus/msgbus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "msgbus_private.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/msgbus_client.h"

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The connection's four locks. A lock or unlock that fails is logged with its
// lock's own text and the operation goes on, as if it had worked.
// The A and B kinds are the two unlocking places of disconnect.
enum LockKind { kLinkLock, kLinkLockA, kLinkLockB, kMsgLock, kMsgLockA, kMsgLockB, kRunloopLock, kCallbackLock };

void logLockResult(LockKind kind, const char* fn, int rc) {
    if (rc == 0)
        return;
    switch (kind) {
    case kLinkLock:
    case kLinkLockA:
    case kLinkLockB: KX_LOG_ERROR("%s() error locking mutex err=%d\n", fn, rc); break;
    case kMsgLock:
    case kMsgLockA:
    case kMsgLockB: KX_LOG_ERROR("%s() error locking msg mutex err=%d\n", fn, rc); break;
    case kRunloopLock: KX_LOG_ERROR("%s() error locking runloop mutex err=%d\n", fn, rc); break;
    case kCallbackLock: KX_LOG_ERROR("%s() error locking callback mutex err=%d\n", fn, rc); break;
    }
}

void logUnlockResult(LockKind kind, const char* fn, int rc) {
    if (rc == 0)
        return;
    switch (kind) {
    case kLinkLock: KX_LOG_ERROR("%s() error unlocking mutex err=%d\n", fn, rc); break;
    case kLinkLockA: KX_LOG_ERROR("%s() error a unlocking mutex err=%d\n", fn, rc); break;
    case kLinkLockB: KX_LOG_ERROR("%s() error b unlocking mutex err=%d\n", fn, rc); break;
    case kMsgLock: KX_LOG_ERROR("%s() error unlocking msg mutex err=%d\n", fn, rc); break;
    case kMsgLockA: KX_LOG_ERROR("%s() error a unlocking msg mutex ret %d\n", fn, rc); break;
    case kMsgLockB: KX_LOG_ERROR("%s() error b unlocking msg mutex ret %d\n", fn, rc); break;
    case kRunloopLock: KX_LOG_ERROR("%s() error unlocking runloop mutex err=%d\n", fn, rc); break;
    case kCallbackLock: KX_LOG_ERROR("%s() error unlocking callback mutex err=%d\n", fn, rc); break;
    }
}

// gcore::AutoLock with the results looked at.
class CheckedLock {
public:
    CheckedLock(gcore::Mutex& mutex, LockKind kind, const char* fn) : m_mutex(mutex), m_kind(kind), m_fn(fn) {
        logLockResult(m_kind, m_fn, m_mutex.lock());
    }
    ~CheckedLock() { logUnlockResult(m_kind, m_fn, m_mutex.unlock()); }
    CheckedLock(const CheckedLock&) = delete;
    CheckedLock& operator=(const CheckedLock&) = delete;

private:
    gcore::Mutex& m_mutex;
    LockKind m_kind;
    const char* m_fn;
};

// The low bits of a pointer for the "%x" of a log text.
unsigned lowBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// A timed wait that neither was signalled nor ran out has failed.
bool waitFailed(int rc) { return rc != 0 && rc != GCORE_TIMEDOUT; }

constexpr size_t kMaxClientIdLength = 964;
constexpr int kKeepaliveSeconds = 60;
constexpr int kPresenceWaitMs = 1000;

// "kavex/<id>/command/quit", formatted in a buffer of the id's length + 22
// bytes. When the buffer cannot be had the failure is logged for fn and false
// comes back with out untouched: nothing throws out of the connection.
bool formatQuitTopic(const char* fn, const std::string& clientId, std::string& out) {
    const size_t len = clientId.size() + 22;
    try {
        std::unique_ptr<char[]> buf(new (std::nothrow) char[len]());
        if (buf) {
            std::snprintf(buf.get(), len, "kavex/%s/command/quit", clientId.c_str());
            out = buf.get();
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    KX_LOG_ERROR("%s: Error NULL calloc() quit_topic, len (%d) mClientId(%s) continuing..\n", fn,
                 static_cast<int>(len), clientId.c_str());
    return false;
}

}  // namespace

KXMsgBusMessage::KXMsgBusMessage(const std::string& text, int qos, int retain) : m_qos(qos), m_retain(retain) {
    setPayload(text);
}

KXMsgBusMessage::KXMsgBusMessage(const void* bytes, int length, int qos, int retain) : m_qos(qos), m_retain(retain) {
    setBytes(bytes, length);
}

KXMsgBusMessage::KXMsgBusMessage(Borrow, const void* bytes, int length, int qos, int retain)
    : m_qos(qos), m_retain(retain) {
    if (bytes && length > 0) {
        m_borrowed = true;
        m_payload = static_cast<char*>(const_cast<void*>(bytes));
        m_length = length;
    }
}

KXMsgBusMessage::~KXMsgBusMessage() { release(); }

void KXMsgBusMessage::release() {
    if (!m_borrowed)
        delete[] m_payload;
    m_borrowed = false;
    m_payload = nullptr;
    m_length = 0;
}

KXMsgBusMessage::KXMsgBusMessage(const KXMsgBusMessage& other) : m_qos(other.m_qos), m_retain(other.m_retain) {
    setBytes(other.m_payload, other.m_length);
}

KXMsgBusMessage& KXMsgBusMessage::operator=(const KXMsgBusMessage& other) {
    if (this != &other) {
        setBytes(other.m_payload, other.m_length);
        m_qos = other.m_qos;
        m_retain = other.m_retain;
    }
    return *this;
}

int KXMsgBusMessage::setPayload(const std::string& text) {
    // c_str() gives the terminating NUL that travels with every text payload.
    setBytes(text.c_str(), static_cast<int>(text.size() + 1));
    return 0;
}

int KXMsgBusMessage::setBytes(const void* bytes, int length) {
    release();
    if (bytes && length > 0) {
        m_payload = new char[static_cast<size_t>(length)];
        std::memcpy(m_payload, bytes, static_cast<size_t>(length));
        m_length = length;
    }
    return 0;
}

std::string KXMsgBusMessage::getPayload() const {
    return m_payload ? std::string(m_payload, static_cast<size_t>(m_length)) : std::string();
}

bool KXMsgBus::isValidClientId(const std::string& id) {
    if (id.empty() || id.size() > kMaxClientIdLength)
        return false;
    for (unsigned char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

std::string KXMsgBus::presenceTopic(const std::string& clientId) { return "kavex/" + clientId + "/status/presence"; }

std::string KXMsgBus::presencePayload(const std::string& clientId, bool present, bool error, bool busy) {
    using namespace KXMessageBus;
    auto obj = JsonItem::makeObject();
    obj->addString("component", clientId);
    obj->addBool("present", present);
    obj->addBool("error", error);
    obj->addBool("busy", busy);
    return jsonPrintCompact(*obj);
}

KXMsgBusPrivate::KXMsgBusPrivate(const std::string& clientId, const std::string& host, int port,
                                 const std::string& user, const std::string& password,
                                 const KXMsgBusTLSOptions& tls)
    : mClientId(clientId), mHost(host), mPort(port), mUser(user), mPassword(password) {
    static const char* fn = "KXMsgBusPrivate::KXMsgBusPrivate";
    // The locks are made with the object; one that could not be made is a no-op lock.
    if (!mmutex.native())
        KX_LOG_ERROR("%s: Error gcore_mutex_init() mmutex err %d\n", fn, mmutex.initResult());
    if (!mcond.valid())
        KX_LOG_ERROR("%s: Error gcore_cond_init() mcond err %d\n", fn, mcond.initResult());
    if (!mmsgmutex.native())
        KX_LOG_ERROR("%s: Error gcore_mutex_init() mmsgmutex err %d\n", fn, mmsgmutex.initResult());
    if (!mmsgcond.valid())
        KX_LOG_ERROR("%s: Error gcore_cond_init() mmsgcond err %d\n", fn, mmsgcond.initResult());
    if (!mrunloopmutex.native())
        KX_LOG_ERROR("%s: Error gcore_mutex_init() mrunloopmutex err %d\n", fn, mrunloopmutex.initResult());
    if (!mrunloopcond.valid())
        KX_LOG_ERROR("%s: Error gcore_cond_init() mrunloopcond err %d\n", fn, mrunloopcond.initResult());
    if (!mcallbackmutex.native())
        KX_LOG_ERROR("%s: Error gcore_mutex_init() mcallbackmutex err %d\n", fn, mcallbackmutex.initResult());
    formatQuitTopic(fn, clientId, mQuitTopic);
    mPresenceTopic = KXMsgBus::presenceTopic(clientId);
    // The id goes into the presence and quit topics: an id holding "/", "+"
    // or "#" would subscribe and announce on other clients' topics.
    if (!KXMsgBus::isValidClientId(clientId)) {
        KX_LOG_ERROR("%s: client id '%s' is not usable (allowed: A-Z a-z 0-9 _ . -, at most %zu characters)\n",
                     fn, clientId.size() <= 64 ? clientId.c_str() : "(too long)",
                     kMaxClientIdLength);
        return;
    }
    gcore::AutoLock lock(KXMsgBus::processLock());
    const int libInit = mosquitto_lib_init();
    mLibInitialised = libInit == MOSQ_ERR_SUCCESS;
    if (!mLibInitialised) {
        KX_LOG_ERROR("%s: mosquitto_lib_init() err, returned (%d)\n", "KXMsgBusPrivate::KXMsgBusPrivate", libInit);
        return;
    }
    mTls = tls;
    mMosquitto = newHandle();
}

struct mosquitto* KXMsgBusPrivate::newHandle() {
    struct mosquitto* handle = mosquitto_new(mClientId.c_str(), true, this);
    if (!handle) {
        KX_LOG_ERROR("%s: mosquitto_new() error: mClientId '%s'\n", "KXMsgBusPrivate::KXMsgBusPrivate",
                     mClientId.c_str());
        return nullptr;
    }
    // A local bus of small request/reply packets: Nagle would add round trips.
    mosquitto_int_option(handle, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(handle, &KXMsgBusPrivate::onConnect);
    mosquitto_disconnect_callback_set(handle, &KXMsgBusPrivate::onDisconnect);
    mosquitto_message_callback_set(handle, &KXMsgBusPrivate::onMessage);
    mosquitto_publish_callback_set(handle, &KXMsgBusPrivate::onPublish);
    if (!mTls.cafile.empty() || !mTls.capath.empty() || !mTls.certfile.empty() || !mTls.keyfile.empty()) {
        auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        int (*pwCallback)(char*, int, int, void*) = nullptr;
        if (!mTls.keyPassword.empty()) {
            mKeyPassword = mTls.keyPassword;
            pwCallback = &KXMsgBusPrivate::onPassword;
        }
        int rc = mosquitto_tls_set(handle, orNull(mTls.cafile), orNull(mTls.capath), orNull(mTls.certfile),
                                   orNull(mTls.keyfile), pwCallback);
        if (rc != MOSQ_ERR_SUCCESS)
            KX_LOG_ERROR("%s() mosquitto_tls_set error %d setting SSL/TLS settings\n",
                         "KXMsgBusPrivate::KXMsgBusPrivate", rc);
    }
    return handle;
}

// A loop still marked running (its stop failed) is stopped here too. The
// registered clients are stopped and told that the connection is gone: a
// client whose thread ran on would call into freed memory.
KXMsgBusPrivate::~KXMsgBusPrivate() {
    if (mMosquitto && (mConnected || mLoopStarted))
        disconnect();
    releaseClients();
    reapRetired(true);
    if (mMosquitto)
        mosquitto_destroy(mMosquitto);
}

void KXMsgBusPrivate::releaseClients() {
    quitAllClients();
    std::vector<KXMsgBusClient*> clients;
    {
        CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::releaseClients");
        clients.swap(mClients);
        mSubscriptions.clear();
        mConnectCallbacks.clear();
        mDisconnectCallbacks.clear();
        mPublishCallbacks.clear();
    }
    for (KXMsgBusClient* c : clients)
        c->busGone();
}

// The broker the host starts admits only its own login, so that no other
// program of the computer can read or send on the bus.
int KXMsgBusPrivate::prepareConnection(struct mosquitto* handle) {
    std::string will = KXMsgBus::presencePayload(mClientId, false, true, false);
    int rc = mosquitto_will_set(handle, mPresenceTopic.c_str(), static_cast<int>(will.size() + 1), will.c_str(), 2,
                                true);
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s: mosquitto error setting will ret: %d\n", "KXMsgBusPrivate::connect", rc);
        return rc;
    }
    std::string user = mUser, password = mPassword;
    if (user.empty()) {
        const char* u = std::getenv("KAVEX_BUS_USER");
        const char* p = std::getenv("KAVEX_BUS_PASSWORD");
        user = u ? u : "";
        password = p ? p : "";
    }
    mosquitto_username_pw_set(handle, user.empty() ? nullptr : user.c_str(),
                              user.empty() || password.empty() ? nullptr : password.c_str());
    return MOSQ_ERR_SUCCESS;
}

int KXMsgBusPrivate::publishPresence(bool present, bool error, int* mid) {
    std::string payload = KXMsgBus::presencePayload(mClientId, present, error, false);
    return mosquitto_publish(mMosquitto, mid, mPresenceTopic.c_str(), static_cast<int>(payload.size() + 1),
                             payload.c_str(), 2, true);
}

int KXMsgBusPrivate::waitForLink(int timeoutMs) {
    CheckedLock lock(mmutex, kLinkLock, "KXMsgBusPrivate::connect");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_link == kLinkPending) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const int rc = mcond.timedWait(mmutex, static_cast<int>(left.count()) + 1);
        if (waitFailed(rc))
            KX_LOG_ERROR("%s() error gcore_cond_wait err=%d\n", "KXMsgBusPrivate::connect", rc);
    }
    // The limit is for the broker's silence: the clients' connect handling (a
    // service opening its database on a busy disk) may take longer, and connect()
    // returns only after it.
    while (m_link == kLinkAnswered)
        if (const int rc = mcond.wait(mmutex))
            KX_LOG_ERROR("%s() error gcore_cond_wait err=%d\n", "KXMsgBusPrivate::connect", rc);
    return m_link;
}

// No lock of ours is held across a library call: the network thread calls
// back into us while it holds the library's own locks.
int KXMsgBusPrivate::connect() {
    static const char* fn = "KXMsgBusPrivate::connect";
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() mMosquitto is NULL\n", fn);
        return 1;
    }
    // Connecting again while up would drop the live connection and what is in
    // flight on it.
    if (mConnected)
        return 0;
    if (mLoopStarted) {
        // Lost earlier: the library is already reconnecting on its network
        // thread, and a connect from here would race it on the same socket.
        return waitForLink(mConnectTimeoutMs) == kLinkConnected ? 0 : 1;
    }
    int rc = prepareConnection(mMosquitto);
    if (rc != MOSQ_ERR_SUCCESS)
        return 1;
    {
        CheckedLock lock(mmutex, kLinkLock, "KXMsgBusPrivate::connect");
        m_link = kLinkPending;
    }
    rc = mosquitto_connect(mMosquitto, mHost.c_str(), mPort, kKeepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s: mosquitto_connect error ret: %d Host %s Port %d\n", fn, rc, mHost.c_str(), mPort.load());
        CheckedLock lock(mmutex, kLinkLock, "KXMsgBusPrivate::connect");
        m_link = kLinkEnded;
        return 1;
    }
    rc = mosquitto_loop_start(mMosquitto);
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s() mosquitto_loop_start error returns %d\n", fn, rc);
        CheckedLock lock(mmutex, kLinkLock, "KXMsgBusPrivate::connect");
        m_link = kLinkEnded;
        return 1;
    }
    mLoopStarted = true;
    int link = waitForLink(mConnectTimeoutMs);
    if (link == kLinkConnected) {
        // Return once the broker holds the presence, so that anyone who looks
        // after connect() sees present true.
        CheckedLock lock(mmsgmutex, kMsgLock, "KXMsgBusPrivate::connect");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPresenceWaitMs);
        while (mPresenceMid != -1) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            const int waited = mmsgcond.timedWait(mmsgmutex, static_cast<int>(left.count()) + 1);
            if (waitFailed(waited))
                KX_LOG_ERROR("%s() error msg cond err=%d\n", fn, waited);
        }
        return 0;
    }
    if (link == kLinkEnded)
        return 0;  // lost right after it was acknowledged; the library reconnects
    if (link == kLinkPending)
        KX_LOG_ERROR("%s: no answer from the broker at %s:%d within %d ms\n", fn, mHost.c_str(), mPort.load(),
                     mConnectTimeoutMs.load());
    else
        KX_LOG_ERROR("%s: broker at %s:%d refused the connection (code %d: %s)\n", fn, mHost.c_str(), mPort.load(),
                     m_lastConnackRc.load(), mosquitto_connack_string(m_lastConnackRc));
    // A refused connect (a login the broker does not take) is a failure:
    // reporting it as connected would hand every client a bus that carries
    // nothing. The library is stopped from retrying on its own.
    mosquitto_disconnect(mMosquitto);
    stopNetworkLoop(false);
    CheckedLock lock(mmutex, kLinkLock, "KXMsgBusPrivate::connect");
    m_link = kLinkEnded;
    return 1;
}

// A loop that would not stop stays marked as running, so that the destructor
// tries again.
int KXMsgBusPrivate::stopNetworkLoop(bool force) {
    if (!mLoopStarted)
        return MOSQ_ERR_SUCCESS;
    int rc = mosquitto_loop_stop(mMosquitto, force);
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s() error mosquitto_loop_stop returns %d\n", "KXMsgBusPrivate::disconnect", rc);
        return rc;
    }
    mLoopStarted = false;
    return MOSQ_ERR_SUCCESS;
}

int KXMsgBusPrivate::disconnect() {
    static const char* fn = "KXMsgBusPrivate::disconnect";
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() msgbus object is NULL\n", fn);
        return 1;
    }
    {
        CheckedLock lock(mmutex, kLinkLock, fn);
        mClosing = true;
    }
    {
        {
            CheckedLock lock(mmsgmutex, kMsgLockA, "KXMsgBusPrivate::disconnect");
            m_deliveredMids.clear();
            m_collectMids = true;
        }
        // Published without our lock held; onPublish may report it before we look.
        int mid = -1;
        int rc = publishPresence(false, false, &mid);
        CheckedLock lock(mmsgmutex, kMsgLockB, "KXMsgBusPrivate::disconnect");
        if (rc != MOSQ_ERR_SUCCESS) {
            KX_LOG_ERROR("%s() mosquitto_publish error %d publishing presence (mid=%d) topic (%s) msg (%s)\n", fn, rc,
                         mid, mPresenceTopic.c_str(), KXMsgBus::presencePayload(mClientId, false, false, false).c_str());
        } else {
            mPresenceMid = mid;
            for (int d : m_deliveredMids)
                if (d == mid)
                    mPresenceMid = -1;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPresenceWaitMs);
            while (mPresenceMid != -1) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    KX_LOG_ERROR("%s() error cond waiting on msg condition\n", fn);
                    break;
                }
                if (waitFailed(mmsgcond.timedWait(mmsgmutex, static_cast<int>(left.count()) + 1))) {
                    KX_LOG_ERROR("%s() error cond waiting on msg condition\n", fn);
                    break;
                }
            }
        }
        mPresenceMid = -1;
        m_collectMids = false;
        m_deliveredMids.clear();
    }
    int rc = mosquitto_disconnect(mMosquitto);
    // Outside every lock: a client thread may be waiting on one of them.
    quitAllClients();
    int outcome = 0;
    bool ended = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s() error mosquitto_disconnect returns %d\n", fn, rc);
        outcome = 1;
    } else {
        CheckedLock lock(mmutex, kLinkLockA, "KXMsgBusPrivate::disconnect");
        while (m_link != kLinkEnded) {
            const int waited = mcond.timedWait(mmutex, mDisconnectTimeoutMs);
            if (waitFailed(waited))
                KX_LOG_ERROR("%s() error gcore_cond_wait err=%d\n", fn, waited);
            if (waited == GCORE_TIMEDOUT && m_link != kLinkEnded) {
                KX_LOG_ERROR("%s() no disconnect from the broker within %d ms\n", fn, mDisconnectTimeoutMs.load());
                ended = false;
                outcome = 1;
                break;
            }
        }
    }
    KX_LOG_NOTICE("%s() disconnect has been signalled\n", fn);
    // Forced only when the broker never ended the connection: the network
    // thread would not end by itself.
    if (stopNetworkLoop(!ended) != MOSQ_ERR_SUCCESS)
        outcome = 1;
    mConnected = false;
    reapRetired(false);
    {
        CheckedLock lock(mmutex, kLinkLockB, "KXMsgBusPrivate::disconnect");
        m_link = kLinkEnded;
        mClosing = false;
    }
    return outcome;
}

int KXMsgBusPrivate::publish(const std::string& topic, const KXMsgBusMessage& message, int* messageId) {
    static const char* fn = "KXMsgBusPrivate::publish";
    // The topic only: payloads carry passwords and tokens.
    KX_LOG_NOISE("Publishing %s\n", topic.c_str());
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() mMosquitto object is NULL\n", fn);
        return 1;
    }
    if (message.getLength() > mMessageSizeLimit) {
        KX_LOG_ERROR("%s: %s refused: %d bytes, more than the bus takes (%d)\n", fn, topic.c_str(),
                     message.getLength(), mMessageSizeLimit.load());
        return 1;
    }
    int rc = mosquitto_publish(mMosquitto, messageId, topic.c_str(), message.getLength(), message.data(),
                               message.getQos(), message.getRetain() != 0);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The payload's size in place of its text, as above.
        KX_LOG_ERROR("%s: mosquitto_publish error ret: %d messageId %d topic %s message (%d bytes) qos %d retain %d\n",
                     fn, rc, messageId ? *messageId : -101, topic.c_str(), message.getLength(), message.getQos(),
                     message.getRetain());
        return 1;
    }
    return 0;
}

int KXMsgBusPrivate::clearRetainedTopic(const std::string& topic) {
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() mMosquitto object is NULL\n", "KXMsgBusPrivate::clearRetainedTopic");
        return 1;
    }
    int rc = mosquitto_publish(mMosquitto, nullptr, topic.c_str(), 0, nullptr, 2, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("Trying to clear retained topic %s\n", topic.c_str());
        return 1;
    }
    return 0;
}

int KXMsgBusPrivate::subscribe(const std::string& filter, KXMsgBusClient* client, int qos) {
    static const char* fn = "KXMsgBusPrivate::subscribe";
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() mMosquitto object is NULL\n", fn);
        return 1;
    }
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::subscribe");
    if (!filter.empty())
        mSubscriptions.push_back({filter, &KXMsgBusClient::on_message, client, qos});
    // A filter the library would refuse is refused here, whether up or down;
    // so is the empty one, which the library would send and the broker answer
    // by dropping the connection.
    int rc = filter.empty() ? MOSQ_ERR_INVAL : mosquitto_sub_topic_check(filter.c_str());
    if (rc == MOSQ_ERR_SUCCESS) {
        // While down the record waits, and onConnect sends every record (also
        // after the library's own reconnections): the subscription is not a
        // failure, and one made before the first connect is not lost.
        if (!mConnected)
            return 0;
        rc = mosquitto_subscribe(mMosquitto, nullptr, filter.c_str(), qos);
        if (rc == MOSQ_ERR_NO_CONN)
            return 0;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s: mosquitto_subscribe error ret: %d topic %s qos %d\n", fn, rc, filter.c_str(), qos);
        return 1;
    }
    return 0;
}

int KXMsgBusPrivate::unsubscribe(const std::string& filter, KXMsgBusClient* client, int qos) {
    static const char* fn = "KXMsgBusPrivate::unsubscribe";
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() mMosquitto object is NULL\n", fn);
        return 1;
    }
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::unsubscribe");
    bool stillHeld = false, removed = false;
    for (auto it = mSubscriptions.begin(); it != mSubscriptions.end();) {
        if (!removed && it->filter == filter && it->callback == &KXMsgBusClient::on_message && it->client == client &&
            it->qos == qos) {
            it = mSubscriptions.erase(it);
            removed = true;
            continue;
        }
        if (it->filter == filter)
            stillHeld = true;
        ++it;
    }
    // The broker subscription belongs to the connection: dropping it while
    // another client's record still needs the filter would leave that client
    // without its messages, so it goes only with the last record.
    if (stillHeld)
        return 0;
    int mid = -1;
    int rc = mosquitto_unsubscribe(mMosquitto, &mid, filter.c_str());
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        KX_LOG_ERROR("%s: mosquitto_unsubscribe error ret: %d topic %s mid %d\n", fn, rc, filter.c_str(), mid);
        return 1;
    }
    return rc == MOSQ_ERR_SUCCESS ? 0 : 1;
}

int KXMsgBusPrivate::addClient(KXMsgBusClient* client) {
    if (!client)
        return 1;
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::addClient");
    mClients.push_back(client);
    return 0;
}

int KXMsgBusPrivate::removeClient(KXMsgBusClient* client) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::removeClient");
    // quitAllClients may be stopping this client outside the lock right now.
    while (m_stopping == client && client && !client->isCurrentThread())
        mcallbackcond.wait(mcallbackmutex);
    for (auto it = mClients.begin(); it != mClients.end(); ++it) {
        if (*it == client) {
            mClients.erase(it);
            return 0;
        }
    }
    return 1;
}

int KXMsgBusPrivate::quitAllClients() {
    std::vector<KXMsgBusClient*> done;
    for (;;) {
        KXMsgBusClient* next = nullptr;
        {
            CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::quitAllClients");
            for (KXMsgBusClient* c : mClients) {
                bool seen = false;
                for (KXMsgBusClient* d : done)
                    seen = seen || d == c;
                if (!seen) {
                    next = c;
                    break;
                }
            }
            if (!next)
                return 0;
            m_stopping = next;
        }
        // Stopped outside the lock: its thread may be blocked on the lock.
        next->stopEvents();
        CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::quitAllClients");
        m_stopping = nullptr;
        mcallbackcond.broadcast();
        done.push_back(next);
    }
}

template <typename Entry, typename Fn>
static int addEntry(std::vector<Entry>& list, Fn fn, void* userdata, const char* name) {
    if (!fn) {
        KX_LOG_ERROR("%s: failed to add NULL callback. userdata %x\n", name, lowBits(userdata));
        return 0;
    }
    list.push_back({fn, userdata});
    return 0;
}

template <typename Entry, typename Fn>
static int removeEntry(std::vector<Entry>& list, Fn fn, void* userdata) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->fn == fn && it->userdata == userdata) {
            list.erase(it);
            break;
        }
    }
    return 0;
}

int KXMsgBusPrivate::addConnectCallback(KXMsgBusConnectCallback cb, void* userdata) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::addConnectCallback");
    return addEntry(mConnectCallbacks, cb, userdata, "KXMsgBusPrivate::addConnectCallback");
}
int KXMsgBusPrivate::addDisconnectCallback(KXMsgBusDisconnectCallback cb, void* userdata) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::addDisconnectCallback");
    return addEntry(mDisconnectCallbacks, cb, userdata, "KXMsgBusPrivate::addDisconnectCallback");
}
int KXMsgBusPrivate::addPublishCallback(KXMsgBusPublishCallback cb, void* userdata) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::addPublishCallback");
    return addEntry(mPublishCallbacks, cb, userdata, "KXMsgBusPrivate::addPublishCallback");
}
int KXMsgBusPrivate::removeConnectCallback(KXMsgBusConnectCallback cb, void* userdata) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::removeConnectCallback");
    return removeEntry(mConnectCallbacks, cb, userdata);
}
int KXMsgBusPrivate::removeDisconnectCallback(KXMsgBusDisconnectCallback cb, void* userdata) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::removeDisconnectCallback");
    return removeEntry(mDisconnectCallbacks, cb, userdata);
}
int KXMsgBusPrivate::removePublishCallback(KXMsgBusPublishCallback cb, void* userdata) {
    CheckedLock lock(mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::removePublishCallback");
    return removeEntry(mPublishCallbacks, cb, userdata);
}

int KXMsgBusPrivate::runloop() {
    if (!mrunloopcond.valid() || !mrunloopmutex.native()) {
        KX_LOG_ERROR("NULL object(s) in runloop()\n");
        return 1;
    }
    CheckedLock lock(mrunloopmutex, kRunloopLock, "KXMsgBusPrivate::runloop");
    if (mRunloopQuit) {
        KX_LOG_NOTICE("%s: quitting now!\n", "KXMsgBusPrivate::runloop");
        mRunloopQuit = 0;
    } else {
        while (!mRunloopQuit) {
            // Woken by a stop; otherwise it looks at the connection twice a
            // second, and a broker gone for longer than the loss limit ends the
            // loop, so that a service whose host has ended does not wait for ever.
            const int rc = mrunloopcond.timedWait(mrunloopmutex, 500);
            if (waitFailed(rc))
                KX_LOG_ERROR("%s() error gcore_cond_wait runloop err=%d\n", "KXMsgBusPrivate::runloop", rc);
            const int64_t lost = mLostSinceMs.load();
            const int limit = mLossLimitMs.load();
            if (!mRunloopQuit && lost >= 0 && limit > 0 && steadyMs() - lost >= limit) {
                KX_LOG_ERROR("%s: the connection to the broker has been lost for %d ms; ending the run loop\n",
                             "KXMsgBusPrivate::runloop", limit);
                break;
            }
        }
        // After the loss limit nothing signalled: that end has its own line.
        if (mRunloopQuit)
            KX_LOG_NOTICE("%s: quitting because condition signalled!\n", "KXMsgBusPrivate::runloop");
    }
    logUnlockResult(kRunloopLock, "KXMsgBusPrivate::runloop", mrunloopmutex.unlock());
    quitAllClients();
    logLockResult(kRunloopLock, "KXMsgBusPrivate::runloop", mrunloopmutex.lock());
    return 0;
}

int KXMsgBusPrivate::stopRunloop() {
    CheckedLock lock(mrunloopmutex, kRunloopLock, "KXMsgBusPrivate::stopRunloop");
    mRunloopQuit = 1;
    // Broadcast: every thread waiting in runloop ends, not only one of them.
    if (const int rc = mrunloopcond.broadcast())
        KX_LOG_ERROR("%s() error runloop cond err=%d\n", "KXMsgBusPrivate::stopRunloop", rc);
    return 0;
}

// Broadcast rather than signal: connect's and disconnect's waits may be on the
// condition at once, and each checks its own state when woken.
void KXMsgBusPrivate::signalLink(const char* fn) {
    if (const int rc = mcond.broadcast())
        KX_LOG_ERROR("%s() error cond err=%d\n", fn, rc);
}

int KXMsgBusPrivate::publishQuitTopic(const std::string& clientId) {
    if (!mMosquitto) {
        KX_LOG_ERROR("%s() mMosquitto object is NULL\n", "KXMsgBusPrivate::publishQuitTopic");
        return 1;
    }
    std::string topic;
    if (!formatQuitTopic("KXMsgBusPrivate::publishQuitTopic", clientId, topic))
        return 1;
    KXMsgBusMessage quit("quit", 2, 0);
    int mid = 0;
    return publish(topic, quit, &mid);
}

void KXMsgBusPrivate::onConnect(struct mosquitto*, void* userdata, int rc) {
    auto* self = static_cast<KXMsgBusPrivate*>(userdata);
    if (!self)
        return;
    if (rc != 0) {
        // Refused (bad credentials, unknown id): not connected, no client runs.
        CheckedLock lock(self->mmutex, kLinkLock, "KXMsgBusPrivate::onConnect");
        self->m_lastConnackRc = rc;
        self->m_link = kLinkRefused;
        self->signalLink("KXMsgBusPrivate::onConnect");
        return;
    }
    {
        CheckedLock lock(self->mmutex, kLinkLock, "KXMsgBusPrivate::onConnect");
        self->m_link = kLinkAnswered;
        self->signalLink("KXMsgBusPrivate::onConnect");
    }
    self->mConnected = true;
    self->mLostSinceMs = -1;
    int src = mosquitto_subscribe(self->mMosquitto, nullptr, self->mQuitTopic.c_str(), 2);
    if (src != MOSQ_ERR_SUCCESS)
        KX_LOG_ERROR("%s: mosquitto_subscribe error %d quittopic %s\n", "KXMsgBusPrivate::onConnect", src,
                     self->mQuitTopic.c_str());
    int presenceMid = -1;
    src = self->publishPresence(true, false, &presenceMid);
    {
        // Its delivery is reported on this same thread, after we return.
        CheckedLock lock(self->mmsgmutex, kMsgLock, "KXMsgBusPrivate::onConnect");
        self->mPresenceMid = src == MOSQ_ERR_SUCCESS ? presenceMid : -1;
    }
    // Presence payloads hold no secret.
    if (src != MOSQ_ERR_SUCCESS)
        KX_LOG_ERROR("%s: mosquitto_publish error %d topic %s payload %s\n", "KXMsgBusPrivate::onConnect", src,
                     self->mPresenceTopic.c_str(), KXMsgBus::presencePayload(self->mClientId, true, false, false).c_str());
    {
        CheckedLock lock(self->mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::onConnect");
        // A clean session: the broker kept nothing, so every record is sent again.
        std::vector<std::pair<std::string, int>> filters;
        for (const KXMsgBusSubscription& s : self->mSubscriptions) {
            bool found = false;
            for (auto& f : filters) {
                if (f.first == s.filter) {
                    f.second = std::max(f.second, s.qos);
                    found = true;
                }
            }
            if (!found)
                filters.emplace_back(s.filter, s.qos);
        }
        for (const auto& f : filters)
            mosquitto_subscribe(self->mMosquitto, nullptr, f.first.c_str(), f.second);
        auto callbacks = self->mConnectCallbacks;
        for (const auto& cb : callbacks)
            cb.fn(cb.userdata, rc);
    }
    CheckedLock lock(self->mmutex, kLinkLock, "KXMsgBusPrivate::onConnect");
    self->m_link = kLinkConnected;
    self->signalLink("KXMsgBusPrivate::onConnect");
}

void KXMsgBusPrivate::onDisconnect(struct mosquitto* mosq, void* userdata, int reason) {
    auto* self = static_cast<KXMsgBusPrivate*>(userdata);
    if (!self)
        return;
    bool wasConnected = self->mConnected.exchange(false);
    if (wasConnected) self->mLostSinceMs = steadyMs();
    KX_LOG_INFO("%s: called (forced=%d)\n", "KXMsgBusPrivate::onDisconnect", reason);
    // A loss before the broker's answer reaches nobody: no client had connected.
    if (wasConnected) {
        CheckedLock lock(self->mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::onDisconnect");
        auto callbacks = self->mDisconnectCallbacks;
        for (const auto& cb : callbacks)
            cb.fn(cb.userdata, reason);
    }
    KX_LOG_INFO("%s() signalling disconnect\n", "KXMsgBusPrivate::onDisconnect");
    {
        CheckedLock lock(self->mmutex, kLinkLock, "KXMsgBusPrivate::onDisconnect");
        if (self->m_link != kLinkRefused)
            self->m_link = kLinkEnded;
        self->signalLink("KXMsgBusPrivate::onDisconnect");
    }
    // Outside mmutex: the new handle is made under the process-wide lock.
    if (wasConnected && reason != 0)
        self->replaceHandle(mosq);
}

// The library keeps the qos 2 messages it has received but that were not yet
// released across its own reconnection, clean session or not. The next
// connection's broker numbers its messages from 1 again, and its release of a
// reused number would hand over the old message and hold the new one for good
// (a quit among them). So the connection after a loss runs on a new handle,
// which the library reconnects by itself as before; the lost handle's loop ends
// when this returns.
void KXMsgBusPrivate::replaceHandle(struct mosquitto* lost) {
    static const char* fn = "KXMsgBusPrivate::replaceHandle";
    if (mClosing || lost != mMosquitto)
        return;
    struct mosquitto* fresh = nullptr;
    {
        // Not under mmutex: callers may hold the process-wide lock while they disconnect.
        gcore::AutoLock init(KXMsgBus::processLock());
        fresh = newHandle();
    }
    if (!fresh || prepareConnection(fresh) != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s: no new handle; the lost one reconnects\n", fn);
        if (fresh)
            mosquitto_destroy(fresh);
        return;
    }
    CheckedLock lock(mmutex, kLinkLock, fn);
    if (mClosing || lost != mMosquitto) {
        mosquitto_destroy(fresh);
        return;
    }
    // Current before its first callback, which publishes and subscribes on it.
    mMosquitto = fresh;
    int rc = mosquitto_loop_start(fresh);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(fresh, mHost.c_str(), mPort, kKeepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        KX_LOG_ERROR("%s: the new handle did not start (%d); the lost one reconnects\n", fn, rc);
        mosquitto_disconnect(fresh);
        mosquitto_loop_stop(fresh, true);
        mosquitto_destroy(fresh);
        mMosquitto = lost;
        return;
    }
    // Its loop reconnects no more; it ends after this callback.
    mosquitto_disconnect(lost);
    reapRetired(false);
    mRetired.push_back(lost);
}

void KXMsgBusPrivate::reapRetired(bool destroy) {
    CheckedLock lock(mmutex, kLinkLock, "KXMsgBusPrivate::reapRetired");
    for (struct mosquitto* handle : mRetired) {
        // Ended already, or about to: its state is disconnected.
        mosquitto_loop_stop(handle, false);
        if (destroy)
            mosquitto_destroy(handle);
    }
    if (destroy)
        mRetired.clear();
}

void KXMsgBusPrivate::onPublish(struct mosquitto*, void* userdata, int mid) {
    auto* self = static_cast<KXMsgBusPrivate*>(userdata);
    if (!self) {
        KX_LOG_ERROR("%s() user_data is NULL\n", "KXMsgBusPrivate::onPublish");
        return;
    }
    {
        CheckedLock lock(self->mmsgmutex, kMsgLock, "KXMsgBusPrivate::onPublish");
        if (mid == self->mPresenceMid) {
            self->mPresenceMid = -1;
            if (const int rc = self->mmsgcond.broadcast())
                KX_LOG_ERROR("%s() error msg cond err=%d\n", "KXMsgBusPrivate::onPublish", rc);
        }
        if (self->m_collectMids) {
            self->m_deliveredMids.push_back(mid);
            if (const int rc = self->mmsgcond.broadcast())
                KX_LOG_ERROR("%s() error msg cond err=%d\n", "KXMsgBusPrivate::onPublish", rc);
        }
    }
    CheckedLock lock(self->mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::onPublish");
    auto callbacks = self->mPublishCallbacks;
    for (const auto& cb : callbacks)
        cb.fn(cb.userdata, mid);
}

void KXMsgBusPrivate::onMessage(struct mosquitto*, void* userdata, const struct mosquitto_message* msg) {
    auto* self = static_cast<KXMsgBusPrivate*>(userdata);
    if (!self || !msg) {
        KX_LOG_ERROR("%s() NULL user_data %x or mosq msg %x\n", "KXMsgBusPrivate::onMessage", lowBits(userdata),
                     lowBits(msg));
        return;
    }
    if (msg->payloadlen > self->mMessageSizeLimit) {
        // Nobody parses it.
        KX_LOG_ERROR("%s() %s refused: %d bytes, more than the bus takes (%d)\n", "KXMsgBusPrivate::onMessage",
                     msg->topic ? msg->topic : "", msg->payloadlen, self->mMessageSizeLimit.load());
        return;
    }
    // Lent, not copied: each receiver's queue keeps the one copy it makes. No
    // receiver can tell the lent bytes from a copy, and a media list runs to
    // hundreds of MiB.
    KXMsgBusMessage local(KXMsgBusMessage::Borrow{}, msg->payload, msg->payloadlen, msg->qos, msg->retain ? 1 : 0);
    std::string topic = msg->topic ? msg->topic : "";
    {
        CheckedLock lock(self->mcallbackmutex, kCallbackLock, "KXMsgBusPrivate::onMessage");
        // Index loop: a receiver may subscribe from inside the call (recursive lock).
        for (size_t i = 0; i < self->mSubscriptions.size(); ++i) {
            KXMsgBusSubscription s = self->mSubscriptions[i];
            bool match = false;
            if (mosquitto_topic_matches_sub(s.filter.c_str(), topic.c_str(), &match) == MOSQ_ERR_SUCCESS && match)
                s.callback(s.client, topic, &local, msg->mid);
        }
    }
    if (topic == self->mQuitTopic) {
        KX_LOG_INFO("%s() received quit message, signaling runloop condition\n\n", "KXMsgBusPrivate::onMessage");
        self->stopRunloop();
    }
}

int KXMsgBusPrivate::onPassword(char* buf, int size, int, void* userdata) {
    auto* self = static_cast<KXMsgBusPrivate*>(userdata);
    // A buffer without room for the terminator is refused like a missing one.
    if (!self || !buf || size <= 0) {
        KX_LOG_ERROR("%s() NULL user_data %x or buf %x\n", "KXMsgBusPrivate::onPassword", lowBits(userdata),
                     lowBits(buf));
        return 0;
    }
    size_t n = self->mKeyPassword.size();
    if (n > static_cast<size_t>(size - 1)) {
        KX_LOG_ERROR("%s() size %d not sufficient for password len %d\n", "KXMsgBusPrivate::onPassword", size,
                     static_cast<int>(n));
        n = static_cast<size_t>(size - 1);
    }
    std::memcpy(buf, self->mKeyPassword.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

// Serialises library initialisation and handle creation across connections.
gcore::Mutex& KXMsgBus::processLock() {
    static gcore::Mutex m;
    return m;
}

KXMsgBus::KXMsgBus(const std::string& clientId, const std::string& host, int port, const KXMsgBusTLSOptions& tls)
    : KXMsgBus(clientId, host, port, std::string(), std::string(), tls) {}

KXMsgBus::KXMsgBus(const std::string& clientId, const std::string& host, int port, const std::string& user,
                   const std::string& password, const KXMsgBusTLSOptions& tls)
    : mMsgBusPrivate(new (std::nothrow) KXMsgBusPrivate(clientId, host, port, user, password, tls)) {}

KXMsgBus::~KXMsgBus() { delete mMsgBusPrivate; }

// Without a connection object (its allocation failed) every call returns 1
// and does nothing else; two of them say so in the log.
int KXMsgBus::setPort(int port) {
    if (!mMsgBusPrivate)
        return 1;
    mMsgBusPrivate->mPort = port;
    return 0;
}
int KXMsgBus::connect() { return mMsgBusPrivate ? mMsgBusPrivate->connect() : 1; }
int KXMsgBus::disconnect() { return mMsgBusPrivate ? mMsgBusPrivate->disconnect() : 1; }
bool KXMsgBus::isConnected() const { return mMsgBusPrivate && mMsgBusPrivate->mConnected; }
int KXMsgBus::publish(const std::string& topic, const KXMsgBusMessage& message, int* messageId) {
    return mMsgBusPrivate ? mMsgBusPrivate->publish(topic, message, messageId) : 1;
}
int KXMsgBus::clearRetainedTopic(const std::string& topic) {
    if (!mMsgBusPrivate) {
        KX_LOG_ERROR("%s() mMsgBusPrivate object is NULL\n", "KXMsgBus::clearRetainedTopic");
        return 1;
    }
    return mMsgBusPrivate->clearRetainedTopic(topic);
}
int KXMsgBus::subscribe(const std::string& filter, KXMsgBusClient* client, int qos) {
    return mMsgBusPrivate ? mMsgBusPrivate->subscribe(filter, client, qos) : 1;
}
int KXMsgBus::unsubscribe(const std::string& filter, KXMsgBusClient* client, int qos) {
    return mMsgBusPrivate ? mMsgBusPrivate->unsubscribe(filter, client, qos) : 1;
}
std::string KXMsgBus::getClientId() const { return mMsgBusPrivate ? mMsgBusPrivate->mClientId : std::string(); }
std::string KXMsgBus::getQuitTopic() const { return mMsgBusPrivate ? mMsgBusPrivate->mQuitTopic : std::string(); }
int KXMsgBus::runloop() { return mMsgBusPrivate ? mMsgBusPrivate->runloop() : 1; }
int KXMsgBus::stopRunloop() { return mMsgBusPrivate ? mMsgBusPrivate->stopRunloop() : 1; }
int KXMsgBus::publishQuitThisTopic() {
    if (!mMsgBusPrivate) {
        KX_LOG_ERROR("%s() mMsgBusPrivate object is NULL\n", "KXMsgBus::publishQuitThisTopic");
        return 1;
    }
    return mMsgBusPrivate->publishQuitTopic(mMsgBusPrivate->mClientId);
}
int KXMsgBus::addConnectCallback(KXMsgBusConnectCallback callback, void* userdata) {
    if (!callback || !mMsgBusPrivate)
        return 1;
    return mMsgBusPrivate->addConnectCallback(callback, userdata);
}
int KXMsgBus::removeConnectCallback(KXMsgBusConnectCallback callback, void* userdata) {
    return mMsgBusPrivate ? mMsgBusPrivate->removeConnectCallback(callback, userdata) : 1;
}
int KXMsgBus::addDisconnectCallback(KXMsgBusDisconnectCallback callback, void* userdata) {
    if (!callback || !mMsgBusPrivate)
        return 1;
    return mMsgBusPrivate->addDisconnectCallback(callback, userdata);
}
int KXMsgBus::removeDisconnectCallback(KXMsgBusDisconnectCallback callback, void* userdata) {
    return mMsgBusPrivate ? mMsgBusPrivate->removeDisconnectCallback(callback, userdata) : 1;
}
void KXMsgBus::setLossLimit(int ms) {
    if (mMsgBusPrivate)
        mMsgBusPrivate->mLossLimitMs = ms;
}

void KXMsgBus::setMessageSizeLimit(int bytes) {
    if (mMsgBusPrivate)
        mMsgBusPrivate->mMessageSizeLimit = std::min(std::max(bytes, 0), kMessageSizeLimit);
}

void KXMsgBus::setTimeouts(int connectMs, int disconnectMs) {
    if (!mMsgBusPrivate)
        return;
    mMsgBusPrivate->mConnectTimeoutMs = connectMs;
    mMsgBusPrivate->mDisconnectTimeoutMs = disconnectMs;
}
