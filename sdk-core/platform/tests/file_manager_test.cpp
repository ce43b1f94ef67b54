#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "folders_fixture.h"
#include "testsupport/log_capture.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/volumes.h"
#include "testsupport/testsupport.h"

namespace {

using kztest::readFile;
using kztest::writeFile;

std::vector<std::string> paths(const std::vector<KavexFileURI>& uris) {
    std::vector<std::string> out;
    for (const auto& u : uris)
        out.push_back(u->getPath());
    return out;
}

size_t indexOf(const std::vector<std::string>& v, const std::string& s) {
    return size_t(std::find(v.begin(), v.end(), s) - v.begin());
}

class FileManagerTest : public FoldersTest {
protected:
    KavexFileManager_Win fm;
};

TEST_F(FileManagerTest, WellKnownFoldersResolveUnderXdg) {
    const std::string data = root() + "/data/Kavex";
    const std::pair<KavexFileURI, std::string> cases[] = {
        {fm.appDataDirectory(), data},
        {fm.logsDirectory(), root() + "/state/Kavex/Logs"},
        {fm.debugDirectory(), data + "/Debug/"},
        {fm.databasesDirectory(), data + "/Databases"},
        {fm.dumpsDirectory(), data + "/Dumps"},
        {fm.serviceDumpsDirectory(), data + "/Kavex/Dumps"},
        {fm.firmwareDirectory(), data + "/Firmware"},
        {fm.userProfileDirectory(), m_home},
        {fm.picturesDirectory(), m_home + "/Pictures"},
        {fm.runtimeDirectory(), root() + "/run/kavex"},
    };
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(uri->getPath(), expected);

    m_env.set("KAVEX_INSTALL_DIR", "/opt/kavex");
    EXPECT_EQ(installDirectory()->getPath(), "/opt/kavex");
    EXPECT_EQ(fm.InstallDirectoryFor(0)->getPath(), "/opt/kavex/music");
    EXPECT_EQ(fm.InstallDirectoryFor(1)->getPath(), "/opt/kavex/telemetrydata");
    EXPECT_EQ(fm.InstallDirectoryFor(2)->getPath(), "/opt/kavex/videos");
    EXPECT_EQ(fm.certificatesDirectory()->getPath(), "/opt/kavex/Certificates");
    m_env.unset("KAVEX_INSTALL_DIR");
    EXPECT_EQ(installDirectory()->getPath(), programFolder());
}

TEST_F(FileManagerTest, XdgDefaultsAndUserDirs) {
    // Relative values are ignored, as the XDG specification asks.
    m_env.set("XDG_DATA_HOME", "relative/data");
    m_env.unset("XDG_STATE_HOME");
    EXPECT_EQ(fm.appDataDirectory()->getPath(), m_home + "/.local/share/Kavex");
    EXPECT_EQ(fm.logsDirectory()->getPath(), m_home + "/.local/state/Kavex/Logs");

    mkdir((root() + "/config").c_str(), 0700);
    ASSERT_TRUE(writeFile(root() + "/config/user-dirs.dirs",
                          "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
    EXPECT_EQ(fm.picturesDirectory()->getPath(), m_home + "/Bilder");
    m_env.set("XDG_PICTURES_DIR", "/media/pics");
    EXPECT_EQ(fm.picturesDirectory()->getPath(), "/media/pics");

    m_env.set("TMPDIR", root());
    EXPECT_EQ(fm.tempDirectory()->getPath(), root() + "/");
}

TEST_F(FileManagerTest, UnknownInstallSpecifierWarnsAndGivesInstallFolder) {
    LogCapture log;
    EXPECT_EQ(fm.InstallDirectoryFor(7)->getPath(), installDirectory()->getPath());
    EXPECT_TRUE(log.contains("[WARNING]: Unknown install directory specifier: 7, assuming install directory"));
}

TEST_F(FileManagerTest, RuntimeFolderMustBePrivate) {
    std::string run = root() + "/run/kavex";
    ASSERT_FALSE(fm.runtimeDirectory()->getPath().empty());
    struct stat st;
    ASSERT_EQ(stat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    chmod(run.c_str(), 0755);
    EXPECT_EQ(fm.runtimeDirectory()->getPath(), "");
    rmdir(run.c_str());
    ASSERT_EQ(symlink(root().c_str(), run.c_str()), 0);
    EXPECT_EQ(fm.runtimeDirectory()->getPath(), "");
}

TEST_F(FileManagerTest, ListingIsPreOrderSkipsDotNamesAndNeverFollowsLinkedFolders) {
    std::string top = root() + "/tree";
    mkdir(top.c_str(), 0755);
    mkdir((top + "/s").c_str(), 0755);
    mkdir((top + "/s/deep").c_str(), 0755);
    writeFile(top + "/a.txt", "a");
    writeFile(top + "/s/b.txt", "b");
    writeFile(top + "/s/deep/c.txt", "c");
    writeFile(top + "/.hidden", "h");
    mkdir((top + "/.git").c_str(), 0755);
    writeFile(top + "/.git/config", "x");
    // A link back up would loop for ever if followed.
    ASSERT_EQ(symlink(top.c_str(), (top + "/s/loop").c_str()), 0);

    std::vector<std::string> got = paths(fm.listFolderRecursive(makeFileURI(top + "/")));
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{top + "/a.txt", top + "/s", top + "/s/b.txt", top + "/s/deep",
                                                top + "/s/deep/c.txt", top + "/s/loop"}));
    EXPECT_LT(indexOf(got, top + "/s"), indexOf(got, top + "/s/b.txt"));
    EXPECT_LT(indexOf(got, top + "/s/deep"), indexOf(got, top + "/s/deep/c.txt"));

    std::vector<std::string> own = paths(fm.listFolder(makeFileURI(top)));
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{top + "/a.txt", top + "/s"}));

    std::atomic<bool> cancel{true};
    EXPECT_TRUE(fm.listFolderRecursive(makeFileURI(top), &cancel).empty());
    EXPECT_TRUE(fm.listFolderRecursive(makeFileURI(top + "/missing")).empty());
    EXPECT_TRUE(fm.listFolderRecursive(makeFileURI("")).empty());
}

TEST_F(FileManagerTest, CreateFoldersAndFilesAndAskWhetherTheyExist) {
    std::string a = root() + "/a";
    mkdir(a.c_str(), 0755);
    EXPECT_FALSE(fm.createFolder(makeFileURI(a)));
    EXPECT_TRUE(fm.createFolder(makeFileURI(a + "/b/c")));
    bool folder = false;
    EXPECT_TRUE(fm.pathExists(makeFileURI(a + "/b/c/"), &folder));
    EXPECT_TRUE(folder);
    EXPECT_TRUE(fm.pathExists(makeFileURI("/"), &folder));
    EXPECT_TRUE(folder);

    std::string f = a + "/file.txt";
    writeFile(f, "keep me");
    EXPECT_FALSE(fm.createEmptyFile(makeFileURI(f)));
    EXPECT_EQ(readFile(f), "keep me");
    EXPECT_TRUE(fm.pathExists(makeFileURI(f), &folder));
    EXPECT_FALSE(folder);
    EXPECT_TRUE(fm.createEmptyFile(makeFileURI(a + "/new.txt")));
    EXPECT_EQ(fm.fileSize(makeFileURI(a + "/new.txt")), 0u);
    EXPECT_EQ(fm.fileSize(makeFileURI(f)), 7u);

    folder = true;
    EXPECT_FALSE(fm.pathExists(makeFileURI(a + "/nope"), &folder));
    EXPECT_FALSE(folder);
    EXPECT_FALSE(fm.pathExists(makeFileURI(""), nullptr));
    EXPECT_FALSE(fm.createFolder(makeFileURI("")));
    EXPECT_TRUE(fileExists(f.c_str()));
    EXPECT_FALSE(fileExists(nullptr));

    // A final link counts as itself: a dangling one is there; a link to a folder is a folder.
    struct {
        const char* name;
        std::string target;
        bool folder;
    } links[] = {{"dangling", a + "/gone", false}, {"to-file", f, false}, {"to-folder", a + "/b", true}};
    for (const auto& l : links) {
        std::string link = a + "/" + l.name;
        ASSERT_EQ(symlink(l.target.c_str(), link.c_str()), 0);
        folder = !l.folder;
        EXPECT_TRUE(fm.pathExists(makeFileURI(link), &folder)) << l.name;
        EXPECT_EQ(folder, l.folder) << l.name;
        EXPECT_TRUE(fileExists(link.c_str())) << l.name;
    }
}

TEST_F(FileManagerTest, CopyMoveDelete) {
    std::string src = root() + "/src.bin", dst = root() + "/dst.bin";
    writeFile(src, "new content");
    writeFile(dst, "old");
    EXPECT_EQ(fm.copyFile(makeFileURI(src), makeFileURI(dst)), 0);
    EXPECT_EQ(readFile(dst), "new content");
    EXPECT_EQ(fm.copyFile(makeFileURI(root() + "/missing"), makeFileURI(dst)), -1);
    EXPECT_EQ(readFile(dst), "new content");

    // Moving never replaces what is there.
    writeFile(src, "moved");
    EXPECT_EQ(fm.moveFile(makeFileURI(src), makeFileURI(dst)), -1);
    EXPECT_EQ(readFile(dst), "new content");
    EXPECT_EQ(fm.moveFile(makeFileURI(src), makeFileURI(root() + "/moved.bin")), 0);
    EXPECT_EQ(readFile(root() + "/moved.bin"), "moved");
    EXPECT_FALSE(fileExists(src.c_str()));

    std::string dir = root() + "/d";
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "/x", "x");
    EXPECT_EQ(fm.deletePath(makeFileURI(dir)), -1);
    EXPECT_EQ(fm.deletePath(makeFileURI(dir + "/x")), 0);
    EXPECT_EQ(fm.deletePath(makeFileURI(dir)), 0);
    EXPECT_EQ(fm.deletePath(makeFileURI(dir)), -1);
    EXPECT_EQ(fm.copyFile(makeFileURI(""), makeFileURI(dst)), -1);
}

TEST_F(FileManagerTest, GuidsAndAccess) {
    std::string g = fm.newGuidString();
    ASSERT_EQ(g.size(), 36u);
    for (size_t i = 0; i < g.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(g[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[i])) && !std::isupper(static_cast<unsigned char>(g[i])));
    }
    EXPECT_NE(g, fm.newGuidString());

    std::string f = root() + "/ro.txt";
    writeFile(f, "x");
    EXPECT_TRUE(fm.hasReadWriteAccess(makeFileURI(f)));
    chmod(f.c_str(), 0400);
    if (geteuid() != 0) {
        EXPECT_FALSE(fm.isWritable(makeFileURI(f)));
        EXPECT_FALSE(fm.hasReadWriteAccessToo(makeFileURI(f)));
    }
    EXPECT_FALSE(fm.isWritable(makeFileURI(root() + "/missing")));

    uint32_t cores = 0;
    EXPECT_EQ(processorCoreCount(&cores), 0);
    EXPECT_GE(cores, 1u);
    EXPECT_LE(long(cores), sysconf(_SC_NPROCESSORS_CONF));
}

// The freedesktop Trash of GLib is found once per process, so each move runs in a
// child whose XDG_DATA_HOME is this test's folder.
int trashInChild(const std::string& dataHome, const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        KavexFileManager_Win local;
        _exit(local.moveToRecycleBin(makeFileURI(path)) + 10);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) - 10 : 99;
}

TEST_F(FileManagerTest, MoveToTrash) {
    std::string data = root() + "/data";
    mkdir(data.c_str(), 0700);
    std::string f = root() + "/doomed.txt";
    writeFile(f, "bye");
    EXPECT_EQ(trashInChild(data, f), 0);
    EXPECT_FALSE(fileExists(f.c_str()));
    EXPECT_EQ(readFile(data + "/Trash/files/doomed.txt"), "bye");
    EXPECT_TRUE(fileExists((data + "/Trash/info/doomed.txt.trashinfo").c_str()));

    EXPECT_EQ(trashInChild(data, root() + "/missing.txt"), -2);
    EXPECT_EQ(fm.moveToRecycleBin(makeFileURI("")), -1);
}

std::string dfField(const std::string& field, const std::string& path) {
    kztest::CommandResult r = kztest::runCommand({"df", "-B1", "--output=" + field, path});
    std::istringstream in(r.output);
    std::string header, value;
    std::getline(in, header);
    in >> value;  // the header ("Mounted on") may hold blanks; a value holds none here
    return r.exitCode == 0 ? value : "";
}

TEST_F(FileManagerTest, VolumesAgreeWithDf) {
    if (!kztest::haveProgram("df"))
        GTEST_SKIP() << "df missing";
    std::vector<std::string> places = {"/", root(), "/proc", "/dev", programFolder()};
    for (const std::string& a : places) {
        for (const std::string& b : places) {
            bool same = dfField("target", a) == dfField("target", b);
            EXPECT_EQ(fm.onSameVolume(makeFileURI(a), makeFileURI(b)), same) << a << " vs " << b;
        }
    }
    // A file about to be written counts on its folder's volume.
    EXPECT_TRUE(fm.onSameVolume(makeFileURI(root() + "/not/yet/there.mp4"), makeFileURI(root())));
    EXPECT_FALSE(fm.onSameVolume(makeFileURI(""), makeFileURI(root())));

    for (const std::string& p : {std::string("/"), root()}) {
        EXPECT_EQ(std::to_string(fm.totalSpace(makeFileURI(p))), dfField("size", p)) << p;
        // Other programs write meanwhile: agree within a margin.
        double df = std::stod(dfField("avail", p));
        double ours = double(fm.freeSpace(makeFileURI(p)));
        EXPECT_NEAR(ours, df, std::max(64.0 * 1024 * 1024, df * 0.01)) << p;
    }
    EXPECT_EQ(fm.freeSpace(makeFileURI("")), 0u);
}

TEST_F(FileManagerTest, VolumeKinds) {
    EXPECT_EQ(fm.volumeKind(makeFileURI("/")), "boot");
    EXPECT_TRUE(fm.VolumeExists(makeFileURI(root())));
    std::string kind = fm.volumeKind(makeFileURI(root()));
    EXPECT_TRUE(kind == "boot" || kind == "external" || kind == "network") << kind;
    // Only a missing reference is "null"; an empty path has no volume.
    const std::pair<KavexFileURI, const char*> noVolume[] = {
        {nullptr, "KavexFileManager_Win::VolumeExists:  - file reference is null - false"},
        {makeFileURI(""), "GetVolumePathName failed with error code: 2"},
    };
    for (const auto& [uri, line] : noVolume) {
        LogCapture log;
        EXPECT_EQ(fm.volumeKind(uri), "");
        EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_EQ(log.lines().size(), 1u);
    }
    std::vector<std::string> drives = paths(fm.logicalDrives());
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0], "/");
    KavexFileManager* base = newFileManager();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->volumeKind(makeFileURI("/")), "boot");
    delete base;
}

// A fixed disk is "boot" only while the working directory lies on it.
TEST_F(FileManagerTest, TheBootDiskIsTheWorkingDirectorysDisk) {
    struct stat shm {};
    if (fm.volumeKind(makeFileURI(root())) != "boot" || stat("/dev/shm", &shm) != 0 ||
        kztest::runCommand({"stat", "-f", "-c", "%T", "/dev/shm"}).output != "tmpfs\n")
        GTEST_SKIP() << "needs the test folder on the working directory's disk and a tmpfs at /dev/shm";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(0, chdir("/dev/shm"));
    const std::string away = fm.volumeKind(makeFileURI(root()));
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(away, "external");
    EXPECT_EQ(fm.volumeKind(makeFileURI(root())), "boot");
}

// Memory file systems are the RAM disk, "external" wherever the working
// directory is; other file systems without a disk count as the boot volume.
TEST_F(FileManagerTest, MemoryFileSystemsAreExternalOtherDisklessOnesBoot) {
    struct Case {
        const char* path;
        const char* fsType;  // as stat -f names it
        const char* kind;
    } cases[] = {{"/dev/shm", "tmpfs", "external"}, {"/proc", "proc", "boot"}, {"/sys", "sysfs", "boot"}};
    for (const Case& c : cases) {
        if (kztest::runCommand({"stat", "-f", "-c", "%T", c.path}).output != std::string(c.fsType) + "\n") {
            ADD_FAILURE() << c.path << " is not " << c.fsType << " here";
            continue;
        }
        EXPECT_EQ(fm.volumeKind(makeFileURI(c.path)), c.kind) << c.path;
    }
}

// A removable disk is judged as a fixed one: "boot" while the working directory
// lies on it. Needs a mounted removable disk (a memory card or USB stick).
TEST_F(FileManagerTest, ARemovableDiskHoldingTheWorkingDirectoryIsBoot) {
    std::string mount;
    std::istringstream rows(kztest::runCommand({"lsblk", "-rn", "-o", "RM,TYPE,MOUNTPOINT"}).output);
    for (std::string line; std::getline(rows, line) && mount.empty();) {
        std::istringstream row(line);
        std::string rm, type, point;
        if (row >> rm >> type >> point && rm == "1" && type != "rom" && access(point.c_str(), X_OK) == 0)
            mount = point;
    }
    if (mount.empty())
        GTEST_SKIP() << "no mounted removable disk";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(0, chdir(mount.c_str()));
    const std::string here = fm.volumeKind(makeFileURI(mount));
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(here, "boot") << mount;
}

// Loop devices are never removable, virtual file systems and missing paths have no
// disk at all: each form of the argument must reach a plain "no".
TEST(RemovableDisk, FixedVirtualAndMissingAreNotRemovable) {
    for (const char* p : {"/dev/shm", "/proc/self", "/sys/block/loop0", "/dev/loop0", "/sys/class/mem/null",
                          "/sys/block/none", "/no/such/path", ""})
        EXPECT_FALSE(isRemovableDisk(p)) << p;
}

}  // namespace
