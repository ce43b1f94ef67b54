// libFuzzer target: arbitrary answers to the share service's uploads. The
// destinations run as they do for a user (the two video sites' uploads and
// collections, the maker's cloud with its records, part authorisations and
// transcode rules) and every exchange they make is answered from the input
// instead of the network: libcurl's easy calls are taken over here, so the
// requests are built by the real code and the answers go through the real
// header and body callbacks.
//
// Input: one byte choosing the operation, then answers separated by "\n~~\n",
// used in order (a transfer that finds none fails to connect). An answer is
// one byte choosing the status (or a transfer failure), header lines
// ("Name: value") up to an empty line, then the body; an answer starting with
// a line end has no header lines.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/transcode_rules.h"
#include "app-desktop/shareservice/upload_item.h"
#include "curl/request.h"
#include "curl/web_destination.h"
#include "facebook/facebook_share_plugin.h"
#include "testsupport/fuzz_scratch.h"
#include "youtube/youtube_share_plugin.h"

namespace {

// One scripted reply to a transfer. The defaults make an empty 200, and a failure other than
// CURLE_OK takes the place of status, headers and body.
struct Answer {
    long status = 200;
    CURLcode failure = CURLE_OK;
    std::vector<std::string> headerLines;
    std::string body;
};

constexpr long kStatuses[] = {200, 201, 204, 206, 308, 400, 401, 403, 404, 410, 416, 500, 503};
constexpr CURLcode kFailures[] = {CURLE_OPERATION_TIMEDOUT, CURLE_COULDNT_CONNECT, CURLE_SEND_ERROR};

// The first byte modulo 16 picks the outcome: 0 to 12 index kStatuses, 13 to 15 index kFailures.
// With "4Range: bytes=0-99\n\nok", '4' is 52, 52 % 16 is 4, so the status is 308, with one header
// line and the body "ok".
Answer readAnswer(const std::string& text) {
    Answer a;
    if (text.empty()) return a;
    const unsigned pick = uint8_t(text[0]);
    const size_t n = sizeof kStatuses / sizeof kStatuses[0];
    if (pick % (n + 3) < n) a.status = kStatuses[pick % (n + 3)];
    else a.failure = kFailures[pick % (n + 3) - n];
    std::string rest = text.substr(1);
    size_t bodyAt = 0;
    // A leading line end must be tested first, or a body that contains an empty line would be cut
    // there and its start taken for headers. Text with neither a leading line end nor an empty
    // line is all body, since bodyAt stays 0.
    if (!rest.empty() && rest[0] == '\n') {
        bodyAt = 1;
    } else if (const size_t end = rest.find("\n\n"); end != std::string::npos) {
        size_t at = 0;
        while (at < end) {
            const size_t eol = rest.find('\n', at);
            a.headerLines.push_back(rest.substr(at, std::min(eol, end) - at));
            at = std::min(eol, end) + 1;
        }
        bodyAt = end + 2;
    }
    a.body = rest.substr(std::min(bodyAt, rest.size()));
    return a;
}

// The answers of the current input. Each curl_easy_perform that finds one moves next forward, also
// when that answer is a failure, so the order of transfers decides who gets what.
struct Script {
    std::vector<Answer> answers;
    size_t next = 0;
} script;

using DataFunction = size_t (*)(char*, size_t, size_t, void*);
// What was set on one handle, noted on the way through curl_easy_setopt because libcurl has no
// call to read these options back. The status is the one curl_easy_getinfo reports later.
struct Callbacks {
    DataFunction write = nullptr, header = nullptr, read = nullptr;
    void *writeData = nullptr, *headerData = nullptr, *readData = nullptr;
    long status = 0;
};
std::mutex handlesLock;
std::map<CURL*, Callbacks> handles;

}  // namespace

// libcurl's own signatures end their named parameters with an enum, which
// promotes to int as va_start expects.
#pragma clang diagnostic ignored "-Wvarargs"

extern "C" {

// Defined in the program itself, so it is found before the shared library's symbol of the same
// name; RTLD_NEXT then finds libcurl's own. Options still reach the real handle, and only the
// callbacks and their data are noted as well.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
    va_list ap;
    va_start(ap, option);
    CURLcode rc;
    // The option's number range tells the type of its argument, and va_arg must read exactly that
    // type. CURLOPT_TIMEOUT (13) is a long, CURLOPT_WRITEFUNCTION (20011) a pointer; offsets start
    // at 30000, and blobs from 40000 are passed as pointers again.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = real(curl, option, va_arg(ap, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        rc = real(curl, option, va_arg(ap, curl_off_t));
    } else {
        void* value = va_arg(ap, void*);
        {
            std::lock_guard<std::mutex> lock(handlesLock);
            Callbacks& c = handles[curl];
            switch (option) {
            case CURLOPT_WRITEFUNCTION: c.write = reinterpret_cast<DataFunction>(value); break;
            case CURLOPT_WRITEDATA: c.writeData = value; break;
            case CURLOPT_HEADERFUNCTION: c.header = reinterpret_cast<DataFunction>(value); break;
            case CURLOPT_HEADERDATA: c.headerData = value; break;
            case CURLOPT_READFUNCTION: c.read = reinterpret_cast<DataFunction>(value); break;
            case CURLOPT_READDATA: c.readData = value; break;
            default: break;
            }
        }
        rc = real(curl, option, value);
    }
    va_end(ap);
    return rc;
}

// The entry goes before the real handle is freed. The other way round, a new handle on another
// thread could get the same address and lose its fresh entry.
void curl_easy_cleanup(CURL* curl) {
    using Real = void (*)(CURL*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_easy_cleanup"));
    {
        std::lock_guard<std::mutex> lock(handlesLock);
        handles.erase(curl);
    }
    real(curl);
}

// Plays the next answer in the order of a real exchange: request body read, header lines, body,
// then the status recorded. Nothing is passed on to libcurl, so no connection is made.
CURLcode curl_easy_perform(CURL* curl) {
    Callbacks c;
    {
        std::lock_guard<std::mutex> lock(handlesLock);
        // Copied so that the callbacks run without the lock. One that called setopt or getinfo
        // would otherwise block on this mutex, which is not recursive.
        c = handles[curl];
    }
    if (script.next >= script.answers.size()) return CURLE_COULDNT_CONNECT;
    const Answer& a = script.answers[script.next++];
    // The request body is taken as a server would, a bounded amount of it.
    char buffer[16384];
    // At most 64 reads of 16 KiB, 1 MiB in all, so an endless reader cannot hang the run. A reader
    // that fills the buffer hands over the 40000-byte clip in three reads, and the fourth returns
    // 0.
    for (int i = 0; c.read && i < 64; ++i) {
        const size_t n = c.read(buffer, 1, sizeof buffer, c.readData);
        if (n == 0 || n == CURL_READFUNC_ABORT || n == CURL_READFUNC_PAUSE) break;
    }
    // Comes after the body was read, so the caller sees a transfer that broke once its data had
    // been consumed. No header or body callback runs.
    if (a.failure != CURLE_OK) return a.failure;
    if (c.header) {
        // As libcurl delivers them: the status line first, one line per call with its CRLF, and
        // the bare CRLF last. A callback that returns another count than it was given ends the
        // transfer with CURLE_WRITE_ERROR.
        std::vector<std::string> lines = {"HTTP/1.1 " + std::to_string(a.status) + " Answer\r\n"};
        for (const std::string& l : a.headerLines) lines.push_back(l + "\r\n");
        lines.push_back("\r\n");
        for (std::string& l : lines)
            if (c.header(&l[0], 1, l.size(), c.headerData) != l.size()) return CURLE_WRITE_ERROR;
    }
    if (c.write && !a.body.empty()) {
        std::string body = a.body;
        // The body comes in two pieces, so a receiver has to join them: 5 bytes arrive as 2 and 3.
        // With a single byte half is 0, and only the second call is made.
        const size_t half = body.size() / 2;
        if (half && c.write(&body[0], 1, half, c.writeData) != half) return CURLE_WRITE_ERROR;
        if (c.write(&body[half], 1, body.size() - half, c.writeData) != body.size() - half) return CURLE_WRITE_ERROR;
    }
    std::lock_guard<std::mutex> lock(handlesLock);
    handles[curl].status = a.status;
    return CURLE_OK;
}

// The real handle never made a transfer, so the response code has to come from the record kept
// here. Every info takes a pointer as its argument, which is why one void* read serves them all.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    using Real = CURLcode (*)(CURL*, CURLINFO, ...);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_easy_getinfo"));
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    if (info == CURLINFO_RESPONSE_CODE) {
        std::lock_guard<std::mutex> lock(handlesLock);
        *static_cast<long*>(out) = handles[curl].status;
        return CURLE_OK;
    }
    return real(curl, info, out);
}

}  // extern "C"

namespace {

using namespace kxshare;

std::string clipPath, photoPath;

// The hosts are placeholders that are never contacted. The zero poll interval and the small limits
// keep one input short, even when its answers keep an upload waiting.
VideoSiteSettings siteSettings() {
    VideoSiteSettings s;
    s.facebookGraphUrl = "https://graph.site.example/v2.5/";
    s.facebookVideoUrl = "https://video.site.example/v2.5/";
    s.facebookWebHost = "www.site.example";
    s.youtubeApiUrl = "https://api.site.example";
    s.youtubeWebUrl = "https://watch.site.example";
    s.pollIntervalMs = 0;
    s.processingTimeoutMs = 50;
    s.notFoundPolls = 2;
    s.maxIdleResumes = 2;
    return s;
}

// A new destination for each call, so its members carry nothing over from one input to the next.
template <class Destination>
std::unique_ptr<Destination> webDestination() {
    auto d = std::make_unique<Destination>(siteSettings());
    d->setCredentials("token", "refresh", false);
    d->setClientInfo("", "client", "secret", "", "");
    return d;
}

std::shared_ptr<MediaFile> siteFile(int type, const std::string& path) {
    auto file = std::make_shared<MediaFile>(type, 320, 240, 0, "source");
    file->setUploadPath(path);
    return file;
}

// A playlist or album, then the file into it.
template <class Destination>
void collectionWithFile(const char* name, int privacy, const std::shared_ptr<MediaFile>& file) {
    // One destination does both steps, and the upload goes on with the answers that the creation
    // left over. Unless the creation returns 0 there is no collection to upload to.
    auto d = webDestination<Destination>();
    std::shared_ptr<ShareCollection> collection;
    if (d->createCollection(name, "days", "a,b", privacy, &collection) == 0) d->uploadFileToCollection(collection, file);
}

// The record names the clip whatever the media type. The frame rate is a fraction, 30000/1001,
// about 29.97 frames a second.
std::shared_ptr<KavexUploadItem> cloudItem(int mediaType) {
    ShareMediaRecord record({clipPath}, mediaType, "SRCZEMI");
    auto item = std::make_shared<KavexUploadItem>(0, "title", "about", "surf", "beach", "board", 1, record);
    item->setWidth(1920);
    item->setHeight(1080);
    item->setBitrate(20000000);
    item->setFrameRate(30000, 1001);
    return item;
}

std::unique_ptr<KavexSharePluginImpl> cloudDestination() {
    auto d = std::make_unique<KavexSharePluginImpl>();
    // Credentials are set before the client info, which makes the settings handle and replays the
    // stored credentials into it.
    d->setCredentials("token", "refresh", false);
    d->setClientInfo("https://cloud.site.example", "client", "secret", "device", "Zuno");
    return d;
}

}  // namespace

// Runs once before the first input. The files hold one repeated letter, not real media; each
// stream is a temporary, closed at the end of its statement, so the bytes are on disk before an
// upload opens them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kztest::useFuzzScratchHome();
    const std::string& scratch = kztest::fuzzScratchFolder();
    clipPath = scratch + "/clip.mp4";
    photoPath = scratch + "/photo.jpg";
    std::ofstream(clipPath, std::ios::binary) << std::string(40000, 'v');
    std::ofstream(photoPath, std::ios::binary) << std::string(3000, 'p');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Drops answers the previous input left unused; otherwise a result would depend on the inputs
    // before it and could not be repeated from its own bytes.
    script = Script();
    // Always stores at least one answer, even for empty text, which the default case below relies
    // on for answers[0]. "A\n~~\nB" splits at 1, continues at 5 and gives two. After 64 answers
    // the rest of the text is ignored.
    for (size_t at = 0;;) {
        const size_t end = text.find("\n~~\n", at);
        script.answers.push_back(readAnswer(text.substr(at, end == std::string::npos ? std::string::npos : end - at)));
        if (end == std::string::npos || script.answers.size() >= 64) break;
        at = end + 4;
    }
    switch (data[0] % 8) {
    case 0:
        webDestination<YouTubeSharePluginImpl>()->uploadFile(siteFile(kDerivativeType_Video, clipPath), "Ride", "fast",
                                                              "Alps", "ski,snow", "", 0, "", "");
        break;
    case 1:
        collectionWithFile<YouTubeSharePluginImpl>("Trip", 1, siteFile(kDerivativeType_Video, clipPath));
        break;
    case 2:
        webDestination<FacebookSharePluginImpl>()->uploadFile(siteFile(kDerivativeType_Video, clipPath), "Ride",
                                                               "fast", "Alps", "ski", "", 1, "", "");
        break;
    case 3:
        webDestination<FacebookSharePluginImpl>()->uploadFile(siteFile(kDerivativeType_Image, photoPath), "Pic", "",
                                                               "", "", "", 2, "", "");
        break;
    case 4:
        collectionWithFile<FacebookSharePluginImpl>("Album", 0, siteFile(kDerivativeType_Image, photoPath));
        break;
    case 5: {
        auto item = cloudItem(kMediaType_Video);
        auto file = std::make_shared<MediaFile>(kDerivativeType_Video, 1920, 1080, 20000000, "source");
        file->setUploadPath(clipPath);
        // The file carries the item's source ZEMI, so both name the same source medium.
        file->setZemi(item->getSourceZemi());
        item->addMediaFile(file);
        cloudDestination()->uploadFile(file, "Surf", "Waves", "Beach", "surf,sea", "board", 1, "Song", "Band");
        break;
    }
    case 6: {
        MediaFileList files;
        cloudDestination()->getAndFillDerivativeList(cloudItem(kMediaType_Video), &files, nullptr);
        break;
    }
    // Remainder 7 feeds the parsers directly, so they see arbitrary text without a whole upload
    // having to succeed first. The headers are parsed from the entire input text, separators
    // included, not from the first answer's own lines.
    default: {
        std::vector<TranscodeMatchRule> rules;
        parseRuleset(script.answers[0].body, &rules);
        const http::Response r{script.answers[0].status, script.answers[0].body,
                               http::Request::parseHeaders(text)};
        (void)r.isOAuthException();
        (void)r.header("range");
        // The text taken from the JSON goes on to the offset and origin parsers. Their results are
        // dropped, since the run only has to get through them without a crash.
        std::string value;
        readJsonString(r.body, "id", &value);
        (void)parseOffset(value);
        (void)httpsOrigin(value);
        break;
    }
    }
    return 0;
}
