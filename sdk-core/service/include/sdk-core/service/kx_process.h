#pragma once
// The shell every service program runs in. A service derives from KXProcess,
// owns its bus connection, and implements doWork (build clients, report the
// launch code, connect, run the bus loop, disconnect) and doStop (ask the bus
// loop to stop; called from the stop thread).
//
// Launch mechanism: the word may come from KXPROCESS_LAUNCH_MECHANISM or from
// any argument (a later word wins); with the named-pipe mechanism the process
// connects to its launcher's channel (launch_channel.h) named after the process
// name, reports 1234 once its clients exist, and stops when the launcher sends
// anything or goes away, answering with doStop's result.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KXMsgBus;

class KXProcess {
public:
    enum LaunchMechanism : int {
        kLaunchForkExec = 1,
        kLaunchForkExecNamedPipe = 2,
        kLaunchXPC = 3,
    };
    static constexpr int kDefaultBrokerPort = 1883;
    static constexpr int kXPCUnavailable = 201;
    // Exit codes of a service that cannot work. Not 0: an exit that says the
    // service ran cleanly would hide from its starter that it never worked.
    static constexpr int kExitBadPort = 2;
    static constexpr int kExitNoBroker = 3;

    KXProcess();
    virtual ~KXProcess();
    KXProcess(const KXProcess&) = delete;
    KXProcess& operator=(const KXProcess&) = delete;

    virtual int doWork() = 0;
    // Thread-safe: the stop thread calls it while doWork runs the bus loop.
    virtual int doStop() = 0;

    // Runs the shell and ends the process with doWork's result as exit code
    // (0 for a clean run); returns only for the XPC mechanism, with 201.
    int main(int argc, char** argv);
    // The same without ending the process: returns the exit code.
    int run(int argc, char** argv);

    // Only with the named-pipe mechanism: sends 1234 and starts the detached
    // stop thread. Returns 0 in every case (a failed report is logged).
    int reportLaunchCode();

    void setProcessName(const std::string& name) { m_processName = name; }
    const std::string& processName() const { return m_processName; }
    const std::string& componentName() const { return m_componentName; }
    // Every argument that is not a mechanism word, argv[0] included, in order.
    const std::vector<std::string>& arguments() const { return m_arguments; }
    int launchMechanism() const { return m_launchMechanism; }

    // Crash dumps go here; empty (the default) means the services' Dumps folder.
    void setDumpsFolder(const std::string& folder) { m_dumpsFolder = folder; }

    // The broker port from argument 1: kDefaultBrokerPort without one; 0 and
    // false when the argument is not a decimal number in 1..65535.
    static bool brokerPortFromArguments(const std::vector<std::string>& arguments, int* port);

    // Reads the mechanism from the environment value (may be null) and the
    // arguments; fills the argument list. Exposed for tests.
    static void parseLaunchArguments(const char* environmentWord, int argc, char** argv, int* mechanism,
                                     std::vector<std::string>* arguments);

protected:
    // The common middle of a service's doWork, once its clients exist on bus:
    // the port from argument 1, the launch report, the (bounded) connect and
    // the run loop. 0 when the loop has ended (the caller then runs its own
    // stop steps and disconnects); kExitBadPort or kExitNoBroker, logged and
    // printed on standard error, when the service cannot work.
    int connectAndRun(KXMsgBus* bus);
    // doStop of a service with one bus: 0 when the stop was asked, 1 without a bus.
    static int stopBus(KXMsgBus* bus);
    // Services whose failed connect has always said so on standard output.
    void setPrintsConnectFailure(bool prints) { m_printsConnectFailure = prints; }

private:
    struct StopState;
    static void namedPipeStopHelper(std::shared_ptr<StopState> state);
    void waitForStopReply();

    std::string m_processName;
    std::string m_componentName;
    std::string m_dumpsFolder;
    std::vector<std::string> m_arguments;
    int m_launchMechanism = kLaunchForkExec;
    bool m_printsConnectFailure = false;
    std::shared_ptr<StopState> m_stop;
};

// A program path from its last "/" on, the "/" kept ("a/b/KavexIDService" ->
// "/KavexIDService"); a bare name comes back whole.
std::string programNameFromPath(const std::string& path);
// strerror of the calling thread's errno; empty when errno is 0.
std::string lastErrorText();
