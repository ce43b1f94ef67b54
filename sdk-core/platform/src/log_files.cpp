#include "sdk-core/platform/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "file_ops.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_times.h"

namespace {

bool isSafeComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

bool isValidJobId(const std::string& jobId) {
    if (jobId.empty() || jobId.size() > 64)
        return false;
    for (char c : jobId) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string exportWorkerLogName(const std::string& jobId) {
    return isValidJobId(jobId) ? std::string(kExportWorkerLogFamily) + "_" + jobId : std::string();
}

std::string logFilePathFor(const std::string& programName) {
    if (!isSafeComponent(programName))
        return "";
    KavexFileManager_Win files;
    KavexFileURI folder = files.logsDirectory();
    if (folder->getPath().empty())
        return "";
    // Logs name the user's media: only the user may read them.
    if (kzplatform::makeFolders(folder->getPath(), 0700) == kzplatform::MakeFolders::Failed)
        return "";
    chmod(folder->getPath().c_str(), 0700);

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "-%d-%d-%d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::string path = folder->withChild(programName + name)->getPath();

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return "";
    fchmod(fd, 0600);
    close(fd);
    pruneOldLogFiles(programName, folder->getPath());
    // A job's own files never reach four; the jobs' logs are pruned as one family too.
    if (startsWith(programName, std::string(kExportWorkerLogFamily) + "_"))
        pruneOldLogFiles(kExportWorkerLogFamily, folder->getPath());
    return path;
}

std::vector<std::string> listLogFiles(const std::string& programName, const std::string& folder) {
    std::vector<std::string> out;
    if (programName.empty())
        return out;
    // The export workers' family name matches every job's file; a program's own
    // name matches "<name>-2..." anywhere in the path, so "<name>X-2..." is another program.
    const std::string needle = programName == kExportWorkerLogFamily ? programName : programName + "-2";
    KavexFileManager_Win files;
    for (const KavexFileURI& entry : files.listFolder(makeFileURI(folder))) {
        const std::string path = entry->getPath();
        if (path.find(needle) != std::string::npos)
            out.push_back(path);
    }
    return out;
}

int64_t logFileCreationTime(const std::string& path) {
    int64_t now = int64_t(time(nullptr));
    if (path.find(".log") == std::string::npos)
        return now;
    // A file copied with its old times keeps counting as old.
    int64_t t = 0;
    return fileContentTime(path, &t) ? t : now;
}

void pruneOldLogFiles(const std::string& programName, const std::string& folder) {
    std::vector<std::string> files = listLogFiles(programName, folder);
    if (files.size() < 4)
        return;
    int64_t now = int64_t(time(nullptr));
    KavexFileManager_Win manager;
    for (const std::string& f : files)
        if (now - logFileCreationTime(f) > kLogMaxAgeSeconds)
            manager.deletePath(makeFileURI(f));
}

namespace {

struct ProgramRow {
    const char* program;
    LogSetup setup;
};

const ProgramRow kPrograms[] = {
    {"KavexDesktopApp", {"KavexDesktopApp", "********** ZMR START **********", LogSetupForm::WithMasks}},
    {"player", {"KavexPlayerPlugin", "********** PLAYER PLUGIN START **********", LogSetupForm::WithMasks, true}},
    {"osplayer", {"KavexOSPlayerPlugin", "********** OS PLAYER PLUGIN START **********", LogSetupForm::WithMasks, true}},
    {"catalog", {"KavexDesktopApp-Catalog", "*** START CATALOG ***", LogSetupForm::WithMasks}},
    {"settings", {"KavexDesktopApp-Settings", "*** START SETTINGS PLUGIN ***", LogSetupForm::WithMasks}},
    {"devices", {"KavexDesktopApp-Device", "*** START DEVICE PLUGIN ***", LogSetupForm::WithMasks}},
    {"KavexMediaService", {"KavexMediaService", "********** MEDIA SERVICE START **********"}},
    {"KavexMusicService", {"KavexMusicService", "********** MUSIC SERVICE START **********"}},
    {"KavexShareService",
     {"KavexShareService", "************ SHARE SERVICE START ************", LogSetupForm::ShareService}},
    {"KavexDeviceService", {"KavexDeviceService", "********** DEVICE SERVICE START **********"}},
    {"KavexMediaFolderService", {"KavexMediaFolderService", "********** MEDIA FOLDER SERVICE START **********"}},
    {"KavexAnalyticsService", {"KavexAnalyticsService", "********** Kavex Analytics Service START **********"}},
    {"KavexIDService", {"KavexIdentityService", "********** ID SERVICE START **********"}},
    {"KavexUpdateService", {"KavexUpdateService", "********** UPDATE SERVICE START **********"}},
    {"KavexAlertService", {"KavexAlertService", "********** ALERT SERVICE START **********"}},
};

}  // namespace

const LogSetup* programLogSetup(const std::string& program) {
    for (const ProgramRow& row : kPrograms)
        if (program == row.program)
            return &row.setup;
    return nullptr;
}

LogSetup exportWorkerLogSetup(const std::string& jobId) {
    return {exportWorkerLogName(jobId), "********** EXPORT WORKER JOB START **********"};
}

bool loggingConfigurationPresent() { return DebugSettingFile(kLoggingConfigurationFile).fileExists(); }

std::string setUpProgramLogging(const LogSetup& setup) {
    std::string path = logFilePathFor(setup.logName);
    if (setup.printPathOnStdout)
        std::printf("Log File = %s\n", path.c_str());
    if (path.empty())
        return path;
    bool verbose = loggingConfigurationPresent();
    int threshold = verbose ? gcore::kLogTrace : gcore::kLogWarning;
    switch (setup.form) {
    case LogSetupForm::Fixed:
        gcore::initGlobalLogger(threshold, path.c_str());
        break;
    case LogSetupForm::WithMasks:
        gcore::initGlobalLoggerWithMasks(threshold, 0, gcore::kLogCategory, gcore::kLogToFile, path.c_str());
        break;
    case LogSetupForm::ShareService:
        gcore::initGlobalLoggerWithMasks(threshold, verbose ? 64 : 0, gcore::kLogCategory, gcore::kLogToFile,
                                         path.c_str());
        break;
    }
    KX_LOG_INFO("\n\n%s\n\n", setup.banner.c_str());
    return path;
}

void kxpe_debug_log(const char* component, const char* format, ...) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d:%02d:%02dT%02d-%02d-%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string path = logFilePathFor("KXProcess");
    if (!component) {
        std::printf("kxpe_debug_log() WARNING component is NULL\n");
        component = "<null>";
    }
    // A missing format would be undefined behaviour in vprintf.
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {
        va_list copy;
        va_copy(copy, args);
        std::fprintf(f, "%s%s: ", stamp, component);
        std::vfprintf(f, format, copy);
        va_end(copy);
        std::fclose(f);
    }
    std::printf("%s%s: ", stamp, component);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}
