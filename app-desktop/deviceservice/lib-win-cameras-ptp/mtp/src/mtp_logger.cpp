#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_string.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/log_files.h"

namespace KavexMtp {

CLogger* CLogger::GetInstance() {
    static CLogger* instance = [] {
        KavexFileManager_Win files;
        KavexFileURI folder = files.logsDirectory();
        // The service's own log makes the folder (mode 0700); without it the
        // MTP log keeps its lines in memory only.
        return new CLogger(folder ? folder->getAbsolutePath() : std::string(), std::time(nullptr));
    }();
    return instance;
}

std::string CLogger::FileNameFor(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char name[96];
    std::snprintf(name, sizeof name, "%s-%d-%d-%d %d-%d.log", kProgramName, tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return name;
}

CLogger::CLogger(const std::string& folder, std::time_t when) {
    // Said in the service log where a desktop would show a message box.
    if (folder.empty()) {
        KX_LOG_WARNING("Unable to get temp file path. You may be able to continue using the application.\n");
        return;
    }
    pruneOldLogFiles(kProgramName, folder);
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + FileNameFor(when);
    // Replaced like any log of the same minute, but never through a planted link.
    // O_NONBLOCK keeps a planted FIFO from blocking the open; it is cleared below.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // A missing folder means no file, as for a start without the service's log.
    // Any other failure is said: the MTP log would otherwise go missing unseen.
    if (m_fd < 0 && errno == ENOENT) return;
    if (m_fd < 0) {
        KX_LOG_ERROR("KavexMtp::CLogger: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        KX_LOG_ERROR("KavexMtp::CLogger: %s is not a regular file\n", path.c_str());
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    ::fchmod(m_fd, 0600);  // an earlier file of the same name may have had a wider mode
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_path = path;
}

CLogger::~CLogger() {
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
    }
}

void CLogger::Log(const std::string& text, HRESULT hr) {
    append(hr == 0 ? text : HResultText(hr) + "\t" + text);
}

void CLogger::Log(const std::string& text) {
    append(text);
    std::printf("\n%s\n", text.c_str());
}

void CLogger::append(const std::string& line) {
    std::u16string units = EncodeUtf16(line);
    units += u"\r\n";
    std::string bytes(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lines.size() >= kMaxKeptLines) {
        // Nobody took the lines for a long while: keep the newest.
        m_lines.erase(m_lines.begin(), m_lines.begin() + kMaxKeptLines / 10);
    }
    m_lines.push_back(line);
    if (m_fd >= 0) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
}

std::vector<std::string> CLogger::TakeLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.swap(m_lines);
    return out;
}

}  // namespace KavexMtp
