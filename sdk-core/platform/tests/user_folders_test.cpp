#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk-core/platform/user_folders.h"
#include "testsupport/testsupport.h"

namespace {

struct FolderCase {
    std::string path;
    bool allowed;
};

// Prints each case that came out wrong; the number of them.
int wrongCases(const std::vector<FolderCase>& cases) {
    int wrong = 0;
    for (const FolderCase& c : cases) {
        std::string real;
        const bool allowed = isUserMediaFolder(c.path, &real);
        if (allowed != c.allowed || real.empty() == allowed) {
            std::printf("%s: %s, expected %s\n", c.path.c_str(), allowed ? "allowed" : "refused",
                        c.allowed ? "allowed" : "refused");
            ++wrong;
        }
    }
    return wrong;
}

// What may be watched or exported into: the user's media folders and other
// plain folders, never "/", a system folder, the home itself, a hidden folder
// at any depth, a link into one of those, or what is no folder.
TEST(UserMediaFolders, AreFoldersAUserKeepsMediaIn) {
    kztest::TempDir dir;
    const std::string home = std::getenv("HOME");
    for (const char* f : {"/Videos", "/Videos/.thumbs", "/.ssh", "/.config", "/.config/x"})
        mkdir((home + f).c_str(), 0700);
    ASSERT_EQ(0, mkdir(dir.file("clips").c_str(), 0700));
    ASSERT_EQ(0, mkdir(dir.file("clips/.hidden").c_str(), 0700));
    ASSERT_EQ(0, mkdir(dir.file("clips/.hidden/deeper").c_str(), 0700));
    ASSERT_EQ(0, symlink("/etc", dir.file("etc-link").c_str()));
    ASSERT_EQ(0, symlink(dir.file("clips").c_str(), dir.file("clips-link").c_str()));
    ASSERT_EQ(0, symlink((home + "/.ssh").c_str(), dir.file("ssh-link").c_str()));
    ASSERT_EQ(0, symlink(home.c_str(), dir.file("home-link").c_str()));
    kztest::writeFile(dir.file("file"), "x");
    EXPECT_EQ(0, wrongCases({
                     {"/", false},          {"/etc", false},        {"/usr/share", false},
                     {"/proc/self", false}, {"/dev/shm", false},    {"/var/tmp", false},
                     {"/run", false},       {"/sys/kernel", false}, {"/boot", false},
                     {"Videos", false},     {"", false},            {dir.file("etc-link"), false},
                     {dir.file("missing"), false}, {dir.file("file"), false},
                     {home, false},         {home + "/", false},    {dir.file("home-link"), false},
                     {home + "/.ssh", false}, {home + "/.config/x", false}, {home + "/Videos/.thumbs", false},
                     {dir.file("clips/.hidden"), false}, {dir.file("clips/.hidden/deeper"), false},
                     {dir.file("ssh-link"), false},
                     {home + "/Videos", true}, {dir.file("clips"), true}, {dir.file("clips-link"), true},
                 }));
}

// Root of a namespace of its own: another account (in a passwd bound over the
// machine's) whose home lies beside this one's, and a second disk on /mnt.
KZTEST_CHILD_ROLE(UserFoldersWithOtherAccounts) {
    kztest::TempDir dir;
    const std::string home = std::getenv("HOME");
    const std::string other = dir.file("other");
    mkdir(other.c_str(), 0700);
    mkdir((other + "/Videos").c_str(), 0700);
    mkdir(dir.file("plain").c_str(), 0700);
    kztest::writeFile(dir.file("passwd"), "root:x:0:0:root:" + home + ":/bin/sh\n" +
                                              "other:x:1001:1001::" + other + ":/bin/sh\n" +
                                              "service:x:998:998::/:/usr/sbin/nologin\n");
    if (mount(dir.file("passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
        mount("kzdisk", "/mnt", "tmpfs", 0, "size=1m") != 0) {
        std::printf("mount failed: %s\n", std::strerror(errno));
        return 2;
    }
    mkdir("/mnt/media", 0700);
    mkdir("/mnt/media/.thumbs", 0700);
    return wrongCases({
        {other, false},
        {other + "/Videos", false},
        {dir.path(), false},  // holds the other account's home
        {dir.file("plain"), true},
        {"/mnt/media", true},
        {"/mnt/media/.thumbs", false},
        {home + "/Videos", false},  // missing
    });
}

TEST(UserMediaFolders, AreNoOtherAccountsHomeAndMayBeOnASecondDisk) {
    kztest::CommandResult r;
    if (!kztest::runChildRoleInMountNamespace("UserFoldersWithOtherAccounts", {}, &r))
        GTEST_SKIP() << "mount namespaces refused here";
    EXPECT_EQ(0, r.exitCode) << r.output;
}

// Exports and trash moves stop at hidden folders below their roots, whatever
// the root's own path holds.
TEST(UserMediaFolders, HiddenFoldersBelowARoot) {
    const struct {
        const char* path;
        const char* root;
        bool hidden;
    } cases[] = {
        {"/home/u/Videos/a.mp4", "/home/u", false},
        {"/home/u/.ssh/authorized_keys", "/home/u", true},
        {"/home/u/.ssh", "/home/u", true},
        {"/home/u/Videos/.cache/x/a.mp4", "/home/u/Videos", true},
        {"/home/u/.local/share/Kavex/exports/a.mp4", "/home/u/.local/share/Kavex", false},
        {"/home/u/.local/share/Kavex", "/home/u/.local/share/Kavex", false},
        {"/mnt/media/clip..mp4", "/mnt/media", false},
        {"/elsewhere/.x/a", "/home/u", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.hidden, liesInHiddenFolderBelow(c.path, c.root)) << c.path;
}

}  // namespace
