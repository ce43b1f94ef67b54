/*
 * Starts the service and job processes asked for over the bus and starts a service again when it
 * ends unasked. Requests enter at onMessageReceipt and go to launchProcess for a service or
 * launchJob for a job worker. A service's end travels from an exit handler or watcher thread
 * through m_exitSink to noteEnd, which schedules a restart for superviseLoop or gives the service
 * up. A job worker is not restarted: its end is read from the bus, and LauncherWatchdog then drops
 * its executor. m_lock guards executors, jobs and requested names, m_superLock guards supervision,
 * and publishing happens with both released.
 */
#include "app-desktop/host/launcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>

#include "app-desktop/host/service_table.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/worker_messages.h"

using KXMessageBus::Launcher::KXMsgLaunchServices;
using KXMessageBus::Launcher::KXMsgLaunchServicesResp;
using KXMessageBus::Worker::KXMsgJobDispatched;

LauncherWatchdog::~LauncherWatchdog() { stop(); }

// The flag is never cleared, so a thread that enters run() after this call skips its loop. The
// client's destructor stops the watchdog and then destroys it, so this runs twice there; the
// second call finds m_running false and goes straight to join().
void LauncherWatchdog::stop() {
    {
        gcore::AutoLock g(m_lock);
        m_stop = true;
        m_cond.broadcast();
        while (m_running) m_cond.wait(m_lock);
    }
    // A thread that had not yet begun its loop is waited for here.
    join();
}

// The table owns the job and its executor from here on. A second job under the same id replaces
// the first, whose executor is then destroyed while m_lock is held.
void LauncherWatchdog::addJob(const std::string& jobId, std::unique_ptr<LauncherJobInfo> job) {
    gcore::AutoLock g(m_lock);
    m_jobs[jobId] = std::move(job);
}

// Only sets a flag; run() does the retiring on later passes. Jobs are matched by quit topic
// because that is all a received quit tells, and a topic no job has changes nothing.
void LauncherWatchdog::markFinished(const std::string& quitTopic) {
    gcore::AutoLock g(m_lock);
    for (auto& [id, job] : m_jobs)
        if (job->quitTopic == quitTopic) job->finished = true;
}

size_t LauncherWatchdog::jobCount() {
    gcore::AutoLock g(m_lock);
    return m_jobs.size();
}

// The lock is held for the whole pass over the table and given up only for the kills and during
// the timed wait. m_running tells stop() whether a pass may still be using the jobs.
int LauncherWatchdog::run(void*) {
    m_lock.lock();
    m_running = true;
    while (!m_stop) {
        std::vector<std::unique_ptr<LauncherJobInfo>> retired;
        // Each job is visited once a pass: starting the pass again after a job is taken
        // would count the jobs before it twice and retire them a pass early, sooner than
        // two seconds after their quit.
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            LauncherJobInfo& job = *it->second;
            // The count starts only once the job is finished, as the left test fails first. The
            // visits after a quit then see 0, 1 and 2, so the third one retires the job. With a
            // pass interval of 1000 ms, two full waits lie between the first and third visit,
            // which gives the worker time to end by itself.
            if (job.finished && job.visitCount++ >= 2) {
                retired.push_back(std::move(it->second));
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
        // Killing waits for the process; do it without the table's lock.
        m_lock.unlock();
        for (auto& job : retired) {
            if (job->executor && job->executor->isRunning()) {
                // A worker that did not end after its quit: the kill would otherwise leave no trace.
                KX_LOG_INFO("LauncherWatchdog::run: job %s still runs after its quit; killing it\n",
                            job->jobId.c_str());
                job->executor->kill();
            }
        }
        // The executors are destroyed here, still without the lock, so addJob and markFinished are
        // not held up by their destructors.
        retired.clear();
        m_lock.lock();
        // Woken early by stop().
        if (!m_stop) m_cond.timedWait(m_lock, m_passIntervalMs);
    }
    // Cleared under the lock and then broadcast: stop() sleeps on the same condition and would
    // otherwise not learn that the last pass is over.
    m_running = false;
    m_cond.broadcast();
    m_lock.unlock();
    return 0;
}

// The supervisor thread starts last, because it may use the sink and the members set before it as
// soon as it runs.
LauncherMsgBusClient::LauncherMsgBusClient(KXMsgBus* bus) : KXMsgBusClient(bus, "") {
    m_exitSink->owner = this;
    m_watchersStop = ::eventfd(0, EFD_CLOEXEC);
    m_supervisor = std::thread(&LauncherMsgBusClient::superviseLoop, this);
}

// The order matters. Exit reports are cut off first, then the supervisor is joined so that it can
// launch nothing more, then the watchers are joined, and only then are the executors taken and
// stopped. Stopping executors earlier would let the supervisor add another one behind them.
LauncherMsgBusClient::~LauncherMsgBusClient() {
    // Services stopped from here end as asked: nothing reports them any more.
    {
        // Exit handlers and watchers call into this object with the sink's lock held, so getting
        // the lock means that none is still inside. Later ones find no owner and do nothing. They
        // share ownership of the sink itself, so it may outlive the client.
        std::lock_guard<std::mutex> g(m_exitSink->lock);
        m_exitSink->owner = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(m_superLock);
        m_superStop = true;
    }
    m_superWake.notify_all();
    if (m_supervisor.joinable()) m_supervisor.join();
    if (m_watchersStop >= 0) {
        const uint64_t one = 1;
        // No watcher reads the eventfd, so it stays readable after this one write and wakes all of
        // them.
        const ssize_t written = ::write(m_watchersStop, &one, sizeof one);
        (void)written;
    }
    for (auto& t : m_endWatchers) t.join();
    if (m_watchersStop >= 0) ::close(m_watchersStop);
    std::vector<std::unique_ptr<KXProcessExecutor>> executors;
    {
        gcore::AutoLock g(m_lock);
        // Taken out of the member so that the stop and kill calls below run without m_lock.
        executors.swap(m_executors);
    }
    for (auto& ex : executors) {
        ex->stop();
        // One without a launch channel (an outside program) is ended by signal.
        if (ex->isRunning()) ex->kill();
        ex.reset();
    }
    if (m_watchdog) m_watchdog->stop();
    m_watchdog.reset();
    detach();
}

// A second call does nothing, not even change the interval. The interval is set before the thread
// starts so that the first wait already uses it. Jobs launched before this call are not held by
// the watchdog, since launchJob lets go of their executors when there is none.
void LauncherMsgBusClient::startWatchdog(int passIntervalMs) {
    if (m_watchdog) return;
    m_watchdog = std::make_unique<LauncherWatchdog>();
    m_watchdog->setPassInterval(passIntervalMs);
    m_watchdog->setThreadName("LauncherWatchdog");
    m_watchdog->start(nullptr);
}

std::string LauncherMsgBusClient::serviceExecutable(const std::string& name) { return host::serviceProgram(name); }

// The program in the install folder, not in the host's working directory: a child is never
// looked up where the host happens to have been started.
std::string LauncherMsgBusClient::servicePath(const std::string& name) {
    // An empty name stands for a service or job outside the table. It is passed on as an empty
    // path, which callers test to refuse the request.
    std::string program = serviceExecutable(name);
    return program.empty() ? std::string() : KXProcessExecutor::resolveProgram(program);
}

// Everything needed after a connection is set up again here, including the topics of jobs already
// running, so a reconnect loses neither their quits nor their statuses.
void LauncherMsgBusClient::onConnect(int resultCode) {
    subscribe("kavex/launcher/command/#", 2);
    subscribe("kavex/+/quit", 2);
    subscribe("kavex/jobDispatcher/command/#", 2);
    // "kavex/zmr/command/appquit" is not subscribed: an appquit from any client is not
    // the application quitting, and supervision would stop bringing services back. The
    // host's shutDown calls appQuit on this launcher directly.
    // A service that vanishes from the bus leaves its will here.
    subscribe("kavex/+/status/presence", 1);
    // Collected under the lock and subscribed after it, so that no bus call is made while m_lock
    // is held.
    std::vector<std::string> topics;
    {
        gcore::AutoLock g(m_lock);
        topics = m_jobQuitTopics;
        for (const auto& [client, job] : m_runningJobs) topics.push_back(jobStatusTopic(job.component, job.jobId));
    }
    for (const auto& t : topics) subscribe(t, 2);
    publish(kReadyTopic, KXMsgBusMessage("true", 2, 1));
    // A broker started again holds no retained states: each is said again.
    std::vector<std::pair<std::string, std::string>> states;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        for (const auto& [name, s] : m_supervision)
            if (!s.state.empty()) states.emplace_back(name, s.state);
    }
    for (const auto& [name, state] : states) publishState(name, state);
}

// The JSON is joined by hand without escaping, so name and state must hold no quotes or
// backslashes.
void LauncherMsgBusClient::publishState(const std::string& name, const std::string& state) {
    publish(kServiceStatusPrefix + name,
            KXMsgBusMessage("{\"service\":\"" + name + "\",\"state\":\"" + state + "\"}", 1, 1));
}

// Routes by topic: exact matches for launch requests, job dispatches and retry answers, suffix
// matches for presence and job status. A null message counts as an empty payload, and a request
// that does not parse is dropped without an answer.
void LauncherMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    std::string payload = message ? message->getPayload() : std::string();
    if (topic == kRequiredTopic) {
        std::fprintf(stderr, "%s\n", payload.c_str());
        KXMsgLaunchServices request;
        if (request.deserialize(payload)) LaunchServices(request.getServices(), request.getSender(), request.getId());
    } else if (topic == kDispatchTopic) {
        KXMsgJobDispatched job;
        if (job.deserialize(payload)) launchJob(job.getComponent(), job.getJobId());
    } else if (topic.size() > 22 && topic.compare(topic.size() - 16, 16, "/status/presence") == 0) {
        // The prefix "kavex/" is 6 characters and "/status/presence" is 16, 22 together. For
        // "kavex/abc/status/presence", 25 long, this takes 3 characters from position 6, "abc".
        // The length test above ensures that the name is not empty.
        presenceChanged(topic.substr(6, topic.size() - 22), payload);
    } else if (topic == kRetryTopic) {
        KXMessageBus::KXMsgAlertCTAWithAlertId answer;
        // The context is the service name that raiseGivenUpAlert put into the alert's action.
        if (answer.deserialize(payload)) retryService(answer.getContext());
    } else if (topic.size() > 17 && topic.compare(topic.size() - 17, 17, "/status/jobStatus") == 0) {
        // A job's own final status: its worker may end without the launcher speaking for it.
        gcore::AutoLock g(m_lock);
        for (auto& [client, job] : m_runningJobs) {
            if (topic != jobStatusTopic(job.component, job.jobId)) continue;
            KXMessageBus::Worker::KXMsgJobStatus status(job.component, job.jobId);
            // Only noted here; presenceChanged reads it when the worker leaves the bus, to tell a
            // job that reached its end from one that was cut short.
            if (status.deserialize(payload) && status.hasJobStatus() &&
                KXMessageBus::Worker::isFinalJobStatus(status.getJobStatus()))
                job.finalSeen = true;
        }
    }
    // Called for every message whatever its topic; only one listed as a job's quit topic has an
    // effect.
    forgetJobQuit(topic);
}

// Ends the wait for a job's quit: the topic leaves the list, the subscription is dropped and the
// watchdog begins counting passes for the job. As the topic is removed on the first call, a
// repeated quit does nothing. presenceChanged also calls this for a worker that died without a
// quit.
void LauncherMsgBusClient::forgetJobQuit(const std::string& topic) {
    bool wasJob = false;
    {
        gcore::AutoLock g(m_lock);
        for (auto it = m_jobQuitTopics.begin(); it != m_jobQuitTopics.end(); ++it) {
            if (*it == topic) {
                m_jobQuitTopics.erase(it);
                wasJob = true;
                break;
            }
        }
    }
    if (wasJob) {
        unsubscribe(topic);
        if (m_watchdog) m_watchdog->markFinished(topic);
    }
}

// Names are handled one by one, each with its own answer under the same request id, so one failure
// does not hold back the rest. An explicit request also lifts a given-up state before launching.
void LauncherMsgBusClient::LaunchServices(const std::vector<std::string>& names, const std::string& sender,
                                          const std::string& requestId) {
    for (const auto& name : names) {
        std::string path = servicePath(name);
        std::fprintf(stderr, "LauncherMsgBusClient::LaunchServices : Launch service path %s for %s\n", path.c_str(),
                     name.c_str());
        // A name outside the table is neither started nor answered.
        if (path.empty()) continue;
        KXMsgLaunchServicesResp resp;
        resp.setId(requestId);
        resp.setService(name);
        forgiveService(name);
        // Read before the launch because a service can die before LaunchService returns. If the
        // count was 3 and the exit raised it to 4, setRunningUnlessEnded sees the difference and
        // leaves the state that noteEnd set, instead of overwriting it with "running".
        const uint64_t endsBefore = endsNoted(name);
        int result = LaunchService(path, name);
        if (result == 0) setRunningUnlessEnded(name, endsBefore);
        const char* word = "failed";
        // A service that already runs (2) is answered as success, since the requester only needs
        // it to be there.
        if (result == 0 || result == 2) {
            resp.fieldReturnCode().setCode(0);
            word = result == 0 ? "did" : "was already running";
        } else {
            resp.fieldReturnCode().setCode(-1);
            resp.fieldReturnCode().setDebugMessage("Failed to launch service");
        }
        publishMessage(&resp, false, 2);
        log(name + " was service requested to launch and it " + word);
        {
            gcore::AutoLock g(m_lock);
            // Recorded even when the launch failed. The set decides who gets a quit message in
            // appQuit and whose lost connection presenceChanged looks at.
            m_requested.insert(name);
        }
    }
    (void)sender;
}

// Takes over a service that something else started. Its command must begin with an absolute path,
// because launchOutside runs it as given, without the service table. Without such a command the
// service is not supervised at all.
void LauncherMsgBusClient::superviseStarted(const LauncherOutsideService& service) {
    if (service.name.empty() || service.command.empty() || service.command[0].empty() || service.command[0][0] != '/') {
        KX_LOG_ERROR("LauncherMsgBusClient::superviseStarted: %s has no command to start it again\n",
                     service.name.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_superLock);
        m_outside[service.name] = service;
        // Creates an empty entry if there is none; retryService refuses names without one.
        m_supervision[service.name];
    }
    setState(service.name, "running");
    const std::string name = service.name;
    const int pid = service.pid;
    std::shared_ptr<ExitSink> sink = m_exitSink;
    const int stop = m_watchersStop;
    // The process was not started by an executor here, so no exit handler reports it; a pidfd
    // becomes readable when it ends. If none can be opened, for example because the process is
    // already gone, the end is reported at once. The thread captures the sink and not the client,
    // and the destructor joins it.
    m_endWatchers.emplace_back([sink, name, pid, stop] {
        const int fd = pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (fd >= 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            // The process's own descriptor decides, so an end that coincides with the stop signal
            // still counts as one. When only the stop descriptor woke the poll, the thread leaves
            // without a report.
            const bool ended = fds[0].revents != 0;
            ::close(fd);
            if (!ended) return;
        }
        std::lock_guard<std::mutex> g(sink->lock);
        if (sink->owner) sink->owner->serviceEnded(name, pid, -1);
    });
}

// Fills *out only on success; on failure the caller's value is untouched. The JSON must be an
// object with a positive "pid" and a non-empty "command" array of strings whose first item is an
// absolute path.
bool LauncherOutsideService::read(const std::string& name, const std::string& json, LauncherOutsideService* out) {
    const std::unique_ptr<KXMessageBus::JsonItem> root = KXMessageBus::jsonParse(json);
    if (!root || !root->isObject()) return false;
    const KXMessageBus::JsonItem* pid = root->find("pid");
    const KXMessageBus::JsonItem* command = root->find("command");
    // The upper bound keeps the later cast to int from changing the value.
    if (!pid || !(pid->isNumber() || pid->isInt64()) || pid->integer() <= 0 || pid->integer() > INT32_MAX || !command ||
        !command->isArray() || command->size() == 0)
        return false;
    LauncherOutsideService s;
    s.name = name;
    s.pid = int(pid->integer());
    for (size_t i = 0; i < command->size(); ++i) {
        if (!command->child(i)->isString()) return false;
        s.command.push_back(command->child(i)->text());
    }
    if (s.command[0].empty() || s.command[0][0] != '/') return false;
    // The output files are optional: a missing key or one that is not a string gives an empty
    // name.
    auto text = [&](const char* key) {
        const KXMessageBus::JsonItem* item = root->find(key);
        return item && item->isString() ? item->text() : std::string();
    };
    s.outputFile = text("stdout");
    s.errorFile = text("stderr");
    *out = std::move(s);
    return true;
}

bool LauncherMsgBusClient::isOutside(const std::string& name) {
    std::lock_guard<std::mutex> g(m_superLock);
    return m_outside.count(name) != 0;
}

// Returns 0 for started, 1 for failed or not listed, and 2 for still alive, the same codes as
// launchProcess. m_launchLock is held throughout, so two callers cannot both find the old process
// dead and start it twice. It is taken before m_superLock and m_lock, and that order must be kept.
int LauncherMsgBusClient::launchOutside(const std::string& name, int* pidOut) {
    *pidOut = 0;
    std::lock_guard<std::mutex> one(m_launchLock);
    LauncherOutsideService outside;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        auto it = m_outside.find(name);
        if (it == m_outside.end()) return 1;
        outside = it->second;
    }
    if (outside.pid > 0 && processIsAlive(outside.pid)) return 2;
    auto ex = std::make_unique<KXProcessExecutor>(outside.command[0], outside.command);
    ex->setLaunchMechanism(1);
    ex->setWaitMode(1);
    ex->setOutputFiles(outside.outputFile, outside.errorFile);
    std::shared_ptr<ExitSink> sink = m_exitSink;
    // The exit handler has to be set before the launch, when the pid is not yet known, so it reads
    // the pid from this shared cell. A process that ends before the value is stored is reported
    // with pid 0, which affects only the log line.
    std::shared_ptr<std::atomic<int>> pidOf = std::make_shared<std::atomic<int>>(0);
    ex->setExitHandler([sink, name, pidOf](int status) {
        std::lock_guard<std::mutex> g(sink->lock);
        if (sink->owner) sink->owner->serviceEnded(name, pidOf->load(), status);
    });
    int code = 0;
    const int rc = ex->launch(&code);
    const int pid = ex->getPid();
    pidOf->store(pid);
    *pidOut = pid;
    KX_LOG_INFO("LauncherMsgBusClient: %s started again (%s): %d, pid %d\n", name.c_str(), outside.command[0].c_str(),
                rc, pid);
    {
        std::lock_guard<std::mutex> g(m_superLock);
        // The next call checks this pid, so a further restart tests the new process and not the
        // first one.
        m_outside[name].pid = pid;
    }
    gcore::AutoLock g(m_lock);
    m_executors.push_back(std::move(ex));
    return (rc != 0 || pid <= 0) ? 1 : 0;
}

int LauncherMsgBusClient::LaunchService(const std::string& path, const std::string& name) {
    int pid = 0;
    return launchProcess(path, name, &pid);
}

// Returns 0 for started, 1 for failed and 2 for already running. *pidOut separates two kinds of
// failure: with a pid, the exit handler will report the end; without one nothing will, so
// superviseLoop and retryService count the end themselves. Counting in both places would use up
// the failure limit twice as fast.
int LauncherMsgBusClient::launchProcess(const std::string& path, const std::string& name, int* pidOut) {
    if (isOutside(name)) return launchOutside(name, pidOut);
    *pidOut = 0;
    std::lock_guard<std::mutex> one(m_launchLock);
    std::string program = serviceExecutable(name);
    if (program.empty()) {
        std::fprintf(stderr, "LaunchService error: unknown service name %s\n", name.c_str());
        log("LaunchService error: unknown service name " + name);
        return 1;
    }
    // A service of this run only: another run's service talks to another broker.
    if (!listRunProcesses(program).empty()) {
        log("LaunchService already running");
        return 2;
    }
    // Executors of services that have ended go now, and with them their channels: a
    // supervised service started again and again would otherwise hold one per start.
    std::vector<std::unique_ptr<KXProcessExecutor>> ended;
    {
        gcore::AutoLock g(m_lock);
        for (auto it = m_executors.begin(); it != m_executors.end();) {
            if ((*it)->getPid() > 0 && !(*it)->isRunning()) {
                ended.push_back(std::move(*it));
                it = m_executors.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed after m_lock is released, so other threads do not wait for the executors'
    // destructors.
    ended.clear();
    std::fprintf(stderr, "service: %s\npath:    %s\n", program.c_str(), path.c_str());
    // By its bare name, which the executor resolves in the install folder: the launch
    // channel and the executor's debug lines carry that name.
    auto ex = std::make_unique<KXProcessExecutor>(program, std::vector<std::string>{path, std::to_string(m_childPort)});
    ex->setLaunchMechanism(2);
    ex->setWaitMode(1);
    std::shared_ptr<ExitSink> sink = m_exitSink;
    // Filled in after the launch, as in launchOutside; the handler shares ownership, so the cell
    // outlives this call.
    std::shared_ptr<std::atomic<int>> pidOf = std::make_shared<std::atomic<int>>(0);
    ex->setExitHandler([sink, name, pidOf](int status) {
        std::lock_guard<std::mutex> g(sink->lock);
        if (sink->owner) sink->owner->serviceEnded(name, pidOf->load(), status);
    });
    int code = KXProcessExecutor::kLaunchCodePreset;
    int rc = ex->launch(&code);
    int pid = ex->getPid();
    pidOf->store(pid);
    *pidOut = pid;
    std::fprintf(stderr, "launch:  %dlaunchCode: %d\n", rc, code);
    {
        gcore::AutoLock g(m_lock);
        m_executors.push_back(std::move(ex));
    }
    {
        std::lock_guard<std::mutex> g(m_superLock);
        // Makes the service known to supervision even if the launch failed, so that a later retry
        // is accepted.
        m_supervision[name];
    }
    return (rc != 0 || pid <= 0) ? 1 : 0;
}

// Starts one worker and returns whether it has a process. An unknown name or refused id only
// returns false, while a worker that could not be started also gets a failed status published. No
// exit handler is set: a worker's death is noticed through its presence on the bus.
bool LauncherMsgBusClient::launchJob(const std::string& jobName, const std::string& jobId) {
    std::string path = servicePath(jobName);
    std::fprintf(stderr, "launchJob() name = %s  id=%s\njobPath = %s\n", jobName.c_str(), jobId.c_str(), path.c_str());
    if (path.empty()) {
        std::fprintf(stderr, "LaunchJob error: unrecognized job %s\n", jobName.c_str());
        return false;
    }
    if (!host::isValidJobId(jobId)) {
        KX_LOG_ERROR("LauncherMsgBusClient::launchJob failed: job id refused\n");
        return false;
    }
    // Followed before the worker starts, so that none of its statuses is missed.
    const std::string client = jobName + "_" + jobId;
    {
        gcore::AutoLock g(m_lock);
        m_runningJobs[client] = RunningJob{jobName, jobId, false};
    }
    subscribe(jobStatusTopic(jobName, jobId), 2);
    auto ex = std::make_unique<KXProcessExecutor>(
        path, std::vector<std::string>{path, jobId, std::to_string(m_childPort)});
    ex->setLaunchMechanism(1);
    ex->setWaitMode(1);
    int code = -99;
    ex->launch(&code);
    if (ex->getPid() < 1) {
        {
            gcore::AutoLock g(m_lock);
            m_runningJobs.erase(client);
        }
        unsubscribe(jobStatusTopic(jobName, jobId));
        // Its requester would wait for it for good.
        failJob(jobName, jobId, "its worker could not be started");
        return false;
    }
    std::string quitTopic = "kavex/" + jobName + "_" + jobId + "/command/quit";
    // Listed before it is subscribed: a quick worker's quit that arrives right after the
    // subscription is then always matched to its job.
    {
        gcore::AutoLock g(m_lock);
        m_jobQuitTopics.push_back(quitTopic);
    }
    if (m_watchdog) {
        // Given to the watchdog before the subscription, so that a quit arriving at once finds a
        // job to mark. The watchdog now owns the executor.
        m_watchdog->addJob(jobId, std::make_unique<LauncherJobInfo>(jobId, quitTopic, std::move(ex)));
        subscribe(quitTopic, 2);
    } else {
        // Without a watchdog nobody holds the worker; it runs on by itself.
        ex.reset();
    }
    return true;
}

// From here on noteEnd records an end as "stopped" instead of scheduling a restart. Waiting
// restarts are dropped, and superviseLoop tests the flag again for one it has just taken. Nothing
// resets the flag.
void LauncherMsgBusClient::beginAppQuit() {
    std::lock_guard<std::mutex> g(m_superLock);
    m_quitting = true;
    m_restarts.clear();
}

// Quitting must be marked before the first quit is published; a service that ends quickly would
// otherwise be started again.
void LauncherMsgBusClient::appQuit() {
    beginAppQuit();
    publish(kReadyTopic, KXMsgBusMessage("false", 2, 1));
    std::set<std::string> names = requestedServices();
    for (const auto& name : names) publish("kavex/" + name + "/command/quit", KXMsgBusMessage(name + " quit", 2, 0));
    if (KXMsgBus* bus = getBus()) publish(bus->getQuitTopic(), KXMsgBusMessage("Launcher quit", 2, 0));
}

// Handles a client leaving the bus. For a job, present=false with error=true and no final status
// seen means failure; present=false alone is an ordinary goodbye and only ends the tracking. A
// payload that does not parse or lacks "present" counts as still there.
void LauncherMsgBusClient::presenceChanged(const std::string& name, const std::string& payload) {
    std::unique_ptr<KXMessageBus::JsonItem> presence = KXMessageBus::jsonParse(payload);
    const KXMessageBus::JsonItem* present = presence ? presence->find("present") : nullptr;
    const KXMessageBus::JsonItem* error = presence ? presence->find("error") : nullptr;
    const bool gone = present && present->kind() == KXMessageBus::JsonKind::False;
    // Only the broker's will says "gone with an error"; a program that quits says goodbye itself.
    const bool lost = gone && error && error->kind() == KXMessageBus::JsonKind::True;
    RunningJob job;
    bool isJob = false;
    {
        gcore::AutoLock g(m_lock);
        auto it = m_runningJobs.find(name);
        if (it != m_runningJobs.end() && gone) {
            job = it->second;
            isJob = true;
            m_runningJobs.erase(it);
        }
    }
    if (isJob) {
        // The will comes after everything the worker published: a final status it sent is seen by now.
        unsubscribe(jobStatusTopic(job.component, job.jobId));
        if (lost && !job.finalSeen) {
            failJob(job.component, job.jobId, "its worker ended before the job did");
            // A worker that died sends no quit, so its quit is settled here; otherwise the
            // watchdog would hold its executor for good.
            forgetJobQuit("kavex/" + name + "/command/quit");
        }
        return;
    }
    if (requestedServices().count(name) == 0 || !lost) return;
    KX_LOG_WARNING("LauncherMsgBusClient: service %s lost its bus connection\n", name.c_str());
    const std::string ready = host::serviceReadyTopic(name);
    // The ready topic is cleared only when no process of the service is left, as one that merely
    // lost its connection may come back. Restarting is not decided here but in serviceEnded.
    if (!ready.empty() && listRunProcesses(serviceExecutable(name)).empty()) clearRetainedTopic(ready);
}

// Speaks in the worker's place: the failed status goes to whoever waits for the job, and the alert
// tells the user.
void LauncherMsgBusClient::failJob(const std::string& component, const std::string& jobId, const std::string& why) {
    KX_LOG_ERROR("LauncherMsgBusClient: job %s of %s failed: %s\n", jobId.c_str(), component.c_str(), why.c_str());
    log("job " + jobId + " of " + component + " failed: " + why);
    KXMessageBus::Worker::KXMsgJobStatus status(component, jobId);
    status.setJobStatus(KXMessageBus::Worker::kJobFailed);
    publishMessage(&status, true, 2);
    KXMessageBus::KXMsgAlertNewRequest alert;
    alert.alert().setUpStyle2Alert(kWorkerEndedAlert);
    publishMessage(&alert, false, 2);
}

// Called with the sink's lock held. A negative status means the exit could not be read, as for
// services watched by pidfd. On Linux a wait status of 256 is logged as "exit code 1" and 9 as
// "killed by signal 9". The ready topic is cleared before noteEnd, so that a restarted service is
// not taken for ready on its predecessor's word.
void LauncherMsgBusClient::serviceEnded(const std::string& name, int pid, int waitStatus) {
    char how[64];
    if (waitStatus >= 0 && WIFSIGNALED(waitStatus))
        std::snprintf(how, sizeof how, "killed by signal %d", WTERMSIG(waitStatus));
    else if (waitStatus >= 0 && WIFEXITED(waitStatus))
        std::snprintf(how, sizeof how, "exit code %d", WEXITSTATUS(waitStatus));
    else
        std::snprintf(how, sizeof how, "unknown status");
    KX_LOG_WARNING("LauncherMsgBusClient: service %s (pid %d) ended: %s\n", name.c_str(), pid, how);
    log("service " + name + " ended: " + how);
    const std::string ready = host::serviceReadyTopic(name);
    if (!ready.empty()) clearRetainedTopic(ready);
    // Even a clean exit is a death unless the app is quitting: any client of the run
    // can publish a service's quit topic.
    noteEnd(name);
}

// Takes effect at the next noted end; ends already recorded are kept and judged by the new limits.
void LauncherMsgBusClient::setRestartPolicy(const LauncherRestartPolicy& policy) {
    std::lock_guard<std::mutex> g(m_superLock);
    m_policy = policy;
}

void LauncherMsgBusClient::setServiceStateHandler(ServiceStateHandler handler) {
    std::lock_guard<std::mutex> g(m_superLock);
    m_stateHandler = std::move(handler);
}

std::string LauncherMsgBusClient::serviceState(const std::string& name) {
    std::lock_guard<std::mutex> g(m_superLock);
    auto it = m_supervision.find(name);
    return it == m_supervision.end() ? std::string() : it->second.state;
}

// An unchanged state is neither published nor reported. The handler is copied and called after
// m_superLock is released, so it may call serviceState. It can still run inside an exit report
// with the sink locked, so it must not destroy this client.
void LauncherMsgBusClient::setState(const std::string& name, const std::string& state, bool tellHandler) {
    ServiceStateHandler handler;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        Supervision& s = m_supervision[name];
        if (s.state == state) return;
        s.state = state;
        if (tellHandler) handler = m_stateHandler;
    }
    publishState(name, state);
    if (handler) handler(name, state);
}

uint64_t LauncherMsgBusClient::endsNoted(const std::string& name) {
    std::lock_guard<std::mutex> g(m_superLock);
    auto it = m_supervision.find(name);
    return it == m_supervision.end() ? 0 : it->second.endsNoted;
}

// Sets "running" only if no end was noted since endsBefore was read and the service is not given
// up. Test and change happen under one lock, so an end cannot slip in between them.
void LauncherMsgBusClient::setRunningUnlessEnded(const std::string& name, uint64_t endsBefore) {
    ServiceStateHandler handler;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        Supervision& s = m_supervision[name];
        if (s.givenUp || s.endsNoted != endsBefore || s.state == "running") return;
        s.state = "running";
        handler = m_stateHandler;
    }
    publishState(name, "running");
    if (handler) handler(name, "running");
}

// Decides what follows an end. With firstDelayMs 500, maxDelayMs 3000 and failureLimit 5, ends
// within the window wait 500, 1000, 2000 and 3000 ms, and the fifth gives the service up. It takes
// m_superLock itself, so callers must not hold it.
void LauncherMsgBusClient::noteEnd(const std::string& name) {
    const auto now = std::chrono::steady_clock::now();
    int delayMs = 0;
    size_t ends = 0;
    bool asked = false;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        Supervision& s = m_supervision[name];
        // Counted before the early return, because setRunningUnlessEnded relies on the count even
        // when no restart follows.
        ++s.endsNoted;
        if (m_superStop || s.givenUp) return;
        if (m_quitting) {
            asked = true;
        } else {
            s.ends.push_back(now);
            // Ends are stored in time order, so dropping old ones from the front is enough. A
            // service that stays up longer than the window starts again from the first delay.
            while (!s.ends.empty() && now - s.ends.front() > std::chrono::milliseconds(m_policy.windowMs))
                s.ends.pop_front();
            ends = s.ends.size();
            if (int(ends) >= m_policy.failureLimit) {
                s.givenUp = true;
            } else {
                // Zero means "given up" further down, so a real delay has to be at least 1;
                // maxDelayMs must be at least 1 for the same reason.
                delayMs = std::max(1, m_policy.firstDelayMs);
                for (size_t i = 1; i < ends && delayMs < m_policy.maxDelayMs; ++i) delayMs *= 2;
                delayMs = std::min(delayMs, m_policy.maxDelayMs);
            }
        }
    }
    if (asked) {
        // The window is going: only the retained state changes.
        setState(name, "stopped", false);
        log("service " + name + " ended as asked");
        return;
    }
    if (delayMs == 0) {
        KX_LOG_ERROR("LauncherMsgBusClient: service %s ended %zu times within the window; it is given up\n",
                     name.c_str(), ends);
        setState(name, "stopped");
        raiseGivenUpAlert(name);
        log("service " + name + " was given up after " + std::to_string(ends) + " ends");
        return;
    }
    KX_LOG_WARNING("LauncherMsgBusClient: service %s is started again in %d ms\n", name.c_str(), delayMs);
    // Told before it is scheduled, so its "running" can only come after.
    setState(name, "restarting");
    {
        std::lock_guard<std::mutex> g(m_superLock);
        m_restarts.emplace(now + std::chrono::milliseconds(delayMs), name);
    }
    m_superWake.notify_all();
    log("service " + name + " is started again in " + std::to_string(delayMs) + " ms");
}

// Each wake goes back to the top and looks again at the stop flag and the earliest restart. That
// covers spurious wakes, a newly added restart that is due sooner, and a list emptied by
// beginAppQuit.
void LauncherMsgBusClient::superviseLoop() {
    std::unique_lock<std::mutex> g(m_superLock);
    while (!m_superStop) {
        if (m_restarts.empty()) {
            m_superWake.wait(g);
            continue;
        }
        const auto due = m_restarts.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            m_superWake.wait_until(g, due);
            continue;
        }
        const std::string name = m_restarts.begin()->second;
        m_restarts.erase(m_restarts.begin());
        const Supervision& s = m_supervision[name];
        if (m_quitting || s.givenUp) continue;
        // Copied while locked, since s may be changed by other threads once the lock is released.
        // The launch below runs unlocked because launchProcess and noteEnd take m_superLock
        // themselves.
        const uint64_t endsBefore = s.endsNoted;
        g.unlock();
        int pid = 0;
        const int rc = launchProcess(servicePath(name), name, &pid);
        if (rc == 0 || rc == 2) {
            setRunningUnlessEnded(name, endsBefore);
            log("service " + name + " was started again");
        } else if (pid <= 0) {
            // Not even a process: counts as an end. One that started reports its end itself.
            noteEnd(name);
        }
        g.lock();
    }
}

// Tells the user that a service is given up and offers a retry. The answer comes back on
// kRetryTopic with the service name as context and leads to retryService. The alert's id is kept
// so that forgiveService can resolve this very alert.
void LauncherMsgBusClient::raiseGivenUpAlert(const std::string& name) {
    KXMessageBus::KXSerializableCallToAction again;
    again.setMessage("retry");
    again.setReplyTopic(kRetryTopic);
    again.setContext(name);
    again.setDefault(true);
    KXMessageBus::KXSerializableCallToActionArray actions;
    actions.append(again);
    KXMessageBus::KXMsgAlertNewRequest request;
    const uint64_t id = request.alert().setUpStyle1Alert(kGivenUpAlert, actions);
    request.alert().setStringParameter("service", name);
    {
        std::lock_guard<std::mutex> g(m_superLock);
        m_supervision[name].alertId = id;
    }
    publishMessage(&request, false, 2);
}

// Does nothing unless the service was given up. Clearing the recorded ends gives it the full
// number of attempts again; with them kept, its next end could give it up at once.
void LauncherMsgBusClient::forgiveService(const std::string& name) {
    uint64_t alertId = 0;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        auto it = m_supervision.find(name);
        if (it == m_supervision.end()) return;
        Supervision& s = it->second;
        if (!s.givenUp) return;
        s.givenUp = false;
        s.ends.clear();
        // Taken and zeroed under the lock, so that of two callers at the same time only one
        // resolves the alert.
        alertId = s.alertId;
        s.alertId = 0;
    }
    if (alertId == 0) return;
    KXMessageBus::KXMsgAlertComplete done;
    done.alert().setUpResolvedStyle1Alert(kGivenUpAlert, alertId);
    publishMessage(&done, false, 2);
}

// The name comes from a bus message, so it must be in the table or an outside service, and already
// supervised. The service need not be given up: if it still runs, the launch returns 2 and the
// state is set to "running".
void LauncherMsgBusClient::retryService(const std::string& name) {
    const std::string path = servicePath(name);
    if (path.empty() && !isOutside(name)) return;
    {
        std::lock_guard<std::mutex> g(m_superLock);
        if (m_supervision.count(name) == 0) return;
    }
    forgiveService(name);
    const uint64_t endsBefore = endsNoted(name);
    int pid = 0;
    const int rc = launchProcess(path, name, &pid);
    if (rc == 0 || rc == 2) setRunningUnlessEnded(name, endsBefore);
    else if (pid <= 0) noteEnd(name);
    log(name + " was asked to start again and it " + (rc == 1 ? "failed" : "did"));
}

std::set<std::string> LauncherMsgBusClient::requestedServices() {
    gcore::AutoLock g(m_lock);
    return m_requested;
}

// Covers the processes held in m_executors that still run. Job workers are not among them, nor is
// an outside service before its first restart from here.
std::vector<int> LauncherMsgBusClient::servicePids() {
    std::vector<int> pids;
    gcore::AutoLock g(m_lock);
    for (auto& ex : m_executors)
        if (ex->isRunning()) pids.push_back(ex->getPid());
    return pids;
}
