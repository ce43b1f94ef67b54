#pragma once
// Log files of the programs: one file per program and start date in the logs folder
// (KavexFileManager::logsDirectory), old ones pruned at start, and the start-up
// set-up that configures the process-wide logger (sdk-core/gcore/logger.h).
// Thread-safe as far as the file system is; kxpe_debug_log takes no lock.
#include <cstdint>
#include <string>
#include <vector>

// "<folder>/<name>-<year>-<month>-<day>.log" from the local date, numbers without
// leading zeros; folder (0700) and file (0600) are created and old files pruned
// (an export job's name prunes the whole "KavexExportWorker" family as well).
// Empty when the name is not one safe file-name component or the file cannot be created.
std::string logFilePathFor(const std::string& programName);

// Entries of the folder (file manager listing: dot names skipped) whose path
// contains "<name>-2"; for the name "KavexExportWorker" itself, every entry
// whose path contains it (all jobs).
std::vector<std::string> listLogFiles(const std::string& programName, const std::string& folder);
// Seconds since 1970: the earlier of the file's birth and modification times for a
// path containing ".log"; the current time for anything else, or on failure, so that
// such a file is never old enough to delete.
int64_t logFileCreationTime(const std::string& path);
// With four or more files of the program, deletes those older than four days.
void pruneOldLogFiles(const std::string& programName, const std::string& folder);

constexpr int64_t kLogMaxAgeSeconds = 345600;
constexpr const char* kExportWorkerLogFamily = "KavexExportWorker";

// A job id reaches a file name: [A-Za-z0-9_-]{1,64}.
bool isValidJobId(const std::string& jobId);
// "KavexExportWorker_<job id>", or empty when the job id is not valid.
std::string exportWorkerLogName(const std::string& jobId);

// True when the logging configuration file of the debug folder can be opened.
bool loggingConfigurationPresent();

// How a program hands its configuration to the logger; all give outputs 4
// (the file only) and category mask 3.
enum class LogSetupForm {
    Fixed,         // initGlobalLogger
    WithMasks,     // initGlobalLoggerWithMasks, level mask 0
    ShareService,  // level mask 64 when the configuration file is present
};

struct LogSetup {
    std::string logName;
    std::string banner;  // printed at INFO between blank lines
    LogSetupForm form = LogSetupForm::Fixed;
    bool printPathOnStdout = false;  // "Log File = <path>" (the player plug-ins)
};

// The log name, banner and set-up form of each program of the suite, looked up by
// program ("KavexMediaService", "KavexDesktopApp", "catalog", "player", ...); null
// for a program that does not log. The export worker's name carries its job id.
const LogSetup* programLogSetup(const std::string& program);
// The export worker's set-up; empty log name (so no logging) for an invalid job id.
LogSetup exportWorkerLogSetup(const std::string& jobId);

// Runs once, early, in each program that logs: threshold 32 when the logging
// configuration file is present, else 2. Returns the log file path; empty (and no
// logger) when the file cannot be made.
std::string setUpProgramLogging(const LogSetup& setup);

// The process framework's own debug line into the "KXProcess" log and standard
// output, whatever the logger's configuration. The format supplies the line end.
void kxpe_debug_log(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
