/*
 * Exercises log file naming, creation, pruning, permissions and set-up, and the small JSON debug
 * settings, against real files below a test root. Tests age files by setting their times, call the
 * function, and then look at which names are left or what text was written. Asking for a log path
 * is not a mere query: it also creates the file, tightens permissions and prunes old files.
 * Logging set-up changes the process-wide logger, so the fixture resets it after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <regex>

#include "folders_fixture.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/log_files.h"

namespace {

using kztest::readFile;
using kztest::writeFile;

class LogFilesTest : public FoldersTest {
protected:
    void TearDown() override {
        // Later tests must not write into this test's (deleted) folder.
        if (gcore::Logger::getInstance())
            gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
    }
    std::string logs() const { return root() + "/state/Kavex/Logs"; }
    std::string debug() const { return root() + "/data/Kavex/Debug"; }
    // A file whose times lie the given number of days back.
    void aged(const std::string& name, double days) {
        // The content does not matter, only name and times. Access and modification time are set
        // alike; with days = 9 both lie 777600 seconds back.
        std::string p = logs() + "/" + name;
        writeFile(p, "x");
        struct timeval tv[2];
        tv[0].tv_sec = tv[1].tv_sec = time(nullptr) - time_t(days * 86400);
        tv[0].tv_usec = tv[1].tv_usec = 0;
        utimes(p.c_str(), tv);
    }
    bool present(const std::string& name) const { return fileExists((logs() + "/" + name).c_str()); }
    void makeLogsFolder() { kztest::runCommand({"mkdir", "-p", logs()}); }
};

// Builds the expected ending from local time. tm_year counts from 1900 and tm_mon from 0, and the
// numbers are not padded: 5 March 2024 gives "-2024-3-5.log".
std::string todaySuffix() {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    return "-" + std::to_string(t.tm_year + 1900) + "-" + std::to_string(t.tm_mon + 1) + "-" +
           std::to_string(t.tm_mday) + ".log";
}

TEST_F(LogFilesTest, PathIsNamedByProgramAndDateWithoutLeadingZeros) {
    std::string path = logFilePathFor("KavexMediaService");
    EXPECT_EQ(path, logs() + "/KavexMediaService" + todaySuffix());
    // The path comes back with the file already made, although nothing has been logged yet.
    EXPECT_TRUE(fileExists(path.c_str()));
    for (const char* bad : {"", "..", "../evil", "a/b"})
        EXPECT_EQ(logFilePathFor(bad), "") << bad;
}

TEST_F(LogFilesTest, PruningKeepsThreeAndDeletesOnlyOldLogsOfTheProgram) {
    makeLogsFolder();
    aged("KavexMediaService-2017-5-3.log", 9);
    aged("KavexMediaService-2017-5-4.log", 8);
    aged("KavexMediaService-2017-5-5.log", 7);
    // All three files are at least seven days old, so only their number protects them here.
    pruneOldLogFiles("KavexMediaService", logs());
    EXPECT_TRUE(present("KavexMediaService-2017-5-3.log")) << "three files are all kept";

    aged("KavexMediaService-2017-5-10.log", 1);
    aged("KavexMediaService-2017-notes", 9);   // no ".log": never old enough
    aged("KavexMediaServiceX-2017-5-3.log", 9);  // another program
    aged("OtherService-2017-5-3.log", 9);
    aged("saved-KavexMediaService-2017-5-1.log", 9);  // holds "<name>-2": one of ours
    aged(".KavexMediaService-2017-5-2.log", 9);       // a dot name is not listed
    // The six are the four dated logs, the "-2017-notes" file and the "saved-" file.
    // "KavexMediaServiceX-2017" does not contain "KavexMediaService-2", which is how a longer
    // program name stays out.
    EXPECT_EQ(listLogFiles("KavexMediaService", logs()).size(), 6u);
    pruneOldLogFiles("KavexMediaService", logs());
    // With more than three files listed, age decides: those checked at seven and nine days go, the
    // one-day-old log stays.
    EXPECT_FALSE(present("KavexMediaService-2017-5-3.log"));
    EXPECT_FALSE(present("KavexMediaService-2017-5-5.log"));
    EXPECT_TRUE(present("KavexMediaService-2017-5-10.log"));
    EXPECT_TRUE(present("KavexMediaService-2017-notes"));
    EXPECT_TRUE(present("KavexMediaServiceX-2017-5-3.log"));
    EXPECT_TRUE(present("OtherService-2017-5-3.log"));
    EXPECT_FALSE(present("saved-KavexMediaService-2017-5-1.log"));
    EXPECT_TRUE(present(".KavexMediaService-2017-5-2.log"));
}

TEST_F(LogFilesTest, LogsArePrivateToTheUser) {
    makeLogsFolder();
    // Folder and file are first made readable by others, so the test shows that existing ones are
    // tightened, not just that new ones start out private.
    chmod(logs().c_str(), 0755);
    aged("KavexMediaService" + todaySuffix(), 0);
    chmod((logs() + "/KavexMediaService" + todaySuffix()).c_str(), 0644);
    // The first program's file already exists with mode 0644, the second one's does not, which
    // covers both ways to reach 0600.
    for (const char* program : {"KavexMediaService", "KavexAlertService"}) {
        struct stat st {};
        ASSERT_EQ(0, stat(logFilePathFor(program).c_str(), &st)) << program;
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << program;
    }
    struct stat folder {};
    ASSERT_EQ(0, stat(logs().c_str(), &folder));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(LogFilesTest, ExportWorkerLogsArePrunedAsOneFamily) {
    makeLogsFolder();
    // One file per job: no job alone ever reaches four files.
    for (const char* job : {"job1", "job2", "job3"})
        aged(std::string("KavexExportWorker_") + job + "-2017-5-3.log", 6);
    aged("KavexExportWorker_job4-2017-5-9.log", 1);
    // Asking for job5's path does the pruning. The four older files count together because they
    // share the part before the job id; counted per job, each would be alone and stay forever.
    std::string path = logFilePathFor(exportWorkerLogName("job5"));
    EXPECT_EQ(path, logs() + "/KavexExportWorker_job5" + todaySuffix());
    EXPECT_FALSE(present("KavexExportWorker_job1-2017-5-3.log"));
    EXPECT_FALSE(present("KavexExportWorker_job3-2017-5-3.log"));
    EXPECT_TRUE(present("KavexExportWorker_job4-2017-5-9.log"));
    EXPECT_TRUE(fileExists(path.c_str()));
}

TEST_F(LogFilesTest, CreationTimeOfOtherFilesIsNow) {
    makeLogsFolder();
    aged("old.txt", 30);
    aged("old.log", 30);
    // Taken before the calls, so a function that answers with the current time can only return
    // this value or a later one. Since other files always look new, pruning by age never picks
    // them.
    int64_t now = time(nullptr);
    EXPECT_GE(logFileCreationTime(logs() + "/old.txt"), now);
    EXPECT_GE(logFileCreationTime(logs() + "/missing.log"), now);
    // The file is 30 days old; comparing with 29 leaves a day of slack.
    EXPECT_LE(logFileCreationTime(logs() + "/old.log"), now - 29 * 86400);
}

TEST(JobId, OnlySafeIdsReachAFileName) {
    // 64 characters is the longest id accepted and 65 the first refused. The last case passes its
    // length explicitly, because otherwise the string would end at the zero byte and be the valid
    // id "a".
    const std::pair<std::string, bool> cases[] = {
        {"abc_DEF-123", true},      {std::string(64, 'a'), true}, {"", false},
        {std::string(65, 'a'), false}, {"../x", false},           {"a b", false},
        {"a/b", false},             {"j\xC3\xA9", false},          {std::string("a\0b", 3), false},
    };
    for (const auto& [id, ok] : cases) {
        EXPECT_EQ(isValidJobId(id), ok) << id;
        // An empty name is the sign of a refused id, so callers can test the result instead of
        // validating first.
        EXPECT_EQ(exportWorkerLogName(id).empty(), !ok) << id;
    }
    EXPECT_EQ(exportWorkerLogName("42"), "KavexExportWorker_42");
}

TEST_F(LogFilesTest, ConfigurationFileSelectsTheLevels) {
    // No configuration file exists yet, so only errors and warnings reach the file. The banner is
    // missing as well because it is written at info level, as the second half of this test shows.
    std::string quiet = setUpProgramLogging({"KavexMusicService", "********** MUSIC SERVICE START **********"});
    ASSERT_FALSE(quiet.empty());
    KX_LOG_ERROR("Test::quiet error %d\n", 1);
    KX_LOG_WARNING("Test::quiet warning\n");
    KX_LOG_INFO("Test::quiet info\n");
    KX_LOG_TRACE("Test::quiet trace\n");
    std::string text = readFile(quiet);
    EXPECT_EQ(text.find("MUSIC SERVICE START"), std::string::npos);
    EXPECT_EQ(text.find("quiet info"), std::string::npos);
    EXPECT_EQ(text.find("quiet trace"), std::string::npos);
    // With the multiline flag ^ and $ match at line ends inside the text, so the error line has to
    // be complete but need not be the only one.
    std::regex line(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}   \[ERROR\]: Test::quiet error 1$)",
                    std::regex::multiline);
    EXPECT_TRUE(std::regex_search(text, line)) << text;
    EXPECT_NE(text.find("[WARNING]: Test::quiet warning\n"), std::string::npos);

    kztest::runCommand({"mkdir", "-p", debug()});
    // An empty object is enough for the configuration to count as present.
    writeFile(debug() + "/com.kavex.logging.json", "{}");
    EXPECT_TRUE(loggingConfigurationPresent());
    std::string loud = setUpProgramLogging({"KavexDesktopApp", "********** ZMR START **********",
                                            LogSetupForm::WithMasks});
    KX_LOG_TRACE("Test::loud trace\n");
    text = readFile(loud);
    EXPECT_NE(text.find("   [INFO]: \n\n********** ZMR START **********\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  [TRACE]: Test::loud trace\n"), std::string::npos);

    setUpProgramLogging({"KavexShareService", "*** SHARE ***", LogSetupForm::ShareService});
    EXPECT_EQ(gcore::Logger::getInstance()->sink()->levelMask, 64);
    // Comparing the whole value, not one bit, also rules out any further output.
    EXPECT_EQ(gcore::Logger::getInstance()->sink()->outputs, int(gcore::kLogToFile));
}

TEST_F(LogFilesTest, EveryProgramRowMakesItsOwnLogFile) {
    for (const char* program : {"KavexDesktopApp", "player", "osplayer", "catalog", "settings", "devices",
                                "KavexMediaService", "KavexMusicService", "KavexShareService", "KavexDeviceService",
                                "KavexMediaFolderService", "KavexAnalyticsService", "KavexIDService",
                                "KavexUpdateService", "KavexAlertService"}) {
        const LogSetup* row = programLogSetup(program);
        ASSERT_NE(row, nullptr) << program;
        EXPECT_NE(row->banner.find("START"), std::string::npos) << program;
        EXPECT_EQ(logFilePathFor(row->logName), logs() + "/" + row->logName + todaySuffix()) << program;
    }
    // Export workers have no fixed row, because their log name depends on the job;
    // exportWorkerLogSetup builds the set-up from the id instead.
    EXPECT_EQ(programLogSetup("KavexExporterService"), nullptr);
    EXPECT_EQ(exportWorkerLogSetup("job-7").logName, "KavexExportWorker_job-7");
    // A refused id yields no log path at all, so its "../" parts never take part in a file name.
    EXPECT_EQ(setUpProgramLogging(exportWorkerLogSetup("../../etc/x")), "");
}

TEST_F(LogFilesTest, NoLogFileMeansNoLogging) {
    // The logs folder cannot be made under a file.
    writeFile(root() + "/state", "not a folder");
    testing::internal::CaptureStdout();
    // The set-up asks for its path to be printed, and the line appears even when that path is
    // empty.
    EXPECT_EQ(setUpProgramLogging({"KavexPlayerPlugin", "banner", LogSetupForm::WithMasks, true}), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Log File = \n");
}

TEST_F(LogFilesTest, FrameworkDebugLine) {
    testing::internal::CaptureStdout();
    // A null component is written as "<null>", and the warning about it goes to standard output
    // ahead of the message, hence the check for position 0 below.
    kxpe_debug_log(nullptr, "proc returns %d\n", 201);
    kxpe_debug_log("KavexMediaService", "started\n");
    std::string out = testing::internal::GetCapturedStdout();
    // Both calls land in the one KXProcess file, whatever component they name.
    std::string file = readFile(logs() + "/KXProcess" + todaySuffix());
    // This stamp has colons in the date and dashes in the time, the reverse of the logger's own
    // lines.
    std::regex stamped(R"(^\d{4}:\d{2}:\d{2}T\d{2}-\d{2}-\d{2} <null>: proc returns 201$)", std::regex::multiline);
    EXPECT_TRUE(std::regex_search(file, stamped)) << file;
    EXPECT_NE(file.find(" KavexMediaService: started\n"), std::string::npos);
    EXPECT_EQ(out.find("kxpe_debug_log() WARNING component is NULL\n"), 0u) << out;
    EXPECT_NE(out.find(" <null>: proc returns 201\n"), std::string::npos);
}

TEST_F(LogFilesTest, DebugSettings) {
    kztest::runCommand({"mkdir", "-p", debug()});
    // The object only names a file, so it can be made before the file exists; a missing file reads
    // as empty text.
    DebugSettingFile file("com.kavex.menu.json");
    EXPECT_EQ(file.getPath(), debug() + "/com.kavex.menu.json");
    EXPECT_FALSE(file.fileExists());
    EXPECT_EQ(file.ReadFileContents(), "");

    writeFile(file.getPath(), "{\n  \"UseDebugMenu\": \"true\",\n  \"flag\": true,\n  \"n\": \"a\"\n}\n");
    EXPECT_TRUE(file.fileExists());
    std::unique_ptr<DebugSetting> s = loadDebugSetting(file);
    ASSERT_TRUE(s->hasDocument());
    // The file spells the key "UseDebugMenu", so lookup ignores case; "N" finding "n" below shows
    // the same in the other direction.
    EXPECT_EQ(s->getString("useDebugMenu"), "true");
    EXPECT_EQ(s->getString("flag"), "") << "the literal true is not a text";
    EXPECT_EQ(s->getString("missing"), "");
    EXPECT_EQ(s->getString("N"), "a");

    // A leading UTF-8 byte order mark is skipped, and text after the first complete value is
    // ignored.
    for (const char* readable : {"\xEF\xBB\xBF{\"a\": \"x\"}", "{\"a\": \"x\"} trailing text"}) {
        writeFile(file.getPath(), readable);
        EXPECT_EQ(loadDebugSetting(file)->getString("a"), "x") << readable;
    }
    for (const char* broken : {"", "{\"a\": ", "not json", "\xEF\xBB\xBF"}) {
        writeFile(file.getPath(), broken);
        // Broken input still gives an object, only without a document, so getString() can be
        // called without a null check and returns "".
        std::unique_ptr<DebugSetting> b = loadDebugSetting(file);
        EXPECT_FALSE(b->hasDocument()) << broken;
        EXPECT_EQ(b->getString("a"), "");
    }
}

}  // namespace
