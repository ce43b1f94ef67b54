/*
 * Fetches https addresses with libcurl and streams the body into a writer object, which keeps it
 * in memory or in a file. A download lets the writer prepare itself from the address, checks the
 * scheme, runs one transfer on a fresh handle, then has the writer finish before judging the
 * outcome. While the transfer runs, libcurl calls back into two static functions that pass bytes
 * to the writer and progress to an optional target, whose cancel flag ends the transfer. A
 * separate request without a body asks a server for a file's length. The same common options,
 * limits and certificate choice apply to both kinds of request.
 */
#include "app-desktop/updateservice/download_helper.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"

namespace {

constexpr const char* kDefaultUserAgent = "libcurl-agent/1.0";

// Passed to libcurl as a raw pointer, so the instance has to outlive curl_easy_perform; both users
// keep it on the stack beside the handle.
struct ProgressData {
    CURL* handle;
    DownloadProgressCallbackBase* target;
};

struct WriteData {
    CURL* handle;
    DownloadDataWriterBaseObj* writer;
    DownloadWriteRecord* record;
};

// Called by libcurl during a transfer. Zero lets it go on and a non-zero value makes
// curl_easy_perform end with an error, so a raised cancel flag takes effect at the next call.
// Without a target the transfer simply runs on.
int progressFunction(void* user, curl_off_t total, curl_off_t now, curl_off_t uploadTotal, curl_off_t uploadNow) {
    auto* data = static_cast<ProgressData*>(user);
    if (!data || !data->target) return 0;
    if (data->target->cancelRequested.load()) return 1;
    double elapsed = 0;
    curl_off_t speed = 0;
    curl_easy_getinfo(data->handle, CURLINFO_TOTAL_TIME, &elapsed);
    // The double speed and length infos are deprecated; their _T forms give the same.
    curl_easy_getinfo(data->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    // libcurl gives bytes per second and the target receives units of 1024 bytes: 1048576 becomes
    // 1024.0. The target's own return value goes back to libcurl, so it can end the transfer as
    // well.
    return data->target->DownloadProgressCallback(total, now, uploadTotal, uploadNow, elapsed,
                                                  static_cast<double>(speed) / 1024.0);
}

bool isSuccessStatus(long status) { return status >= 200 && status < 300; }

// libcurl treats any return other than the number of bytes it offered as a write error and stops.
// A writer's negative result therefore becomes 0, as a direct cast to size_t would turn -1 into a
// huge count.
size_t writeFunction(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<WriteData*>(user);
    // The body of an error answer is nobody's data: stop before a byte of it lands.
    long status = 0;
    if (curl_easy_getinfo(w->handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && !isSuccessStatus(status))
        return 0;
    const int64_t taken = w->writer->DataWriterCallback(data, size, count, w->record);
    return taken < 0 ? 0 : static_cast<size_t>(taken);
}

// A file named in the settings wins and is not checked for existence here. Otherwise the bundle in
// the certificates folder is used if it is there. An empty result makes setCommonOptions leave
// CURLOPT_CAINFO alone, so libcurl falls back to its own default.
std::string caFileFor(const DownloadSettings& settings) {
    if (!settings.caFile.empty()) return settings.caFile;
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    KavexFileURI certificates = fm ? fm->certificatesDirectory() : KavexFileURI();
    if (!certificates || certificates->getPath().empty()) return std::string();
    KavexFileURI bundle = certificates->withChild("curl-ca-bundle.crt");
    return fm->pathExists(bundle) ? bundle->getAbsolutePath() : std::string();
}

// With a stored agent "App/3" and AppVersion "2.5" this gives "App/3 UpdateService/2.5"; with no
// stored agent the plain default is used.
std::string userAgentText() {
    KXUserSettings settings = newUserSettings();
    if (!settings || !settings->ValueExistsForKey("KavexUserAgentString")) return kDefaultUserAgent;
    return settings->ValueForKeyString("KavexUserAgentString") + " UpdateService/" + settings->ValueForKeyString("AppVersion");
}

// Options every transfer of the service has, https only and bounded.
CURLcode setCommonOptions(CURL* h, const std::string& url, const std::string& userAgent,
                          const DownloadSettings& settings, const std::string& caFile) {
    CURLcode rc = CURLE_OK;
    // Keeps the first failure only. The later options are still set, but their results cannot hide
    // the earlier error.
    auto opt = [&](CURLcode r) {
        if (rc == CURLE_OK) rc = r;
    };
    opt(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    opt(curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str()));
    opt(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    // Applied to redirects separately from the first address: without it a server could answer
    // with a redirect to another protocol that libcurl accepts by default.
    opt(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    opt(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    opt(curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings.maxRedirects));
    opt(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
    opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!caFile.empty()) opt(curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str()));
    opt(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds));
    // Works as a pair with the next option: the transfer ends once its speed has stayed below the
    // byte limit for this many seconds. That bounds a stalled download without putting a limit on
    // the total time of a slow one.
    opt(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTimeSeconds));
    opt(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimitBytes));
    // Keeps libcurl from using signals for its timeouts, since transfers run on worker threads of
    // a process with several threads.
    opt(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    return rc;
}

using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;

KXReturnCode refusedUrl(const std::string& url) {
    return makeReturnCode(DownloadCode::kTransferFailed, "Refused: not an https address: " + url);
}

KXReturnCode curlFailure(CURLcode rc) { return makeReturnCode(DownloadCode::kTransferFailed, curl_easy_strerror(rc)); }

}  // namespace

KXReturnCode DownloadDataWriterBaseObj::PreProcessURL(const std::string&) { return makeReturnCode(0); }
KXReturnCode DownloadDataWriterBaseObj::Finish() { return makeReturnCode(0); }

// Returns the bytes taken, or -1 when there is no buffer or the block would pass the limit. A
// block is stored whole or not at all.
int64_t MemoryDataWriterObj::DataWriterCallback(const char* data, size_t size, size_t count,
                                                DownloadWriteRecord* record) {
    if (!record || !record->buffer) return -1;
    const size_t n = size * count;
    // Written as a subtraction so that the sum cannot overflow. The buffer grows only after this
    // check, so its size stays at or below m_maxBytes and the difference does not wrap. With a
    // limit of 100 and 90 bytes held, 10 more fit and 11 are refused.
    if (n > m_maxBytes - record->buffer->size()) return -1;
    record->buffer->append(data, n);
    record->byteCount += n;
    KX_LOG_NOISE("%s: wrote %ld bytes to memory stream\n", "MemoryDataWriterObj::DataWriterCallback",
                 static_cast<long>(n));
    return static_cast<int64_t>(n);
}

FileDataWriterObj::FileDataWriterObj(KavexFileURI destination, bool destinationIsFile)
    : m_destination(std::move(destination)), m_destinationIsFile(destinationIsFile) {}

// Closes a file that is still open because Finish was not reached; Finish clears the pointer, so
// the file is not closed twice.
FileDataWriterObj::~FileDataWriterObj() {
    if (m_record.file) fclose(m_record.file);
}

KXReturnCode FileDataWriterObj::PreProcessURL(const std::string& url) {
    if (m_destinationIsFile) return makeReturnCode(0);
    const size_t slash = url.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? std::string() : url.substr(slash + 1);
    // The name comes from a server: one safe component or nothing.
    const std::optional<std::string> safe = name.empty() ? std::nullopt : safePathComponent(name);
    if (!safe || !m_destination)
        return makeReturnCode(DownloadCode::kNoFileName,
                              "Provided URL doesn't have a valid filename component or is only a filename component: " +
                                  url);
    m_destination = m_destination->withChild(*safe);
    return makeReturnCode(0);
}

// Must run after PreProcessURL, which may still add the file name to the destination. An empty
// path makes the write callback refuse every block.
DownloadWriteRecord* FileDataWriterObj::GetWriteTarget() {
    m_record.path = m_destination ? m_destination->getAbsolutePath() : std::string();
    return &m_record;
}

int64_t FileDataWriterObj::DataWriterCallback(const char* data, size_t size, size_t count,
                                              DownloadWriteRecord* record) {
    if (m_failed || !record || record->path.empty()) return -1;
    if (!record->file) {
        // Opened at the first block, not earlier, so an error answer, which writeFunction stops
        // before this point, neither creates nor empties a file. O_NOFOLLOW refuses a link in the
        // file's place, and mode 0600 keeps a new file private to the user.
        const int fd = open(record->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        record->file = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (!record->file) {
            // Not logged here: the failed write comes back as 30011 and the callers log the chain.
            if (fd >= 0) close(fd);
            m_failed = true;
            return -1;
        }
    }
    // fwrite counts items, so the result is multiplied by the item size to give libcurl bytes. A
    // short write also sets m_failed, which makes later blocks and Finish fail.
    const size_t written = fwrite(data, size, count, record->file);
    if (written != count) m_failed = true;
    return static_cast<int64_t>(written * size);
}

KXReturnCode FileDataWriterObj::Finish() {
    // No open file means either that nothing was opened, which counts as success, or that opening
    // failed, which m_failed remembers.
    if (!m_record.file)
        return m_failed ? makeReturnCode(DownloadCode::kTransferFailed, "Failed writing file") : makeReturnCode(0);
    // fclose writes out what stdio still buffers, so a full disk may show up only here; its result
    // matters as much as that of the writes.
    const bool closed = fclose(m_record.file) == 0;
    m_record.file = nullptr;
    if (!closed || m_failed)
        return makeReturnCode(DownloadCode::kTransferFailed,
                              "Failed writing " + m_record.path + ": " + strerror(errno));
    return makeReturnCode(0);
}

DownloadHelper::DownloadHelper(DownloadSettings settings) : m_settings(std::move(settings)) {}

bool DownloadHelper::isHttpsUrl(const std::string& url) {
    const std::string scheme = "https://";
    if (url.size() <= scheme.size() || toLower(url.substr(0, scheme.size())) != scheme) return false;
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#' && url.find_first_of(" \t\r\n") == std::string::npos;
}

// The writer is prepared before the address is checked, so a bad address that the writer also
// rejects is reported as kPreProcessFailed with the writer's result attached.
KXReturnCode DownloadHelper::Download(const std::string& url, const std::shared_ptr<DownloadDataWriterBaseObj>& writer) {
    m_writer = writer;
    m_lastStatus = 0;
    if (!writer) return makeReturnCode(DownloadCode::kPreProcessFailed, "Failed to pre-process URL!");
    KXReturnCode prepared = writer->PreProcessURL(url);
    if (!prepared || !prepared->ok())
        return makeReturnCode(DownloadCode::kPreProcessFailed, "Failed to pre-process URL!", prepared);
    if (!isHttpsUrl(url)) return refusedUrl(url);

    CurlHandle h(curl_easy_init(), curl_easy_cleanup);
    if (!h) return makeReturnCode(DownloadCode::kNoHandle);
    const std::string agent = userAgentText();
    ProgressData progress{h.get(), m_progressTarget};
    WriteData write{h.get(), writer.get(), writer->GetWriteTarget()};
    CURLcode rc = setCommonOptions(h.get(), url, agent, m_settings, caFileFor(m_settings));
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, progressFunction);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &progress);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, writeFunction);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &write);
    if (rc == CURLE_OK) rc = curl_easy_perform(h.get());
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &m_lastStatus);
    // Runs whatever the transfer's result, so that a file is flushed and closed on failure too;
    // its own result counts only when the transfer succeeded.
    KXReturnCode finished = writer->Finish();

    // A write error is held back until the status has been looked at. A 404 with a body makes
    // writeFunction return 0, which libcurl reports as a write error, and the caller should see
    // "HTTP status 404" instead. With a 2xx status the write error is real and is returned below.
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) return curlFailure(rc);
    if (m_lastStatus != 0 && !isSuccessStatus(m_lastStatus))
        return makeReturnCode(DownloadCode::kTransferFailed,
                              "HTTP status " + std::to_string(m_lastStatus) + " from " + url);
    if (rc != CURLE_OK) return curlFailure(rc);
    if (!finished->ok()) return finished;
    return makeReturnCode(0);
}

// Asks for the headers only. On success size holds the announced length; a status other than
// exactly 200 counts as not found, which is narrower than the 2xx range Download accepts.
KXReturnCode DownloadHelper::GetRemoteFileSize(const std::string& url, uint64_t& size, const DownloadSettings& settings,
                                               DownloadProgressCallbackBase* progressTarget) {
    if (!isHttpsUrl(url)) return refusedUrl(url);
    CurlHandle h(curl_easy_init(), curl_easy_cleanup);
    if (!h) return makeReturnCode(DownloadCode::kNoHandle, curl_easy_strerror(CURLE_FAILED_INIT));
    ProgressData progress{h.get(), progressTarget};
    CURLcode rc = setCommonOptions(h.get(), url, kDefaultUserAgent, settings, caFileFor(settings));
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_HEADER, 0L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, progressFunction);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &progress);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    if (rc == CURLE_OK) rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK) return curlFailure(rc);

    long status = 0;
    if (curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return makeReturnCode(0);
    const std::string notFound = "Error: " + url + " not found!";
    if (status != 200) return makeReturnCode(DownloadCode::kNotFound, notFound);
    curl_off_t length = -1;
    rc = curl_easy_getinfo(h.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (rc != CURLE_OK) return curlFailure(rc);
    // libcurl reports -1 when the server announced no length, and such a file is treated as not
    // found.
    if (length < 0) return makeReturnCode(DownloadCode::kNotFound, notFound);
    // Assigned before the zero test, so with kZeroLength the caller gets a failure and a size of
    // 0.
    size = static_cast<uint64_t>(length);
    if (length == 0)
        return makeReturnCode(DownloadCode::kZeroLength, "Zero byte file found - or file missing (thanks CURL)");
    return makeReturnCode(0);
}
