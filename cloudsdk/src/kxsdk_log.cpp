#include <cstdarg>
#include <mutex>

#include "cloudsdk/kxsdk.h"
#include "sdk-core/gcore/logger.h"
#include "sdk_private.h"

namespace {

// Recursive: a sink callback may itself call into the SDK.
std::recursive_mutex& logMutex() {
    static std::recursive_mutex m;
    return m;
}

gcore::LogSink* g_programSink = nullptr;

// The silent default: every mask 0, made on first use.
gcore::LogSink* sinkLocked() {
    if (g_programSink)
        return g_programSink;
    static gcore::LogSink* silent = gcore::newLogSink();
    return silent;
}

bool passes(const gcore::LogSink* sink, int category, int level) {
    return sink && (category & sink->categoryMask) != 0 &&
           ((level & sink->levelMask) != 0 || level <= sink->threshold);
}

}  // namespace

void kxsdk_log_use_sink(gcore::LogSink* sink) {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    g_programSink = sink;
}

extern "C" void kxsdk_log(int category, int level, const char* format, ...) {
    if (!format)
        return;
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    gcore::LogSink* sink = sinkLocked();
    if (!passes(sink, category, level))
        return;
    // The line is the format's own: the SDK adds no level tag.
    va_list args;
    va_start(args, format);
    gcore::Logger::vlog(sink, category, level, format, args);
    va_end(args);
}

namespace kxsdk {

bool logEnabled(int category, int level) {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    return passes(sinkLocked(), category, level);
}

bool timingOn() {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    const gcore::LogSink* sink = sinkLocked();
    return sink && (sink->threshold >= KXSDK_LEVEL_TIMING || (sink->levelMask & KXSDK_LEVEL_TIMING) != 0);
}

bool verboseOn() {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    const gcore::LogSink* sink = sinkLocked();
    return sink && (sink->categoryMask & KXSDK_LOG_TRANSPORT) != 0 && sink->threshold > KXSDK_LEVEL_RESPONSE;
}

}  // namespace kxsdk
