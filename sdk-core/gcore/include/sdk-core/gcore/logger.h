#pragma once
// Process-wide logger. Each program (or plug-in library) has its own global
// logger, set up once at start; until then every log call writes nothing.
// Thread-safe: every write and reconfiguration holds one recursive log mutex.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>
#include <cstdio>

namespace gcore {

enum LogLevel : int {
    kLogError = 1,
    kLogWarning = 2,
    kLogNotice = 4,
    kLogInfo = 8,
    kLogNoise = 16,
    kLogTrace = 32,
};

// Every line of the suite carries this category; loggers are set up with mask 3.
constexpr int kLogCategory = 3;

enum LogOutput : int {
    kLogToStdout = 1,
    kLogToStderr = 2,
    kLogToFile = 4,
    kLogToCallbacks = 8,
};

using LogCallback = void (*)(const char* line);

// Microseconds since 1970 from the system clock, the one reading behind every
// time stamp of the logger and of isoTimestampWithMicroseconds. Tests may put
// another reader in (null restores the system clock).
using WallClockReader = int64_t (*)();
void setWallClockReader(WallClockReader reader);
int64_t wallClockMicros();

// Output record of a logger. Not thread-safe on its own; the logger's mutex guards it.
// Path and mode are plain texts (hasPath: a file name is held) and the callbacks a
// vector of functions rather than typed values: the typed value library is built
// on this one, and no caller can tell the forms apart (every entry is a function,
// called once per line in list order).
struct LogSink {
    int outputs = 0;
    int threshold = 0;
    int levelMask = 0;
    int categoryMask = 0;
    bool hasPath = false;
    std::string path;
    std::string mode;
    std::vector<LogCallback> callbacks;
    FILE* file = nullptr;
    bool ownsFile = false;
};

LogSink* newLogSink();
void freeLogSink(LogSink* sink);
int openLogSinkFile(LogSink* sink, const char* path);
int closeLogSinkFile(LogSink* sink);

class Logger {
public:
    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Also gives the calling thread its alternate signal stack (gcore.h) on first use.
    static Logger* getInstance();
    // Returns the writer's result (0 when written or filtered, 1 on bad input).
    static int print(Logger* logger, int category, int level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    static int vlog(LogSink* sink, int category, int level, const char* format, va_list args);

    LogSink* sink() { return m_sink; }
    const std::string& path() const { return m_path; }

private:
    static int writeLine(LogSink* sink, int category, int level, const char* format, va_list args);
    friend void reconfigureGlobalLogger(int, int, int, int, const char*);
    friend void initGlobalLoggerWithMasks(int, int, int, int, const char*);
    LogSink* m_sink = nullptr;
    std::string m_path;
};

void initGlobalLogger(int threshold, const char* path);
void initGlobalLoggerWithMasks(int threshold, int levelMask, int categoryMask, int outputs, const char* path);
void reconfigureGlobalLogger(int threshold, int levelMask, int categoryMask, int outputs, const char* path);

// Writes "  [TRACE]: <name> Enter" now and "... Exit" when it goes out of scope.
class Tracer {
public:
    Tracer(int category, int level, const char* name);
    virtual ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

private:
    int m_category;
    int m_level;
    std::string m_name;
};

// The readers' verbose messages: printed on standard output (and flushed) only when
// verbose is set; they never go to the log.
void printIfVerbose(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace gcore

// UTC "%Y-%m-%dT%H:%M:%S.uuuuuuZ".
std::string isoTimestampWithMicroseconds();

// Logging from anywhere: the tag is part of the format, as every line of the suite has it.
#define KX_LOG_AT(level, tag, fmt, ...)                                                     \
    do {                                                                                    \
        if (::gcore::Logger* kx_logger_ = ::gcore::Logger::getInstance())                   \
            ::gcore::Logger::print(kx_logger_, ::gcore::kLogCategory, level, tag fmt, ##__VA_ARGS__); \
    } while (0)
#define KX_LOG_ERROR(fmt, ...) KX_LOG_AT(::gcore::kLogError, "  [ERROR]: ", fmt, ##__VA_ARGS__)
#define KX_LOG_WARNING(fmt, ...) KX_LOG_AT(::gcore::kLogWarning, "[WARNING]: ", fmt, ##__VA_ARGS__)
#define KX_LOG_NOTICE(fmt, ...) KX_LOG_AT(::gcore::kLogNotice, " [NOTICE]: ", fmt, ##__VA_ARGS__)
#define KX_LOG_INFO(fmt, ...) KX_LOG_AT(::gcore::kLogInfo, "   [INFO]: ", fmt, ##__VA_ARGS__)
#define KX_LOG_NOISE(fmt, ...) KX_LOG_AT(::gcore::kLogNoise, "  [NOISE]: ", fmt, ##__VA_ARGS__)
#define KX_LOG_TRACE(fmt, ...) KX_LOG_AT(::gcore::kLogTrace, "  [TRACE]: ", fmt, ##__VA_ARGS__)
#define KX_TRACE_SCOPE(name) ::gcore::Tracer kx_tracer_(::gcore::kLogCategory, ::gcore::kLogTrace, name)
