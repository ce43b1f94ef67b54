/*
 * Each failure runs in a forked child, and the parent judges it from outside by the child's wait
 * status and the dump files left on disk. crashChild installs the crash handler and then runs the
 * failing function, endedCrashed checks the status, and readDumps splits every file of the folder
 * into streams keyed by type. The tests compare those streams with fixed offsets and values.
 * Memory changed in a child is lost to the parent, so results have to travel through the status or
 * a file.
 */
#include "sdk-core/service/crash_dump_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QThread>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "testsupport/testsupport.h"

struct PureBase;
void callF(PureBase* b);
// Outside the anonymous namespace and through a pointer the compiler cannot see
// into, so the call stays virtual (a known class set would be devirtualised).
void (*volatile g_callF)(PureBase*) = callF;
struct PureBase {
    // When this base destructor runs, the derived part is already destroyed and the object counts
    // as a plain PureBase. The call to f() made through g_callF therefore lands on the pure
    // virtual slot, and the C++ runtime ends the process with abort().
    virtual ~PureBase() { g_callF(this); }
    virtual void f() = 0;
};
void callF(PureBase* b) { b->f(); }
// Overrides f() only so that an object can be created; the override is no longer in effect when
// the base destructor makes its call.
struct PureDerived : PureBase {
    void f() override {}
};


namespace {

struct Dump {
    std::string name;
    // Keyed by stream type; a second stream of the same type would replace the first, so count()
    // gives 0 or 1.
    std::map<uint32_t, std::string> streams;
};

// Little-endian read that starts at the highest byte: 2a 00 00 00 gives 42. The cast to unsigned
// char keeps bytes from 0x80 upward from being sign-extended into the higher bits. There is no
// bounds check, so callers keep at + 4 within the string.
uint32_t u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}
// The low word comes first, so the upper half is read from at + 4.
uint64_t u64(const std::string& s, size_t at) {
    return static_cast<uint64_t>(u32(s, at + 4)) << 32 | u32(s, at);
}

std::vector<Dump> readDumps(const std::string& folder) {
    std::vector<Dump> dumps;
    DIR* d = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, which the callers' checks on the number
    // of dumps then report.
    if (!d) return dumps;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        Dump dump;
        dump.name = name;
        std::string data = kztest::readFile(folder + "/" + name);
        EXPECT_GE(data.size(), 16u);
        // The length is given explicitly because the mark ends in two zero bytes, which a plain C
        // string comparison would drop.
        EXPECT_EQ(data.substr(0, 8), std::string("KXDUMP\0\0", 8));
        size_t at = 16;
        // After the 16-byte header come records of a four-byte type, a four-byte size and the
        // data, without padding. A 12-byte stream at 16 has its data at 24, and the next record
        // starts at 36.
        while (at + 8 <= data.size()) {
            uint32_t type = u32(data, at), size = u32(data, at + 4);
            EXPECT_LE(at + 8 + size, data.size()) << "stream runs past the end";
            // A size beyond the end fails the check above but does not throw, as substr cuts it to
            // the bytes that are left.
            dump.streams[type] = data.substr(at + 8, size);
            at += 8 + size;
        }
        dumps.push_back(dump);
    }
    closedir(d);
    return dumps;
}



#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer takes the re-raised fault over and ends the process with its own
// report and exit code; the dump has been written by then all the same.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool endedCrashed(int status, int sig) {
    // Exit code 0 still counts as a failure here: it means that the failing function returned and
    // the child reached its _exit(0).
    if (kSanitized && WIFEXITED(status)) return WEXITSTATUS(status) != 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// Runs the failure in a child with the writer installed; returns its wait status.
int crashChild(const std::string& folder, const std::function<void()>& fail) {
    pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        // These crashes are intended, so the child asks for no core files.
        setrlimit(RLIMIT_CORE, &none);
        installCrashHandler(folder);
        fail();
        // _exit skips exit handlers and destructors; otherwise a child that survived would go on
        // with the parent's tests or delete its temp folder.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The pointer itself is volatile, so the compiler cannot reason about the address it holds. 0x10
// rather than 0 gives the dump a fault address that can be told from an unset field.
int* volatile g_badAddress = reinterpret_cast<int*>(0x10);

volatile bool g_deeper = true;
// Three things keep the recursion real: the volatile flag hides that it never ends, the read of
// pad after the call rules out a tail call, and noinline keeps the code at the one address the
// backtrace check looks for. Each level uses at least 512 bytes of stack.
__attribute__((noinline)) int recurseForever(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return (g_deeper ? recurseForever(depth + 1) : 0) + pad[0];
}

TEST(CrashDump, EachFailureEndsCrashedWithOneDump) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        int signal;
        // Otherwise the value expected at the end of the assertion stream: 1 for an invalid
        // parameter, 2 for a pure virtual call.
        int assertionKind;      // 0: no assertion stream
        uint64_t faultAddress;  // checked when not 0
    };
    const Case cases[] = {
        {"null write", [] { *g_badAddress = 1; }, SIGSEGV, 0, 0x10},
        // Only the alternate stack lets the handler run at all here.
        {"stack overflow", [] { recurseForever(0); }, SIGSEGV, 0, 0},
        {"abort", [] { abort(); }, SIGABRT, 0, 0},
        {"raised SIGFPE", [] { raise(SIGFPE); }, SIGFPE, 0, 0},
        {"raised SIGBUS", [] { raise(SIGBUS); }, SIGBUS, 0, 0},
        {"raised SIGILL", [] { raise(SIGILL); }, SIGILL, 0, 0},
        {"pure virtual call", [] { delete static_cast<PureBase*>(new PureDerived); }, SIGABRT, 2, 0},
        {"invalid parameter",
         [] { CrashDumpWriter::reportInvalidParameter("width > 0", "scaleImage", "scale.cpp", 42); }, SIGABRT, 1, 0},
    };
    const std::regex guidName("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.dmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case is what makes the count of exactly one dump meaningful.
        kztest::TempDir dir;
        std::string folder = dir.file("Kavex/Kavex/Dumps");  // created by the set-up
        int status = crashChild(folder, c.fail);
        EXPECT_TRUE(endedCrashed(status, c.signal)) << "status " << status;

        std::vector<Dump> dumps = readDumps(folder);
        // ASSERT leaves the whole test, so the remaining cases are skipped; it has to, because
        // dumps[0] is used next. The ASSERTs before at() and before fixed offsets guard in the
        // same way.
        ASSERT_EQ(dumps.size(), 1u);
        Dump& dump = dumps[0];
        EXPECT_TRUE(std::regex_match(dump.name, guidName)) << dump.name;

        ASSERT_EQ(dump.streams.count(kx::kDumpStreamInfo), 1u);
        const std::string& info = dump.streams.at(kx::kDumpStreamInfo);
        ASSERT_EQ(info.size(), 12u);
        EXPECT_EQ(u32(info, 0), 3u);
        EXPECT_NE(u32(info, 8), 0u);

        ASSERT_EQ(dump.streams.count(kx::kDumpStreamSignal), 1u);
        const std::string& sig = dump.streams.at(kx::kDumpStreamSignal);
        EXPECT_EQ(static_cast<int>(u32(sig, 0)), c.signal);
        if (c.faultAddress) {
            // The address is the 64-bit value at byte 16 of the signal stream. A memory stream is
            // required only for cases that state an address.
            EXPECT_EQ(u64(sig, 16), c.faultAddress) << "fault address";
            EXPECT_EQ(dump.streams.count(kx::kDumpStreamMemory), 1u);
        }
        // operator[] yields an empty string for a missing stream, so the comparison fails instead
        // of throwing. Frames are eight bytes each, so more than one is required.
        EXPECT_GT(dump.streams[kx::kDumpStreamBacktrace].size(), 8u);
        EXPECT_NE(dump.streams[kx::kDumpStreamMaps].find("[stack]"), std::string::npos);

        if (c.assertionKind == 0) {
            EXPECT_EQ(dump.streams.count(kx::kDumpStreamAssertion), 0u);
            continue;
        }
        ASSERT_EQ(dump.streams.count(kx::kDumpStreamAssertion), 1u);
        const std::string& a = dump.streams.at(kx::kDumpStreamAssertion);
        // Three text fields of 256 bytes fill 0 to 767, the line number is at 768 and the kind at
        // 772, which makes 776.
        ASSERT_EQ(a.size(), 776u);
        EXPECT_EQ(u32(a, 772), static_cast<uint32_t>(c.assertionKind));
        // Each field holds up to 128 two-byte characters, and the low byte of each is enough for
        // the ASCII texts used here. Field 1 starts at byte 256, so its third character is read at
        // 260.
        auto text = [&](size_t field) {
            std::string out;
            for (size_t i = 0; i < 128 && a[field * 256 + i * 2]; ++i) out += a[field * 256 + i * 2];
            return out;
        };
        if (c.assertionKind == 1) {
            EXPECT_EQ(text(0), "width > 0");
            EXPECT_EQ(text(1), "scaleImage");
            EXPECT_EQ(text(2), "scale.cpp");
            EXPECT_EQ(u32(a, 768), 42u);
        } else {
            // A pure virtual call has no expression, function or file to report, so the texts are
            // empty and the line is 0.
            EXPECT_EQ(text(0) + text(1) + text(2), "");
            EXPECT_EQ(u32(a, 768), 0u);
        }
    }
}

// The failing thread is not the one that installed the writer: it has to have
// an alternate stack of its own, or an overflow kills the process without a dump.
TEST(CrashDump, StackOverflowOnAnyThreadWritesItsDump) {
    struct Case {
        const char* name;
        std::function<void()> overflowOnAThread;
    };
    const Case cases[] = {
        {"gcore thread",
         [] {
             struct Overflow : gcore::Thread {
                 int run(void*) override { return recurseForever(0); }
             } thread;
             thread.setThreadName("kz-overflow");
             thread.start(nullptr);
             // Keeps the child from reaching its _exit(0) before the thread has overflowed; the
             // join is not expected to return.
             thread.join();
         }},
        {"thread that logged",
         [] {
             std::thread t([] {
                 pthread_setname_np(pthread_self(), "kz-overflow");
                 KX_LOG_INFO("about to fail\n");
                 recurseForever(0);
             });
             t.join();
         }},
        // Threads that neither gcore made nor the logger saw: a library's.
        {"plain std::thread",
         [] {
             // std::thread starts through pthread_create, so with signal stacks enabled the
             // replacement function sets one up before this lambda runs.
             std::thread t([] {
                 pthread_setname_np(pthread_self(), "kz-overflow");
                 recurseForever(0);
             });
             t.join();
         }},
        {"QThread",
         [] {
             struct Overflow : QThread {
                 void run() override { recurseForever(0); }
             } thread;
             // Qt gives the object name to the system thread as it starts, so the name has to be
             // set before start().
             thread.setObjectName("kz-overflow");
             thread.start();
             thread.wait();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kztest::TempDir dir;
        int status = crashChild(dir.path(), c.overflowOnAThread);
        EXPECT_TRUE(endedCrashed(status, SIGSEGV)) << "status " << status;
        std::vector<Dump> dumps = readDumps(dir.path());
        ASSERT_EQ(dumps.size(), 1u);
        Dump& dump = dumps[0];
        EXPECT_EQ(dump.streams[kx::kDumpStreamThread], "kz-overflow");
        const std::string& info = dump.streams[kx::kDumpStreamInfo];
        ASSERT_EQ(info.size(), 12u);
        EXPECT_NE(u32(info, 8), 0u);
        // The backtrace is the failing thread's own: it runs through the recursion.
        const std::string& frames = dump.streams[kx::kDumpStreamBacktrace];
        const uint64_t begin = reinterpret_cast<uint64_t>(&recurseForever);
        int inRecursion = 0;
        // A return address into the function lies after its first byte, hence the strict lower
        // bound, and 256 bytes are taken as the extent of its code. A trace of the handler alone
        // would count 0.
        for (size_t at = 0; at + 8 <= frames.size(); at += 8)
            if (u64(frames, at) > begin && u64(frames, at) < begin + 256) ++inRecursion;
        EXPECT_GT(inRecursion, 10);
    }
}

// Two crashes of the same program, and a crash of a child forked after the
// set-up, never share a file name.
TEST(CrashDump, EveryCrashGetsItsOwnFile) {
    kztest::TempDir dir;
    for (int i = 0; i < 2; ++i) {
        int status = crashChild(dir.path(), [] {
            // The inner child inherits the handler and all state from its set-up, so a file name
            // fixed at install time would be used by both processes.
            pid_t inner = fork();
            if (inner == 0) *g_badAddress = 1;
            int st = 0;
            // Waiting lets the inner dump be finished before the outer process crashes and the
            // test counts the files.
            waitpid(inner, &st, 0);
            *g_badAddress = 1;
        });
        EXPECT_TRUE(endedCrashed(status, SIGSEGV)) << status;
    }
    std::vector<Dump> dumps = readDumps(dir.path());
    // Two rounds with an inner and an outer crash each.
    EXPECT_EQ(dumps.size(), 4u);
}

// With no callbacks the program says nothing about a crash: the dump is the
// only trace, on standard error as well.
TEST(CrashDump, ACrashWritesItsDumpAndSaysNothing) {
    kztest::TempDir dir;
    // Lies beside the dumps folder, not in it, since readDumps takes every file it finds for a
    // dump.
    const std::string errors = dir.file("stderr.txt");
    int status = crashChild(dir.file("dumps"), [&] {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The redirection happens after the handler is installed, so the file catches what is
        // written from here on, through the crash itself.
        dup2(fd, STDERR_FILENO);
        *g_badAddress = 1;
    });
    EXPECT_TRUE(endedCrashed(status, SIGSEGV)) << status;
    EXPECT_EQ(readDumps(dir.file("dumps")).size(), 1u);
    // A sanitizer prints its own report to standard error, so silence can be expected only without
    // one.
    if (!kSanitized) {
        EXPECT_EQ(kztest::readFile(errors), "");
    }
}

// A handler installed before ours still sees the signal afterwards.
TEST(CrashDump, EarlierHandlerIsChained) {
    kztest::TempDir dir;
    int status = crashChild(dir.path(), [] {});  // warm-up: nothing fails
    EXPECT_TRUE(WIFEXITED(status));
    // Forks by hand because crashChild installs the writer first, while here the other handler has
    // to be in place before it.
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction act {};
        // Exit code 77 shows that this handler ran; if it were not reached, the child would not
        // end with that code.
        act.sa_handler = [](int) { _exit(77); };
        sigaction(SIGABRT, &act, nullptr);
        installCrashHandler(dir.path());
        abort();
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77) << status;
    EXPECT_EQ(readDumps(dir.path()).size(), 1u);
}

TEST(CrashDump, ServiceDumpsFolderFollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(serviceDumpsFolder(), "/data/home/Kavex/Kavex/Dumps");
    // Tests the pointer, not the saved text, so a variable that was set but empty is put back as
    // empty. The environment is shared by the whole program, and later tests rely on it.
    if (old) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
