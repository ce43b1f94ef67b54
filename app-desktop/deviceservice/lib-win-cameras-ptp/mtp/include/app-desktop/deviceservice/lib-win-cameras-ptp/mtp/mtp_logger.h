#pragma once
// The MTP layer's own log: one UTF-16LE file (no byte-order mark, CRLF line ends)
// per process start in the per-user logs folder, named
// "kavex-lib-win-cameras-ptp-<year>-<month>-<day> <hour>-<minute>.log" from the
// local time. The lines are also kept in memory (the newest kMaxKeptLines) until
// the MTP device takes them. Thread-safe: one lock serialises every entry and
// the taking of the lines.
#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

class CLogger {
public:
    static constexpr size_t kMaxKeptLines = 10000;
    static constexpr const char* kProgramName = "kavex-lib-win-cameras-ptp";

    // The process-wide logger over the platform's logs folder; made by the first call.
    static CLogger* GetInstance();

    // A logger writing into folder, its file named from the local time `when`.
    // Old files of the folder are pruned first. The file is created anew (a file
    // of the same name is replaced), mode 0600, and never through a symbolic
    // link; when it cannot be made the logger keeps its lines in memory only.
    CLogger(const std::string& folder, std::time_t when);
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Error entry: "0x<hr>", a tab and the text; the text alone when hr is 0.
    void Log(const std::string& text, HRESULT hr);
    // Line entry: the text, also echoed to standard output between line feeds.
    void Log(const std::string& text);

    // The kept lines, oldest first; the store is emptied.
    std::vector<std::string> TakeLines();
    // Path of the log file; empty when there is none.
    const std::string& path() const { return m_path; }

    // "kavex-lib-win-cameras-ptp-Y-M-D h-m.log" for the local time `when`.
    static std::string FileNameFor(std::time_t when);

private:
    void append(const std::string& line);

    std::mutex m_mutex;  // guards m_fd writes and m_lines
    int m_fd = -1;
    std::string m_path;
    std::vector<std::string> m_lines;
};

}  // namespace KavexMtp
