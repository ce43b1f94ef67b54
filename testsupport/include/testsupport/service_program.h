#pragma once
// A service program started by a test on the test's broker (argument 1: the
// port), with the environment of the test process, killed on destruction.
#include <string>

namespace kztest {

class ServiceProgram {
public:
    ServiceProgram() = default;
    ~ServiceProgram();  // kills the program (SIGKILL) and waits for it
    ServiceProgram(const ServiceProgram&) = delete;
    ServiceProgram& operator=(const ServiceProgram&) = delete;

    // Starts the program and waits (up to timeoutMs) for its ready sign on
    // readyTopic: a payload that begins with "true" (the services' ready
    // topics) or a presence with "present" true (kavex/<id>/status/presence).
    // False, the test failed, when it did not start or gave no sign.
    bool start(const std::string& program, int brokerPort, const std::string& readyTopic,
               const std::string& busUser = "", const std::string& busPassword = "", int timeoutMs = 20000);
    int pid() const { return m_pid; }
    void kill();

private:
    int m_pid = -1;
};

}  // namespace kztest
