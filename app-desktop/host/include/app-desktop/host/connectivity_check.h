#pragma once
// Whether the computer can reach the cloud service's API host: a plain TCP
// connect (no request) made 2 s after every check request and once a minute.
// Changes (and always the first result) are emitted, handed to the location
// callback and published retained on "kavex/system/status/internet" while the
// bus is connected. The members and the slots below are KavexHostImpl's, whose slots of the
// same names hand on to these; they live here so that the check is tested against a loopback
// listener without a window. Main thread (Qt event loop) only.
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

class KXMsgBus;
class QNetworkConfiguration;
class QNetworkConfigurationManager;

namespace KavexSystemStateUtility {
// Where every reported reachability state lands (the host's location look-up).
class KXNetworkReachabilityCallback {
public:
    virtual void networkReachabilityChanged(bool reachable) = 0;

protected:
    ~KXNetworkReachabilityCallback() = default;
};
}  // namespace KavexSystemStateUtility

class ConnectivityCheck : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("api.kavex.com");  // the cloud API host (a setting)
        quint16 port = 80;
        int checkDelayMs = 2000;
        // A lost or regained cloud shows in the header within a few seconds (one TCP connect, no request).
        int periodMs = 5000;
        bool watchSystem = true;  // follow the platform's online state and configuration changes
    };
    // bus may be null (nothing is published); it must outlive this object.
    ConnectivityCheck(KXMsgBus* bus, const Options& options, bool initialOnline = false, QObject* parent = nullptr);
    ~ConnectivityCheck() override;

    bool isOnline() const { return m_online; }
    // The system's own online state, before any test: some interface other than
    // loopback is up, running and has an address that is not link-local.
    static bool systemOnline();
    // Emits networkAvailabilityChanged with the flag, then returns it.
    bool isNetworkAvailable();
    // Receives every reported state; not owned, may be null.
    void setReachabilityCallback(KavexSystemStateUtility::KXNetworkReachabilityCallback* callback) {
        m_callback = callback;
    }

signals:
    void networkAvailabilityChanged(bool isOnline);

public slots:
    void checkConnectionToExternalServer();
    void onlineStateListener(bool isOnline);
    void doConnectionTest();
    void testConnectionConnected();
    void testConnectionError(QAbstractSocket::SocketError socketError);
    // A changed configuration asks for a check; added and removed ones do nothing.
    void networkConfigurationAdded(const QNetworkConfiguration& config);
    void networkConfigurationRemoved(const QNetworkConfiguration& config);
    void networkConfigurationChanged(const QNetworkConfiguration& config);

private:
    void handleConnectionTestResults(bool reachable);
    void report(bool online);

    KXMsgBus* m_bus;
    Options m_options;
    bool m_online;
    bool m_checking = false;
    bool m_pending = false;
    bool m_testing = false;
    bool m_firstReport = true;
    QTcpSocket m_socket;
    QTimer m_checkTimer;
    QTimer m_periodTimer;
    std::unique_ptr<QNetworkConfigurationManager> m_manager;
    KavexSystemStateUtility::KXNetworkReachabilityCallback* m_callback = nullptr;
};
