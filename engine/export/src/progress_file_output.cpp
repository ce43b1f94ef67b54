#include "engine/export/progress_file_output.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/export/export_paths.h"

struct NormalizedExportProgressFileOutput::File {
    std::mutex lock;
    bool tried = false;
    bool discarded = false;
    int fd = -1;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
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
    ::close(m_file->fd);
    m_file->fd = -1;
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
        m_file->fd = openExportOutput(m_path);
    }
    if (m_file->fd < 0) return;
    // Always four characters: the new line covers the old one. A failed write is skipped.
    const ssize_t written = ::pwrite(m_file->fd, line, size_t(n), 0);
    (void)written;
}
