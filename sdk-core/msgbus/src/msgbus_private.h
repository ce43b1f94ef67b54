#pragma once
// The connection proper behind KXMsgBus. Locks (all recursive):
//   m_mutex + m_cond           connect/disconnect handshakes (m_link)
//   m_msgMutex + m_msgCond     delivery of the presence messages (mids)
//   m_runloopMutex + m_runloopCond   m_runloopQuit
//   m_callbackMutex + m_callbackCond registries, subscriptions, m_stopping
// Order: m_mutex before m_callbackMutex; callbacks never take m_mutex while
// holding m_callbackMutex.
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

    const std::string mClientId;
    std::string mHost;
    std::atomic<int> mPort;
    std::string mQuitTopic;
    std::string mPresenceTopic;
    std::atomic<bool> mConnected{false};
    std::atomic<int> mConnectTimeoutMs{5000};
    std::atomic<int> mDisconnectTimeoutMs{2000};
    std::atomic<int> mMessageSizeLimit{KXMsgBus::kMessageSizeLimit};
    // How long the run loop waits for a lost connection to come back (0: for ever).
    std::atomic<int> mLossLimitMs{KXMsgBus::kDefaultLossLimitMs};
    // Steady-clock milliseconds since the connection was lost; -1 while connected.
    std::atomic<int64_t> mLostSinceMs{-1};

private:
    template <typename Fn>
    struct CallbackEntry {
        Fn fn;
        void* userdata;
    };
    struct Subscription {
        std::string filter;
        KXMsgBusClient* client;
        int qos;
    };
    // Answered: the broker has acknowledged and onConnect is still running the
    // clients' connect handling.
    enum Link { kLinkPending, kLinkAnswered, kLinkConnected, kLinkRefused, kLinkEnded };

    int publishPresence(bool present, bool error, int* mid);
    void stopNetworkLoop(bool force);
    void applyCredentials();
    // Waits until the broker answers (or the time is up), then without a limit
    // until onConnect has run; returns m_link.
    int waitForLink(int timeoutMs);

    std::string mUser;
    std::string mPassword;
    std::string mKeyPassword;
    struct mosquitto* mMosquitto = nullptr;
    std::atomic<bool> mLoopStarted{false};

    gcore::Mutex m_mutex;
    gcore::Condition m_cond;
    int m_link = kLinkEnded;
    std::atomic<int> m_lastConnackRc{0};

    gcore::Mutex m_msgMutex;
    gcore::Condition m_msgCond;

    int m_connectPresenceMid = -1;
    bool m_collectMids = false;
    std::vector<int> m_deliveredMids;

    gcore::Mutex m_runloopMutex;
    gcore::Condition m_runloopCond;
    bool m_runloopQuit = false;

    gcore::Mutex m_callbackMutex;
    gcore::Condition m_callbackCond;
    std::vector<CallbackEntry<KXMsgBusConnectCallback>> mConnectCallbacks;
    std::vector<CallbackEntry<KXMsgBusDisconnectCallback>> mDisconnectCallbacks;
    std::vector<CallbackEntry<KXMsgBusPublishCallback>> mPublishCallbacks;
    std::vector<Subscription> mSubscriptions;
    std::vector<KXMsgBusClient*> mClients;
    KXMsgBusClient* m_stopping = nullptr;
};
