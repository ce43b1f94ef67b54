/*
 * Runs a program under test as a child and waits until an MQTT message on a given topic says it is
 * ready. start() ends the earlier child first and the destructor ends the last one, so an object
 * holds at most one process.
 */
#include "testsupport/service_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "testsupport/mqtt_observer.h"

extern char** environ;

namespace kztest {

ServiceProgram::~ServiceProgram() { kill(); }

void ServiceProgram::kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool ServiceProgram::start(const std::string& program, int brokerPort, const std::string& readyTopic,
                           const std::string& busUser, const std::string& busPassword, int timeoutMs) {
    kill();
    // Subscribed before the start, so a sign that is not retained is not missed.
    MqttObserver ready(brokerPort, {readyTopic}, busUser, busPassword);
    EXPECT_TRUE(ready.ok()) << readyTopic;
    const std::string port = std::to_string(brokerPort);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(port.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return false;
    }
    m_pid = pid;
    // A payload that begins with true counts, and so does JSON that holds "present":true without a
    // space after the colon.
    const auto isReady = [](const std::vector<ObservedMessage>& all) {
        for (const auto& m : all)
            if (m.bytes.compare(0, 4, "true") == 0 || m.bytes.find("\"present\":true") != std::string::npos)
                return true;
        return false;
    };
    // After a time-out the child keeps running until kill() or the destructor.
    const bool signalled = isReady(ready.waitFor(isReady, timeoutMs));
    EXPECT_TRUE(signalled) << program << " gave no ready sign on " << readyTopic;
    return signalled;
}

}  // namespace kztest
