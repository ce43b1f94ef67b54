#include "sdk-core/service/process_executor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <fstream>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/service/launch_channel.h"

extern char** environ;

struct KXProcessExecutor::PrivateImplementation {
    std::string executable;
    std::string logTag;  // the component of the executor's debug lines
    std::string path;
    std::string pipeName;
    std::vector<std::string> args;
    int mechanism = 1;
    int waitMode = 2;
    bool launched = false;
    bool pipeActive = true;
    std::atomic<pid_t> pid{0};
    std::atomic<bool> running{false};
    gcore::Mutex lock;
    gcore::Condition ended;  // signalled under lock when the waiter has seen the child end
    kx::KXNamedPipeServer channel;
    std::function<void(int)> onExit;  // set before launch, read by the waiter
    std::string outputFile, errorFile;  // empty: the streams are this process's
};

namespace {

std::mutex g_folderLock;
std::string g_programFolder;
std::atomic<int> g_launchTimeoutMs{15000};
std::atomic<int> g_stopTimeoutMs{5000};

std::string selfFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isPlainComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void forgetRunChild(const std::string& program, int pid);

}  // namespace

void KXProcessExecutor::waitChild(std::shared_ptr<PrivateImplementation> state) {
    pid_t pid = state->pid.load();
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            status = -1;
            break;
        }
    }
    forgetRunChild(state->pipeName, pid);
    {
        gcore::AutoLock g(state->lock);
        state->running = false;
        state->ended.broadcast();
    }
    if (state->onExit) state->onExit(status);
}

namespace {

std::string exeOf(int pid) {
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string exe(buf, static_cast<size_t>(n));
    // A program replaced on disk while running still counts as that program.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

bool ownedByUs(int pid) {
    struct stat st {};
    std::string dir = "/proc/" + std::to_string(pid);
    return stat(dir.c_str(), &st) == 0 && st.st_uid == getuid();
}

}  // namespace

std::string processStartTime(int pid) {
    // Read with read(2): a process that ends between the open and the read fails
    // the read (ESRCH), which a stream would throw out of the caller's thread.
    std::string text;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[512];
    ssize_t n = 0;
    // A signal during the read is not the end of the child: read again.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, size_t(n));
    ::close(fd);
    if (n < 0) return std::string();
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return std::string();
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 3 (state) comes first here; the start time is field 22.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return field;
    return std::string();
}

namespace {

// This run's children: one file "<program>.<pid>" holding the start time, in
// the runtime folder's "children" folder. Another run (another runtime folder)
// never sees them.
std::string runChildrenFolder() {
    const std::string runtime = kx::launchRuntimeFolder();
    if (runtime.empty()) return std::string();
    const std::string folder = runtime + "/children";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return folder;
}

void recordRunChild(const std::string& program, int pid) {
    const std::string folder = runChildrenFolder();
    if (folder.empty() || !isPlainComponent(program)) return;
    const std::string path = folder + "/" + program + "." + std::to_string(pid);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const std::string start = processStartTime(pid);
    ssize_t n = ::write(fd, start.data(), start.size());
    (void)n;
    ::close(fd);
}

void forgetRunChild(const std::string& program, int pid) {
    const std::string folder = runChildrenFolder();
    if (!folder.empty() && isPlainComponent(program))
        unlink((folder + "/" + program + "." + std::to_string(pid)).c_str());
}

}  // namespace

void KXProcessExecutor::setProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> g(g_folderLock);
    g_programFolder = folder;
}

std::string KXProcessExecutor::programFolder() {
    std::lock_guard<std::mutex> g(g_folderLock);
    if (g_programFolder.empty()) g_programFolder = selfFolder();
    return g_programFolder;
}

std::string KXProcessExecutor::resolveProgram(const std::string& executable) {
    if (!executable.empty() && executable[0] == '/') return executable;
    if (!isPlainComponent(executable)) return std::string();
    std::string folder = programFolder();
    return folder.empty() ? std::string() : folder + "/" + executable;
}

void KXProcessExecutor::setTimeouts(int launchMs, int stopMs) {
    g_launchTimeoutMs = launchMs;
    g_stopTimeoutMs = stopMs;
}

KXProcessExecutor::KXProcessExecutor(const std::string& executable, const std::vector<std::string>& args)
    : m_state(std::make_shared<PrivateImplementation>()) {
    m_state->executable = executable;
    // From the last separator on, separator included; the whole text without one.
    const size_t separator = executable.rfind('/');
    m_state->logTag = separator == std::string::npos ? executable : executable.substr(separator);
    m_state->path = resolveProgram(executable);
    // The channel is one path component in the runtime folder: a full path's channel takes
    // its program's name, which is the name the child opens.
    m_state->pipeName = lastComponent(executable);
    m_state->args = args;
    if (m_state->args.empty()) m_state->args.push_back(executable);
}

// A child of the pipe mechanism is asked to stop whatever the wait mode, and ended when it
// does not: destroying its executor is the host's last word to it, and a child left running
// would outlive the host with nobody to stop it.
KXProcessExecutor::~KXProcessExecutor() {
    if (!m_state->launched) return;
    if (m_state->mechanism == 2) {
        namedPipeStop();
        if (m_state->running && !waitForExit(g_stopTimeoutMs)) {
            KX_LOG_WARNING("KXProcessExecutor::~KXProcessExecutor: %s did not end after its stop; terminating it\n",
                           m_state->pipeName.c_str());
            kill();
        }
    }
}

int KXProcessExecutor::setLaunchMechanism(int mechanism) {
    m_state->mechanism = mechanism;
    return 0;
}

int KXProcessExecutor::setWaitMode(int mode) {
    m_state->waitMode = mode;
    return 0;
}

void KXProcessExecutor::setOutputFiles(const std::string& output, const std::string& errors) {
    m_state->outputFile = output;
    m_state->errorFile = errors;
}

void KXProcessExecutor::setExitHandler(std::function<void(int waitStatus)> handler) {
    m_state->onExit = std::move(handler);
}

const std::string& KXProcessExecutor::programPath() const { return m_state->path; }
const std::string& KXProcessExecutor::pipeName() const { return m_state->pipeName; }

int KXProcessExecutor::launch(int* launchCode) {
    if (m_state->executable.empty() || m_state->path.empty()) {
        KX_LOG_ERROR("KXProcessExecutor::launch failed: '%s' is not a program of the install folder\n",
                     m_state->executable.c_str());
        return -2;
    }
    // One child per executor: a second launch would leave the first without an owner.
    if (m_state->launched) return 0;
    switch (m_state->mechanism) {
        case 1: return launchForkExec(launchCode);
        case 2: return launchForkExecNamedPipe(launchCode);
        case 3: return 201;
        default: return 0;
    }
}

// posix_spawn in place of APR's process start (the platform's choice where it is simpler),
// so there is no APR pool, use count or process-wide lock to keep. Programs have no
// ".exe" here, and element 0 is the program's absolute path in the install folder.
int KXProcessExecutor::launchForkExec(int* launchCode) {
    const char* tag = m_state->logTag.c_str();
    if (m_verbose) kxpe_debug_log(tag, "exec launchForkExec()\n");
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        kxpe_debug_log(tag, "exec failure to create procattr\n");
        std::puts("failure to create procattr");
        return 106;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A detached child gets its own process group, so a terminal's signals do not reach it.
    if (m_state->waitMode == 2) flags |= POSIX_SPAWN_SETPGROUP;
    if (posix_spawnattr_setflags(&attr, flags) != 0) {
        kxpe_debug_log(tag, "exec failure to set detach\n");
        posix_spawnattr_destroy(&attr);
        return 106;
    }
    std::vector<std::string> argv = m_state->args;
    argv[0] = m_state->path;
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    if (m_verbose) kxpe_debug_log(tag, "exec %d args\n", int(argv.size()));
    for (size_t i = 0; i < argv.size() && (i == 0 || m_verbose); ++i)
        kxpe_debug_log(tag, "exec arg[%d] %s\n", int(i), argv[i].c_str());
    // A service keeps only its standard streams: a descriptor another thread opened without
    // close-on-exec (a library's spawn pipe, say) must not stay open in it, or whoever waits for
    // that pipe's end waits as long as the service lives.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!m_state->outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, m_state->outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!m_state->errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, m_state->errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, m_state->path.c_str(), &actions, &attr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (m_verbose) kxpe_debug_log(tag, "exec fork/exec launch %s returns %d\n", m_state->path.c_str(), rc);
    if (rc != 0) {
        // The debug line above is written only when verbose: without this one a program
        // that cannot start would leave no trace.
        KX_LOG_ERROR("KXProcessExecutor::launch failed: %s: %s\n", m_state->path.c_str(), strerror(rc));
        return 107;
    }
    m_state->pid = pid;
    m_state->launched = true;
    m_state->running = true;
    recordRunChild(m_state->pipeName, pid);
    // Linux children must be reaped whatever the wait mode, or they stay as zombies.
    std::thread(&KXProcessExecutor::waitChild, m_state).detach();
    if (launchCode) *launchCode = kForkExecSuccess;
    return 0;
}

int KXProcessExecutor::launchForkExecNamedPipe(int* launchCode) {
    const char* tag = m_state->logTag.c_str();
    kxpe_debug_log(tag, "exec launchForkExecNamedPipe(%s)\n", m_state->executable.c_str());
    m_state->args.push_back(kPipeWord);
    int prc = m_state->channel.CreatePipe(m_state->pipeName);
    kxpe_debug_log(tag, "exec CreatePipe(%s) returns %d\n", m_state->pipeName.c_str(), prc);
    int code = 0;
    int rc = launchForkExec(&code);
    kxpe_debug_log(tag, "exec fork/exec launch code %d (should be %d)\n", code, kForkExecSuccess);
    if (rc != 0) {
        m_state->channel.closePipe();
        m_state->pipeActive = false;
        return rc;
    }
    // Without a channel the wait below fails at once with -1.
    m_state->channel.setExpectedPeer(m_state->pid);
    int32_t reported = kLaunchCodePreset;
    rc = m_state->channel.GetClientResponse(&reported, g_launchTimeoutMs);
    // The handshake is over: only the child's connection stays (for its stop), and
    // only when the child reported. A child that did not report is given the end of
    // its pipe, which stops it: the caller takes the launch as failed, and a later
    // request would otherwise start a second copy beside it.
    if (rc == 0) {
        m_state->channel.stopListening();
    } else {
        m_state->channel.closePipe();
        m_state->pipeActive = false;
    }
    if (launchCode) *launchCode = reported;
    kxpe_debug_log(tag, "exec GetClientResponse returns %d (launchCode=%d)\n", rc, int(reported));
    return rc;
}

void KXProcessExecutor::namedPipeStop() {
    if (!m_state->pipeActive) return;
    m_state->pipeActive = false;
    if (m_state->mechanism != 2) return;
    // A child that has ended fails both at once: its end of the channel is closed.
    m_state->channel.SignalStop();
    // The reply's preset (kStopReplyPreset) is replaced by the read's before it reads.
    int32_t reply = kLaunchCodePreset;
    m_state->channel.GetClientResponse(&reply, g_stopTimeoutMs);
    if (reply != 0) kxpe_debug_log(m_state->logTag.c_str(), "exec named pipe stop returned %d\n", int(reply));
    m_state->channel.closePipe();
}

int KXProcessExecutor::stop() {
    if (m_state->waitMode != 1) return -7;
    if (!m_state->launched) return -4;
    if (!m_state->running) return 0;
    if (m_state->mechanism == 1) return -10;
    namedPipeStop();
    return 0;
}

int KXProcessExecutor::getPid() const {
    if (!m_state->launched) return -5;
    if (m_state->mechanism != 1 && m_state->mechanism != 2) return 0;
    return m_state->pid;
}

// Also without a waiter of the caller's (wait mode 2) the child is reaped, so a child
// that has ended is not reported as running: its pid may already name another process.
bool KXProcessExecutor::isRunning() const { return m_state->launched && m_state->running; }

bool KXProcessExecutor::waitForExit(int timeoutMs) {
    if (!m_state->launched) return true;
    gcore::AutoLock g(m_state->lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_state->running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        m_state->ended.timedWait(m_state->lock, int(left) + 1);
    }
    return !m_state->running;
}

// SIGTERM lets the child end as it would on a signal of the system, SIGKILL follows for
// one that ignores it; a child that has ended is not signalled, as its pid may be reused.
int KXProcessExecutor::kill() {
    if (!m_state->launched || (m_state->mechanism != 1 && m_state->mechanism != 2)) return -1;
    if (!m_state->running) return 0;
    if (::kill(m_state->pid, SIGTERM) != 0) return 104;
    if (!waitForExit(2000)) {
        ::kill(m_state->pid, SIGKILL);
        waitForExit(2000);
    }
    return 0;
}

// An exact program of the install folder, of this user, in place of any process whose
// image name contains the text: the host terminates what it finds, and a substring would
// also take another user's process or an unrelated program whose path holds the name. So
// an empty name names no program, and counts nothing.
std::vector<int> listProcessesByImageName(const std::string& name) {
    std::vector<int> found;
    if (!isPlainComponent(name)) return found;
    const std::string wanted = KXProcessExecutor::programFolder() + "/" + name;
    DIR* dir = opendir("/proc");
    if (!dir) return found;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!e->d_name[0] || *end || pid <= 0) continue;
        if (!ownedByUs(int(pid))) continue;
        if (exeOf(int(pid)) == wanted && processIsAlive(int(pid))) found.push_back(int(pid));
    }
    closedir(dir);
    return found;
}

std::vector<int> listRunProcesses(const std::string& name) {
    std::vector<int> found;
    const std::string folder = runChildrenFolder();
    if (folder.empty() || !isPlainComponent(name)) return found;
    const std::string wanted = KXProcessExecutor::programFolder() + "/" + name;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    const std::string prefix = name + ".";
    while (dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(entry.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end) continue;
        std::ifstream in(folder + "/" + entry);
        std::string start;
        std::getline(in, start);
        if (processIsAlive(int(pid)) && ownedByUs(int(pid)) && !start.empty() && processStartTime(int(pid)) == start &&
            exeOf(int(pid)) == wanted)
            found.push_back(int(pid));
        else
            unlink((folder + "/" + entry).c_str());  // that child is gone
    }
    closedir(dir);
    return found;
}

bool findProcessByImageName(const std::string& name, int* pid) {
    auto all = listProcessesByImageName(name);
    if (all.empty()) return false;
    if (pid) *pid = all.front();
    return true;
}

int countProcessesByImageName(const std::string& name) {
    if (access("/proc/self", R_OK) != 0) return -1;
    return static_cast<int>(listProcessesByImageName(name).size());
}

bool processIsAlive(int pid) {
    if (pid <= 0) return false;
    char buf[512];
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

int terminateProcessById(int pid, int graceMs) {
    if (pid <= 0 || pid == getpid() || !ownedByUs(pid)) return -1;
    if (::kill(pid, SIGTERM) != 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (processIsAlive(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (processIsAlive(pid)) ::kill(pid, SIGKILL);
    return 0;
}
