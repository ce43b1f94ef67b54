#include "sdk-core/service/launch_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "sdk-core/platform/log_files.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace kx {

using Clock = std::chrono::steady_clock;

// A private folder: ours, a real folder (not a symlink), closed to others.
static bool ensurePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        KX_LOG_ERROR("launchRuntimeFolder failed: cannot create %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        KX_LOG_ERROR("launchRuntimeFolder failed: %s is not a folder\n", path.c_str());
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        KX_LOG_ERROR("launchRuntimeFolder failed: %s is not private to this user\n", path.c_str());
        return false;
    }
    return true;
}

static bool isPlainComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

static bool makeAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

// False once the process has ended (gone, or a zombie nobody has reaped yet).
static bool childMayConnect(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

static int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

static bool peerCredentials(int fd, ucred* cred) {
    socklen_t len = sizeof *cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred;
}

std::string launchRuntimeFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI folder = files ? files->runtimeDirectory() : nullptr;
    return folder ? folder->getPath() : std::string();
}

std::string launchChannelPath(const std::string& program) {
    return launchChannelPath(program, launchRuntimeFolder());
}

std::string launchChannelPath(const std::string& program, const std::string& runtimeFolder) {
    if (!isPlainComponent(program)) {
        KX_LOG_ERROR("launchChannelPath failed: bad program name\n");
        return {};
    }
    if (runtimeFolder.empty()) return {};
    std::string folder = runtimeFolder + "/pipe";
    if (!ensurePrivateFolder(folder)) return {};
    std::string path = folder + "/" + program;
    sockaddr_un addr;
    if (!makeAddress(path, &addr)) {
        KX_LOG_ERROR("launchChannelPath failed: %s is too long for a socket\n", path.c_str());
        return {};
    }
    return path;
}

int writeLaunchMessage(int fd, int32_t value) {
    if (fd < 0) return -1;
    uint32_t u = static_cast<uint32_t>(value);
    unsigned char buf[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    size_t done = 0;
    while (done < sizeof buf) {
        // MSG_NOSIGNAL: a vanished peer is an error result, not a SIGPIPE.
        ssize_t n = send(fd, buf + done, sizeof buf - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int readLaunchMessage(int fd, int32_t* value, int timeoutMs, int* bytesRead, int* error) {
    if (bytesRead) *bytesRead = 0;
    if (error) *error = 0;
    if (fd < 0) return -3;
    unsigned char buf[4];
    size_t got = 0;
    int err = 0;
    bool eof = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (got < sizeof buf) {
        pollfd p{fd, POLLIN, 0};
        int pr = poll(&p, 1, timeoutMs < 0 ? -1 : remainingMs(deadline));
        if (pr < 0 && errno == EINTR) continue;
        if (pr < 0) { err = errno; break; }
        if (pr == 0) break;  // timed out
        ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { err = errno; break; }
        if (n == 0) { eof = true; break; }
        got += static_cast<size_t>(n);
    }
    if (bytesRead) *bytesRead = int(got);
    if (error) *error = eof ? EPIPE : err;
    if (got == sizeof buf) {
        *value = static_cast<int32_t>(static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
                                      static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24);
        return 0;
    }
    if (got > 0) return -4;
    // Nothing read, whatever ended the read: a child that closed without a word
    // has said as little as one that stayed silent.
    return -5;
}

KXNamedPipeServer::~KXNamedPipeServer() { closePipe(); }

int KXNamedPipeServer::CreatePipe(const std::string& program) {
    std::string path = launchChannelPath(program);
    if (path.empty()) {
        // The program-log lines of a channel that cannot be made name its path and the system's
        // error, which the debug line (written only with the executor's debug output) lacks.
        KX_LOG_ERROR("KXNamedPipeServer::CreatePipe failed: no channel path for %s\n", program.c_str());
        kxpe_debug_log(program.c_str(), "server CreateNamedPipe() invalid handle\n");
        return -1;
    }
    return createAtPath(path);
}

int KXNamedPipeServer::createAtPath(const std::string& socketPath) {
    closePipe();
    const size_t slash = socketPath.rfind('/');
    m_component = slash == std::string::npos ? socketPath : socketPath.substr(slash + 1);
    const int rc = listenAt(socketPath);
    if (rc != 0) kxpe_debug_log(m_component.c_str(), "server CreateNamedPipe() invalid handle\n");
    return rc;
}

int KXNamedPipeServer::listenAt(const std::string& socketPath) {
    sockaddr_un addr;
    if (!makeAddress(socketPath, &addr)) {
        KX_LOG_ERROR("KXNamedPipeServer::CreatePipe failed: bad path %s\n", socketPath.c_str());
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        KX_LOG_ERROR("KXNamedPipeServer::CreatePipe failed: socket: %s\n", strerror(errno));
        return -1;
    }
    // A socket file left by a launcher that died; only sockets are replaced.
    struct stat st {};
    if (lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socketPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        KX_LOG_ERROR("KXNamedPipeServer::CreatePipe failed: %s: %s\n", socketPath.c_str(), strerror(errno));
        ::close(fd);
        return -1;
    }
    m_listen = fd;
    m_path = socketPath;
    return 0;
}

int KXNamedPipeServer::acceptChild(int timeoutMs) {
    if (m_conn >= 0) return 0;
    if (m_listen < 0) return EBADF;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd p{m_listen, POLLIN, 0};
        // In slices while a known child is awaited: one that has died never connects.
        int slice = timeoutMs < 0 ? -1 : remainingMs(deadline);
        if (m_expectedPid > 0 && (slice < 0 || slice > 100)) slice = 100;
        int pr = poll(&p, 1, slice);
        if (pr < 0 && errno == EINTR) continue;
        // A child that has ended never connects: no need to wait out the time-out.
        if (pr == 0 && m_expectedPid > 0 && !childMayConnect(m_expectedPid)) return ECHILD;
        if (pr == 0 && (timeoutMs < 0 || remainingMs(deadline) > 0)) continue;
        if (pr < 0) return errno;
        if (pr == 0) return ETIMEDOUT;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            return errno;
        }
        ucred cred{};
        bool ok = peerCredentials(fd, &cred) && cred.uid == geteuid() &&
                  (m_expectedPid == 0 || cred.pid == m_expectedPid);
        if (ok) {
            m_conn = fd;
            return 0;
        }
        // Someone else got to the socket first: drop it and keep waiting for the child.
        ++m_refused;
        KX_LOG_WARNING("KXNamedPipeServer: refused peer pid %d uid %u on %s\n", static_cast<int>(cred.pid),
                       static_cast<unsigned>(cred.uid), m_path.c_str());
        ::close(fd);
    }
}

// The system's text for an error number, without trailing blanks or line ends.
static std::string errorText(int error) {
    std::string text = strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int KXNamedPipeServer::GetClientResponse(int32_t* code, int timeoutMs) {
    const char* comp = m_component.c_str();
    auto start = Clock::now();
    const int connectError = acceptChild(timeoutMs);
    kxpe_debug_log(comp, "server ConnectNamedPipe() returns %d (non-zero = success)\n", int(connectError == 0));
    if (connectError != 0) {
        kxpe_debug_log(comp, "server error %d: %s\n", connectError, errorText(connectError).c_str());
        return -1;
    }
    int left = timeoutMs < 0 ? -1 : remainingMs(start + std::chrono::milliseconds(timeoutMs));
    int32_t value = 0;
    int bytes = 0, error = 0;
    // A stream socket has no message bounds, so a longer message raises no more-data error
    // here: the first 4 bytes are taken and the rest waits for the next read, as the rest
    // of a message does.
    int rc = readLaunchMessage(m_conn, &value, left, &bytes, &error);
    // A child that writes the read's sentinel has said as little as one that wrote nothing.
    if (bytes == 0 || (rc == 0 && value == kReadSentinel)) {
        kxpe_debug_log(comp, "server error: ReadFile() did not alter the data buffer\n");
        rc = -5;
    } else {
        if (error != 0) kxpe_debug_log(comp, "server error %d: %s\n", error, errorText(error).c_str());
        if (rc == 0) {
            *code = value;
            kxpe_debug_log(comp, "server launchCode=%d\n", int(value));
        } else {
            kxpe_debug_log(comp, "server ReadFile() %d bytes read (asked for %d bytes)\n", bytes, 4);
        }
    }
    return rc;
}

int KXNamedPipeServer::SignalStop() {
    if (m_conn < 0) {
        kxpe_debug_log(m_component.c_str(), "server SignalStop() error: invalid pipe\n");
        return -1;
    }
    return sendMessage(kLaunchStopValue);
}

int KXNamedPipeServer::sendMessage(int32_t value) {
    if (m_conn < 0) {
        // A report the child can never get; nothing else would show that it was lost.
        KX_LOG_ERROR("KXNamedPipeServer::sendMessage failed: no child connected\n");
        return -1;
    }
    if (writeLaunchMessage(m_conn, value) != 0) {
        const int error = errno;
        kxpe_debug_log(m_component.c_str(), "server error %d: %s\n", error, errorText(error).c_str());
        return -1;
    }
    return 0;
}

void KXNamedPipeServer::stopListening() {
    if (m_listen >= 0) {
        ::close(m_listen);
        unlink(m_path.c_str());
    }
    m_listen = -1;
}

void KXNamedPipeServer::closePipe() {
    if (m_conn >= 0) ::close(m_conn);
    m_conn = -1;
    stopListening();
}

}  // namespace kx

KXNamedPipeClient& KXNamedPipeClient::instance() {
    // Never destroyed: the detached stop thread may still use it while the process exits.
    static KXNamedPipeClient* client = new KXNamedPipeClient();
    return *client;
}

KXNamedPipeClient::~KXNamedPipeClient() { ClosePipe(); }

int KXNamedPipeClient::connectPipe(const std::string& processName) {
    std::string path = kx::launchChannelPath(processName);
    if (path.empty()) {
        kxpe_debug_log(processName.c_str(), "client no channel path\n");
        return -1;
    }
    return connectPath(path);
}

int KXNamedPipeClient::connectPath(const std::string& socketPath) {
    ClosePipe();
    m_path = socketPath;
    const char* comp = m_path.c_str();
    sockaddr_un addr;
    if (!kx::makeAddress(socketPath, &addr)) {
        kxpe_debug_log(comp, "client bad channel path\n");
        return -1;
    }
    // The launcher listens before it starts us; a full backlog means busy, so retry a while.
    auto deadline = kx::Clock::now() + std::chrono::milliseconds(2000);
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            kxpe_debug_log(comp, "client socket() error %d: %s\n", errno, strerror(errno));
            return -1;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ucred cred{};
            kxpe_debug_log(comp, "client CreateFile() was successful\n");
            // A socket needs no read mode; what has to hold before messages are
            // read is that the listener is a process of this user.
            const bool ours = kx::peerCredentials(fd, &cred) && cred.uid == geteuid();
            kxpe_debug_log(comp, "client SetNamedPipeHandleState() returns %d (non-zero = success)\n", int(ours));
            if (!ours) {
                kxpe_debug_log(comp, "client error: %s\n", "the listener is not a process of this user");
                ::close(fd);
                return -3;
            }
            m_fd = fd;
            return 0;
        }
        int err = errno;
        ::close(fd);
        if (err != EAGAIN && err != EINTR) {
            kxpe_debug_log(comp, "client CreateFile() error %d: %s\n", err, strerror(err));
            return -1;
        }
        if (kx::Clock::now() >= deadline) {
            kxpe_debug_log(comp, "client CreateFile() error waiting for pipe\n");
            return -5;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int KXNamedPipeClient::SendClientResponse(int value) {
    const char* comp = m_path.c_str();
    kxpe_debug_log(comp, "client SendClientResponse(%d)\n", value);
    if (m_fd < 0) {
        kxpe_debug_log(comp, "client SendClientResponse() error: invalid pipe\n");
        return -1;
    }
    const int rc = kx::writeLaunchMessage(m_fd, value);
    const int error = errno;
    kxpe_debug_log(comp, "client WriteFile(%d) returns %d (%d bytes written)\n", value, int(rc == 0), rc == 0 ? 4 : 0);
    if (rc != 0) {
        kxpe_debug_log(comp, "client error %d: %s\n", error, strerror(error));
        return -1;
    }
    return 0;
}

int KXNamedPipeClient::WaitForStopSignal() {
    const char* comp = m_path.c_str();
    if (m_fd < 0) {
        kxpe_debug_log(comp, "client WaitForStopSignal() error: invalid pipe\n");
        return -1;
    }
    int32_t value = kx::kNoMessageValue;
    int bytes = 0, error = 0;
    const int rc = kx::readLaunchMessage(m_fd, &value, -1, &bytes, &error);
    if (bytes == 0 || (rc == 0 && value == kx::kNoMessageValue)) {
        kxpe_debug_log(comp, "client error: ReadFile() did not alter the data buffer\n");
        return -5;
    }
    if (error != 0) kxpe_debug_log(comp, "client error %d: %s\n", error, strerror(error));
    if (rc == 0)
        kxpe_debug_log(comp, "client WaitForStopSignal received %d\n", value);
    else
        kxpe_debug_log(comp, "client ReadFile() %d bytes read (asked for %d bytes)\n", bytes, 4);
    return 0;
}

void KXNamedPipeClient::ClosePipe() {
    if (m_fd >= 0) {
        int rc = ::close(m_fd);
        kxpe_debug_log(m_path.c_str(), "client CloseHandle() returns %d\n", rc);
    }
    m_fd = -1;
}
