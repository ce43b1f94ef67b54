#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "sdk-core/platform/user_folders.h"
#include "testsupport/testsupport.h"

namespace {

// What may be watched or exported into: the user's folders and other plain
// folders, never "/", a system folder, a link into one, or what is no folder.
TEST(UserMediaFolders, AreTheUsersOwnExistingFolders) {
    kztest::TempDir dir;
    const std::string home = std::getenv("HOME");
    mkdir((home + "/Videos").c_str(), 0700);
    ASSERT_EQ(0, mkdir(dir.file("clips").c_str(), 0700));
    ASSERT_EQ(0, symlink("/etc", dir.file("etc-link").c_str()));
    ASSERT_EQ(0, symlink(dir.file("clips").c_str(), dir.file("clips-link").c_str()));
    kztest::writeFile(dir.file("file"), "x");
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {"/", false},          {"/etc", false},        {"/usr/share", false},
        {"/proc/self", false}, {"/dev/shm", false},    {"/var/tmp", false},
        {"/run", false},       {"/sys/kernel", false}, {"/boot", false},
        {"Videos", false},     {"", false},            {dir.file("etc-link"), false},
        {dir.file("missing"), false}, {dir.file("file"), false},
        {home, true},          {home + "/Videos", true}, {dir.file("clips"), true},
        {dir.file("clips-link"), true},
    };
    for (const Case& c : cases) {
        std::string real;
        EXPECT_EQ(isUserMediaFolder(c.path, &real), c.allowed) << c.path;
        EXPECT_EQ(real.empty(), !c.allowed) << c.path;
    }
}

}  // namespace
