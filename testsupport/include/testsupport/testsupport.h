#pragma once
// Test helpers shared by every library's tests. Not thread-safe unless noted.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace kztest {

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Result of running an outside program.
struct CommandResult {
    int exitCode = -1;   // -1 when it could not run or died by a signal
    std::string output;  // stdout and stderr together
};

// Runs argv[0] with the arguments (no shell), waits, returns its output.
CommandResult runCommand(const std::vector<std::string>& argv);

// Starts argv[0] (looked up on PATH) without waiting: standard input from
// inputPath, standard output and error into outputPath, with the given
// "NAME=value" environment (this process's when null). The pid, or -1.
int spawnLogged(const std::vector<std::string>& argv, const std::string& inputPath, const std::string& outputPath,
                const std::vector<std::string>* environment = nullptr);

// Runs a libFuzzer program for a bounded time over a fresh corpus made of the
// seed files (the seeds stay as they are) with the suite's limits: a hang past
// 10 s or 2 GiB of memory fails. Exit code 0 when nothing was found; the output
// is cut to its last 4000 characters.
CommandResult runFuzzerBriefly(const std::string& program, const std::vector<std::string>& seeds, int seconds,
                               const std::vector<std::string>& extraArguments = {});

// Runs work in a forked child and kills the child with SIGKILL as soon as work
// has returned (leaving whatever it left open, as a crash would), then reaps
// it. False when the child could not be made or died before.
bool killChildAfter(const std::function<void()>& work);

// True when the program is on PATH. A missing one is reported as below.
bool haveProgram(const std::string& name);
// Tests skip when an outside tool is missing, except on CI (the CI variable set
// and not "0" or "false"): there it fails the running test, since a missing
// install step must not pass as a skip.
void reportMissingTool(const std::string& what);
// True on CI (the CI variable set and not "0" or "false"), where a test that
// cannot run must fail rather than skip.
bool onCi();

// For a test that needs mounts of its own (a small tmpfs for a full disk):
// runs the current test again, in this program, as root of a mount namespace
// of its own ("unshare -rm", no real root needed), with the variable marker
// set to "1" there; its failures become this test's. "" when it ran, else why
// it could not (unshare missing or namespaces refused): the test skips with that.
// The test checks getenv(marker) first and, when set, does its work.
std::string runCurrentTestInMountNamespace(const std::string& marker);
// The same in a network namespace of its own ("unshare -rn": only a loopback
// interface, down, and "ip" may add more).
std::string runCurrentTestInNetworkNamespace(const std::string& marker);

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeTcpPort();
// True when something accepts TCP connections on 127.0.0.1:port.
bool portAccepts(int port);

// The first number the sqlite3 tool prints for the query on a database that a
// running service may be writing (it waits out locks); -1 when sqlite3 fails.
int sqliteNumber(const std::string& database, const std::string& query);

// The build folder of this test program: $KZ_BUILD_DIR (CTest sets it), else
// the nearest folder above the program that holds CMakeCache.txt; empty when
// there is none (the program was copied away from its build).
std::string buildFolder();
// The source folder: $KZ_SOURCE_DIR (CTest sets it), else the source folder
// that the build folder's CMakeCache.txt names; empty when neither is known.
std::string sourceFolder();

// Writes text to a file (creating or truncating it); false on failure.
bool writeFile(const std::string& path, const std::string& text);
// Reads a whole file; empty when missing.
std::string readFile(const std::string& path);

struct BrokerOptions {
    std::string user, password;  // with a user name the broker requires them (as a run does)
    bool logSubscriptions = false;  // keeps a subscribe log for subscriptions()
};

// One SUBSCRIBE or UNSUBSCRIBE filter as the broker logged it.
struct BrokerSubscription {
    std::string filter;
    int qos = 0;  // as the client asked; 0 for an unsubscribe
    bool unsubscribe = false;
    bool operator==(const BrokerSubscription& o) const {
        return filter == o.filter && qos == o.qos && unsubscribe == o.unsubscribe;
    }
};
std::ostream& operator<<(std::ostream& out, const BrokerSubscription& s);

// A real mosquitto broker on a free loopback port, stopped on destruction.
class MosquittoBroker {
public:
    explicit MosquittoBroker(const std::string& user = "", const std::string& password = "");
    explicit MosquittoBroker(const BrokerOptions& options);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    // Stops the broker (to test lost connections); restart() brings it back on the same port.
    void stop();
    bool restart();
    // The filters this client id subscribed and unsubscribed, in order (needs
    // logSubscriptions). A client's own SUBACK comes after its line is written; a
    // filter that starts with a digit and a space is read as a subscribe.
    std::vector<BrokerSubscription> subscriptions(const std::string& clientId) const;

private:
    bool start();
    TempDir m_dir;
    BrokerOptions m_options;
    int m_port = 0;
    int m_pid = -1;
};

// Waits (bounded) for a child process to end and returns its wait status; a child
// still running after timeoutMs is killed, the test fails, and -1 is returned.
int waitChild(int pid, int timeoutMs = 15000);
// Holds a child of this process still (SIGSTOP) and returns once every thread of it has
// stopped (kill() returns before); false when it did not stop.
bool holdChild(int pid);

// A role a test executable plays when one of its tests starts it again as a
// child process: main() runs the role instead of the tests and exits with its
// result, so a role never shows up as a test of its own. Register with
// KZTEST_CHILD_ROLE(Name) { ...; return 0; } at namespace scope.
using ChildRole = int (*)();
bool registerChildRole(const char* name, ChildRole role);
// Runs the role named by $KZTEST_CHILD_ROLE; false when that is not set. Called by main().
bool runChildRole(int* exitCode);
// Starts this executable again as the role, with the "NAME=value" entries in its
// environment (replacing this process's entries of those names); returns the
// child's pid, or -1.
int spawnChildRole(const std::string& role, const std::vector<std::string>& env = {});

// Runs this executable again as the role, as root of a user and mount
// namespace of its own ("unshare -rm": no real root needed, nothing it mounts
// or binds reaches the machine), with the "NAME=value" entries in its
// environment; *result gets its exit code and output. False, with the reason
// printed, when this machine refuses such namespaces (the caller skips).
bool runChildRoleInMountNamespace(const std::string& role, const std::vector<std::string>& env,
                                  CommandResult* result);

#define KZTEST_CHILD_ROLE(Name)                                                             \
    static int kzChildRole_##Name();                                                        \
    static const bool kzChildRoleRegistered_##Name =                                        \
        ::kztest::registerChildRole(#Name, &kzChildRole_##Name);                            \
    static int kzChildRole_##Name()

// Runs body in a forked child whose address space may grow by at most extraBytes
// (RLIMIT_AS; not set under a sanitizer, whose shadow memory needs more) and
// returns its exit code: body's result, 128 + signal for a crash (an allocation
// beyond the limit aborts), -1 when it still runs after timeoutMs (a hang: the
// child is killed and the test fails). Call it while the process has one thread.
int runInBoundedChild(const std::function<int()>& body, uint64_t extraBytes, int timeoutMs = 30000);

// Points a service program the test starts at the folder: its data, state and
// runtime folders; the bus credential it is to use (none when busUser is null);
// the plain launch without a launch channel.
void useServiceFolders(const TempDir& dir, const char* busUser = nullptr, const char* busPassword = nullptr);

// Polls pred (every 5 ms) until it holds or timeoutMs has passed; true when it held.
bool eventually(const std::function<bool()>& pred, int timeoutMs = 5000);

// The plug-ins the host's log shows put on screen, in order: a "set focus " line
// completes the show that the latest "**** showPluginWidget **** : <name>" line began
// (a show of an unloaded page completes when its page is ready).
std::vector<std::string> pluginsShown(const std::string& hostLog);
bool pluginShown(const std::string& hostLog, const std::string& plugin);

// jq's raw answer (-r) of filter over a message's JSON text (trailing NULs dropped), without its
// last line end.
std::string jq(std::string json, const std::string& filter);

// Makes a short H.264/AAC MP4 with ffmpeg's test sources; false when ffmpeg fails.
bool makeTestMp4(const std::string& path, double seconds = 1.0, int width = 320, int height = 240,
                 int fps = 30, bool withAudio = true);

// ffmpeg's average PSNR of two pictures of one size, in dB (99 for identical ones, 0 on failure).
double psnr(const std::string& a, const std::string& b);

// Offset of the last top-level atom of a QuickTime/MP4 file's bytes with this type,
// or npos when there is none or the atom sizes do not add up.
size_t topLevelAtomOffset(const std::string& bytes, const char* type);

}  // namespace kztest
