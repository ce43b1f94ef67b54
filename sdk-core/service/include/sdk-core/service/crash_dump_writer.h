#pragma once
// Crash dumps of a program: a sigaction handler on an alternate stack (each
// thread has its own: once the writer is installed, every thread the program
// starts, whoever starts it, sets one up first; sdk-core/gcore also gives one
// to its threads and to every thread that logs) for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT writes, with async-signal-safe
// calls only, one dump file "<GUID>.dmp" into the dumps folder, then hands the
// signal on (the handler installed before, or the default action), so the
// process always ends as crashed, never with an exit code that reads as a
// clean end. The file takes the place of a system minidump and its name of a
// system-made GUID: this platform has neither writer, so the information and
// assertion streams keep the minidump's stream types.
//
// Dump file layout (all integers little-endian):
//   header: "KXDUMP\0\0", u32 version (1), u32 reserved
//   streams until end of file: u32 type, u32 size, size bytes of data
// Stream types:
//   0x47670001 information: u32 flags (3 = both ids valid), u32 writing thread
//              id, u32 failing thread id
//   0x47670002 assertion (pure virtual calls and invalid parameters only):
//              expression, function, file as 128 UTF-16 units each, zero
//              padded; u32 line; u32 kind (1 invalid parameter, 2 pure call)
//   0x4B580001 signal: i32 signal, i32 si_code, u32 pid, u32 reserved,
//              u64 fault address, u64 instruction address
//   0x4B580002 backtrace: u64 return addresses, innermost first
//   0x4B580003 memory: u64 start address, then up to 256 bytes around the
//              failing instruction
//   0x4B580004 maps: the text of /proc/self/maps
//   0x4B580005 thread: the failing thread's name
#include <cstdint>
#include <string>

namespace kx {

constexpr uint32_t kDumpStreamInfo = 0x47670001;
constexpr uint32_t kDumpStreamAssertion = 0x47670002;
constexpr uint32_t kDumpStreamSignal = 0x4B580001;
constexpr uint32_t kDumpStreamBacktrace = 0x4B580002;
constexpr uint32_t kDumpStreamMemory = 0x4B580003;
constexpr uint32_t kDumpStreamMaps = 0x4B580004;
constexpr uint32_t kDumpStreamThread = 0x4B580005;

constexpr uint32_t kAssertionInvalidParameter = 1;
constexpr uint32_t kAssertionPureCall = 2;

}  // namespace kx

// One writer per process, installed once at start and never removed.
class CrashDumpWriter {
public:
    enum HandlerKinds : int {
        kHandleCrashSignals = 1,     // unhandled faults: the five signals
        kHandleInvalidParameter = 2, // reportInvalidParameter
        kHandlePureCall = 4,         // pure virtual calls
        kHandleAll = 7,
    };

    // Installs the handlers; a later writer takes over from an earlier one
    // (the newest serves). The folder must exist for dumps to be written;
    // nothing is reported if not. Destroying a writer does not uninstall it.
    explicit CrashDumpWriter(const std::string& dumpFolder, int handlerKinds = kHandleAll);
    CrashDumpWriter(const CrashDumpWriter&) = delete;
    CrashDumpWriter& operator=(const CrashDumpWriter&) = delete;

    bool installed() const { return m_installed; }
    const std::string& dumpFolder() const { return m_folder; }

    // A caller found a parameter it cannot go on with: writes a dump with an
    // assertion stream of kind 1, then aborts. Does not return.
    [[noreturn]] static void reportInvalidParameter(const char* expression, const char* function, const char* file,
                                                    unsigned line);

private:
    std::string m_folder;
    bool m_installed = false;
};

// The service programs' dumps folder: the application-data folder + "Kavex/Dumps".
std::string serviceDumpsFolder();

// Creates the folder (with parents, mode 0700) when needed and installs the
// writer for the rest of the process. The empty folder means serviceDumpsFolder().
// Meant for the main thread at start, before other threads exist.
void installCrashHandler(const std::string& dumpFolder = std::string());
