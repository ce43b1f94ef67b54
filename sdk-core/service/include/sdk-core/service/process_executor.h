#pragma once
// Starts, watches and stops one child program of the suite. Children start by
// absolute path only: a bare program name resolves against the program folder
// (the folder of this executable unless set), never the working directory or
// PATH. With the named-pipe mechanism the child reports a launch code through
// its launch channel (services 1234, the broker its port) and is later stopped
// through it. Children inherit this process's environment, which carries the
// bus credential.
//
// One owning thread uses an executor at a time; the waiter thread shares only
// the child's state, which outlives the executor while the child runs.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KXProcessExecutor {
public:
    static constexpr int kForkExecSuccess = 10203;
    static constexpr int kLaunchCodePreset = 2530;
    static constexpr int kStopReplyPreset = 440;
    static constexpr const char* kPipeWord = "KXProcessLaunchMechanismForkExecNamedPipe";

    // args[0] stands for the program and is replaced by its path at launch.
    KXProcessExecutor(const std::string& executable, const std::vector<std::string>& args);
    // A child started with the pipe mechanism whose pipe is still active is
    // asked to stop; one that then does not end within the stop time-out is
    // terminated (SIGTERM, then SIGKILL).
    virtual ~KXProcessExecutor();
    KXProcessExecutor(const KXProcessExecutor&) = delete;
    KXProcessExecutor& operator=(const KXProcessExecutor&) = delete;

    void setVerbose(bool verbose) { m_verbose = verbose; }
    // 1 fork/exec, 2 fork/exec with launch channel, 3 unavailable here.
    int setLaunchMechanism(int mechanism);
    // 1 keep a waiter on the child; 2 detached (stop() refuses it).
    int setWaitMode(int mode);

    // 0 started (and, with the pipe, reported); -2 empty or relative executable;
    // 201 mechanism 3; 105-107 the process could not be made; with the pipe the
    // channel's read result (-1 no connect, -2/-3/-4/-5 as the channel).
    int launch(int* launchCode);
    // -9 nothing launched yet with a record; -7 detached; -4 never launched;
    // 0 already ended; -10 plain fork/exec; else the pipe stop, then 0.
    int stop();
    // The child's pid; -5 never launched; -9 without a record.
    int getPid() const;
    bool isRunning() const;
    // SIGTERM, then SIGKILL when the child has not ended after a short wait.
    // 0 delivered; -1 nothing to kill; 104 the signal could not be sent.
    int kill();
    // Waits until the child has ended; true when it did within timeoutMs.
    bool waitForExit(int timeoutMs);

    // Called once on the waiter thread when the child has ended, with its wait
    // status (-1 when it could not be read). Set before launch(); the handler
    // must stay callable as long as the child may run.
    void setExitHandler(std::function<void(int waitStatus)> handler);
    // The child's standard output and error appended to these files (created
    // private to this user); an empty name keeps this process's stream. Before launch().
    void setOutputFiles(const std::string& output, const std::string& errors);

    const std::string& programPath() const;
    const std::string& pipeName() const;

    // Folder bare program names resolve against, and the process-table scope.
    static void setProgramFolder(const std::string& folder);
    static std::string programFolder();
    // "<folder>/<name>" for a plain component; empty otherwise.
    static std::string resolveProgram(const std::string& executable);
    // Bounds of the channel waits (connect + report, stop reply); defaults 15000 and 5000 ms.
    static void setTimeouts(int launchMs, int stopMs);

    // The child's state, shared with the waiter thread while the child runs.
    struct PrivateImplementation;

private:
    int launchForkExec(int* launchCode);
    int launchForkExecNamedPipe(int* launchCode);
    void namedPipeStop();
    // The waiter thread: reaps the child, then wakes waitForExit and runs the exit handler.
    static void waitChild(std::shared_ptr<PrivateImplementation> state);

    bool m_verbose = false;
    std::shared_ptr<PrivateImplementation> m_state;
};

// The children of this run (of launchers using this runtime folder) that still
// run the program "<program folder>/<name>": every launch records its child in
// the runtime folder and forgets it when it ends. A run with another runtime
// folder never sees them.
std::vector<int> listRunProcesses(const std::string& name);

// Process table of this user only: a process matches when its executable is
// exactly "<program folder>/<name>" (names of any length).
bool findProcessByImageName(const std::string& name, int* pid);
// -1 when /proc cannot be read; an empty or non-plain name matches nothing.
int countProcessesByImageName(const std::string& name);
std::vector<int> listProcessesByImageName(const std::string& name);
// SIGTERM, then SIGKILL when it has not ended within graceMs. 0 when the
// process existed and belonged to this user; -1 otherwise.
int terminateProcessById(int pid, int graceMs = 2000);
// The kernel's start time of a process (clock ticks since boot, as text): with
// the pid it names one process for good, so a reused pid is not mistaken for it.
// Empty when there is no such process.
std::string processStartTime(int pid);
// True when the pid names a live (not zombie) process.
bool processIsAlive(int pid);
