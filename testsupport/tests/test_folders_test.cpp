// A test program run on its own, without the variables CTest sets, still finds
// its build and source folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.h"

namespace {

// Unsets a variable for one scope.
class Unset {
public:
    explicit Unset(const char* name) : m_name(name) {
        if (const char* v = std::getenv(name)) m_value = v, m_was = true;
        unsetenv(name);
    }
    ~Unset() {
        if (m_was) setenv(m_name, m_value.c_str(), 1);
    }

private:
    const char* m_name;
    std::string m_value;
    bool m_was = false;
};

TEST(TestFolders, AreFoundWithoutTheCTestVariables) {
    namespace fs = std::filesystem;
    Unset build("KZ_BUILD_DIR"), source("KZ_SOURCE_DIR");
    const std::string found = kztest::buildFolder();
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(fs::is_regular_file(fs::path(found) / "CMakeCache.txt")) << found;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(0u, self.string().rfind(found + "/", 0)) << self << " lies under " << found;
    EXPECT_TRUE(fs::is_regular_file(fs::path(kztest::sourceFolder()) / "testsupport/include/testsupport/testsupport.h"))
        << kztest::sourceFolder();
}

}  // namespace
