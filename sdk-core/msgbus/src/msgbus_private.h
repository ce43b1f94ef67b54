#pragma once
// The connection proper behind KXMsgBus. Locks (all recursive):
//   mmutex + mcond           connect/disconnect handshakes (m_link)
//   mmsgmutex + mmsgcond     mPresenceMid, delivery of the presence messages
//   mrunloopmutex + mrunloopcond   mRunloopQuit
//   mcallbackmutex + mcallbackcond registries, subscriptions, m_stopping
// Order: mmutex before mcallbackmutex; callbacks never take mmutex while
// holding mcallbackmutex.
#include <mosquitto.h>

#include <atomic>
#include <string>
#include <vector>

#include "sdk-core/gcore/thread.h"
#include "sdk-core/msgbus/msgbus.h"

class KXMsgBusPrivate {
public:
    KXMsgBusPrivate(const std::string& clientId, const std::string& host, int port, const std::string& user,
                    const std::string& password, const KXMsgBusTLSOptions& tls);
    virtual ~KXMsgBusPrivate();

    int connect();
    int disconnect();
    int publish(const std::string& topic, const KXMsgBusMessage& message, int* messageId);
    int clearRetainedTopic(const std::string& topic);
    int subscribe(const std::string& filter, KXMsgBusClient* client, int qos);
    int unsubscribe(const std::string& filter, KXMsgBusClient* client, int qos);
    int runloop();
    int stopRunloop();
    int publishQuitTopic(const std::string& clientId);

    int addClient(KXMsgBusClient* client);
    int removeClient(KXMsgBusClient* client);
    int quitAllClients();
    int addConnectCallback(KXMsgBusConnectCallback cb, void* userdata);
    int addDisconnectCallback(KXMsgBusDisconnectCallback cb, void* userdata);
    int addPublishCallback(KXMsgBusPublishCallback cb, void* userdata);
    int removeConnectCallback(KXMsgBusConnectCallback cb, void* userdata);
    int removeDisconnectCallback(KXMsgBusDisconnectCallback cb, void* userdata);
    int removePublishCallback(KXMsgBusPublishCallback cb, void* userdata);
    // Called by the destructor of the facade: no client may reach us afterwards.
    void releaseClients();

    static void onConnect(struct mosquitto*, void* userdata, int rc);
    static void onDisconnect(struct mosquitto*, void* userdata, int reason);
    static void onPublish(struct mosquitto*, void* userdata, int mid);
    static void onMessage(struct mosquitto*, void* userdata, const struct mosquitto_message* msg);
    static int onPassword(char* buf, int size, int rwflag, void* userdata);

private:
    friend class KXMsgBus;
    template <typename Fn>
    struct KXMsgBusCallbackEntry {
        Fn fn;
        void* userdata;
    };
    struct KXMsgBusSubscription {
        std::string filter;
        KXMsgBusMessageCallback callback;
        KXMsgBusClient* client;  // the callback's userdata
        int qos;
    };
    // Answered: the broker has acknowledged and onConnect is still running the
    // clients' connect handling.
    enum Link { kLinkPending, kLinkAnswered, kLinkConnected, kLinkRefused, kLinkEnded };

    int publishPresence(bool present, bool error, int* mid);
    // Wakes the connect and disconnect waits; the caller holds mmutex.
    void signalLink(const char* fn);
    int stopNetworkLoop(bool force);
    // A handle with its options and callbacks; null (logged) when the library has none.
    struct mosquitto* newHandle();
    // The will and the login, set before every connection of the handle.
    int prepareConnection(struct mosquitto* handle);
    // After the loss of an established connection (network thread of the lost handle).
    void replaceHandle(struct mosquitto* lost);
    // Ends the network threads of the lost handles; destroys them too when asked.
    void reapRetired(bool destroy);
    // Waits until the broker answers (or the time is up), then without a limit
    // until onConnect has run; returns m_link.
    int waitForLink(int timeoutMs);

    // The connection's fields, in their table's order, except that each mutex
    // comes before its condition: members are made in declaration order, and
    // the locks are made mutex first. This build's own fields follow.
    const std::string mClientId;
    std::string mHost;
    std::atomic<int> mPort;
    std::string mKeyPassword;
    std::atomic<bool> mConnected{false};
    // The handle of the current connection. Each connection after a loss gets a
    // new one (see replaceHandle); the lost ones are kept in mRetired (under
    // mmutex) until the connection is destroyed, as a caller may still hold one.
    std::atomic<struct mosquitto*> mMosquitto{nullptr};
    bool mLibInitialised = false;
    gcore::Mutex mmutex;
    gcore::Condition mcond;
    // The presence message connect or disconnect waits for; -1 when none.
    int mPresenceMid = -1;
    gcore::Mutex mmsgmutex;
    gcore::Condition mmsgcond;
    std::string mQuitTopic;
    gcore::Mutex mrunloopmutex;
    gcore::Condition mrunloopcond;
    int mRunloopQuit = 0;
    std::atomic<bool> mLoopStarted{false};
    gcore::Mutex mcallbackmutex;
    std::vector<KXMsgBusCallbackEntry<KXMsgBusConnectCallback>> mConnectCallbacks;
    std::vector<KXMsgBusCallbackEntry<KXMsgBusDisconnectCallback>> mDisconnectCallbacks;
    std::vector<KXMsgBusCallbackEntry<KXMsgBusPublishCallback>> mPublishCallbacks;
    std::vector<KXMsgBusSubscription> mSubscriptions;
    std::vector<KXMsgBusClient*> mClients;

    std::string mPresenceTopic;
    std::atomic<int> mConnectTimeoutMs{5000};
    std::atomic<int> mDisconnectTimeoutMs{2000};
    std::atomic<int> mMessageSizeLimit{KXMsgBus::kMessageSizeLimit};
    // How long the run loop waits for a lost connection to come back (0: for ever).
    std::atomic<int> mLossLimitMs{KXMsgBus::kDefaultLossLimitMs};
    // Steady-clock milliseconds since the connection was lost; -1 while connected.
    std::atomic<int64_t> mLostSinceMs{-1};
    std::string mUser;
    std::string mPassword;
    KXMsgBusTLSOptions mTls;
    std::vector<struct mosquitto*> mRetired;
    // Set while disconnect runs: a loss then is not followed by a new handle.
    std::atomic<bool> mClosing{false};
    int m_link = kLinkEnded;
    std::atomic<int> m_lastConnackRc{0};
    // Delivered mids while disconnect publishes: onPublish may report the
    // final presence before its mid is known here.
    bool m_collectMids = false;
    std::vector<int> m_deliveredMids;
    gcore::Condition mcallbackcond;
    KXMsgBusClient* m_stopping = nullptr;
};
