#pragma once
// The bus broker of one run: Debian's mosquitto with a private configuration
// (listener on 127.0.0.1 only, no persistence, no anonymous clients, a password
// file holding the one per-run credential). mosquitto ends with this process,
// however this process ends. Not thread-safe.
#include <sys/types.h>

#include <string>

namespace msgbus {

struct BrokerCredential {
    std::string user;
    std::string password;
    // From KAVEX_BUS_USER / KAVEX_BUS_PASSWORD; false when either is missing
    // or unusable in a password file (empty, ':' in the user, a line break).
    static bool fromEnvironment(BrokerCredential* out);
    bool valid() const;
};

struct BrokerOptions {
    int requestedPort = 4776;  // taken when free, else any free loopback port
    std::string mosquittoProgram = "/usr/sbin/mosquitto";
    std::string passwdProgram = "/usr/bin/mosquitto_passwd";
    std::string workFolder;     // parent of the private configuration folder; "" = runtime folder
    int startTimeoutMs = 10000;
};

class BrokerAdapter {
public:
    BrokerAdapter() = default;
    ~BrokerAdapter();  // stops the broker
    BrokerAdapter(const BrokerAdapter&) = delete;
    BrokerAdapter& operator=(const BrokerAdapter&) = delete;

    // Writes the configuration, starts mosquitto and waits until its port
    // accepts. 0 on success; -1 bad credential, -2 configuration not written,
    // -3 mosquitto not started, -4 the port never accepted.
    int start(const BrokerCredential& credential, const BrokerOptions& options = BrokerOptions());
    // SIGTERM, then SIGKILL after a bounded wait; removes the configuration. Idempotent.
    void stop();
    // Reaps mosquitto when it has ended on its own; false then.
    bool running();

    int port() const { return m_port; }
    pid_t brokerPid() const { return m_pid; }
    const std::string& configFolder() const { return m_folder; }

private:
    int startOnce(const BrokerCredential& credential, const BrokerOptions& options, int port);
    void removeFolder();
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_folder;
};

// Removes the "broker-*" folders under parent whose adapter has ended (ending a
// broker still running from such a run), and the "clients-*" folders (a run
// script's bus-client option files) whose owner has ended. A start does this
// first, a stop last.
void removeAbandonedBrokerFolders(const std::string& parent);

// A port on 127.0.0.1 nothing listens on; the wanted one when it is free.
int pickLoopbackPort(int wanted);
// True when a TCP connect to 127.0.0.1:port succeeds.
bool loopbackPortAccepts(int port);

}  // namespace msgbus

// Program entry of KavexMsgBus: "-p <port>" (default 4776) and "-l" (listen
// on loopback, the only mode); with the launch-mechanism word last it reports
// the port through its launch channel and stops on the launcher's stop value.
// Also stops on SIGTERM/SIGINT and when mosquitto ends. Exit 0 after a clean stop.
int brokerAdapterMain(int argc, char** argv);
