// Downloads of a cloud medium's files: a dated folder under the user's
// folder, one worker per file up to ten, resumption by byte range; after a
// failure a worker deletes what it finishes from then on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <thread>

#include "app-desktop/mediaservice/sync/cloud_download_names.h"
#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_file.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "sdk-core/gcore/logger.h"
#include "transfer_handle.h"

namespace {

constexpr int64_t kRetryQuietSeconds = 182;
constexpr uint64_t kDownloadPhotoBytes = 2500000;

bool pathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes folder, ignoring a failure (it usually exists).
void makeDownloadFolder(const std::string& folder) { ::mkdir(folder.c_str(), 0755); }

// Makes folder and whatever of its parents is missing (a first download into
// a fresh pictures folder).
void makeDownloadRoot(const std::string& folder) {
    std::vector<std::string> missing;
    for (std::string f = folder; !f.empty() && f != "/" && !pathExists(f);) {
        missing.push_back(f);
        const size_t slash = f.find_last_of('/');
        if (slash == std::string::npos)
            break;
        f.resize(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        makeDownloadFolder(*it);
}

// The bytes of a job land in a file of their own beside its name, which
// replaces a file of that name only once whole: a failed download leaves
// the older file as it was. A link at either name is replaced, never followed.
std::string partialPath(const std::string& path) { return path + ".kxpart"; }

bool startPartialFile(const std::string& partial) {
    if (pathExists(partial) && ::unlink(partial.c_str()) != 0)
        return false;
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

}  // namespace

struct CloudSync::DownloadItem {
    CloudSync* owner = nullptr;
    std::string path, url;
    uint64_t received = 0;
    uint64_t attemptStart = 0;
    int64_t lastRetry = 0;
    kxsdk_file* file = nullptr;     // open for appending during one attempt
    gtl_value* capture = nullptr;   // response header lines of the attempt, as they arrive
    int bodyStatus = -1;            // status of the answer whose body arrives; -1 before its first byte
    bool misplaced = false;         // the attempt's 206 was for other bytes than asked for
    bool restarted = false;         // the file was started over once already
    uint64_t headSize = 0;          // the size the HEAD request announced; 0 when not asked or unknown
    uint64_t total = 0;             // the size the latest answer (or the HEAD) announced; 0 when unknown
};

namespace {

// The status of the latest answer in a list of captured header lines, or 0.
int latestCapturedStatus(gtl_value* lines) {
    int32_t count = 0;
    if (!lines || gtl_value_count(lines, &count) != 0)
        return 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        gtl_value* item = gtl_list_get(lines, i);
        if (!item || item->type != GTL_STRING || !item->data.s || std::strncmp(item->data.s, "HTTP/", 5) != 0)
            continue;
        const char* space = std::strchr(item->data.s, ' ');
        return space ? std::atoi(space + 1) : 0;
    }
    return 0;
}

// The value of the latest answer's header of this name ("Content-Range"), or nullptr.
const char* latestHeader(gtl_value* lines, const char* name) {
    int32_t count = 0;
    if (!lines || gtl_value_count(lines, &count) != 0)
        return nullptr;
    int32_t from = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        gtl_value* item = gtl_list_get(lines, i);
        if (item && item->type == GTL_STRING && item->data.s && std::strncmp(item->data.s, "HTTP/", 5) == 0) {
            from = i + 1;
            break;
        }
    }
    const size_t length = std::strlen(name);
    for (int32_t i = from; i < count; ++i) {
        gtl_value* item = gtl_list_get(lines, i);
        if (!item || item->type != GTL_STRING || !item->data.s || strncasecmp(item->data.s, name, length) != 0 ||
            item->data.s[length] != ':')
            continue;
        const char* value = item->data.s + length + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        return value;
    }
    return nullptr;
}

// A decimal number at text (a digit first); *end is where it stops.
bool readNumber(const char* text, const char** end, uint64_t* number) {
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    char* stop = nullptr;
    errno = 0;
    *number = std::strtoull(text, &stop, 10);
    *end = stop;
    return errno == 0;
}

// "bytes first-last/total" of the latest answer; total is 0 for "*".
bool latestContentRange(gtl_value* lines, uint64_t* first, uint64_t* last, uint64_t* total) {
    const char* value = latestHeader(lines, "Content-Range");
    if (!value || strncasecmp(value, "bytes ", 6) != 0)
        return false;
    const char* p = value + 6;
    if (!readNumber(p, &p, first) || *p++ != '-' || !readNumber(p, &p, last) || *p++ != '/' || *last < *first)
        return false;
    *total = 0;
    return std::strcmp(p, "*") == 0 || (readNumber(p, &p, total) && *p == '\0' && *total > *last);
}

// Whether the latest answer's "Content-Range" starts at the byte asked for.
bool rangeStartsAt(gtl_value* lines, uint64_t first) {
    uint64_t start = 0, last = 0, total = 0;
    return latestContentRange(lines, &start, &last, &total) && start == first;
}

// The size of the whole file as the latest answer announces it: the total of
// a 206's "Content-Range", the "Content-Length" of a 200. An answer that
// announces none takes the HEAD's size, and a "*" total without one the
// range's end. 0 when nothing is known.
uint64_t announcedSize(gtl_value* lines, int status, uint64_t headSize) {
    uint64_t first = 0, last = 0, total = 0;
    if (status == 206) {
        if (!latestContentRange(lines, &first, &last, &total))
            return 0;
        return total ? total : headSize ? headSize : last + 1;
    }
    const char* length = status == 200 ? latestHeader(lines, "Content-Length") : nullptr;
    const char* end = nullptr;
    return length && readNumber(length, &end, &total) && *end == '\0' ? total : headSize;
}

}  // namespace

size_t writeDownloadChunk(const void* data, size_t size, size_t count, void* user, int reset) {
    auto* item = static_cast<CloudSync::DownloadItem*>(user);
    CloudSync* self = item->owner;
    {
        std::unique_lock<std::mutex> lock(self->pauseLock);
        if (self->paused && !self->downloadAborted()) {
            if (self->m_callback)
                self->m_callback->onDownloadPaused(self->downloadZemi);
            self->pauseCondition.wait(lock, [self] { return !self->paused || self->downloadAborted(); });
        }
    }
    if (self->downloadAborted())
        return 0;
    if (reset) {
        // The layer repeats the request (a token refresh): drop this attempt's bytes.
        item->bodyStatus = -1;
        self->bytesDone -= std::min<uint64_t>(self->bytesDone, item->received - item->attemptStart);
        item->received = item->attemptStart;
        // The only trace of a file that may now hold bytes of a dropped attempt.
        if (::ftruncate(item->file->fd, static_cast<off_t>(item->received)) != 0)
            KX_LOG_ERROR("DownloadFile: cannot cut a file back (errno %d)\n", errno);
        return 0;
    }
    if (item->bodyStatus < 0) {
        item->bodyStatus = latestCapturedStatus(item->capture);
        if (item->bodyStatus == 200 && item->attemptStart > 0) {
            // The server ignored the range and sends the file from its start.
            self->bytesDone -= std::min<uint64_t>(self->bytesDone, item->attemptStart);
            item->attemptStart = item->received = 0;
            if (::ftruncate(item->file->fd, 0) != 0)
                return 0;
        } else if (item->bodyStatus == 206 && !rangeStartsAt(item->capture, item->attemptStart)) {
            // Bytes of another place than the ones asked for never land: the
            // attempt ends and the file starts over. The line names a server that
            // mis-serves ranges, which the start-over otherwise hides.
            KX_LOG_WARNING("DownloadFile: a partial answer does not start at byte %llu; the file starts over\n",
                           static_cast<unsigned long long>(item->attemptStart));
            item->misplaced = true;
            return 0;
        }
    }
    // Only the body of a file answer lands in the file; an error body is
    // consumed so the transfer can end with its status.
    if (item->bodyStatus != 200 && item->bodyStatus != 206)
        return size ? count : 0;
    const size_t bytes = size * count;
    size_t done = 0;
    // Opened for appending, and cut back to the received bytes before each
    // attempt: the file's end is where these bytes belong.
    while (done < bytes) {
        const ssize_t n = ::write(item->file->fd, static_cast<const char*>(data) + done, bytes - done);
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    item->received += bytes;
    const uint64_t total = self->bytesDone += bytes;
    if (self->m_callback)
        self->m_callback->onDownloadProgress(self->downloadZemi, total, self->bytesTotal, self->fileIndex,
                                         self->fileCount);
    return size ? count : 0;
}

int CloudSync::downloadRange(DownloadItem& item, uint64_t start) {
    const int opened = kxsdk_open_file(item.path.c_str(), KXSDK_FILE_WRITE | KXSDK_FILE_APPEND, &item.file);
    if (opened != 0) {
        KX_LOG_ERROR("DownloadFile: Could not open file %s for writing for download %d\n",
                     item.path.c_str(), opened);
        return -10;
    }
    // Whatever an earlier attempt left past the good bytes goes first.
    if (::ftruncate(item.file->fd, static_cast<off_t>(start)) != 0) {
        kxsdk_close_file(item.file);
        item.file = nullptr;
        return -10;
    }
    item.attemptStart = start;
    item.misplaced = false;
    CloudTransferHandle transfer;
    if (!transfer.settings) {
        kxsdk_close_file(item.file);
        item.file = nullptr;
        return KXSDK_ERR_GENERAL;
    }
    // No Range header from 0: a fresh attempt, and the start over after a
    // partial answer at the wrong offset, ask for the whole file, so a server
    // that mis-serves ranges answers 200 with all of it.
    if (start > 0)
        gtl_list_append_string(transfer.list(), ("Range: bytes=" + std::to_string(start) + "-").c_str());
    item.capture = gtl_list_new();
    item.bodyStatus = -1;
    int status = 0;
    const int rc =
        kxsdk_http_get(transfer.settings, item.url.c_str(), transfer.headers, &status, writeDownloadChunk, &item, 1,
                       item.capture, 0);
    if (rc == KXSDK_OK)
        item.total = announcedSize(item.capture, latestCapturedStatus(item.capture), item.headSize);
    gtl_value_destroy(item.capture);
    item.capture = nullptr;
    const int closed = kxsdk_close_file(item.file);
    item.file = nullptr;
    // The URL is left out of the line: a download URL carries its signature.
    if (rc != KXSDK_OK)
        KX_LOG_ERROR("DownloadFile: kxsdk_http_get on URL [%s] returned %d and response code %d\n", "(download)", rc,
                     status);
    return rc == KXSDK_OK && closed != 0 ? -10 : rc;
}

int CloudSync::downloadFile(DownloadItem& item) {
    for (;;) {
        int code = downloadRange(item, item.received);
        // An answer that ends before the announced size is an interrupted
        // file, not a finished one.
        const bool whole = item.total == 0 || item.received >= item.total;
        if (code == KXSDK_OK && whole)
            return KXSDK_OK;
        // A cancel reports the transfer's own code; stopping reports -1 in any case.
        if (downloadAborted())
            return code == KXSDK_OK ? -1 : code;
        // A short answer is retried as a reset; the line tells it from a real one.
        if (code == KXSDK_OK) {
            KX_LOG_WARNING("DownloadFile: the answer ended at byte %llu of %llu\n",
                           static_cast<unsigned long long>(item.received),
                           static_cast<unsigned long long>(item.total));
            code = KXSDK_ERR_CONNECTION_RESET;
        }
        if (item.misplaced) {
            // Once from the first byte again; a server that still answers
            // with other bytes fails the file.
            if (item.restarted)
                return -1;
            item.restarted = true;
            bytesDone -= std::min<uint64_t>(bytesDone, item.received);
            item.received = 0;
            continue;
        }
        if (code != KXSDK_ERR_CONNECTION_RESET && code != KXSDK_ERR_HTTP)
            return code;
        std::lock_guard<std::mutex> lock(retryLock);
        const int64_t now = m_wallClock ? m_wallClock() : static_cast<int64_t>(std::time(nullptr));
        if (item.lastRetry != 0 && now - item.lastRetry < kRetryQuietSeconds) {
            KX_LOG_ERROR("DownloadFile: refreshing url not applicable\n");
            return -1;
        }
        item.lastRetry = now;
    }
}

void CloudSync::downloadWorker(int w) {
    {
        std::lock_guard<std::mutex> lock(resultsLock);
        resultLists[w].clear();
    }
    for (const DownloadJob& job : jobQueues[w]) {
        DownloadItem item;
        item.owner = this;
        item.path = partialPath(job.path);
        item.url = job.url;
        item.headSize = job.headSize;
        int code = -10;
        if (startPartialFile(item.path))
            code = downloadFile(item);
        else  // the transfer's open line is never reached: this is the only trace of the -10
            KX_LOG_ERROR("DownloadFile: Could not open file %s for writing (errno %d)\n", item.path.c_str(), errno);
        // A whole file that cannot take its name fails as -10; the line says why.
        if (code == KXSDK_OK && ::rename(item.path.c_str(), job.path.c_str()) != 0) {
            KX_LOG_ERROR("DownloadFile: Could not put file %s in place (errno %d)\n", job.path.c_str(), errno);
            code = -10;
        }
        if (code != KXSDK_OK)
            ::unlink(item.path.c_str());
        if (code != KXSDK_OK) {
            KX_LOG_ERROR("DownloadFile: Failed download with error %d\n", code);
            std::lock_guard<std::mutex> lock(resultsLock);
            error = code;
        } else {
            {
                std::lock_guard<std::mutex> lock(resultsLock);
                resultLists[w].push_back(job.path);
            }
            nextFile();
        }
        {
            // After a failure anywhere, what this worker finished goes again.
            std::lock_guard<std::mutex> lock(resultsLock);
            if (error != 0) {
                for (const std::string& path : resultLists[w])
                    ::unlink(path.c_str());
                resultLists[w].clear();
            }
        }
        if (code != KXSDK_OK)
            break;
    }
    std::lock_guard<std::mutex> lock(resultsLock);
    if (--running == 0)
        resultsCondition.notify_all();
}

int CloudSync::download(const std::string& zemi, const std::string& root, std::vector<std::string>* files,
                        CloudMediaRecord& record) {
    if (stopping)
        return -1;
    bool ready = false;
    std::string mediumId;
    if (findMedium(zemi, &ready, &mediumId) != CloudLookup::Found || mediumId.empty())
        return -1;
    record.zemi = zemi;
    record.mediumId = mediumId;
    fetchDetails(record);
    if (stopping)
        return -1;

    kxsdk_morvane_media2_media_download_request request{mediumId.c_str()};
    kxsdk_morvane_media2_media_download_response* response = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_media_download_v2(handle(), &request, &response);
    }
    // The cloud's file name is used only as one safe name inside the folder.
    std::string first;
    std::vector<std::string> urls, heads;
    if (rc == KXSDK_OK && response) {
        first = cloudFileName(response->filename ? response->filename : "").value_or("");
        for (int32_t i = 0; i < response->num_files; ++i) {
            urls.push_back(response->files[i].url ? response->files[i].url : "");
            heads.push_back(response->files[i].head ? response->files[i].head : "");
        }
    }
    kxsdk_morvane_media2_media_download_response_destroy(response);
    if (stopping || urls.empty())
        return -1;
    if (first.empty())
        first = cloudFileName(zemi).value_or("cloud-media");
    if (lowerFileExtension(first) == "jpg" && record.playAs == "video")
        first = first.substr(0, first.rfind('.') + 1) + "mp4";

    // Taken ahead of the folders and names rather than at the queueing: from here
    // on stop() waits for this download, so it cannot return while folders and
    // files are still being made under the user's media folder.
    std::lock_guard<std::mutex> downloading(downloadLock);
    m_cancelDownload = false;

    std::string folder = root;
    makeDownloadRoot(folder);
    const std::string date = dateFolderName(record.capturedAt);
    if (!date.empty()) {
        folder += "/" + date;
        makeDownloadFolder(folder);
    }
    folder += "/Cloud Media";
    makeDownloadFolder(folder);
    std::vector<std::string> names{first};
    if (urls.size() > 1) {
        for (int n = 1;; ++n) {
            const std::string candidate = folder + "/media sequence " + std::to_string(n);
            if (pathExists(candidate))
                continue;
            if (::mkdir(candidate.c_str(), 0755) != 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            folder = candidate;
            break;
        }
        names = makeSequenceNames(first, static_cast<int>(urls.size()) - 1);
        // A first name outside the camera patterns (say "KAVX0001.MP4") still
        // brings every file. "_NN" sorts after the first name, which must stay
        // first in the sorted list the library is pointed at.
        const size_t dot = first.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? first : first.substr(0, dot);
        const std::string ext = stem.size() == first.size() ? "" : first.substr(dot);
        for (size_t k = names.size(); k < urls.size(); ++k) {
            char number[24];  // "_" and any size_t
            std::snprintf(number, sizeof number, "_%02zu", k);
            names.push_back(stem + number + ext);
        }
    }
    const size_t count = std::min(urls.size(), names.size());

    downloadZemi = zemi;
    downloadMediumId = mediumId;
    bytesTotal = 0;
    const bool video = lowerFileExtension(first) == "mp4";
    std::vector<uint64_t> headSizes(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (video)
            headSizes[i] = static_cast<uint64_t>(std::max<int64_t>(0, serverFileSize(heads[i])));
        bytesTotal += video ? headSizes[i] : kDownloadPhotoBytes;
        if (stopping)
            break;
    }
    bytesDone = 0;
    fileIndex = 1;
    fileCount = static_cast<int32_t>(count);

    int result = -1;
    if (!stopping) {
        std::unique_lock<std::mutex> results(resultsLock);
        running = 0;
        error = 0;
        for (int w = 0; w < kMaxDownloadWorkers; ++w) {
            jobQueues[w].clear();
            resultLists[w].clear();
        }
        // Files are dealt to the queues in turn.
        for (size_t j = 0; j < count; ++j) {
            jobQueues[j % kMaxDownloadWorkers].push_back({urls[j], folder + "/" + names[j], headSizes[j]});
            running = std::min(running + 1, kMaxDownloadWorkers);
        }
        const int workers = running;
        for (int w = 0; w < workers; ++w)
            workerSlots[w] = std::thread([this, w] { downloadWorker(w); });
        resultsCondition.wait(results, [this] { return running == 0; });
        results.unlock();
        for (std::thread& worker : workerSlots)
            if (worker.joinable())
                worker.join();
        results.lock();
        // A cancelled transfer fails at its write, which the HTTP layer answers
        // with -1: that is the code a cancel reports, as the file that failed.
        result = stopping ? -1 : error;
        // After a failure the lists stay unreported; the files of a worker that
        // was through its queue before the failure stay on disk, as do the folders.
        for (int w = 0; w < kMaxDownloadWorkers; ++w) {
            if (result == 0)
                files->insert(files->end(), resultLists[w].begin(), resultLists[w].end());
            resultLists[w].clear();
            jobQueues[w].clear();
        }
    }
    if (result != 0)
        return result;
    std::sort(files->begin(), files->end());
    return 0;
}
