#pragma once
// A stand-in launcher for the demo: starts one service program as a child
// through the launch channel, waits for its launch code and later stops it.
// (The host's process executor takes this role in the full system.)
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "sdk-core/service/launch_channel.h"

class DemoLauncher {
public:
    DemoLauncher() = default;
    ~DemoLauncher();
    DemoLauncher(const DemoLauncher&) = delete;
    DemoLauncher& operator=(const DemoLauncher&) = delete;

    // Starts programPath with the port and the named-pipe word (its channel is
    // named programName) and waits up to timeoutMs for the launch code.
    // 0 with *launchCode set; -1 the channel or the process could not be made;
    // otherwise the channel's read result.
    int start(const std::string& programPath, const std::string& programName, int port, int32_t* launchCode,
              int timeoutMs = 10000);
    // Sends the stop value, reads the reply (*reply) and waits for the child to
    // end, each bounded; a child that does not end is killed. Returns the wait
    // status of the child, or -1 when none was started.
    int stop(int32_t* reply, int timeoutMs = 5000);

    pid_t pid() const { return m_pid; }

private:
    kx::KXNamedPipeServer m_channel;
    pid_t m_pid = -1;
};

// Program entry of KavexDemoLauncher: <service program> <port>; runs until
// SIGINT or SIGTERM, then stops the service. Exit 0 when the service reported
// and ended with exit code 0.
int demoLauncherMain(int argc, char** argv);
