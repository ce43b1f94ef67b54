/*
 * Points the global logger at a callback that appends to one static list, and on destruction
 * removes the callback and sets the logger's masks to zero. Objects share that list, so use one at
 * a time.
 */
#pragma once
// Sends every log line of the process to a list for one test.
#include <string>
#include <vector>

#include "sdk-core/gcore/logger.h"

inline std::vector<std::string>& capturedLines() {
    static std::vector<std::string> lines;
    return lines;
}

struct LogCapture {
    LogCapture() {
        capturedLines().clear();
        gcore::initGlobalLoggerWithMasks(gcore::kLogTrace, 0, gcore::kLogCategory, gcore::kLogToCallbacks, "");
        auto& cbs = gcore::Logger::getInstance()->sink()->callbacks;
        cbs.clear();
        // The line is copied into a std::string here, so the list does not depend on the logger's
        // buffer.
        cbs.push_back([](const char* line) { capturedLines().push_back(line); });
    }
    ~LogCapture() {
        gcore::Logger::getInstance()->sink()->callbacks.clear();
        gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
    }
    bool contains(const std::string& text) const {
        for (const auto& l : capturedLines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};
