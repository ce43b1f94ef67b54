#include "app-desktop/host/connectivity_check.h"

#include <QNetworkConfiguration>
#include <QNetworkConfigurationManager>
#include <QNetworkInterface>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"

ConnectivityCheck::ConnectivityCheck(KXMsgBus* bus, const Options& options, bool initialOnline, QObject* parent)
    : QObject(parent), m_bus(bus), m_options(options), m_online(initialOnline) {
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(m_options.checkDelayMs);
    connect(&m_checkTimer, &QTimer::timeout, this, &ConnectivityCheck::doConnectionTest);
    m_periodTimer.setInterval(m_options.periodMs);
    connect(&m_periodTimer, &QTimer::timeout, this, &ConnectivityCheck::doConnectionTest);
    connect(&m_socket, &QTcpSocket::connected, this, &ConnectivityCheck::testConnectionConnected);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this,
            &ConnectivityCheck::testConnectionError);
    if (m_options.watchSystem) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        m_manager = std::make_unique<QNetworkConfigurationManager>();
        m_online = m_manager->isOnline();
        connect(m_manager.get(), &QNetworkConfigurationManager::onlineStateChanged, this,
                &ConnectivityCheck::onlineStateListener);
        connect(m_manager.get(), &QNetworkConfigurationManager::configurationAdded, this,
                &ConnectivityCheck::networkConfigurationAdded);
        connect(m_manager.get(), &QNetworkConfigurationManager::configurationChanged, this,
                &ConnectivityCheck::networkConfigurationChanged);
        connect(m_manager.get(), &QNetworkConfigurationManager::configurationRemoved, this,
                &ConnectivityCheck::networkConfigurationRemoved);
        QT_WARNING_POP
    }
    m_periodTimer.start();
    // The first test runs at once: the pages learn the state as they first show, not seconds later.
    m_checking = true;
    doConnectionTest();
}

bool ConnectivityCheck::systemOnline() {
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = nic.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        // A link-local address alone (the one every link gets) reaches no other network.
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (!entry.ip().isLinkLocal()) return true;
    }
    return false;
}

ConnectivityCheck::~ConnectivityCheck() {
    m_socket.disconnect(this);
    m_socket.abort();
}

bool ConnectivityCheck::isNetworkAvailable() {
    emit networkAvailabilityChanged(m_online);
    return m_online;
}

void ConnectivityCheck::checkConnectionToExternalServer() {
    if (m_checking) {
        KX_LOG_INFO("checkConnectionToExternalServer: Check requested but already checking, invalidating check\n");
        m_pending = true;
        return;
    }
    m_checking = true;
    m_checkTimer.start();
}

void ConnectivityCheck::networkConfigurationAdded(const QNetworkConfiguration&) {}

void ConnectivityCheck::networkConfigurationRemoved(const QNetworkConfiguration&) {}

void ConnectivityCheck::networkConfigurationChanged(const QNetworkConfiguration&) {
    checkConnectionToExternalServer();
}

void ConnectivityCheck::doConnectionTest() {
    // The period timer may fire while a test is connecting; that test's answer serves both.
    if (m_testing) return;
    KX_LOG_INFO("ConnectivityCheck::doConnectionTest: opening a test connection to %s\n",
                m_options.host.toUtf8().constData());
    m_testing = true;
    m_socket.abort();
    m_socket.connectToHost(m_options.host, m_options.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ConnectivityCheck::testConnectionConnected() {
    KX_LOG_INFO("Test connection connected\n");
    handleConnectionTestResults(true);
}

void ConnectivityCheck::testConnectionError(QAbstractSocket::SocketError socketError) {
    KX_LOG_INFO("Test connection error [%d] to %s\n", static_cast<int>(socketError),
                m_options.host.toUtf8().constData());
    handleConnectionTestResults(false);
}

void ConnectivityCheck::handleConnectionTestResults(bool reachable) {
    m_testing = false;
    m_socket.abort();
    m_checking = false;
    if (m_pending) {
        KX_LOG_INFO("handleConnectionTestResults: Check finished, but redoing check since pending checks requested\n");
        m_pending = false;
        checkConnectionToExternalServer();
        return;
    }
    const bool old = m_online;
    m_online = reachable;
    if (reachable != old || m_firstReport) report(reachable);
    m_firstReport = false;
}

void ConnectivityCheck::report(bool online) {
    m_online = online;
    emit networkAvailabilityChanged(online);
    if (m_bus && m_bus->isConnected()) {
        KXMessageBus::KXMsgInternetConnected msg;
        msg.setInternetConnected(online);
        m_bus->publish(msg.getDefaultTopic(), KXMsgBusMessage(msg.serialize(), 0, 1));
    }
    if (m_callback) m_callback->networkReachabilityChanged(online);
}

void ConnectivityCheck::onlineStateListener(bool isOnline) {
    if (isOnline) {
        KX_LOG_INFO("Network connection came online\n");
        checkConnectionToExternalServer();
        return;
    }
    KX_LOG_INFO("Network connection went offline\n");
    if (m_online) report(false);
    m_online = false;
}
