#pragma once
// The launch channel between a launcher and a child program it starts: a
// Unix-domain stream socket <runtime>/pipe/<program> in the per-user runtime
// folder. The launcher listens before it starts the child; the child connects.
// Every message is one signed 32-bit integer, 4 bytes little-endian: the child
// reports its launch code (services 1234, the broker its port), the launcher
// later sends the stop value 63 and the child answers with its stop result.
//
// Neither end is meant to be used from two threads at the same time, except
// that the child's main thread sends the launch code before its stop thread
// starts reading.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kx {

constexpr int32_t kLaunchCode = 1234;
constexpr int32_t kLaunchStopValue = 63;
// What the service's stop read starts from: a read that leaves it is "no data".
constexpr int32_t kNoMessageValue = 2468;
// The launcher's read sentinel: a report of this value counts as nothing read.
constexpr int32_t kReadSentinel = 2525;

// The per-user runtime folder of the file manager: "$XDG_RUNTIME_DIR/kavex",
// or "<tmp>/kavex-<uid>" when XDG_RUNTIME_DIR is unset; created with mode 0700
// when missing. A folder that is a symlink, not ours or open to others is
// refused: empty text.
std::string launchRuntimeFolder();

// "<runtimeFolder>/pipe/<program>"; creates the pipe folder (0700). Empty when
// the program name is not one plain path component, the runtime folder is
// unusable or the path would not fit a socket address.
std::string launchChannelPath(const std::string& program);
std::string launchChannelPath(const std::string& program, const std::string& runtimeFolder);

// Writes/reads exactly one 4-byte little-endian message on a connected socket.
// readLaunchMessage: 0 read; -3 no socket; -4 fewer than 4 bytes arrived; -5
// nothing arrived (the peer closed or reset, a read error, or the time-out;
// timeoutMs < 0 waits without limit). *bytesRead and *error (when given) tell
// how many bytes came and what ended the read (EPIPE for the peer's close, 0 for
// the time-out).
int writeLaunchMessage(int fd, int32_t value);
int readLaunchMessage(int fd, int32_t* value, int timeoutMs, int* bytesRead = nullptr, int* error = nullptr);

// Launcher end. Not thread-safe.
class KXNamedPipeServer {
public:
    KXNamedPipeServer() = default;
    virtual ~KXNamedPipeServer();
    KXNamedPipeServer(const KXNamedPipeServer&) = delete;
    KXNamedPipeServer& operator=(const KXNamedPipeServer&) = delete;

    // Listens on launchChannelPath(program) (a stale socket there is replaced).
    // 0, or -1 with nothing listening.
    int CreatePipe(const std::string& program);
    int createAtPath(const std::string& socketPath);

    // Only this process may connect (the child just started); 0 accepts any
    // process of the same user. Peers of another user are always refused.
    void setExpectedPeer(pid_t pid) { m_expectedPid = pid; }

    // Waits for the child to connect (when it has not yet), then reads one
    // message. 0 with *code set; -1 no acceptable peer connected in time;
    // -4/-5 as readLaunchMessage (-5 also for the value kReadSentinel). *code is
    // left alone on failure. Each step is written to the framework's debug log
    // under the program's name.
    int GetClientResponse(int32_t* code, int timeoutMs);

    // Sends the stop value; 0, or -1 without a connected child or on a failed write.
    int SignalStop();
    int sendMessage(int32_t value);

    // Stops listening and removes the socket file; keeps the child connection.
    void stopListening();
    // stopListening, and drops the child connection.
    void closePipe();

    const std::string& path() const { return m_path; }
    bool connected() const { return m_conn >= 0; }
    // Number of connections refused for a wrong peer (diagnostics).
    int refusedPeers() const { return m_refused; }

private:
    // 0 connected; else the error number that ended the wait (ETIMEDOUT, ECHILD: the child ended).
    int acceptChild(int timeoutMs);
    int listenAt(const std::string& socketPath);
    std::string m_path;
    std::string m_component;  // the program's name: the debug log's component
    int m_listen = -1;
    int m_conn = -1;
    pid_t m_expectedPid = 0;
    int m_refused = 0;
};

}  // namespace kx

// Child end of the launch channel; one process-wide instance. The main thread
// sends the launch code, then only the stop thread uses it.
class KXNamedPipeClient {
public:
    static KXNamedPipeClient& instance();

    KXNamedPipeClient() = default;
    virtual ~KXNamedPipeClient();
    KXNamedPipeClient(const KXNamedPipeClient&) = delete;
    KXNamedPipeClient& operator=(const KXNamedPipeClient&) = delete;

    // 0 connected; -1 the channel cannot be opened; -3 the listener is not a
    // process of this user; -5 the listener stayed busy for 2000 ms.
    int connectPipe(const std::string& processName);
    int connectPath(const std::string& socketPath);
    // 0 when 4 bytes were written; -1 without a channel or on a failed write.
    int SendClientResponse(int value);
    // Blocks until the launcher sends something or goes away: 0 when at least
    // one byte was read; -5 when nothing was (closed channel); -1 without a channel.
    int WaitForStopSignal();
    void ClosePipe();

    const std::string& path() const { return m_path; }
    bool isOpen() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
};
