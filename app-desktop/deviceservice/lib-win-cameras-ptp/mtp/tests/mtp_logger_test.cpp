/*
 * Checks the logger on both of its outputs: the UTF-16 file on disk, read back with command line
 * tools, and the lines kept in memory until TakeLines collects them. Most tests pass a fixed start
 * time, since the file name is made from it. Several show that lines are still kept when no file
 * can be opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "testsupport/testsupport.h"

using KavexMtp::CLogger;

namespace {

std::string run(std::vector<std::string> argv) {
    kztest::CommandResult r = kztest::runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    // The list has a single element, the whole output of ls; the loop inside splits it at the
    // newlines.
    for (const std::string& line : {run({"ls", "-A", folder})}) {
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find('\n', start);
            if (end == std::string::npos) end = line.size();
            if (end > start) names.push_back(line.substr(start, end - start));
            start = end + 1;
        }
    }
    return names;
}

// 9 March 2017, 08:05 local time.
std::time_t march9() {
    std::tm tm{};
    // Years count from 1900 and months from 0, so 117 and 2 mean March 2017.
    tm.tm_year = 117;
    tm.tm_mon = 2;
    tm.tm_mday = 9;
    tm.tm_hour = 8;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

TEST(CLogger, WritesUtf16LinesWithCrlfAndNoByteOrderMark) {
    kztest::TempDir dir;
    std::string path;
    {
        // The logger is destroyed at the end of this block, before the tools below read its file.
        CLogger log(dir.path(), march9());
        path = log.path();
        log.Log("plain entry", 0);
        // A nonzero code is written in hex with a tab before the text; a zero code adds nothing.
        log.Log("Command phase failed.", KavexMtp::E_FAIL);
        log.Log("Kamera \xC3\xA9t\xC3\xA9");  // a line entry with non-ASCII text
        EXPECT_EQ(log.TakeLines(), (std::vector<std::string>{"plain entry", "0x80004005\tCommand phase failed.",
                                                             "Kamera \xC3\xA9t\xC3\xA9"}));
        // TakeLines hands the lines over and empties the store.
        EXPECT_TRUE(log.TakeLines().empty());
    }
    // Month, day, hour and minute are written without leading zeros.
    EXPECT_EQ(path, dir.path() + "/kavex-lib-win-cameras-ptp-2017-3-9 8-5.log");
    EXPECT_EQ(run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", path}),
              "plain entry\r\n0x80004005\tCommand phase failed.\r\nKamera \xC3\xA9t\xC3\xA9\r\n");
    // CR and LF take two bytes each, so a zero byte follows both of them.
    EXPECT_NE(run({"od", "-c", path}).find("\\r  \\0  \\n  \\0"), std::string::npos);
    EXPECT_EQ(run({"xxd", "-l", "4", "-p", path}), "70006c00\n");  // "pl": no FF FE mark first
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CLogger, TwoStartsInOneMinuteLeaveOneFileWithTheSecondRun) {
    kztest::TempDir dir;
    { CLogger(dir.path(), march9()).Log("first run", 0); }
    std::string path;
    {
        // The same minute gives the same file name, and opening it again discards the first run's
        // text.
        CLogger second(dir.path(), march9());
        path = second.path();
        second.Log("second run", 0);
    }
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
    EXPECT_EQ(run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", path}), "second run\r\n");
}

TEST(CLogger, PlantedLinkIsNotFollowedAndLinesAreStillKept) {
    kztest::TempDir dir;
    const std::string target = dir.file("elsewhere.txt");
    kztest::writeFile(target, "untouched");
    // Places a symbolic link under the very name the logger is about to open.
    ASSERT_EQ(::symlink(target.c_str(), dir.file(CLogger::FileNameFor(march9())).c_str()), 0);
    CLogger log(dir.path(), march9());
    // An empty path tells the caller that there is no log file.
    EXPECT_TRUE(log.path().empty());
    log.Log("kept in memory", 0);
    EXPECT_EQ(log.TakeLines(), std::vector<std::string>{"kept in memory"});
    EXPECT_EQ(kztest::readFile(target), "untouched");

    CLogger noFolder(dir.file("missing"), march9());
    noFolder.Log("still kept", KavexMtp::E_POINTER);
    EXPECT_EQ(noFolder.TakeLines(), std::vector<std::string>{"0x80004003\tstill kept"});
}

TEST(CLogger, KeepsOnlyTheNewestLinesWhenNobodyTakesThem) {
    kztest::TempDir dir;
    CLogger log(dir.file("missing"), march9());
    // Runs up to and including the limit, so one line more is logged than may be kept.
    for (size_t i = 0; i <= CLogger::kMaxKeptLines; ++i) log.Log("line " + std::to_string(i), 0);
    std::vector<std::string> lines = log.TakeLines();
    // The bound is an upper one, which lets the logger drop several old lines at once; the newest
    // must remain.
    EXPECT_LE(lines.size(), CLogger::kMaxKeptLines);
    EXPECT_EQ(lines.back(), "line " + std::to_string(CLogger::kMaxKeptLines));
}

// The process-wide logger leaves the logs folder to the service's own log: where
// that is missing (the tests point it at an empty state folder), it runs without
// a file rather than making the folder with a mode of its own.
TEST(CLogger, TheProcessLoggerMakesNoLogsFolder) {
    CLogger& log = *CLogger::GetInstance();
    EXPECT_TRUE(log.path().empty());
    // XDG_STATE_HOME must be set for this test, because a null pointer cannot be turned into a
    // string.
    const std::vector<std::string> state = filesIn(std::getenv("XDG_STATE_HOME"));
    EXPECT_EQ(std::count(state.begin(), state.end(), "Kavex"), 0);
    log.Log("kept in memory", 0);
    // Looks at the last line only, as the logger is shared by the process and may hold earlier
    // ones.
    EXPECT_EQ(log.TakeLines().back(), "kept in memory");
}
