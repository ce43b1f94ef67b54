#include "engine/export/progress_file_output.h"

#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/export/export_paths.h"

// The companion marks the file as written by this process: a killed export's
// progress file goes with the next export into its folder. It goes when the
// export is over (the last copy of the listener), the progress file stays.
struct NormalizedExportProgressFileOutput::File {
    std::mutex lock;
    bool tried = false;
    bool discarded = false;
    int fd = -1;
    std::string companion;
    void close() {
        if (!companion.empty()) ::unlink(companion.c_str());
        companion.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~File() { close(); }
};

NormalizedExportProgressFileOutput::NormalizedExportProgressFileOutput(const std::string& path)
    : GlobalCallerCallType_double_Procedure(nullptr, nullptr), m_path(path), m_file(std::make_shared<File>()) {}

int NormalizedExportProgressFileOutput::percentOf(double fraction) {
    const double percent = fraction * 100.0;
    if (std::isnan(percent)) return 0;
    if (percent >= 100.0) return 100;
    if (percent <= -99.0) return -99;  // still three characters
    return static_cast<int>(percent);
}

void NormalizedExportProgressFileOutput::discard() {
    std::lock_guard<std::mutex> hold(m_file->lock);
    m_file->discarded = true;
    if (m_file->fd < 0) return;
    m_file->close();
    ::unlink(m_path.c_str());
}

void NormalizedExportProgressFileOutput::invoke() {
    if (m_path == "null") return;
    char line[8];
    const int n = std::snprintf(line, sizeof line, "%3d\n", percentOf(getArgument()));
    std::lock_guard<std::mutex> hold(m_file->lock);
    if (m_file->discarded) return;
    // The file is made once, as a new file (the safe open takes no existing name, so it cannot be opened
    // again for each report): it stays open and each report overwrites the one before.
    if (!m_file->tried) {
        m_file->tried = true;
        // A killed export's progress file at this path (or beside it) goes first.
        const size_t slash = m_path.rfind('/');
        if (slash != std::string::npos) removeStaleExportTemporaries(slash == 0 ? "/" : m_path.substr(0, slash));
        m_file->fd = openExportOutput(m_path);
        if (m_file->fd >= 0 && ::flock(m_file->fd, LOCK_EX | LOCK_NB) == 0)
            m_file->companion = linkExportCompanion(m_path, m_file->fd);
    }
    if (m_file->fd < 0) return;
    // Always four characters: the new line covers the old one. A failed write is skipped.
    const ssize_t written = ::pwrite(m_file->fd, line, size_t(n), 0);
    (void)written;
}
