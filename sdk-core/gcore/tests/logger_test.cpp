/*
 * Sends messages through log sinks into temporary files and checks which lines arrive, their exact
 * shape, the return codes and the handling of files and clock readings. A test creates a sink,
 * opens its file, sets outputs, threshold and masks, and logs through vlogTo. Files are read back
 * only after the sink was freed or has let go of the file, so nothing is still waiting in a
 * buffer. The global logger, the clock reader and g_clockCalls are shared by the whole process, so
 * tests that use them set them up themselves.
 */
#include "sdk-core/gcore/logger.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <regex>
#include <string>

#include "testsupport/testsupport.h"

namespace {

// Logger::vlog takes a va_list, so this turns a plain argument list into one and passes the result
// code through.
int vlogTo(gcore::LogSink* sink, int category, int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = gcore::Logger::vlog(sink, category, level, fmt, ap);
    va_end(ap);
    return rc;
}

TEST(Logger, FiltersByThresholdMaskAndCategory) {
    kztest::TempDir dir;
    gcore::LogSink* sink = gcore::newLogSink();
    ASSERT_EQ(0, gcore::openLogSinkFile(sink, dir.file("a.log").c_str()));
    sink->outputs = gcore::kLogToFile;
    sink->threshold = 2;
    sink->categoryMask = 3;
    // With threshold 2, levels 1 and 2 pass and 4 and above do not. Category 4 is refused even at
    // level 1, because 4 & 3 is 0.
    struct Case { int category, level; bool written; } cases[] = {
        {3, 1, true}, {3, 2, true}, {3, 4, false}, {3, 8, false}, {3, 16, false}, {3, 32, false},
        {4, 1, false}, {3, 64, false},
    };
    for (const Case& c : cases)
        vlogTo(sink, c.category, c.level, "L%d C%d\n", c.level, c.category);
    // Level 64 was refused in the table above; naming it in levelMask lets it through although the
    // threshold is still 2.
    sink->levelMask = 64;
    vlogTo(sink, 3, 64, "masked\n");
    gcore::freeLogSink(sink);
    std::string text = kztest::readFile(dir.file("a.log"));
    for (const Case& c : cases) {
        std::string needle = "L" + std::to_string(c.level) + " C" + std::to_string(c.category) + "\n";
        EXPECT_EQ(c.written, text.find(needle) != std::string::npos) << needle;
    }
    EXPECT_NE(std::string::npos, text.find("masked\n"));
}

TEST(Logger, LineShapeAndLineEnds) {
    kztest::TempDir dir;
    gcore::LogSink* sink = gcore::newLogSink();
    ASSERT_EQ(0, gcore::openLogSinkFile(sink, dir.file("b.log").c_str()));
    sink->outputs = gcore::kLogToFile;
    sink->threshold = 32;
    sink->categoryMask = 3;
    vlogTo(sink, 3, 1, "  [ERROR]: one\n");
    vlogTo(sink, 3, 1, "  [ERROR]: two\n\n");
    vlogTo(sink, 3, 1, "  [ERROR]: three");
    gcore::freeLogSink(sink);
    std::string text = kztest::readFile(dir.file("b.log"));
    // One space follows the time and two come from the message, which makes three before the
    // bracket. A missing line end is added, while one or two given ones are kept as they are.
    std::regex shape(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}   \[ERROR\]: one\n)"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}   \[ERROR\]: two\n\n)"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}   \[ERROR\]: three\n$)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(Logger, EmptyMessageWritesNothingAndFails) {
    gcore::LogSink* sink = gcore::newLogSink();
    sink->categoryMask = 3;
    sink->threshold = 32;
    EXPECT_EQ(1, vlogTo(nullptr, 3, 1, "x"));
    // Text that formats to nothing is an error, 1, but a filtered message is a success, 0, even if
    // it would have been empty.
    EXPECT_EQ(1, vlogTo(sink, 3, 1, "%s", ""));
    EXPECT_EQ(0, vlogTo(sink, 3, 64, "%s", ""));  // filtered before formatting
    gcore::freeLogSink(sink);
}

TEST(Logger, ReconfigureKeepsOrDropsFile) {
    kztest::TempDir dir;
    std::string path = dir.file("g.log");
    gcore::initGlobalLogger(2, path.c_str());
    gcore::Logger* l = gcore::Logger::getInstance();
    ASSERT_NE(nullptr, l);
    FILE* before = l->sink()->file;
    gcore::reconfigureGlobalLogger(32, 0, 3, gcore::kLogToFile, path.c_str());
    // The same path must keep the same FILE, not close and reopen it; the empty path further down
    // drops it.
    EXPECT_EQ(before, l->sink()->file);
    KX_LOG_INFO("hello %d\n", 5);
    gcore::reconfigureGlobalLogger(32, 0, 3, gcore::kLogToFile, "");
    EXPECT_EQ(nullptr, l->sink()->file);
    KX_LOG_INFO("dropped\n");
    std::string text = kztest::readFile(path);
    EXPECT_NE(std::string::npos, text.find("   [INFO]: hello 5\n"));
    EXPECT_EQ(std::string::npos, text.find("dropped"));
}

// The count includes ".", ".." and the descriptor opendir itself uses, so only the difference
// between two calls means something.
int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

TEST(Logger, ReopeningASinkClosesTheFileItReplaces) {
    kztest::TempDir dir;
    gcore::LogSink* sink = gcore::newLogSink();
    ASSERT_EQ(0, gcore::openLogSinkFile(sink, dir.file("a.log").c_str()));
    // Taken with one file open already. A sink that kept its old files would be 20 higher after
    // the loop, whose last round, i = 19, opens a.log.
    const int before = openDescriptors();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(0, gcore::openLogSinkFile(sink, dir.file(i % 2 ? "a.log" : "b.log").c_str()));
    EXPECT_EQ(before, openDescriptors());
    EXPECT_EQ(dir.file("a.log"), sink->path);
    gcore::freeLogSink(sink);
}

// Readings one second apart: a stamp built from two readings would mix them.
int g_clockCalls = 0;
// The first call gives 12:22:01.999999 and later ones 12:22:02.000000, a microsecond on but in the
// next second. Mixing them could yield 12:22:01.000000, far from either.
int64_t steppingClock() {
    static const int64_t readings[] = {1493814121999999, 1493814122000000};
    return readings[std::min(g_clockCalls++, 1)];
}

TEST(Logger, EachStampComesFromOneClockReading) {
    gcore::setWallClockReader(&steppingClock);
    g_clockCalls = 0;
    EXPECT_EQ("2017-05-03T12:22:01.999999Z", isoTimestampWithMicroseconds());
    EXPECT_EQ(1, g_clockCalls);

    kztest::TempDir dir;
    gcore::LogSink* sink = gcore::newLogSink();
    ASSERT_EQ(0, gcore::openLogSinkFile(sink, dir.file("c.log").c_str()));
    sink->outputs = gcore::kLogToFile;
    sink->categoryMask = 3;
    sink->threshold = 32;
    // Counting starts again here, so that only the reading made for the log line is seen.
    g_clockCalls = 0;
    vlogTo(sink, 3, 1, "x\n");
    EXPECT_EQ(1, g_clockCalls);
    gcore::freeLogSink(sink);
    gcore::setWallClockReader(nullptr);
    // Local time: only the seconds and milliseconds are fixed whatever the zone.
    EXPECT_NE(std::string::npos, kztest::readFile(dir.file("c.log")).find(":01.999 x\n"));
}

}  // namespace
