#include "sdk-core/service/kx_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sdk-core/platform/log_files.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/service/crash_dump_writer.h"
#include "sdk-core/service/launch_channel.h"
#include "sdk-core/service/parent_watch.h"

namespace {

struct MechanismWord {
    const char* word;
    int mechanism;
};
constexpr MechanismWord kMechanismWords[] = {
    {"KXProcessLaunchMechanismForkExec", KXProcess::kLaunchForkExec},
    {"KXProcessLaunchMechanismForkExecNamedPipe", KXProcess::kLaunchForkExecNamedPipe},
    {"KXProcessLaunchMechanismXPC", KXProcess::kLaunchXPC},
};

int mechanismOfWord(const char* word) {
    if (!word) return 0;
    for (const auto& m : kMechanismWords)
        if (std::strcmp(word, m.word) == 0) return m.mechanism;
    return 0;
}

// How long the main thread waits for the stop thread's reply before ending.
constexpr auto kStopReplyWait = std::chrono::milliseconds(2000);

// SIGTERM and SIGINT end the run loop the way the quit topic does. The signals
// are blocked in every thread (threads started later inherit the mask; child
// programs get a clean one from the executor) and read from a signalfd by one
// watcher thread, which may call the service's stop where a handler may not.
class SignalStopper {
public:
    explicit SignalStopper(std::function<void(int)> stop) : m_stop(std::move(stop)) {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        if (pthread_sigmask(SIG_BLOCK, &m_set, &m_old) != 0) return;
        m_blocked = true;
        m_signals = signalfd(-1, &m_set, SFD_CLOEXEC);
        m_wake = eventfd(0, EFD_CLOEXEC);
        if (m_signals < 0 || m_wake < 0) {
            KX_LOG_ERROR("KXProcess: no signal watcher (%s); SIGTERM ends the process at once\n", lastErrorText().c_str());
            restore();
            return;
        }
        try {
            m_thread = std::thread([this] { watch(); });
        } catch (const std::exception& e) {
            KX_LOG_ERROR("KXProcess: no signal watcher thread: %s\n", e.what());
            restore();
        }
    }
    ~SignalStopper() {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            if (::write(m_wake, &one, sizeof one) != sizeof one) KX_LOG_ERROR("KXProcess: cannot wake the signal watcher\n");
            m_thread.join();
        }
        restore();
    }
    SignalStopper(const SignalStopper&) = delete;
    SignalStopper& operator=(const SignalStopper&) = delete;

private:
    void watch() {
        pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            signalfd_siginfo info{};
            if (fds[0].revents && ::read(m_signals, &info, sizeof info) == sizeof info) m_stop(int(info.ssi_signo));
        }
    }
    void restore() {
        if (m_signals >= 0) ::close(m_signals);
        if (m_wake >= 0) ::close(m_wake);
        m_signals = m_wake = -1;
        // A signal still pending in the blocked set is taken once the mask is restored.
        if (m_blocked) pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        m_blocked = false;
    }

    std::function<void(int)> m_stop;
    sigset_t m_set{}, m_old{};
    bool m_blocked = false;
    int m_signals = -1, m_wake = -1;
    std::thread m_thread;
};

}  // namespace

// Shared by the main thread and the detached stop thread, which may outlive
// the service object's use; guarded by its mutex.
struct KXProcess::StopState {
    std::mutex mutex;
    std::condition_variable changed;
    KXProcess* process = nullptr;  // cleared when the service object goes away
    std::string component;
    bool stopReceived = false;
    bool replied = false;
};

KXProcess::KXProcess() = default;
KXProcess::~KXProcess() {
    if (m_stop) {
        std::lock_guard<std::mutex> lock(m_stop->mutex);
        m_stop->process = nullptr;
    }
}

std::string programNameFromPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash);
}

std::string lastErrorText() {
    int err = errno;
    if (err == 0) return {};
    std::string text = std::strerror(err);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

void KXProcess::parseLaunchArguments(const char* environmentWord, int argc, char** argv, int* mechanism,
                                     std::vector<std::string>* arguments) {
    if (int m = mechanismOfWord(environmentWord)) *mechanism = m;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        if (int m = mechanismOfWord(argv[i])) {
            *mechanism = m;
        } else {
            arguments->emplace_back(argv[i]);
        }
    }
}

bool KXProcess::brokerPortFromArguments(const std::vector<std::string>& arguments, int* port) {
    if (arguments.size() < 2) {
        *port = kDefaultBrokerPort;
        return true;
    }
    const std::string& text = arguments[1];
    *port = 0;
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = static_cast<int>(value);
    return true;
}

int KXProcess::run(int argc, char** argv) {
    m_componentName = programNameFromPath(argc > 0 && argv[0] ? argv[0] : "");
    const char* component = m_componentName.c_str();
    installCrashHandler(m_dumpsFolder);

    char envWord[512] = {0};
    if (const char* env = std::getenv("KXPROCESS_LAUNCH_MECHANISM")) std::snprintf(envWord, sizeof envWord, "%s", env);
    m_arguments.clear();
    std::printf("proc %d command line args\n", argc);
    for (int i = 0; i < argc; ++i) std::printf("proc argv[%d] %s\n", i, argv[i] ? argv[i] : "");
    std::fflush(stdout);
    parseLaunchArguments(envWord, argc, argv, &m_launchMechanism, &m_arguments);

    SignalStopper signals([this](int signal) {
        KX_LOG_INFO("KXProcess: signal %d: stopping like the quit topic\n", signal);
        doStop();
    });
    switch (m_launchMechanism) {
    case kLaunchForkExecNamedPipe: {
        // Its result is not needed: without a channel the launch report and the
        // stop thread find no pipe, and the service stops once its loop runs.
        KXNamedPipeClient::instance().connectPipe(m_processName);
        int result = doWork();
        waitForStopReply();
        return result;
    }
    case kLaunchXPC:
        kxpe_debug_log(component, "proc libxpc_service_run() returns %d\n", kXPCUnavailable);
        return kXPCUnavailable;
    default: {
        // No channel tells this service that its starter has gone: it looks itself.
        KXParentWatch parent([this] { doStop(); });
        return doWork();
    }
    }
}

int KXProcess::main(int argc, char** argv) {
    int rc = run(argc, argv);
    if (m_launchMechanism == kLaunchXPC) return rc;
    std::fflush(nullptr);
    std::exit(rc);
}

int KXProcess::reportLaunchCode() {
    if (m_launchMechanism != kLaunchForkExecNamedPipe) return 0;
    const char* component = m_componentName.c_str();
    KXNamedPipeClient::instance().SendClientResponse(kx::kLaunchCode);
    if (m_stop) return 0;  // the stop thread already waits
    m_stop = std::make_shared<StopState>();
    m_stop->process = this;
    m_stop->component = m_componentName;
    try {
        std::thread(&KXProcess::namedPipeStopHelper, m_stop).detach();
    } catch (const std::exception& e) {
        // Said in the debug log: without the stop thread the launcher's stop goes unheard.
        kxpe_debug_log(component, "proc cannot start the stop thread: %s\n", e.what());
    }
    return 0;
}

void KXProcess::namedPipeStopHelper(std::shared_ptr<StopState> state) {
    const char* component = state->component.c_str();
    KXNamedPipeClient& pipe = KXNamedPipeClient::instance();
    kxpe_debug_log(component, "proc namedPipeStopHelper Waiting for stop\n");
    int rc = pipe.WaitForStopSignal();
    kxpe_debug_log(component, "proc namedPipeStopHelper WaitForStopSignal() returns %d\n", rc);
    // Whatever ended the read (a stop value, a closed channel, no channel), we stop.
    int stopResult = 1;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopReceived = true;
        if (state->process) stopResult = state->process->doStop();
    }
    kxpe_debug_log(component, "proc namedPipeStopHelper doStop() returns %d\n", stopResult);
    rc = pipe.SendClientResponse(stopResult);
    kxpe_debug_log(component, "proc namedPipeStopHelper SendClientResponse() returns %d\n", rc);
    pipe.ClosePipe();
    kxpe_debug_log(component, "proc namedPipeStopHelper ClosePipe() returns %d\n", 0);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->replied = true;
    }
    state->changed.notify_all();
}

void KXProcess::waitForStopReply() {
    // Only a stop that came through the channel has a reply to wait for; a
    // service ended by its quit topic does not wait for a launcher message.
    if (!m_stop) return;
    std::unique_lock<std::mutex> lock(m_stop->mutex);
    if (!m_stop->stopReceived) return;
    if (!m_stop->changed.wait_for(lock, kStopReplyWait, [this] { return m_stop->replied; }))
        KX_LOG_WARNING("KXProcess: stop reply not written within %lld ms\n",
                       static_cast<long long>(kStopReplyWait.count()));
}

int KXProcess::connectAndRun(KXMsgBus* bus) {
    const char* name = m_processName.c_str();
    int port = 0;
    if (!brokerPortFromArguments(m_arguments, &port)) {
        // Port 0 would only fail later and less clearly.
        KX_LOG_ERROR("KXProcess::connectAndRun failed: port argument \"%s\" is not a number in 1-65535\n",
                     m_arguments[1].c_str());
        std::fprintf(stderr, "%s: port argument \"%s\" is not a number in 1-65535\n", name, m_arguments[1].c_str());
        return kExitBadPort;
    }
    if (!bus) {
        reportLaunchCode();
        KX_LOG_ERROR("KXProcess::connectAndRun failed: no bus connection\n");
        return kExitNoBroker;
    }
    bus->setPort(port);
    reportLaunchCode();
    if (bus->connect() != 0) {
        if (m_printsConnectFailure) {
            std::printf("can't connect to broker\n");
            std::fflush(stdout);
        }
        KX_LOG_ERROR("KXProcess::connectAndRun failed: can't connect to broker on port %d\n", port);
        std::fprintf(stderr, "%s: can't connect to broker on port %d\n", name, port);
        return kExitNoBroker;
    }
    bus->runloop();
    return 0;
}

int KXProcess::stopBus(KXMsgBus* bus) { return bus ? bus->stopRunloop() : 1; }
