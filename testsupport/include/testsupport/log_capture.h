#pragma once
// Sends every log line of the process to a list for one test. Header-only: the
// test executable that includes it links sdk-core/gcore.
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
    // The lines as written after the time stamp: level tag kept, final line break dropped.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& l : capturedLines()) {
            size_t space = l.find(' ');
            std::string m = space == std::string::npos ? l : l.substr(space + 1);
            if (!m.empty() && m.back() == '\n')
                m.pop_back();
            out.push_back(m);
        }
        return out;
    }
    // The lines' messages: the lines above without their level tag ("   [INFO]: ").
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& l : lines()) {
            size_t tag = l.find("]: ");
            out.push_back(tag == std::string::npos ? l : l.substr(tag + 3));
        }
        return out;
    }
    void clear() { capturedLines().clear(); }
};
