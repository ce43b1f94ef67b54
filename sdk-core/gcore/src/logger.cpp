#include "sdk-core/gcore/logger.h"

#include "sdk-core/gcore/gcore.h"
#include "sdk-core/gcore/thread.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace gcore {
namespace {

// Recursive (every gcore::Mutex is) so that a callback that logs from inside a
// write does not block. Made during static initialisation, before any thread.
gcore::Mutex& logMutex() {
    static gcore::Mutex m;
    return m;
}
[[maybe_unused]] const gcore::Mutex& g_logMutexMade = logMutex();

Logger*& globalLogger() {
    static Logger* logger = nullptr;
    return logger;
}

}  // namespace

LogSink* newLogSink() { return new (std::nothrow) LogSink(); }

void freeLogSink(LogSink* sink) {
    if (!sink)
        return;
    if (sink->ownsFile && sink->file)
        std::fclose(sink->file);
    delete sink;
}

int openLogSinkFile(LogSink* sink, const char* path) {
    if (!sink || !path)
        return 1;
    // The file being replaced is closed, or every reopening would leak a descriptor.
    if (sink->file && sink->ownsFile)
        std::fclose(sink->file);
    sink->file = nullptr;
    sink->ownsFile = false;
    sink->path = path;
    sink->hasPath = true;
    sink->mode = "a";
    // Appending, and close-on-exec ("e"): the services, workers and tools a
    // program starts must not inherit the user's log descriptor.
    sink->file = std::fopen(path, "ae");
    if (!sink->file)
        return 1;
    sink->ownsFile = true;
    return 0;
}

int closeLogSinkFile(LogSink* sink) {
    if (!sink)
        return 1;
    if (sink->file)
        std::fclose(sink->file);
    sink->file = nullptr;
    sink->path.clear();
    sink->hasPath = false;
    sink->mode.clear();
    sink->ownsFile = false;
    return 0;
}

Logger::Logger() : m_sink(newLogSink()) {}

Logger::~Logger() { freeLogSink(m_sink); }

Logger* Logger::getInstance() {
    // Every log call asks here first: threads made outside gcore get their crash
    // stack at their first log call, whether or not a logger is set up.
    gcore_thread_ensure_signal_stack();
    AutoLock lock(logMutex());
    return globalLogger();
}

namespace {

int64_t systemClockMicros() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

std::atomic<WallClockReader> g_clock{&systemClockMicros};

}  // namespace

void setWallClockReader(WallClockReader reader) { g_clock = reader ? reader : &systemClockMicros; }
int64_t wallClockMicros() { return g_clock.load()(); }

int Logger::print(Logger* logger, int category, int level, const char* format, ...) {
    // Callers pass getInstance()'s logger; a null one is refused rather than dereferenced.
    if (!logger)
        return 0;
    AutoLock lock(logMutex());
    if (!logger->m_sink)
        return 0;
    va_list args;
    va_start(args, format);
    int rc = vlog(logger->m_sink, category, level, format, args);
    va_end(args);
    return rc;
}

int Logger::vlog(LogSink* sink, int category, int level, const char* format, va_list args) {
    try {
        return writeLine(sink, category, level, format, args);
    } catch (const std::bad_alloc&) {
        // No memory for the message or the line: nothing is written.
        return 1;
    }
}

int Logger::writeLine(LogSink* sink, int category, int level, const char* format, va_list args) {
    if (!sink || !format)
        return 1;
    if ((category & sink->categoryMask) == 0)
        return 0;
    if ((level & sink->levelMask) == 0 && level > sink->threshold)
        return 0;

    // One clock reading gives both the seconds and the milliseconds.
    const int64_t micros = wallClockMicros();
    time_t secs = time_t(micros / 1000000);
    struct tm local;
    localtime_r(&secs, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    int millis = int(micros % 1000000 / 1000);

    va_list measure;
    va_copy(measure, args);
    int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (len <= 0)
        return 1;
    std::string message(size_t(len) + 1, '\0');
    std::vsnprintf(&message[0], message.size(), format, args);
    message.resize(size_t(len));
    if (!message.empty() && message.back() == '\n')
        message.pop_back();

    const int lineLength = std::snprintf(nullptr, 0, "%s.%03d %s\n", stamp, millis, message.c_str());
    if (lineLength <= 0)
        return 1;
    std::string line(size_t(lineLength) + 1, '\0');
    std::snprintf(&line[0], line.size(), "%s.%03d %s\n", stamp, millis, message.c_str());
    line.resize(size_t(lineLength));

    if (sink->outputs & kLogToStdout) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    if (sink->outputs & kLogToStderr) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    if ((sink->outputs & kLogToFile) && sink->file) {
        std::fwrite(line.data(), 1, line.size(), sink->file);
        std::fflush(sink->file);
    }
    if (sink->outputs & kLogToCallbacks)
        for (LogCallback cb : sink->callbacks)
            if (cb)
                cb(line.c_str());
    return 0;
}

void reconfigureGlobalLogger(int threshold, int levelMask, int categoryMask, int outputs, const char* path) {
    AutoLock lock(logMutex());
    Logger* logger = globalLogger();
    if (!logger || !logger->m_sink)
        return;
    LogSink* sink = logger->m_sink;
    sink->outputs = outputs;
    std::string newPath = path ? path : "";
    if (newPath != logger->m_path) {
        closeLogSinkFile(sink);
        if (!newPath.empty())
            openLogSinkFile(sink, newPath.c_str());
        logger->m_path = newPath;
    }
    sink->threshold = threshold;
    sink->levelMask = levelMask;
    sink->categoryMask = categoryMask;
}

void initGlobalLoggerWithMasks(int threshold, int levelMask, int categoryMask, int outputs, const char* path) {
    AutoLock lock(logMutex());
    if (!globalLogger()) {
        Logger* logger = new Logger();
        if (!logger->m_sink) {
            delete logger;
            return;
        }
        globalLogger() = logger;
    }
    reconfigureGlobalLogger(threshold, levelMask, categoryMask, outputs, path);
}

void initGlobalLogger(int threshold, const char* path) {
    initGlobalLoggerWithMasks(threshold, 0, kLogCategory, kLogToFile, path);
}

Tracer::Tracer(int category, int level, const char* name)
    : m_category(category), m_level(level), m_name(name ? name : "") {
    if (Logger* l = Logger::getInstance())
        Logger::print(l, m_category, m_level, "  [TRACE]: %s Enter\n", m_name.c_str());
}

Tracer::~Tracer() {
    if (Logger* l = Logger::getInstance())
        Logger::print(l, m_category, m_level, "  [TRACE]: %s Exit\n", m_name.c_str());
}

void printIfVerbose(bool verbose, const char* format, ...) {
    if (!verbose) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace gcore

std::string isoTimestampWithMicroseconds() {
    // One clock reading: seconds and fraction from separate readings can be a second apart.
    const int64_t micros = gcore::wallClockMicros();
    time_t now = time_t(micros / 1000000);
    struct tm utc;
    gmtime_r(&now, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06dZ", int(micros % 1000000));
    return std::string(buf) + frac;
}
