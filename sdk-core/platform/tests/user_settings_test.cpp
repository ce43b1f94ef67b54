/*
 * Checks the settings store against real files in a temporary folder: typed reads and writes, key
 * matching, defaults, removal, locking, recovery from damaged content, and logging. Most tests
 * write through one store and read back through a second one on the same folder, so what they
 * compare has been through the file and not just through memory. Log text is checked through a
 * LogCapture that is alive while the store works. The last two tests fork a second process that
 * writes the same file, to check that concurrent writes are kept and that a killed writer does no
 * harm.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/set_aside.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

namespace {

// Gives 0 when the path cannot be read by stat. Comparing the number before and after a call shows
// whether another file has taken over the name, which the content alone would not show if the same
// text were written again.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own folder
// and no settings file.
class UserSettingsTest : public ::testing::Test {
protected:
    // Each call constructs another store on the same folder. Tests rely on this to see the state
    // on disk, since an older store keeps its own document in memory.
    std::shared_ptr<KXUserSettings_Win> open() { return std::make_shared<KXUserSettings_Win>(m_dir.path()); }
    std::string settingsFile() const { return m_dir.file("kavexapp.json"); }
    kztest::TempDir m_dir;
};

}  // namespace

TEST_F(UserSettingsTest, TypedValuesPersistAcrossStores) {
    auto s = open();
    ASSERT_TRUE(s->loaded());
    EXPECT_FALSE(s->ValueExistsForKey("AutoPlayVideos"));
    EXPECT_TRUE(s->SetValueForKey("AutoPlayVideos", true));
    EXPECT_TRUE(s->SetValueForKey("LaunchCounter", int32_t(-7)));
    // As a double, 0.1f is 0.10000000149011612. The text check further down expects plain 0.1 in
    // the file, and the read must still give back exactly 0.1f.
    EXPECT_TRUE(s->SetValueForKey("Volume", 0.1f));
    EXPECT_TRUE(s->SetValueForKey("AppVersion", "1.2.3"));
    EXPECT_TRUE(s->SetValueForKey("Ratio", 2.7));
    EXPECT_TRUE(s->SetValueForKey("Three", int32_t(3)));
    EXPECT_TRUE(s->SetValueForKey("TextThree", "3"));
    EXPECT_TRUE(s->SetValueForKey("Unicode", "caf\xC3\xA9"));

    auto r = open();
    // The checks run later, in row order, and capture r by reference. The binary row calls a
    // setter on r, so it stays last, after the rows that only read.
    struct Row {
        const char* what;
        std::function<bool()> check;
    } rows[] = {
        {"bool", [&] { return r->ValueForKeyBool("AutoPlayVideos"); }},
        {"int", [&] { return r->ValueForKeyInt("LaunchCounter") == -7; }},
        {"float", [&] { return r->ValueForKeyFloat("Volume") == 0.1f; }},
        {"string", [&] { return r->ValueForKeyString("AppVersion") == "1.2.3"; }},
        {"utf-8 string", [&] { return r->ValueForKeyString("Unicode") == "caf\xC3\xA9"; }},
        {"double cut toward zero as int", [&] { return r->ValueForKeyInt("Ratio") == 2; }},
        {"int read as float", [&] { return r->ValueForKeyFloat("Three") == 3.0f; }},
        {"any letter case finds the key", [&] { return r->ValueForKeyInt("launchcounter") == -7; }},
        {"exists", [&] { return r->ValueExistsForKey("AppVersion") && !r->ValueExistsForKey("Nope"); }},
        // A value of another kind reads as missing instead of throwing into the caller.
        {"text as int", [&] { return r->ValueForKeyInt("TextThree") == 0; }},
        {"int as bool", [&] { return r->ValueForKeyBool("Three") == false; }},
        {"bool as string", [&] { return r->ValueForKeyString("AutoPlayVideos").empty(); }},
        {"string as float", [&] { return r->ValueForKeyFloat("AppVersion") == 0.0f; }},
        {"missing", [&] { return !r->ValueForKeyBool("x") && r->ValueForKeyInt("x") == 0 &&
                                  r->ValueForKeyFloat("x") == 0.0f && r->ValueForKeyString("x").empty(); }},
        {"binary unsupported", [&] { return !r->SetValueForKey("Blob", std::vector<uint8_t>{1}) &&
                                             r->ValueForKeyData("Blob") == nullptr && !r->ValueExistsForKey("Blob"); }},
    };
    for (const Row& row : rows) EXPECT_TRUE(row.check()) << row.what;
    std::string text = kztest::readFile(settingsFile());
    // The comma is part of the search: it ends the number, so a longer form such as
    // 0.10000000149011612 would not match.
    EXPECT_NE(text.find("\"Volume\": 0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    \"AppVersion\""), std::string::npos) << "indented printer";
}

TEST_F(UserSettingsTest, OtherLetterCaseReplacesInPlace) {
    auto s = open();
    s->SetValueForKey("First", int32_t(1));
    s->SetValueForKey("ShowCloudMedia", true);
    s->SetValueForKey("Last", int32_t(3));
    // The lookup ignores letter case, so this finds ShowCloudMedia. The entry takes the new
    // spelling and value but keeps its place between First and Last.
    EXPECT_TRUE(s->SetValueForKey("showcloudmedia", false));
    std::string text = kztest::readFile(settingsFile());
    EXPECT_EQ(text.find("ShowCloudMedia"), std::string::npos) << text;
    // Offsets in the text stand for the order of the entries. An entry removed and then appended
    // would land after Last and break mid < last.
    size_t first = text.find("First"), mid = text.find("showcloudmedia"), last = text.find("Last");
    EXPECT_TRUE(first < mid && mid < last) << text;
    EXPECT_FALSE(open()->ValueForKeyBool("SHOWCLOUDMEDIA"));
}

TEST_F(UserSettingsTest, DefaultsAndRemoval) {
    auto s = open();
    EXPECT_TRUE(s->SetDefaultValueForKey("AutoLaunchZMR", true));
    EXPECT_TRUE(open()->ValueForKeyBool("AutoLaunchZMR"));
    // Taken after the first default has been written, so that any later replacement of the file
    // shows up as a different inode number.
    ino_t before = inodeOf(settingsFile());
    // Present with any value (even another kind): nothing is written at all.
    EXPECT_TRUE(s->SetDefaultValueForKey("AutoLaunchZMR", "text"));
    // The key differs only in letter case and so counts as present: the call succeeds, and the
    // stored value stays true instead of becoming 5.
    EXPECT_TRUE(s->SetDefaultValueForKey("autolaunchzmr", int32_t(5)));
    EXPECT_EQ(inodeOf(settingsFile()), before);
    EXPECT_TRUE(open()->ValueForKeyBool("AutoLaunchZMR"));

    EXPECT_TRUE(s->RemoveValueForKey("AUTOLAUNCHZMR"));
    EXPECT_FALSE(s->ValueExistsForKey("AutoLaunchZMR"));
    EXPECT_FALSE(open()->ValueExistsForKey("AutoLaunchZMR"));
    EXPECT_TRUE(s->SetValueForKey("Kept", int32_t(1)));
    EXPECT_TRUE(s->Reset());
    // Reset leaves a file of zero bytes, not the text "{}". The next two checks show the split
    // that follows: a new store finds no Kept, while s still has it in memory.
    EXPECT_EQ(kztest::readFile(settingsFile()), "") << "created again empty";
    EXPECT_FALSE(open()->ValueExistsForKey("Kept"));
    EXPECT_TRUE(s->ValueExistsForKey("Kept")) << "the object's own document stays as it was";
}

TEST_F(UserSettingsTest, RemovingAMissingKeyStillRewritesTheFile) {
    auto s = open();
    // The file is written behind the back of s, which loaded before "a" existed. That "a" survives
    // the removal of "b" shows that the call works on the file's current content; the compact text
    // comes back indented because it was printed again.
    ASSERT_TRUE(kztest::writeFile(settingsFile(), "{\"a\":1}"));
    LogCapture log;
    EXPECT_TRUE(s->RemoveValueForKey("b"));
    EXPECT_EQ(kztest::readFile(settingsFile()), "{\n    \"a\": 1\n}");
    EXPECT_TRUE(log.contains("Writing to settings file " + settingsFile()));
}

// Another holder is waited for with the open's texts; a lock file that cannot be opened is
// reported with the system's own error code.
TEST_F(UserSettingsTest, LockWaitsAndFailuresReportWhatHappened) {
    auto s = open();
    {
        // flock belongs to the open file description, so a second open of the same lock file
        // conflicts even inside one process. That lets a thread of this test play the other
        // holder.
        int held = ::open((settingsFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // Closing the only descriptor releases the lock after 150 ms. The setter below starts
        // while it is held, so it has to wait before it can succeed.
        std::thread release([held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ::close(held);
        });
        LogCapture log;
        EXPECT_TRUE(s->SetValueForKey("k", int32_t(1)));
        release.join();
        EXPECT_TRUE(log.contains("KXUserSettings_Win::CreateLockedFile: CreateFile success, waited "));
        EXPECT_FALSE(log.contains("LockFile"));
    }
    ASSERT_EQ(::unlink((settingsFile() + ".lock").c_str()), 0);
    // A folder at the lock's path makes an open for writing fail with EISDIR. Unlike a permission
    // bit, this also works when the tests run as root.
    ASSERT_EQ(::mkdir((settingsFile() + ".lock").c_str(), 0700), 0);
    LogCapture log;
    EXPECT_FALSE(s->SetValueForKey("k", int32_t(2)));
    EXPECT_TRUE(log.contains("KXUserSettings_Win::Synchronize: CreateFile failed (" + std::to_string(EISDIR) + ")"));
    // The refused write changed nothing: the value 1 from the first part is still there, and
    // loading it works although the lock file cannot be opened.
    EXPECT_EQ(open()->ValueForKeyInt("k"), 1);
}

// Two stores loaded before either writes: each setter applies its change to what
// is on disk at that moment, so neither change is lost.
TEST_F(UserSettingsTest, StaleStoreKeepsOtherWriters) {
    auto a = open();
    auto b = open();
    EXPECT_TRUE(a->SetValueForKey("FromA", int32_t(1)));
    EXPECT_TRUE(b->SetValueForKey("FromB", int32_t(2)));
    // b loaded before FromA was written. Its own write brought its memory up to date with the
    // file, so it now sees the key without being opened again.
    EXPECT_TRUE(b->ValueExistsForKey("FromA"));
    auto r = open();
    EXPECT_EQ(r->ValueForKeyInt("FromA"), 1);
    EXPECT_EQ(r->ValueForKeyInt("FromB"), 2);
}

// A damaged file is kept whole under a dated name beside it and listed once
// for the user to be told; the settings start from the defaults, and changes
// are kept from then on.
TEST_F(UserSettingsTest, DamagedFileIsMovedAsideAndChangesPersist) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"not JSON", "{\"AppVersion\": \"1.0\", oops"},
        {"truncated", "{\n    \"AppVersion\": \"1.0\",\n    \"FirstR"},
        {"an array", "[1, 2]"},
        {"invalid UTF-8", "{\"a\": \"\xFF\"}"},
        {"a folder in its place", ""},
    };
    // Taking the list also empties it, so this drops entries left by earlier tests. Without it the
    // count of one in the first round could be wrong.
    takeSetAsideFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty content marks the folder case. An empty file would not serve as a damaged one,
        // since it loads as an empty store.
        if (c.content.empty()) {
            ::unlink(settingsFile().c_str());
            // The previous round left a settings file under this name, and mkdir fails on an
            // existing name, so the unlink has to come first.
            ASSERT_EQ(0, ::mkdir(settingsFile().c_str(), 0700));
            kztest::writeFile(settingsFile() + "/inside", "kept");
        } else {
            ASSERT_TRUE(kztest::writeFile(settingsFile(), c.content));
        }
        auto s = open();
        EXPECT_TRUE(s->loaded());
        // Nothing is salvaged from the damaged text: the first two cases contain AppVersion "1.0",
        // yet the key reads as missing.
        EXPECT_FALSE(s->ValueExistsForKey("AppVersion"));
        EXPECT_TRUE(s->SetValueForKey("AppVersion", "2.0"));
        EXPECT_EQ(open()->ValueForKeyString("AppVersion"), "2.0");
        const std::vector<SetAsideFile> moved = takeSetAsideFiles();
        // Exactly one entry, although the folder was opened twice in this round: the second store
        // found the good file written by the first.
        ASSERT_EQ(1u, moved.size());
        EXPECT_EQ(settingsFile(), moved[0].path);
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // that the new name starts with this prefix.
        EXPECT_EQ(0u, moved[0].movedTo.rfind(settingsFile() + ".damaged-", 0)) << moved[0].movedTo;
        if (c.content.empty())
            EXPECT_EQ("kept", kztest::readFile(moved[0].movedTo + "/inside"));
        else
            EXPECT_EQ(c.content, kztest::readFile(moved[0].movedTo));
        // A recursive removal is needed because the moved item is a folder in the last case.
        ASSERT_EQ(0, kztest::runCommand({"rm", "-rf", moved[0].movedTo}).exitCode);
    }
}

// Two damaged moves in one second keep both old files.
TEST_F(UserSettingsTest, SetAsideNamesNeverReplaceAnEarlierOne) {
    takeSetAsideFiles();
    // Opening a store is enough to move the bad file away, which frees the name for the second
    // round. No setter is called.
    for (const char* content : {"first oops", "second oops"}) {
        ASSERT_TRUE(kztest::writeFile(settingsFile(), content));
        EXPECT_TRUE(open()->loaded());
    }
    // The entries come back in the order of the moves, so the first content is expected at index 0
    // and the second at index 1.
    const std::vector<SetAsideFile> moved = takeSetAsideFiles();
    ASSERT_EQ(2u, moved.size());
    const std::string first = kztest::readFile(moved[0].movedTo), second = kztest::readFile(moved[1].movedTo);
    EXPECT_EQ("first oops", first);
    EXPECT_EQ("second oops", second);
}

TEST_F(UserSettingsTest, EmptyOrMissingFileIsAnEmptyStore) {
    LogCapture log;
    auto missing = open();
    EXPECT_TRUE(missing->loaded());
    // The first load creates the file, empty.
    struct stat created;
    ASSERT_EQ(::stat(settingsFile().c_str(), &created), 0);
    EXPECT_EQ(created.st_size, 0);
    EXPECT_TRUE(log.contains("KXUserSettings_Win::GetAppSettings: Failed to read settings file"));
    EXPECT_TRUE(log.contains("Settings file does not exist. Created empty file at " + settingsFile()));
    EXPECT_EQ(missing->settingsFilePath(), settingsFile());
    // Saving a store without keys turns the file of zero bytes into the two characters "{}".
    EXPECT_TRUE(missing->Synchronize());
    EXPECT_EQ(kztest::readFile(settingsFile()), "{}") << "the printer's text, nothing after it";
    ASSERT_TRUE(kztest::writeFile(settingsFile(), ""));
    // The messages of the first load would satisfy the checks below, so they are cleared to make
    // the second load log its own.
    log.clear();
    auto empty = open();
    EXPECT_TRUE(empty->loaded());
    // A file that is there but empty reads as nothing read, and says so the same way.
    EXPECT_TRUE(log.contains("KXUserSettings_Win::GetAppSettings: Failed to read settings file"));
    EXPECT_TRUE(log.contains("Settings file does not exist. Created empty file at " + settingsFile()));
    EXPECT_TRUE(empty->SetValueForKey("FirstRun", true));
    EXPECT_TRUE(open()->ValueForKeyBool("FirstRun"));

    // None of a, b and Kavex exists yet, so the store has to create the whole chain of folders
    // before it can write.
    kztest::TempDir other;
    std::string nested = other.path() + "/a/b/Kavex";
    KXUserSettings_Win made(nested);
    EXPECT_TRUE(made.SetValueForKey("k", int32_t(1)));
    struct stat st;
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions:
    // access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UserSettingsTest, LogsKeyNamesNeverValues) {
    // Capturing starts before the store is opened, so messages from loading are covered as well.
    LogCapture log;
    auto s = open();
    s->SetValueForKey("OffloadDirectoryURI", "/home/u/very-private-folder");
    s->SetValueForKey("AccountToken", "tok-SECRET-123");
    s->ValueForKeyInt("AccountToken");  // wrong kind: logged by name
    // This shows that something was logged about the key. Without it, the two checks for absent
    // values would also pass on an empty log.
    EXPECT_TRUE(log.contains("AccountToken"));
    EXPECT_FALSE(log.contains("tok-SECRET-123"));
    EXPECT_FALSE(log.contains("very-private-folder"));
}

TEST(UserSettingsFactory, DefaultFolderIsTheApplicationDataFolder) {
    kztest::TempDir home;
    // setenv may invalidate the pointer that getenv returned, so the text is copied first.
    // Afterwards old only tells whether the variable was set.
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    KXUserSettings s = newUserSettings();
    // EXPECT and not ASSERT: a failed ASSERT would return at once and leave the variable pointing
    // at the temporary folder for later tests.
    EXPECT_TRUE(s->SetValueForKey("AppVersion", "9"));
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_NE(kztest::readFile(home.path() + "/Kavex/kavexapp.json").find("\"AppVersion\": \"9\""), std::string::npos);
}

// A key passes when it starts with an allowed prefix in the exact letter case and has at least one
// character after it. "LocalStorageDomain_" alone fails for want of a name, "localstoragedomain_x"
// because of its case.
TEST(UserSettingsPageKeys, OnlyAllowListedPrefixesWithAName) {
    struct {
        const char* key;
        bool allowed;
    } cases[] = {
        {"LocalStorageDomain_recentSearch", true},
        {"CameraSyncDontShowDialogC3331324512345", true},
        {"LocalStorageDomain_", false},
        {"CameraSyncDontShowDialog", false},
        {"localstoragedomain_x", false},
        {"AllowSendAnalytics", false},
        {"OffloadDirectoryURI", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPageWritableSettingKey(c.key), c.allowed) << c.key;
}

namespace {

// Runs body in a forked child that exits with its result; the test process has no
// other threads at this point, so fork without exec is safe.
pid_t forkChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, so the child neither
    // repeats buffered test output nor goes on into the remaining tests. A failed fork returns -1,
    // which callers catch with ASSERT_GT.
    if (pid == 0) ::_exit(body());
    return pid;
}

// Waits for the child and reaps it. A child ended by a signal gives -1, so a crash cannot pass for
// exit code 0.
int exitCodeOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(UserSettingsTest, TwoProcessesWritingDifferentKeysKeepEveryWrite) {
    constexpr int kWrites = 150;
    auto writer = [this](const std::string& prefix) {
        int failures = 0;
        for (int i = 0; i < kWrites; ++i) {
            // A new store for each write makes both processes load as well as save while the other
            // is busy, 150 times each.
            KXUserSettings_Win s(m_dir.path());
            if (!s.SetValueForKey(prefix + std::to_string(i), int32_t(i))) ++failures;
        }
        return failures;
    };
    pid_t child = forkChild([&] { return writer("child_") == 0 ? 0 : 1; });
    ASSERT_GT(child, 0);
    // The parent writes while the child is running. Only after the child has been waited for is
    // the file read back, so all 300 keys must be there.
    EXPECT_EQ(writer("parent_"), 0);
    EXPECT_EQ(exitCodeOf(child), 0);

    auto r = open();
    ASSERT_TRUE(r->loaded());
    int missing = 0;
    // The existence check matters for i = 0: a missing key also reads as 0, so comparing the value
    // alone would not notice the loss of child_0 or parent_0.
    for (int i = 0; i < kWrites; ++i)
        for (const char* prefix : {"child_", "parent_"})
            if (!r->ValueExistsForKey(prefix + std::to_string(i)) || r->ValueForKeyInt(prefix + std::to_string(i)) != i)
                ++missing;
    EXPECT_EQ(missing, 0);
}

// A writer killed at any point leaves the old or the new file, never a torn one,
// and never a lock that blocks the next writer.
TEST_F(UserSettingsTest, WriterKilledMidWriteIsNeverObservedTorn) {
    // The value is 256 KiB of one repeated letter. A mix of two writes would show a second letter,
    // and a cut one a wrong size.
    constexpr size_t kBig = 256 * 1024;
    // Stored before the first fork, so that the readers find a full value even if the child has
    // not written yet.
    ASSERT_TRUE(open()->SetValueForKey("Big", std::string(kBig, 'a')));
    for (int round = 0; round < 6; ++round) {
        pid_t child = forkChild([&] {
            // The loop has no end, so the child stops only when it is killed, wherever it happens
            // to be in a write.
            for (unsigned n = 1;; ++n) {
                KXUserSettings_Win s(m_dir.path());
                // The letter changes with each write: n = 1 gives 'b', n = 25 gives 'z' and n = 26
                // starts again at 'a'.
                s.SetValueForKey("Big", std::string(kBig, char('a' + n % 26)));
            }
            return 0;
        });
        ASSERT_GT(child, 0);
        int torn = 0;
        std::string seen;
        // The number of reads grows from 40 in round 0 to 115 in round 5, which moves the moment
        // of the kill from round to round.
        for (int i = 0; i < 40 + round * 15; ++i) {
            KXUserSettings_Win s(m_dir.path());
            std::string big = s.ValueForKeyString("Big");
            // The size is compared before big[0] is used, so an empty string counts as torn
            // without being indexed.
            if (!s.loaded() || big.size() != kBig || big.find_first_not_of(big[0]) != std::string::npos) ++torn;
            if (!big.empty() && seen.find(big[0]) == std::string::npos) seen.push_back(big[0]);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(torn, 0) << "round " << round;
        KXUserSettings_Win after(m_dir.path());
        EXPECT_TRUE(after.loaded());
        EXPECT_EQ(after.ValueForKeyString("Big").size(), kBig);
        // This write needs the lock that the killed child may have held, so it succeeds only if
        // the lock went away with the process.
        EXPECT_TRUE(after.SetValueForKey("AfterKill", int32_t(round)));
    }
    EXPECT_EQ(open()->ValueForKeyInt("AfterKill"), 5);
}
