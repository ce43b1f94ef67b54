#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/export/export_paths.h"
#include "testsupport/testsupport.h"

namespace {

// The pid of a process that has ended: a child that exited and was waited for.
pid_t endedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// The next output made in a folder removes what ended writers left there (a
// killed export's temporaries) and nothing else: not a temporary still being
// written, not one named after a live process, not other hidden files.
TEST(ExportOutputs, TheNextOutputInAFolderRemovesTemporariesOfEndedWriters) {
    kztest::TempDir dir;
    const std::string dead = std::to_string(endedPid()), self = std::to_string(getpid());
    ExportOutputFile writing(dir.file("live.mp4"));
    ASSERT_GE(writing.open(), 0);
    const std::string live = writing.temporary().substr(writing.temporary().rfind('/') + 1);
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".clip.mp4.part" + dead + "-0", true},
        {".a.b.jpg.part" + dead + "-12", true},
        {".clip.mp4.part" + self + "-99", false},  // a live process, lock or none
        {".clip.mp4.part" + dead + "-x", false},
        {".clip.mp4.part-0", false},
        {"clip.mp4.part" + dead + "-0", false},
        {".notes", false},
    };
    for (const auto& c : cases) ASSERT_TRUE(kztest::writeFile(dir.file(c.name), "left"));
    // A writer whose process this one cannot see (another process namespace) holds its lock.
    const std::string locked = ".far.mp4.part" + dead + "-1";
    ASSERT_TRUE(kztest::writeFile(dir.file(locked), "writing"));
    const int held = ::open(dir.file(locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
    ExportOutputFile next(dir.file("next.jpg"));
    ASSERT_GE(next.open(), 0);
    for (const auto& c : cases) EXPECT_EQ(c.removed, access(dir.file(c.name).c_str(), F_OK) != 0) << c.name;
    EXPECT_EQ(0, access(dir.file(live).c_str(), F_OK)) << "the temporary still being written";
    EXPECT_EQ(0, access(dir.file(locked).c_str(), F_OK)) << "a locked one";
    ::close(held);
    EXPECT_TRUE(writing.write("x", 1));
    EXPECT_EQ(0, writing.commit());
    EXPECT_EQ(0, next.commit());
    EXPECT_EQ("x", kztest::readFile(dir.file("live.mp4")));
}

}  // namespace
