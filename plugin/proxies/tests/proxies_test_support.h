#pragma once
// Qt-free pieces of the proxy tests: a bus on a test broker and a
// mosquitto_sub child that prints what it receives. The plug-in framework's
// tests use them too.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"

namespace plugintest {

struct BusHandle {
    explicit BusHandle(int port, const std::string& id);
    ~BusHandle();
    std::unique_ptr<KXMsgBus> bus;
};

// mosquitto_sub -v on the filters, as a child; lines "topic payload".
class MosquittoSub {
public:
    MosquittoSub(int port, const std::vector<std::string>& filters);
    ~MosquittoSub();
    // Publishes on a probe topic until the child shows it has subscribed.
    bool waitReady(int port);
    // Reads lines until one starts with prefix (or time-out); all lines so far.
    std::vector<std::string> readUntil(const std::string& prefix, int timeoutMs = 5000);

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

}  // namespace plugintest
