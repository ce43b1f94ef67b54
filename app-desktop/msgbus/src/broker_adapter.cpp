#include "app-desktop/msgbus/broker_adapter.h"

#include "sdk-core/msgbus/msgbus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/service/launch_channel.h"
#include "sdk-core/service/process_executor.h"

extern char** environ;

namespace msgbus {
namespace {

constexpr const char* kProgramName = "KavexMsgBus";
constexpr const char* kPipeWord = "KXProcessLaunchMechanismForkExecNamedPipe";
constexpr const char* kOwnerFile = "owner";

// mosquitto itself: as spawnPlain, but it is killed when this adapter dies (even
// by SIGKILL), so no broker outlives its run. SIGKILL, not SIGTERM: mosquitto
// drops a SIGTERM that comes while it is still starting, and this broker keeps
// nothing on disk that a hard end could spoil. Only async-signal-safe calls run
// between fork and exec.
pid_t spawnTiedToUs(const std::vector<std::string>& argv, int stdoutFd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    sigset_t none;
    sigemptyset(&none);
    pid_t pid = fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(126);
    // The adapter may have died before the line above: then nobody would send the signal.
    if (getppid() != parent) _exit(126);
    if (stdoutFd >= 0) {
        dup2(stdoutFd, 1);
        dup2(stdoutFd, 2);
    }
    // The broker keeps only its standard streams, not this adapter's pipes and sockets.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(args[0], args.data(), environ);
    _exit(127);
}

// Children start with default signal handling and an empty mask, whatever
// this process blocks for its own signal wait.
pid_t spawnPlain(const std::vector<std::string>& argv, int stdoutFd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 2);
    }
    // The broker keeps only its standard streams, not this adapter's pipes and sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int waitExit(pid_t pid, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= until) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool writePrivateFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

std::string currentUserName() {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
    return std::string();
}

// True when the process has the loopback listening socket of the port open:
// the port accepting proves nothing when another broker raced us to it.
bool processListensOn(pid_t pid, int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string inode;
    while (std::getline(tcp, line)) {
        char local[64] = {}, remote[64] = {};
        unsigned state = 0;
        unsigned long ino = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x %*s %*s %*s %*d %*d %lu", local, remote, &state, &ino) == 4 &&
            std::strcmp(local, wanted) == 0 && state == 0x0A) {
            inode = "socket:[" + std::to_string(ino) + "]";
            break;
        }
    }
    if (inode.empty()) return false;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(fd.path(), lec).string() == inode) return true;
    }
    return false;
}

// "pid starttime" of the line: true when that very process still runs.
bool lineNamesLiveProcess(const std::string& line, pid_t* pidOut) {
    std::istringstream in(line);
    long pid = 0;
    std::string start;
    if (!(in >> pid >> start) || pid <= 0) return false;
    if (pidOut) *pidOut = static_cast<pid_t>(pid);
    return processIsAlive(int(pid)) && processStartTime(int(pid)) == start;
}

}  // namespace

void removeAbandonedBrokerFolders(const std::string& parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code dec;
        const bool clients = name.rfind("clients-", 0) == 0;
        if ((!clients && name.rfind("broker-", 0) != 0) || !entry.is_directory(dec) || entry.is_symlink(dec)) continue;
        std::ifstream owner(entry.path() / kOwnerFile);
        std::string adapterLine, brokerLine;
        std::getline(owner, adapterLine);
        std::getline(owner, brokerLine);
        // The bus-client option files of a run script (they hold the password): they go with the script.
        if (clients) {
            if (!lineNamesLiveProcess(adapterLine, nullptr)) std::filesystem::remove_all(entry.path(), ec);
            continue;
        }
        // A folder still being set up has no owner file yet; leave it to its adapter.
        if (adapterLine.empty() || lineNamesLiveProcess(adapterLine, nullptr)) continue;
        pid_t broker = 0;
        if (lineNamesLiveProcess(brokerLine, &broker)) {
            KX_LOG_WARNING("removeAbandonedBrokerFolders: ending broker %d of a run that is gone\n", int(broker));
            terminateProcessById(int(broker), 2000);
        }
        std::filesystem::remove_all(entry.path(), ec);
    }
}

bool BrokerCredential::valid() const {
    if (user.empty() || password.empty()) return false;
    if (user.find_first_of(":\r\n \t") != std::string::npos) return false;
    return password.find_first_of("\r\n") == std::string::npos;
}

bool BrokerCredential::fromEnvironment(BrokerCredential* out) {
    const char* u = std::getenv("KAVEX_BUS_USER");
    const char* p = std::getenv("KAVEX_BUS_PASSWORD");
    if (!out || !u || !p) return false;
    out->user = u;
    out->password = p;
    return out->valid();
}

bool loopbackPortAccepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int pickLoopbackPort(int wanted) {
    auto tryBind = [](int port) -> int {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int got = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            socklen_t len = sizeof addr;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) got = ntohs(addr.sin_port);
        }
        ::close(fd);
        return got;
    };
    if (wanted > 0 && wanted < 65536 && !loopbackPortAccepts(wanted)) {
        int p = tryBind(wanted);
        if (p > 0) return p;
    }
    return tryBind(0);
}

BrokerAdapter::~BrokerAdapter() { stop(); }

int BrokerAdapter::start(const BrokerCredential& credential, const BrokerOptions& options) {
    if (!credential.valid()) {
        KX_LOG_ERROR("BrokerAdapter::start failed: no usable bus credential in the environment\n");
        return -1;
    }
    int port = pickLoopbackPort(options.requestedPort);
    int rc = startOnce(credential, options, port);
    // Another program may take the port between our probe and mosquitto's bind.
    if (rc == -3 || rc == -4) {
        stop();
        rc = startOnce(credential, options, pickLoopbackPort(0));
    }
    if (rc != 0) stop();
    return rc;
}

int BrokerAdapter::startOnce(const BrokerCredential& credential, const BrokerOptions& options, int port) {
    if (port <= 0) return -4;
    std::string parent = options.workFolder.empty() ? kx::launchRuntimeFolder() : options.workFolder;
    if (parent.empty()) parent = "/tmp";
    removeAbandonedBrokerFolders(parent);
    std::string templ = parent + "/broker-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        KX_LOG_ERROR("BrokerAdapter::start failed: cannot make a folder under %s: %s\n", parent.c_str(),
                     strerror(errno));
        return -2;
    }
    m_folder = buf.data();
    const std::string passwd = m_folder + "/passwd";
    const std::string conf = m_folder + "/mosquitto.conf";
    // The clear text exists only inside the private folder until mosquitto_passwd hashes it in place.
    if (!writePrivateFile(passwd, credential.user + ":" + credential.password + "\n")) return -2;
    pid_t hasher = spawnPlain({options.passwdProgram, "-U", passwd}, -1);
    int hs = hasher > 0 ? waitExit(hasher, 10000) : -1;
    if (hasher > 0 && hs == -2) {
        ::kill(hasher, SIGKILL);
        waitExit(hasher, 1000);
    }
    if (hs < 0 || !WIFEXITED(hs) || WEXITSTATUS(hs) != 0) {
        KX_LOG_ERROR("BrokerAdapter::start failed: %s could not hash the password file\n",
                     options.passwdProgram.c_str());
        return -2;
    }
    std::string text = "listener " + std::to_string(port) + " 127.0.0.1\n"
                       "persistence false\n"
                       "allow_anonymous false\n"
                       "password_file " + passwd + "\n"
                       "log_dest stderr\n"
                       // The bus framework refuses what is larger before reading it.
                       "message_size_limit " + std::to_string(KXMsgBus::kMessageSizeLimit) + "\n"
                       // Small bus messages must not wait on Nagle and delayed ACKs.
                       "set_tcp_nodelay true\n";
    // As root mosquitto would switch to its own user and lose the private folder.
    std::string user = currentUserName();
    if (!user.empty()) text += "user " + user + "\n";
    if (!writePrivateFile(conf, text)) return -2;

    std::string logPath = m_folder + "/broker.log";
    int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = spawnTiedToUs({options.mosquittoProgram, "-c", conf}, logFd);
    if (logFd >= 0) ::close(logFd);
    if (m_pid <= 0) {
        KX_LOG_ERROR("BrokerAdapter::start failed: cannot start %s\n", options.mosquittoProgram.c_str());
        m_pid = -1;
        return -3;
    }
    // Who owns this folder: a later start removes it once that adapter is gone.
    writePrivateFile(m_folder + "/" + kOwnerFile, std::to_string(getpid()) + " " + processStartTime(getpid()) + "\n" +
                                                      std::to_string(m_pid) + " " + processStartTime(m_pid) + "\n");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
    while (!loopbackPortAccepts(port) || !processListensOn(m_pid, port)) {
        if (!running()) {
            KX_LOG_ERROR("BrokerAdapter::start failed: mosquitto ended before listening on %d\n", port);
            return -3;
        }
        if (std::chrono::steady_clock::now() >= until) {
            KX_LOG_ERROR("BrokerAdapter::start failed: port %d never accepted\n", port);
            return -4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_port = port;
    KX_LOG_INFO("BrokerAdapter::start: mosquitto %d listens on 127.0.0.1:%d\n", int(m_pid), port);
    return 0;
}

bool BrokerAdapter::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void BrokerAdapter::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (waitExit(m_pid, 5000) == -2) {
            KX_LOG_WARNING("BrokerAdapter::stop: mosquitto %d ignored SIGTERM; killing it\n", int(m_pid));
            ::kill(m_pid, SIGKILL);
            waitExit(m_pid, 5000);
        }
        m_pid = -1;
    }
    m_port = 0;
    // What a run script killed meanwhile left beside this run's folder goes too.
    const std::string parent = m_folder.empty() ? std::string() : std::filesystem::path(m_folder).parent_path().string();
    removeFolder();
    if (!parent.empty()) removeAbandonedBrokerFolders(parent);
}

void BrokerAdapter::removeFolder() {
    if (m_folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
    m_folder.clear();
}

}  // namespace msgbus

namespace {

int parsePort(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v <= 0 || v > 65535) return -1;
    return static_cast<int>(v);
}

}  // namespace

int brokerAdapterMain(int argc, char** argv) {
    msgbus::BrokerOptions options;
    bool usePipe = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-p" && i + 1 < argc) {
            int p = parsePort(argv[++i]);
            if (p < 0) {
                std::fprintf(stderr, "KavexMsgBus: bad port %s\n", argv[i]);
                return 2;
            }
            options.requestedPort = p;
        } else if (a == "-l") {
            // Loopback is the only listener this adapter ever configures.
        } else if (a == msgbus::kPipeWord) {
            usePipe = true;
        }
    }
    msgbus::BrokerCredential credential;
    if (!msgbus::BrokerCredential::fromEnvironment(&credential)) {
        std::fprintf(stderr, "KavexMsgBus: KAVEX_BUS_USER and KAVEX_BUS_PASSWORD must be set\n");
        if (usePipe && KXNamedPipeClient::instance().connectPipe(msgbus::kProgramName) == 0) {
            // A closed channel without a report tells the launcher the start failed.
            KXNamedPipeClient::instance().ClosePipe();
        }
        return 1;
    }

    // Every thread inherits this mask; the main thread takes the signals with sigwait.
    sigset_t waitSet;
    sigemptyset(&waitSet);
    sigaddset(&waitSet, SIGTERM);
    sigaddset(&waitSet, SIGINT);
    sigaddset(&waitSet, SIGCHLD);
    sigaddset(&waitSet, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &waitSet, nullptr);
    signal(SIGPIPE, SIG_IGN);

    msgbus::BrokerAdapter adapter;
    int rc = adapter.start(credential, options);
    KXNamedPipeClient& pipe = KXNamedPipeClient::instance();
    if (usePipe && pipe.connectPipe(msgbus::kProgramName) != 0) {
        std::fprintf(stderr, "KavexMsgBus: cannot open the launch channel\n");
        usePipe = false;
    }
    if (rc != 0) {
        std::fprintf(stderr, "KavexMsgBus: the broker did not start (%d)\n", rc);
        if (usePipe) pipe.ClosePipe();
        return 1;
    }
    std::fprintf(stderr, "KavexMsgBus: broker on 127.0.0.1:%d\n", adapter.port());
    std::thread stopThread;
    if (usePipe) {
        pipe.SendClientResponse(adapter.port());
        stopThread = std::thread([] {
            KXNamedPipeClient::instance().WaitForStopSignal();
            ::kill(getpid(), SIGUSR1);
        });
    }
    for (;;) {
        int sig = 0;
        sigwait(&waitSet, &sig);
        if (sig == SIGCHLD && adapter.running()) continue;
        break;
    }
    adapter.stop();
    if (usePipe) {
        pipe.SendClientResponse(0);
        // The reader may still block on the channel; the process ends anyway.
        if (stopThread.joinable()) stopThread.detach();
        pipe.ClosePipe();
    }
    std::fprintf(stderr, "KavexMsgBus: stopped\n");
    return 0;
}
