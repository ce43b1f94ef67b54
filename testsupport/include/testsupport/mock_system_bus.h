#pragma once
// A private D-Bus daemon standing in for the system bus, with python3-dbusmock
// services (logind, upower, ...) started from their templates on it.
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace kztest {

class MockSystemBus {
public:
    // True when dbus-daemon and python3-dbusmock are installed.
    static bool available();
    MockSystemBus() = default;
    ~MockSystemBus();
    MockSystemBus(const MockSystemBus&) = delete;
    MockSystemBus& operator=(const MockSystemBus&) = delete;

    // Starts the daemon; false when it reports no address in time.
    bool start();
    // Starts one dbusmock template on the bus; the service may still be registering.
    bool startTemplate(const std::string& name);
    // Waits (bounded) until a bus name has an owner.
    bool waitForName(const std::string& name);
    // Runs python with "b" connected to the bus; true when it exits 0. output: its printed text.
    bool python(const std::string& body, std::string* output = nullptr) const;
    const std::string& address() const { return m_address; }

private:
    int spawnTo(const std::vector<std::string>& argv, const std::string& out);
    TempDir m_dir;
    std::string m_address;
    std::vector<int> m_children;
};

}  // namespace kztest
