#include "app-desktop/demoservice/demo_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "sdk-core/service/kx_process.h"

extern char** environ;

DemoLauncher::~DemoLauncher() {
    if (m_pid > 0) {
        int32_t reply = 0;
        stop(&reply);
    }
}

int DemoLauncher::start(const std::string& programPath, const std::string& programName, int port,
                        int32_t* launchCode, int timeoutMs) {
    if (m_channel.CreatePipe(programName) != 0) return -1;
    std::string portText = std::to_string(port);
    std::vector<char*> argv = {const_cast<char*>(programPath.c_str()), const_cast<char*>(portText.c_str()),
                               const_cast<char*>("KXProcessLaunchMechanismForkExecNamedPipe"), nullptr};
    // The bus credentials travel in the inherited environment, never in argv.
    if (posix_spawn(&m_pid, programPath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "launcher: cannot start %s\n", programPath.c_str());
        m_pid = -1;
        m_channel.closePipe();
        return -1;
    }
    m_channel.setExpectedPeer(m_pid);
    return m_channel.GetClientResponse(launchCode, timeoutMs);
}

int DemoLauncher::stop(int32_t* reply, int timeoutMs) {
    if (m_pid <= 0) return -1;
    if (m_channel.SignalStop() == 0) m_channel.GetClientResponse(reply, timeoutMs);
    m_channel.closePipe();
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "launcher: child %d did not end; killing it\n", static_cast<int>(m_pid));
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    return status;
}

int demoLauncherMain(int argc, char** argv) {
    int port = 0;
    if (argc != 3 || !KXProcess::brokerPortFromArguments({argv[0], argv[2]}, &port)) {
        std::fprintf(stderr, "usage: %s <service program> <broker port 1-65535>\n", argc > 0 ? argv[0] : "launcher");
        return 2;
    }
    // Wait for the stop request synchronously rather than in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string program = argv[1];
    // Launchers start and name their services by the bare program name.
    std::string name = programNameFromPath(program);
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    DemoLauncher launcher;
    int32_t code = 0;
    int rc = launcher.start(program, name, port, &code);
    if (rc != 0) {
        std::fprintf(stderr, "launcher: %s did not report (%d)\n", name.c_str(), rc);
        int32_t reply = 0;
        launcher.stop(&reply, 1000);
        return 1;
    }
    std::printf("launcher: %s (pid %d) reported launch code %d\n", name.c_str(), static_cast<int>(launcher.pid()),
                code);
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    int32_t reply = -1;
    int status = launcher.stop(&reply);
    bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("launcher: %s answered the stop with %d and %s %d\n", name.c_str(), reply,
                WIFEXITED(status) ? "exited with code" : "died by signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return clean && reply == 0 ? 0 : 1;
}
