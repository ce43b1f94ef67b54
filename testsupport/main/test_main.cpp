// The main() of every test executable: the tests, and every program they start,
// see a temporary home of their own (HOME and the XDG folders), so nothing a
// test does lands in the user's real logs, pictures, settings or keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport/testsupport.h"

namespace {

// Caches survive between test programs (fonts, shaders, media plug-ins rebuild
// slowly) but stay out of the real home: one private folder per user under $TMPDIR.
std::string sharedCacheFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kztest-cache-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
        return {};
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    kztest::TempDir home;
    chmod(home.path().c_str(), 0700);
    const std::string cache = sharedCacheFolder();
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.file(".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", home.file(".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.empty() ? home.file(".cache").c_str() : cache.c_str(), 1);
    const std::string runtime = home.file("run");
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const char* v : {"XDG_PICTURES_DIR", "XDG_VIDEOS_DIR", "KAVEX_BUS_TOKEN_CONFIG", "KAVEX_INSTALL_DIR"})
        unsetenv(v);
    int roleResult = 0;
    if (kztest::runChildRole(&roleResult)) return roleResult;
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // ctest runs a suite per process and reports it skipped by this status
    // when every case of it skipped (a batch with one case passed passes).
    const char* skippedCode = std::getenv("KZ_TEST_ALL_SKIPPED_CODE");
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && skippedCode && *skippedCode && unit.successful_test_count() == 0 &&
        unit.skipped_test_count() > 0)
        return std::atoi(skippedCode);
    return result;
}
