#pragma once
// Shared set-up of the host tests: a private runtime folder, a per-run bus
// credential, a program folder holding stub copies under the services' names.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app-desktop/msgbus/broker_adapter.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/testsupport.h"

namespace hosttest {

constexpr const char* kUser = "kavex-test";
constexpr const char* kPassword = "test-pass-1";

// Copies (not links: a process is recognised by its real executable) of the stub.
inline void installStub(const std::string& folder, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        std::filesystem::copy_file(STUB_SERVICE_PROGRAM, folder + "/" + n,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod((folder + "/" + n).c_str(), 0755);
    }
}

class HostEnv : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(m_runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        setenv("KAVEX_BUS_USER", kUser, 1);
        setenv("KAVEX_BUS_PASSWORD", kPassword, 1);
        unsetenv("KAVEX_STUB_DEAF");
        unsetenv("KAVEX_STUB_LINGER");
        KXProcessExecutor::setProgramFolder(m_programs.path());
        KXProcessExecutor::setTimeouts(15000, 5000);
    }
    void TearDown() override { KXProcessExecutor::setProgramFolder(std::string()); }
    // The run's own broker adapter, with this fixture's credential.
    // port 0: any free one.
    int startBroker(int port = 0) {
        msgbus::BrokerOptions options;
        options.requestedPort = port;
        options.workFolder = m_runtime.path();
        return m_broker.start({kUser, kPassword}, options) == 0 ? m_broker.port() : -1;
    }

    kztest::TempDir m_runtime;
    kztest::TempDir m_programs;
    msgbus::BrokerAdapter m_broker;
};

}  // namespace hosttest
