#pragma once
// The launcher: a bus client inside the host that starts the suite's services
// on request ("kavex/launcher/command/servicesRequired"), answers per service,
// starts one export worker per dispatched job and retires workers that are
// still alive some seconds after their job announced its end. A worker that
// leaves the bus with an error (killed, crashed) before its job's final
// status, or that cannot be started, has its job ended as failed for it, with
// an alert: its requester would otherwise wait for good.
//
// It also supervises the services it started: only the launcher's own quit
// (the app's, appQuit, or its end) ends them as asked. Any other end, a clean
// exit on a quit topic some client published included, is a death: the service
// is started again after a back-off that doubles with each end (1 s, 2 s, 4 s
// ... at most a minute); the fifth end within ten minutes gives it up. Its state
// ("running", "restarting", "stopped") is kept retained on
// "kavex/launcher/status/service/<name>", said again after every connection to
// the broker, and handed to the state handler; a service given up raises an
// alert whose action (or any later request for it) starts it afresh. Its
// clients send what they need again after its ready.
//
// Bus handlers run on the client's event thread; a service start blocks it
// until the service reports (bounded). The watchdog and the restarts run on
// threads of their own; starts are serialised.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <condition_variable>

#include "sdk-core/gcore/thread.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/process_executor.h"

struct LauncherJobInfo {
    LauncherJobInfo(std::string id, std::string topic, std::unique_ptr<KXProcessExecutor> ex)
        : jobId(std::move(id)), quitTopic(std::move(topic)), executor(std::move(ex)) {}
    virtual ~LauncherJobInfo() = default;  // destroys the executor; its process runs on
    std::string jobId;
    std::string quitTopic;
    int visitCount = 0;
    bool finished = false;
    std::unique_ptr<KXProcessExecutor> executor;
};

// The job watchdog's thread: once a second it passes over the jobs, and on the third pass that
// finds a job finished it kills the job's process when that still runs and drops the job.
class LauncherWatchdog : public gcore::Thread {
public:
    LauncherWatchdog() = default;
    ~LauncherWatchdog() override;  // stops; remaining jobs' processes are left running
    LauncherWatchdog(const LauncherWatchdog&) = delete;
    LauncherWatchdog& operator=(const LauncherWatchdog&) = delete;

    // Before start(); 1000 ms unless set.
    void setPassInterval(int ms) { m_passIntervalMs = ms; }
    // Ends the loop and waits until the thread has left it.
    void stop();
    void addJob(const std::string& jobId, std::unique_ptr<LauncherJobInfo> job);
    void markFinished(const std::string& quitTopic);
    size_t jobCount();

    int run(void* arg) override;

private:
    gcore::Mutex m_lock;  // guards m_jobs and the two flags
    gcore::Condition m_cond;
    std::map<std::string, std::unique_ptr<LauncherJobInfo>> m_jobs;
    bool m_stop = false;
    bool m_running = false;
    int m_passIntervalMs = 1000;
};

// A program of the run that the launcher did not start from its table (the
// local cloud): supervised as a service of this name from its first process
// on. The command (its program by absolute path) starts it again, with its
// standard output and error appended to the files named.
struct LauncherOutsideService {
    std::string name;
    int pid = 0;
    std::vector<std::string> command;
    std::string outputFile, errorFile;
    // From the run's description {"pid": n, "command": [...], "stdout": file, "stderr": file};
    // false when it holds no usable pid or command.
    static bool read(const std::string& name, const std::string& json, LauncherOutsideService* out);
};

struct LauncherRestartPolicy {
    int firstDelayMs = 1000;
    int maxDelayMs = 60000;
    int failureLimit = 5;  // ends within the window that give a service up
    int windowMs = 600000;
};

class LauncherMsgBusClient : public KXMsgBusClient {
public:
    static constexpr const char* kServiceStatusPrefix = "kavex/launcher/status/service/";
    static constexpr const char* kRetryTopic = "kavex/launcher/command/retryService";
    static constexpr const char* kGivenUpAlert = "G121";
    // A job's worker ended before its job did (killed, crashed) or could not be started.
    static constexpr const char* kWorkerEndedAlert = "EX101";
    using ServiceStateHandler = std::function<void(const std::string& service, const std::string& state)>;

    static constexpr const char* kReadyTopic = "kavex/launcher/command/ready";
    static constexpr const char* kRequiredTopic = "kavex/launcher/command/servicesRequired";
    // Published by the host for the services at its quit; the launcher learns of the quit in process.
    static constexpr const char* kAppQuitTopic = "kavex/zmr/command/appquit";
    static constexpr const char* kDispatchTopic = "kavex/jobDispatcher/command/dispatch";

    explicit LauncherMsgBusClient(KXMsgBus* bus);
    // Stops every service it started through its channel, then the watchdog and the event thread.
    ~LauncherMsgBusClient() override;

    void setChildPort(int port) { m_childPort = port; }
    void setRestartPolicy(const LauncherRestartPolicy& policy);
    // Called on the launcher's threads with every state change; set before the first request.
    void setServiceStateHandler(ServiceStateHandler handler);
    // "running", "restarting", "stopped", or empty for a service it never started.
    std::string serviceState(const std::string& name);
    void startWatchdog(int passIntervalMs = 1000);
    // Supervises a program the run started (its state "running" from now on);
    // a later end is a death like a service's. Its processes started here end
    // with the launcher.
    void superviseStarted(const LauncherOutsideService& service);
    LauncherWatchdog* watchdog() { return m_watchdog.get(); }

    static std::string serviceExecutable(const std::string& name);
    // Absolute path in the program folder; empty for a name without program.
    static std::string servicePath(const std::string& name);

    void LaunchServices(const std::vector<std::string>& names, const std::string& sender, const std::string& requestId);
    // 0 started, 1 failed or unknown, 2 already running.
    int LaunchService(const std::string& path, const std::string& name);
    bool launchJob(const std::string& jobName, const std::string& jobId);
    // The app is quitting: from now on every end of a service is as asked and
    // nothing is started again.
    void beginAppQuit();
    // beginAppQuit, then the launcher's ready turns false and each service it
    // started is asked to quit.
    void appQuit();

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    std::set<std::string> requestedServices();
    // Pids of the services this launcher started that still run.
    std::vector<int> servicePids();

    // A service it started has ended (waiter thread): logged, and its retained
    // ready state cleared so that no page waits on it; the next request starts it again.
    void serviceEnded(const std::string& name, int pid, int waitStatus);
    // A presence text of a requested service (the broker's will: gone with an error) is logged.
    // One of a job's worker that left the bus with an error before its job's final status ends
    // the job as failed.
    void presenceChanged(const std::string& name, const std::string& payload);

private:
    struct Supervision {
        std::deque<std::chrono::steady_clock::time_point> ends;
        bool givenUp = false;
        uint64_t endsNoted = 0;  // every end noted, so a start can tell whether its process already ended
        uint64_t alertId = 0;
        std::string state;
    };
    // The service start itself; the process id (0 when none was started) goes to *pid.
    int launchProcess(const std::string& path, const std::string& name, int* pid);
    // Starts a supervised outside program again by its command.
    int launchOutside(const std::string& name, int* pid);
    bool isOutside(const std::string& name);
    // Reports the end of an outside program's first process, which is not the launcher's child.
    void watchEnd(const std::string& name, int pid);
    // A service has ended: as asked while the app quits, else a restart is
    // scheduled or the service is given up.
    void noteEnd(const std::string& name);
    void superviseLoop();
    void setState(const std::string& name, const std::string& state, bool tellHandler = true);
    // The number of ends noted for a service so far.
    uint64_t endsNoted(const std::string& name);
    // "running" after a start, unless the started process has already ended (its end was noted
    // after `endsBefore`): a process that ends at once must not read as running once given up.
    void setRunningUnlessEnded(const std::string& name, uint64_t endsBefore);
    void publishState(const std::string& name, const std::string& state);
    void raiseGivenUpAlert(const std::string& name);
    // A request or the alert's action for a service: a given-up one starts afresh.
    void forgiveService(const std::string& name);
    void retryService(const std::string& name);
    // A job whose worker will not say how it ended: its final status 3, retained on the
    // job's status topic as a worker's own is (its requester ends the job and clears
    // it), and an alert with the reason.
    void failJob(const std::string& component, const std::string& jobId, const std::string& why);
    static std::string jobStatusTopic(const std::string& component, const std::string& jobId) {
        return "kavex/" + component + "/" + jobId + "/status/jobStatus";
    }
    // The job's quit topic is no longer waited for.
    void forgetJobQuit(const std::string& topic);

    // Outlives the launcher inside the exit handlers of its children; the
    // launcher detaches it before it goes.
    struct ExitSink {
        std::mutex lock;
        LauncherMsgBusClient* owner = nullptr;
    };
    std::shared_ptr<ExitSink> m_exitSink = std::make_shared<ExitSink>();

    // A job whose worker the launcher started, until the worker leaves the bus.
    struct RunningJob {
        std::string component, jobId;
        bool finalSeen = false;  // its worker published a final status
    };

    gcore::Mutex m_lock;  // guards m_jobQuitTopics, m_runningJobs, m_requested, m_executors
    std::set<std::string> m_requested;
    std::vector<std::unique_ptr<KXProcessExecutor>> m_executors;
    std::vector<std::string> m_jobQuitTopics;
    std::map<std::string, RunningJob> m_runningJobs;  // by the worker's client id
    std::unique_ptr<LauncherWatchdog> m_watchdog;
    int m_childPort = 0;

    std::mutex m_launchLock;  // one service start at a time
    std::mutex m_superLock;   // guards what follows
    std::condition_variable m_superWake;
    LauncherRestartPolicy m_policy;
    ServiceStateHandler m_stateHandler;
    std::map<std::string, Supervision> m_supervision;
    std::multimap<std::chrono::steady_clock::time_point, std::string> m_restarts;
    bool m_quitting = false;
    bool m_superStop = false;
    std::thread m_supervisor;
    std::map<std::string, LauncherOutsideService> m_outside;  // its pid: the latest process
    std::vector<std::thread> m_endWatchers;
    int m_watchersStop = -1;  // an eventfd that ends the watchers
};
