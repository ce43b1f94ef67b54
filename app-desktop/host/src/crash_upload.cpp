#include "app-desktop/host/crash_upload.h"

#include <curl/curl.h>

#include <QDebug>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app-desktop/host/system_state.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/platform_info.h"
#include "sdk-core/service/crash_dump_writer.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return cleanSystemText(line);
}

bool validAppIdentifier(const std::string& id) {
    return id.size() == 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

size_t discardBody(char*, size_t size, size_t n, void*) { return size * n; }

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The form's file parts are read through callbacks rather than as file data: libcurl
// gives a file-data part a Content-Type of its own, and the collector's parts carry
// only their content-disposition.
size_t readPart(char* buffer, size_t size, size_t n, void* file) {
    return std::fread(buffer, size, n, static_cast<FILE*>(file));
}
int seekPart(void* file, curl_off_t offset, int origin) {
    return fseeko(static_cast<FILE*>(file), offset, origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}
void closePart(void* file) { std::fclose(static_cast<FILE*>(file)); }

// The file belongs to the form and is closed with it. False when it cannot be read.
bool addFilePart(curl_mime* form, const char* name, const char* fileName, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0) {
        std::fclose(file);
        return false;
    }
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_filename(part, fileName);
    curl_mime_data_cb(part, curl_off_t(st.st_size), readPart, seekPart, closePart, file);
    return true;
}

int abortWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancelled(static_cast<const std::atomic<bool>*>(cancel)) ? 1 : 0;
}

// The collection service the host reports to: the installed file beside the programs
// (or /etc/kavex), then a tester's debug file member by member.
constexpr const char* kCrashConfigFile = "com.kavex.crashreports.json";
constexpr const char* kCrashDebugFile = "com.kavex.crashreport.json";

std::string installedCrashConfigPath() {
    if (const char* env = std::getenv("KAVEX_CRASH_REPORT_CONFIG"); env && *env) return env;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string beside(exe, size_t(n));
        beside = beside.substr(0, beside.rfind('/') + 1) + kCrashConfigFile;
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
    const std::string system = std::string("/etc/kavex/") + kCrashConfigFile;
    return access(system.c_str(), R_OK) == 0 ? system : std::string();
}

void takeFrom(const DebugSetting& setting, CrashUploadOptions* options) {
    auto take = [&setting](const char* key, std::string& into) {
        std::string value = setting.getString(key);
        if (!value.empty()) into = value;
    };
    take("serviceUrl", options->serviceUrl);
    take("appIdentifier", options->appIdentifier);
    take("packageId", options->packageId);
    take("caFile", options->caFile);
}

}  // namespace

CrashDumpUploader::CrashDumpUploader(CrashUploadOptions options) : m_options(std::move(options)) {}

bool CrashDumpUploader::configuredForHttps() const {
    return validAppIdentifier(m_options.appIdentifier) && m_options.serviceUrl.rfind("https://", 0) == 0;
}

int CrashDumpUploader::uploadAll(bool userConsented) {
    if (!userConsented) return 0;
    const std::string folder = m_options.dumpsFolder.empty() ? hostDumpsFolder() : m_options.dumpsFolder;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return 0;
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    }
    if (dumps.empty()) return 0;
    if (!configuredForHttps()) {
        // Reported once a dump waits: without an https collector configured the dumps
        // would pile up at every start with nothing saying why.
        KX_LOG_ERROR("CrashDumpUploader::uploadAll failed: the crash service is not configured for https\n");
        return 0;
    }
    std::sort(dumps.begin(), dumps.end(), [](const fs::path& a, const fs::path& b) {
        return lower(a.filename().string()) < lower(b.filename().string());
    });
    int delivered = 0;
    for (const fs::path& dump : dumps) {
        if (cancelled(m_options.cancel)) break;
        // The dump holds process memory: only the user may read it.
        ::chmod(dump.c_str(), 0600);
        fs::path description = dump.parent_path() / (dump.stem().string() + ".log");
        // A dump is never sent with a description that could not be written.
        if (!writeDescription(description.string())) continue;
        if (!uploadDump(description.string(), dump.string())) continue;
        fs::remove(description, ec);
        fs::remove(dump, ec);
        ++delivered;
    }
    return delivered;
}

bool CrashDumpUploader::writeDescription(const std::string& path) const {
    KXUserAgent agent(m_options.settingsFolder, m_options.systemRoot);
    std::string manufacturer = readSmallFile((fs::path(m_options.systemRoot) / "sys/class/dmi/id/sys_vendor").string());
    char date[32] = {};
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &utc);

    std::string text = "Package: " + m_options.packageId + "\n" + "Version: " + agent.getAppVersion() +
                       "\nOS: " + agent.getOperatingSystem() + "\nVersion Name: ZMR\nManufacturer: " +
                       (manufacturer.empty() ? agent.getPlatform() : manufacturer) +
                       "\nModel: " + agent.getComputerModel() + "\n" + "Date: " + date + "\n\nMinidumpContainer\n";
    // Truncated on rewrite, so a shorter new text leaves no tail of an older one.
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        // Reported: the dump is then never sent, and nothing else says why.
        KX_LOG_ERROR("CrashDumpUploader::writeDescription failed: cannot write %s\n", path.c_str());
        return false;
    }
    ::fchmod(fileno(f), 0600);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool CrashDumpUploader::uploadDump(const std::string& descriptionPath, const std::string& dumpPath) const {
    // Only to a collector over https (the pass reports a missing one).
    if (!configuredForHttps()) return false;
    const std::string url = m_options.serviceUrl + "/api/2/apps/" + m_options.appIdentifier + "/crashes/upload";
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return false;
    // libcurl picks a random boundary and sets the matching content-type: a fixed
    // one could occur inside a dump's bytes and cut the form short.
    std::unique_ptr<curl_mime, MimeDeleter> form(curl_mime_init(curl.get()));
    if (!form || !addFilePart(form.get(), "log", "dumpFile.log", descriptionPath) ||
        !addFilePart(form.get(), "attachment0", "dumpFile.dmp", dumpPath))
        return false;

    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, m_options.caFile.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, m_options.timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBody);
    if (m_options.cancel) {
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(m_options.cancel));
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK && status >= 200 && status < 300) {
        KX_LOG_INFO("Dump file upload complete: %s\n", dumpPath.c_str());
        return true;
    }
    // The transfer's own error, or the HTTP status of a refused form.
    qDebug().noquote() << "Dump file upload failed.  HttpError:"
                       << (rc == CURLE_OK ? QString("HTTP %1").arg(status) : QString("CURLcode(%1)").arg(int(rc)))
                       << (rc == CURLE_OK ? QString("refused") : QString(curl_easy_strerror(rc)));
    return false;
}

std::string hostDumpsFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    KavexFileURI folder = files ? files->dumpsDirectory() : KavexFileURI();
    return folder ? folder->getAbsolutePath() : std::string();
}

void installHostCrashHandler() {
    const std::string folder = hostDumpsFolder();
    // Never the services' folder: an empty text would mean that one. Not
    // reported: the host's log does not exist yet when this runs.
    if (folder.empty())
        return;
    installCrashHandler(folder);
}

CrashUploadOptions hostCrashUploadOptions(const std::string& version) {
    CrashUploadOptions options;
    options.version = version;
    const std::string installed = installedCrashConfigPath();
    std::ifstream in(installed, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DebugSetting config(text);
    // Without it nothing is addressed; the pass says so once a dump waits.
    if (config.hasDocument()) takeFrom(config, &options);
    DebugSettingFile file(kCrashDebugFile);
    if (file.fileExists()) {
        if (std::unique_ptr<DebugSetting> debug = loadDebugSetting(file)) takeFrom(*debug, &options);
    }
    return options;
}
