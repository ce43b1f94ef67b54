// Every test of this program writes its logs, dumps and sockets under one
// temp folder, never into the user's real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "testsupport/testsupport.h"

namespace {

class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<kztest::TempDir>();
        chmod(m_dir->path().c_str(), 0700);
        setenv("XDG_STATE_HOME", m_dir->file("state").c_str(), 1);
        setenv("XDG_DATA_HOME", m_dir->file("data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_dir->path().c_str(), 1);
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<kztest::TempDir> m_dir;
};

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
