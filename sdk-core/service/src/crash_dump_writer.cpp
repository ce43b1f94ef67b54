#include "sdk-core/service/crash_dump_writer.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdk-core/gcore/gcore.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "thread_signal_stacks.h"

namespace {

// Everything the handler touches is set up before it can run and lives in
// static storage: a signal handler may not allocate or lock.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kMaxFrames = 128;

struct AssertionRecord {
    uint16_t expression[128];
    uint16_t function[128];
    uint16_t file[128];
    uint32_t line;
    uint32_t kind;
};
static_assert(sizeof(AssertionRecord) == 776, "assertion stream layout");

char g_folder[PATH_MAX];
int g_kinds = 0;
std::atomic<bool> g_installed{false};
struct sigaction g_previous[kSignalCount];
std::atomic<long> g_handlingThread{0};
AssertionRecord g_assertion;
std::atomic<bool> g_assertionSet{false};
void* g_frames[kMaxFrames];
char g_path[PATH_MAX + 64];
char g_copy[4096];

long currentThreadId() { return syscall(SYS_gettid); }

size_t textLength(const char* s) { return s ? strlen(s) : 0; }

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void putU32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putU64(unsigned char* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool writeStream(int fd, uint32_t type, const void* data, uint32_t size) {
    unsigned char head[8];
    putU32(head, type);
    putU32(head + 4, size);
    return writeAll(fd, head, sizeof head) && writeAll(fd, data, size);
}

// A stream whose size is known only after writing: the size is patched in.
off_t beginStream(int fd, uint32_t type) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    unsigned char head[8];
    putU32(head, type);
    putU32(head + 4, 0);
    return writeAll(fd, head, sizeof head) ? at : -1;
}
void endStream(int fd, off_t at) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    unsigned char size[4];
    putU32(size, static_cast<uint32_t>(end - at - 8));
    if (pwrite(fd, size, 4, at + 4) != 4) return;
}
void dropStream(int fd, off_t at) {
    if (ftruncate(fd, at) != 0) return;
    lseek(fd, at, SEEK_SET);
}

void appendText(char* out, size_t cap, size_t* len, const char* text) {
    while (*text && *len + 1 < cap) out[(*len)++] = *text++;
    out[*len] = '\0';
}

// A random (version 4) GUID from the kernel; made at the crash, so a forked
// child never reuses its parent's name.
void formatGuid(char out[37]) {
    unsigned char b[16];
    memset(b, 0, sizeof b);
    if (syscall(SYS_getrandom, b, sizeof b, 0x0001 /* GRND_NONBLOCK */) != static_cast<long>(sizeof b)) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t seed = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
                        (static_cast<uint64_t>(getpid()) << 44);
        for (int i = 0; i < 16; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b[i] = static_cast<unsigned char>(seed >> 56);
        }
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
        out[o++] = hex[b[i] >> 4];
        out[o++] = hex[b[i] & 15];
    }
    out[o] = '\0';
}

uint64_t instructionAddress(void* context) {
    if (!context) return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uint64_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void writeMemoryAround(int fd, uint64_t pc) {
    if (pc == 0) return;
    // The page that holds the failing instruction is mapped (it was executed),
    // so the range is cut to that page; write() reports EFAULT rather than faulting.
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t pageStart = pc & ~(page - 1);
    uint64_t start = pc >= pageStart + 128 ? pc - 128 : pageStart;
    uint64_t end = pc + 128 <= pageStart + page ? pc + 128 : pageStart + page;
    off_t at = beginStream(fd, kx::kDumpStreamMemory);
    if (at < 0) return;
    unsigned char addr[8];
    putU64(addr, start);
    if (!writeAll(fd, addr, sizeof addr) ||
        write(fd, reinterpret_cast<const void*>(start), end - start) != static_cast<ssize_t>(end - start)) {
        dropStream(fd, at);
        return;
    }
    endStream(fd, at);
}

void writeMaps(int fd) {
    int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    off_t at = beginStream(fd, kx::kDumpStreamMaps);
    if (at >= 0) {
        for (;;) {
            ssize_t n = read(in, g_copy, sizeof g_copy);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !writeAll(fd, g_copy, static_cast<size_t>(n))) break;
        }
        endStream(fd, at);
    }
    close(in);
}

// Async-signal-safe: only syscalls and static buffers (backtrace() was
// warmed up at install, so it does not load anything now).
void writeDump(int sig, siginfo_t* info, void* context, long tid) {
    char guid[37];
    formatGuid(guid);
    size_t len = 0;
    g_path[0] = '\0';
    appendText(g_path, sizeof g_path, &len, g_folder);
    appendText(g_path, sizeof g_path, &len, "/");
    appendText(g_path, sizeof g_path, &len, guid);
    appendText(g_path, sizeof g_path, &len, ".dmp");

    int fd = open(g_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;

    unsigned char header[16];
    memcpy(header, "KXDUMP\0\0", 8);
    putU32(header + 8, 1);
    putU32(header + 12, 0);
    writeAll(fd, header, sizeof header);

    unsigned char infoStream[12];
    putU32(infoStream, 3);
    putU32(infoStream + 4, static_cast<uint32_t>(tid));
    putU32(infoStream + 8, static_cast<uint32_t>(tid));
    writeStream(fd, kx::kDumpStreamInfo, infoStream, sizeof infoStream);

    if (g_assertionSet.load()) {
        unsigned char rec[sizeof(AssertionRecord)];
        memcpy(rec, &g_assertion, sizeof rec);
        writeStream(fd, kx::kDumpStreamAssertion, rec, sizeof rec);
    }

    uint64_t pc = instructionAddress(context);
    unsigned char sigStream[32];
    putU32(sigStream, static_cast<uint32_t>(sig));
    putU32(sigStream + 4, static_cast<uint32_t>(info ? info->si_code : 0));
    putU32(sigStream + 8, static_cast<uint32_t>(getpid()));
    putU32(sigStream + 12, 0);
    putU64(sigStream + 16, info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
    putU64(sigStream + 24, pc);
    writeStream(fd, kx::kDumpStreamSignal, sigStream, sizeof sigStream);

    char threadName[17];
    memset(threadName, 0, sizeof threadName);
    if (prctl(PR_GET_NAME, threadName, 0, 0, 0) == 0)
        writeStream(fd, kx::kDumpStreamThread, threadName, static_cast<uint32_t>(strlen(threadName)));

    int frames = backtrace(g_frames, kMaxFrames);
    if (frames > 0) {
        off_t at = beginStream(fd, kx::kDumpStreamBacktrace);
        if (at >= 0) {
            for (int i = 0; i < frames; ++i) {
                unsigned char a[8];
                putU64(a, reinterpret_cast<uint64_t>(g_frames[i]));
                writeAll(fd, a, sizeof a);
            }
            endStream(fd, at);
        }
    }

    writeMemoryAround(fd, pc);
    writeMaps(fd);
    fsync(fd);
    close(fd);
}

int signalIndex(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

// Puts back what was installed before us (never "ignore": a fault would then
// repeat forever) and raises the signal again, so the process ends crashed or
// the earlier handler sees it.
void passOn(int sig, siginfo_t* info) {
    int i = signalIndex(sig);
    struct sigaction act = i >= 0 ? g_previous[i] : (struct sigaction){};
    if (i < 0 || act.sa_handler == SIG_IGN) {
        memset(&act, 0, sizeof act);
        act.sa_handler = SIG_DFL;
    }
    sigaction(sig, &act, nullptr);
    // A fault repeats by itself when we return; a sent signal has to be sent again.
    if (!info || info->si_code <= 0 || sig == SIGABRT)
        syscall(SYS_tgkill, getpid(), currentThreadId(), sig);
}

void crashHandler(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    long tid = currentThreadId();
    long expected = 0;
    if (g_handlingThread.compare_exchange_strong(expected, tid)) {
        if (g_kinds & CrashDumpWriter::kHandleCrashSignals) writeDump(sig, info, context, tid);
    } else if (expected != tid) {
        // Another thread is writing its dump; it ends the process when done.
        struct timespec pause = {0, 50 * 1000 * 1000};
        for (int i = 0; i < 200 && g_handlingThread.load() != 0; ++i) nanosleep(&pause, nullptr);
    }
    passOn(sig, info);
    errno = savedErrno;
}

void storeUtf16(uint16_t out[128], const char* text) {
    memset(out, 0, 128 * sizeof(uint16_t));
    // 127 units at most, so the text stays zero-terminated. Bytes outside ASCII
    // become '?': this runs on the way down and must not allocate.
    for (size_t i = 0; i < 127 && text && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x80 ? c : '?';
    }
}

void recordAssertion(const char* expression, const char* function, const char* file, unsigned line,
                     uint32_t kind) {
    storeUtf16(g_assertion.expression, expression);
    storeUtf16(g_assertion.function, function);
    storeUtf16(g_assertion.file, file);
    g_assertion.line = line;
    g_assertion.kind = kind;
    g_assertionSet.store(true);
}

void writeStderr(const char* text) { writeAll(STDERR_FILENO, text, textLength(text)); }

}  // namespace

// Pure virtual calls land here instead of in the C++ runtime's handler, so
// they get a dump with an assertion stream of kind 2.
extern "C" void __cxa_pure_virtual() {
    writeStderr("pure virtual method called\n");
    if (g_installed.load() && (g_kinds & CrashDumpWriter::kHandlePureCall))
        recordAssertion("", "", "", 0, kx::kAssertionPureCall);
    abort();
}

CrashDumpWriter::CrashDumpWriter(const std::string& dumpFolder, int handlerKinds) : m_folder(dumpFolder) {
    // The writer's own failures are not reported: it is installed before any
    // log exists. A folder too long to name a dump in leaves the crash to the
    // handlers installed before, as a dump that could not be written would.
    if (dumpFolder.size() >= sizeof g_folder)
        return;
    // The newest writer serves; the signal handlers themselves go in once.
    memcpy(g_folder, dumpFolder.c_str(), dumpFolder.size() + 1);
    g_kinds = handlerKinds;
    m_installed = true;
    if (g_installed.exchange(true)) return;

    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[2];
    backtrace(warm, 2);
    // This thread's own; every thread started from now on sets up its own first
    // (gcore threads and threads that log do it on their way in as well).
    gcore_thread_ensure_signal_stack();
    enableSignalStacksOnNewThreads();
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction act {};
        act.sa_sigaction = crashHandler;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(kSignals[i], &act, &g_previous[i]);
    }
}

void CrashDumpWriter::reportInvalidParameter(const char* expression, const char* function, const char* file,
                                             unsigned line) {
    // Logged as well: without an installed writer the abort leaves no other word of it.
    KX_LOG_ERROR("invalid parameter: %s in %s (%s:%u)\n", expression ? expression : "", function ? function : "",
                 file ? file : "", line);
    if (g_installed.load() && (g_kinds & kHandleInvalidParameter))
        recordAssertion(expression, function, file, line, kx::kAssertionInvalidParameter);
    abort();
}

std::string serviceDumpsFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI folder = files ? files->serviceDumpsDirectory() : nullptr;
    return folder ? folder->getPath() : std::string();
}

void installCrashHandler(const std::string& dumpFolder) {
    std::string folder = dumpFolder.empty() ? serviceDumpsFolder() : dumpFolder;
    // Nothing is reported here: this runs before the program's log exists.
    // Without an application-data folder there is no place for a dump at all
    // (an empty folder would name the dumps "/<guid>.dmp").
    if (folder.empty())
        return;
    // mkdir -p; a folder that cannot be made only means no dump can be written.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            std::string part = folder.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                break;
        }
    }
    // Lives until the process ends: the handlers may run at any moment.
    static CrashDumpWriter* writer = nullptr;
    delete writer;
    writer = new CrashDumpWriter(folder);
}
