/*
 * Gives tests their temporary folders, child processes, a private MQTT broker and small media,
 * database and log checks. Most of the checks run an outside tool through runCommand(), which
 * collects its output and waits for it, while spawnLogged() and spawnChildRole() return a pid that
 * the caller must reap. A test program can also run itself again, in a named role, in a forked
 * child with a memory limit or inside new namespaces. Waiting is done by polling against a
 * deadline, so a child that hangs ends in a failure and not in a stuck test.
 */
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <map>
#include <algorithm>
#include <sstream>
#include <thread>

extern char** environ;

namespace kztest {
namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kztest-XXXXXX";
    // mkdtemp() replaces the six X in place, so it needs a writable, null-terminated copy. If it
    // fails, m_path stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        m_path = buf.data();
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        // With an error_code, a file that cannot be removed does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// A file that is missing or cannot be opened gives the same empty text as an empty file, which
// lets callers poll for a file that a child has yet to write.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program to its end with empty input, its stdout and stderr mixed in one text. If the
// program cannot be started, the result is returned as it was constructed.
CommandResult runCommand(const std::vector<std::string>& argv) {
    CommandResult r;
    if (argv.empty())
        return r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write end before it reads: while any copy is open, read() would
    // not report the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return r;
    }
    char buf[4096];
    ssize_t n;
    // The output is drained before waitpid(), since a child that fills the pipe blocks until
    // someone reads and would then not exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.output.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Starts a program and returns at once with its pid, or -1. The environment given replaces the
// process's own as a whole; with nullptr the child inherits the current one.
int spawnLogged(const std::vector<std::string>& argv, const std::string& inputPath, const std::string& outputPath,
                const std::vector<std::string>* environment) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (environment) {
        for (const std::string& e : *environment)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This must follow the opening of 1. Sharing one open file also means one write position, so
    // stdout and stderr do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environment ? env.data() : environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

CommandResult runFuzzerBriefly(const std::string& program, const std::vector<std::string>& seeds, int seconds,
                               const std::vector<std::string>& extraArguments) {
    // The fuzzer adds the inputs it finds to its corpus folder, so it works on copies of the seeds
    // and the folder goes when this returns. Numbered names keep seeds with equal file names
    // apart.
    TempDir corpus;
    int n = 0;
    for (const std::string& seed : seeds) writeFile(corpus.file("seed" + std::to_string(n++)), readFile(seed));
    std::vector<std::string> argv = {program, "-max_total_time=" + std::to_string(seconds), "-rss_limit_mb=2048",
                                     "-timeout=10", "-print_final_stats=1", "-seed=1",
                                     "-artifact_prefix=" + corpus.path() + "/"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    argv.push_back(corpus.path());
    CommandResult r = runCommand(argv);
    // The end is kept because a crash report and the final statistics come last.
    if (r.output.size() > 4000) r.output = r.output.substr(r.output.size() - 4000);
    return r;
}

// Forks, runs work() in the child and kills the child with SIGKILL once work() has returned, so
// that no destructor or exit handler of the child tidies up. The result tells whether work() got
// to its end.
bool killChildAfter(const std::function<void()>& work) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(ready[0]);
        work();
        if (::write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    ::close(ready[1]);
    char c = 0;
    // One byte means that work() returned. If the child dies earlier, the last write end closes
    // with it and read() gives 0, so the parent does not hang. That is why the parent closed its
    // own write end first.
    const bool reached = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return reached;
}

bool haveProgram(const std::string& name) {
    // A path names the program itself.
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return true;
        reportMissingTool(name);
        return false;
    }
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    // Empty PATH entries, which a shell takes as the current folder, are skipped.
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    reportMissingTool(name);
    return false;
}

namespace {

std::map<std::string, ChildRole>& childRoles() {
    // A static inside the function exists from its first use, so roles may be registered from
    // static initialisers in other source files, whatever order those run in.
    static std::map<std::string, ChildRole> roles;
    return roles;
}

}  // namespace

bool registerChildRole(const char* name, ChildRole role) {
    childRoles()[name] = role;
    // The constant result lets a call serve as the initialiser of a variable.
    return true;
}

// True means that this process was started for a role, which has now run, and *exitCode is set:
// 127 for an unknown role, like a shell's unknown command. False leaves *exitCode alone.
bool runChildRole(int* exitCode) {
    const char* name = std::getenv("KZTEST_CHILD_ROLE");
    if (!name || !*name) return false;
    auto it = childRoles().find(name);
    *exitCode = it == childRoles().end() ? 127 : it->second();
    return true;
}

// Starts this same binary again with the role in its environment, where runChildRole() finds it.
// Returns the pid, which the caller must reap, or -1.
int spawnChildRole(const std::string& role, const std::vector<std::string>& env) {
    std::vector<std::string> entries = env;
    entries.push_back("KZTEST_CHILD_ROLE=" + role);
    // The given entries replace the process's own of the same names: an earlier
    // test's settings (an X display, a platform plug-in) must not reach the child.
    auto named = [&](const char* e) {
        const char* eq = std::strchr(e, '=');
        // The length includes the equals sign, so that whole names are compared: for "DISPLAY=:0"
        // it is 8, which matches an entry "DISPLAY=:5" but not "DISPLAYS=1".
        const size_t n = eq ? size_t(eq - e) + 1 : std::strlen(e);
        for (const std::string& mine : entries)
            if (mine.compare(0, n, e, n) == 0) return true;
        return false;
    };
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (!named(*e)) envp.push_back(*e);
    // These pointers lead into the strings of entries, which must not change or grow from here
    // until the spawn.
    for (std::string& e : entries) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {&self[0], nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

namespace {
// Why this program cannot run itself under "unshare <flags>" (by default a mount
// namespace of its own); "" when it can, with its path in self.
std::string mountNamespaceProblem(std::string* self, const std::string& flags = "-rm") {
    // Only a real attempt tells: a kernel setting or a container may refuse namespaces even though
    // unshare is installed.
    const CommandResult probe = runCommand({"unshare", flags, "true"});
    if (probe.exitCode != 0) return "namespaces (unshare " + flags + ") refused here: " + probe.output;
    // The link has to be resolved here, because inside the unshare process /proc/self/exe would
    // name unshare.
    std::error_code ec;
    *self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    return self->empty() ? "this program's path is unknown" : std::string();
}
}  // namespace

// False means that namespaces are not possible here; the reason is printed and *result is
// untouched. True means only that the command was run, so the caller must still check the exit
// code in *result.
bool runChildRoleInMountNamespace(const std::string& role, const std::vector<std::string>& env,
                                  CommandResult* result) {
    std::string self;
    const std::string problem = mountNamespaceProblem(&self);
    if (!problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return false;
    }
    // The env tool sets the variables and then becomes unshare, which starts this program in the
    // new namespace.
    std::vector<std::string> argv = {"env", "KZTEST_CHILD_ROLE=" + role};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"unshare", "-rm", self});
    *result = runCommand(argv);
    return true;
}

// Unset, empty, "0" and "false" count as no; any other value, also "False", counts as yes.
bool onCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

// Off CI this does nothing, so a caller can skip its test on a machine without the tool.
void reportMissingTool(const std::string& what) {
    if (onCi()) ADD_FAILURE() << what << " is missing: an install step of the CI machine must provide it";
}

int freeTcpPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, and getsockname() tells which. The number is not
    // reserved once the socket is closed, so use it soon. A result of 0 means failure.
    a.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Makes a real connection and drops it at once, so the server sees a client that sends nothing.
bool portAccepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The sbin folders are often not in a user's PATH, so they are tried by full path; the bare name
// leaves the search to posix_spawnp().
static std::string findMosquitto() {
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"})
        if (access(p, X_OK) == 0)
            return p;
    return "mosquitto";
}

std::ostream& operator<<(std::ostream& out, const BrokerSubscription& s) {
    return out << (s.unsubscribe ? "unsubscribe " : "subscribe ") << s.filter << " qos " << s.qos;
}

MosquittoBroker::MosquittoBroker(const std::string& user, const std::string& password)
    : MosquittoBroker(BrokerOptions{user, password}) {}

MosquittoBroker::MosquittoBroker(const BrokerOptions& options) : m_options(options) { start(); }

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start() {
    // The port is chosen once and kept, so that after restart() clients find the broker at the
    // same address.
    if (m_port == 0)
        m_port = freeTcpPort();
    std::string conf = m_dir.file("mosquitto.conf");
    // Without no-delay every request/reply round trip waits on Nagle for tens of milliseconds.
    std::string text = "listener " + std::to_string(m_port) + " 127.0.0.1\npersistence false\nset_tcp_nodelay true\n";
    // Run as us: as root mosquitto would drop to its own user and could not read our private files.
    if (const passwd* pw = getpwuid(getuid()))
        text += std::string("user ") + pw->pw_name + "\n";
    if (!m_options.user.empty()) {
        std::string pw = m_dir.file("passwd");
        // Without its create option mosquitto_passwd expects the file to exist already.
        writeFile(pw, "");
        CommandResult r = runCommand({"mosquitto_passwd", "-b", pw, m_options.user, m_options.password});
        if (r.exitCode != 0)
            return false;
        chmod(pw.c_str(), 0600);
        text += "allow_anonymous false\npassword_file " + pw + "\n";
    } else {
        text += "allow_anonymous true\n";
    }
    // Only these two kinds go to the file, so that every line there is "<id> <qos> <filter>"
    // or "<id> <filter>"; the broker's other messages are not logged then.
    if (m_options.logSubscriptions)
        text += "log_dest file " + m_dir.file("subscribe.log") +
                "\nlog_type subscribe\nlog_type unsubscribe\nlog_timestamp false\n";
    writeFile(conf, text);
    std::string exe = findMosquitto();
    std::vector<std::string> argv = {exe, "-c", conf};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, m_dir.file("mosquitto.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return false;
    m_pid = pid;
    // Up to 200 tries 25 ms apart, about 5 seconds in all.
    for (int i = 0; i < 200; ++i) {
        if (portAccepts(m_port))
            return true;
        int status;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child has just been reaped, so its pid may be given to another process; stop()
            // must not signal it any more.
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop();
    return false;
}

void MosquittoBroker::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        // The broker gets about 2 seconds (200 times 10 ms) to end by itself before SIGKILL.
        // Either way it is reaped and m_pid reset, so a second stop() does nothing.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

bool MosquittoBroker::restart() {
    // With persistence off, retained messages and sessions do not survive this.
    stop();
    return start();
}

std::vector<BrokerSubscription> MosquittoBroker::subscriptions(const std::string& clientId) const {
    std::vector<BrokerSubscription> out;
    std::istringstream in(readFile(m_dir.file("subscribe.log")));
    // The space ends the id, so that "app" does not also match the lines of "app2".
    const std::string prefix = clientId + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = line.substr(prefix.size());
        // A leading digit from 0 to 2 and a space mark a subscription: "1 a/b" gives filter a/b
        // with qos 1, while a plain "a/b" is an unsubscribe.
        if (rest.size() > 2 && rest[0] >= '0' && rest[0] <= '2' && rest[1] == ' ')
            out.push_back({rest.substr(2), rest[0] - '0', false});
        else
            out.push_back({rest, 0, true});
    }
    return out;
}

// Stops a child of this process and returns once it really stands still: kill() only sends the
// signal, and WUNTRACED makes waitpid() report the stop. False if the child ended instead.
bool holdChild(int pid) {
    if (kill(pid, SIGSTOP) != 0)
        return false;
    int status = 0;
    pid_t got = -1;
    do
        got = waitpid(pid, &status, WUNTRACED);
    while (got < 0 && errno == EINTR);
    return got == pid && WIFSTOPPED(status);
}

// Returns the raw wait status, to be read with WIFEXITED() and its kin, not an exit code. A child
// that overruns is killed and reaped, the test fails and the result is -1.
int waitChild(int pid, int timeoutMs) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "child " << pid << " did not end in time";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// The process's address space now, from /proc/self/statm (pages).
uint64_t addressSpaceBytes() {
    // The first number in the file is the total size in pages; 5000 pages of 4096 bytes are
    // 20480000 bytes.
    std::ifstream in("/proc/self/statm");
    uint64_t pages = 0;
    in >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}
}  // namespace

// Runs body in a forked child that may add about extraBytes of address space. Returns its exit
// code, 128 plus the signal number if a signal ended it (139 for SIGSEGV, 11), or -1 if the fork
// failed or time ran out.
int runInBoundedChild(const std::function<int()>& body, uint64_t extraBytes, int timeoutMs) {
    // The child starts with a copy of this address space, so the limit must count what is already
    // mapped.
    const uint64_t limit = addressSpaceBytes() + extraBytes;
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    if (pid == 0) {
        // Sanitizers reserve huge address ranges for their own bookkeeping, which a limit on
        // address space would make fail.
        if (!kUnderSanitizer) {
            struct rlimit rl {limit, limit};
            setrlimit(RLIMIT_AS, &rl);
        }
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            // An exception, such as bad_alloc at the limit, gives 134 (128 + 6), the same as an
            // abort.
            rc = 128 + SIGABRT;
        }
        // _exit() keeps the child from running the exit handlers and static destructors it copied
        // from the test. Only the low 8 bits reach the parent, so -1 arrives as 255.
        _exit(rc & 0xFF);
    }
    const int status = waitChild(pid, timeoutMs);
    if (status == -1) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Changes this process's own environment, which the programs started later inherit; dir must
// outlive them. Without a user the bus variables are removed, so that an earlier test's login does
// not carry over.
void useServiceFolders(const TempDir& dir, const char* busUser, const char* busPassword) {
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    if (busUser) {
        setenv("KAVEX_BUS_USER", busUser, 1);
        setenv("KAVEX_BUS_PASSWORD", busPassword ? busPassword : "", 1);
    } else {
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
    }
    unsetenv("KXPROCESS_LAUNCH_MECHANISM");
}

namespace {
// The current test again under "unshare <flags>"; see runCurrentTestInMountNamespace.
std::string runCurrentTestUnshared(const std::string& marker, const std::string& flags) {
    // A text returned says why the test could not be run again. An empty one means that it was,
    // and a failure there is already recorded in this test.
    if (!haveProgram("unshare")) return "unshare is missing";
    std::string self;
    const std::string problem = mountNamespaceProblem(&self, flags);
    if (!problem.empty()) return problem;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // The marker tells the second run that it is inside the namespace; the test must check it, or
    // it would start itself again without end.
    const CommandResult r = runCommand({"env", marker + "=1", "unshare", flags, self, "--gtest_filter=" + name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code alone is not enough: it is also 0 when the filter matches nothing or the test
    // skips itself.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return std::string();
}
}  // namespace

std::string runCurrentTestInMountNamespace(const std::string& marker) { return runCurrentTestUnshared(marker, "-rm"); }

std::string runCurrentTestInNetworkNamespace(const std::string& marker) {
    return runCurrentTestUnshared(marker, "-rn");
}

// Waits up to 5 seconds for a locked database. A failed command gives -1, while an empty or
// non-numeric answer gives 0.
int sqliteNumber(const std::string& database, const std::string& query) {
    const CommandResult r = runCommand({"sqlite3", "-cmd", ".timeout 5000", database, query});
    return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
}

bool eventually(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is asked before the clock, so it is tried at least once even with a time-out
    // of 0. A slow condition is not interrupted and can overrun the limit.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An entry line only announces a plugin; it counts as shown when a "set focus " line follows. A
// plugin stays the current one until the next entry line, so it is listed again for each further
// focus line.
std::vector<std::string> pluginsShown(const std::string& hostLog) {
    static const std::string kEntry = "**** showPluginWidget **** : ";
    std::vector<std::string> shown;
    std::string showing;
    std::istringstream lines(hostLog);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find(kEntry);
        if (at != std::string::npos) {
            showing = line.substr(at + kEntry.size());
            while (!showing.empty() && (showing.back() == ' ' || showing.back() == '\r')) showing.pop_back();
        } else if (line.find("set focus ") != std::string::npos && !showing.empty()) {
            shown.push_back(showing);
        }
    }
    return shown;
}

bool pluginShown(const std::string& hostLog, const std::string& plugin) {
    const std::vector<std::string> shown = pluginsShown(hostLog);
    return std::find(shown.begin(), shown.end(), plugin) != shown.end();
}

// Trailing zero bytes are cut first, as they are not valid JSON. Since runCommand() mixes in
// stderr, a jq error comes back as the text.
std::string jq(std::string json, const std::string& filter) {
    while (!json.empty() && json.back() == '\0') json.pop_back();
    TempDir tmp;
    writeFile(tmp.file("m.json"), json);
    std::string out = runCommand({"jq", "-r", filter, tmp.file("m.json")}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool makeTestMp4(const std::string& path, double seconds, int width, int height, int fps, bool withAudio) {
    std::string dur = std::to_string(seconds);
    // The lavfi sources generate picture and tone, so no input file is needed.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                         ":rate=" + std::to_string(fps) + ":duration=" + dur};
    if (withAudio) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + dur,
                                 "-c:a", "aac", "-b:a", "64k"});
    }
    // These must come after the last input, since ffmpeg applies options to the next file named,
    // here the output. The faststart flag puts the moov atom before the media data.
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
                             "+faststart", "-shortest", path});
    return runCommand(argv).exitCode == 0;
}

// Returns the average in dB, 99 for identical pictures (ffmpeg prints "inf") and 0 if there is no
// result. The summary is logged at level info, so a quieter level would lose it.
double psnr(const std::string& a, const std::string& b) {
    auto r = runCommand({"ffmpeg", "-v", "info", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null", "-"});
    const size_t at = r.output.find("average:");
    if (at == std::string::npos) return 0;
    // The 8 is the length of "average:". In "average:38.52 min:" the space is at 13, so 13 - 0 - 8
    // = 5 characters give "38.52".
    const std::string v = r.output.substr(at + 8, r.output.find(' ', at) - at - 8);
    return v == "inf" ? 99 : std::stod(v);
}

// Walks the atoms by their big-endian 32-bit sizes: after a 32-byte ftyp at 0 the next starts at
// 32. Returns the offset of the last match; type must have exactly four characters.
size_t topLevelAtomOffset(const std::string& bytes, const char* type) {
    size_t at = 0, found = std::string::npos;
    while (at + 8 <= bytes.size()) {
        // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
        // widen to a negative number and spoil the other bits.
        const uint32_t size = uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                              uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        if (bytes.compare(at + 4, 4, type) == 0) found = at;
        // A size includes its own 8-byte header. Smaller values, also the special 0 and 1, end the
        // walk with npos even after a match.
        if (size < 8) return std::string::npos;
        at += size;
    }
    return found;
}

std::string buildFolder() {
    if (const char* build = std::getenv("KZ_BUILD_DIR"); build && *build) return build;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !folder.empty(); folder = folder.parent_path()) {
        std::error_code missing;
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", missing)) return folder.string();
        // The parent of the root is the root itself, so without this the loop would not end.
        if (folder == folder.root_path()) break;
    }
    return {};
}

std::string sourceFolder() {
    if (const char* source = std::getenv("KZ_SOURCE_DIR"); source && *source) return source;
    const std::string build = buildFolder();
    if (build.empty()) return {};
    std::istringstream cache(readFile(build + "/CMakeCache.txt"));
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    // CMake records the source folder in its cache under this key; the line must begin with it.
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

}  // namespace kztest
