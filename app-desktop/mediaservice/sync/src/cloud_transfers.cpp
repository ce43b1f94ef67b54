// Thumbnails, cloud addresses and size estimates of cloud media. Transfers
// use a settings handle of their own, so they never hold the SDK lock.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app-desktop/mediaservice/sync/cloud_download_names.h"
#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "sdk-core/gcore/logger.h"
#include "transfer_handle.h"

namespace {

constexpr uint64_t kPhotoBytes = 2500000;

// Thumbnails are small and whole: a reset (a repeat after a token refresh)
// starts the file again. The cancel flag is left to the media download it was
// raised for, so a thumbnail fetched meanwhile is not the transfer it ends.
size_t writeThumbnailChunk(const void* data, size_t size, size_t count, void* user, int reset) {
    FILE* file = static_cast<FILE*>(user);
    if (reset) {
        std::fflush(file);
        if (::ftruncate(::fileno(file), 0) != 0)
            return 0;
        std::rewind(file);
        return 0;
    }
    if (size == 0)
        return 0;
    return std::fwrite(data, size, count, file) == count ? count : 0;
}

}  // namespace

int64_t CloudSync::serverFileSize(const std::string& url) {
    CloudTransferHandle transfer;
    if (!transfer.settings)
        return 0;
    gtl_value* captured = transfer.list();
    int status = 0;
    if (kxsdk_http_head(transfer.settings, url.c_str(), nullptr, &status, nullptr, captured, 0) != KXSDK_OK)
        return 0;
    int32_t count = 0;
    gtl_value_count(captured, &count);
    // The header's name in any case at the start of its line: header names are
    // case-insensitive (many servers send "content-length"), and a line that only
    // contains the name, such as "X-Original-Content-Length", is another header.
    static const char kName[] = "content-length";
    for (int32_t i = 0; i < count; ++i) {
        gtl_value* item = gtl_list_get(captured, i);
        if (!item || item->type != GTL_STRING || !item->data.s)
            continue;
        const char* line = item->data.s;
        while (*line == ' ' || *line == '\t')
            ++line;
        if (strncasecmp(line, kName, sizeof kName - 1) != 0 || line[sizeof kName - 1] != ':')
            continue;
        const char* value = line + sizeof kName;
        while (*value == ' ' || *value == '\t')
            ++value;
        // A value without digits says nothing: no size.
        return std::isdigit(static_cast<unsigned char>(*value)) ? std::strtoll(value, nullptr, 10) : 0;
    }
    return 0;
}

int CloudSync::downloadToFile(const std::string& url, const std::string& path) {
    CloudTransferHandle transfer;
    if (!transfer.settings)
        return KXSDK_ERR_GENERAL;
    std::string token;
    {
        std::lock_guard<std::mutex> lock(m_authLock);
        token = m_accessToken;
    }
    const std::string bearer = "Authorization: Bearer " + token;
    gtl_list_append_string(transfer.list(), bearer.c_str());

    // Written under a temporary name and renamed whole, so a failed fetch never
    // leaves an empty or partial thumbnail under the final name.
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::printf("Open failed, access:%08x, share:%08x, disposition:%08x, flags:%08x error:%d\n", 2u, 2u, 2u,
                    128u, errno);
        return -10;
    }
    int status = 0;
    const int rc = kxsdk_http_get(transfer.settings, url.c_str(), transfer.headers, &status, writeThumbnailChunk,
                                  file, 1, nullptr, 0);
    const bool written = std::fclose(file) == 0;
    if (rc == KXSDK_OK && written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return KXSDK_OK;
    // The URL is left out of the line: it carries the medium's access key.
    if (rc != KXSDK_OK)
        KX_LOG_ERROR("kxsdk_http_get on URL [%s] returned %d\n", "(thumbnail)", rc);
    std::remove(temporary.c_str());
    return rc != KXSDK_OK ? rc : KXSDK_ERR_GENERAL;
}

void CloudSync::fetchThumbnail(CloudMediaRecord& record) {
    kxsdk_morvane_media2_thumburl_request request{480, 270, record.token.c_str()};
    kxsdk_morvane_media2_thumburl_response* response = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_thumburl_v2(handle(), &request, &response);
    }
    if (rc == KXSDK_OK && response && response->url) {
        const std::string path = thumbnailCachePath(record.zemi + "_270x480.jpg");
        if (!path.empty() && downloadToFile(response->url, path) == KXSDK_OK)
            record.thumbnailPath = path;
    }
    kxsdk_morvane_media2_thumburl_response_destroy(response);
    fetchCloudUrl(record);
}

void CloudSync::fetchCloudUrl(CloudMediaRecord& record) {
    if (record.type == "video") {
        kxsdk_morvane_media2_playurl_request request{record.token.c_str(), nullptr};
        kxsdk_morvane_media2_playurl_response* response = nullptr;
        int rc;
        {
            std::lock_guard<std::mutex> lock(sdkLock);
            rc = kxsdk_morvane_media2_playurl_v2(handle(), &request, &response);
        }
        if (rc == KXSDK_OK && response && response->url)
            record.cloudUrl = response->url;
        kxsdk_morvane_media2_playurl_response_destroy(response);
    } else if (record.type == "photo") {
        kxsdk_morvane_media2_thumburl_request request{4000, 3000, record.token.c_str()};
        kxsdk_morvane_media2_thumburl_response* response = nullptr;
        int rc;
        {
            std::lock_guard<std::mutex> lock(sdkLock);
            rc = kxsdk_morvane_media2_thumburl_v2(handle(), &request, &response);
        }
        if (rc == KXSDK_OK && response && response->url)
            record.cloudUrl = response->url;
        kxsdk_morvane_media2_thumburl_response_destroy(response);
    }
}

void CloudSync::fetchDownloadUrl(CloudMediaRecord& record) {
    if (record.type != "video") {
        fetchCloudUrl(record);
        return;
    }
    kxsdk_morvane_media2_media_download_request request{record.mediumId.c_str()};
    kxsdk_morvane_media2_media_download_response* response = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_media_download_v2(handle(), &request, &response);
    }
    if (rc == KXSDK_OK && response && response->num_files > 0 && response->files[0].url)
        record.cloudUrl = response->files[0].url;
    kxsdk_morvane_media2_media_download_response_destroy(response);
}

void CloudSync::mediaSize(const std::string& zemi, uint64_t* bytes) {
    *bytes = 0;
    bool ready = false;
    std::string mediumId;
    if (findMedium(zemi, &ready, &mediumId) != CloudLookup::Found || mediumId.empty())
        return;
    kxsdk_morvane_media2_media_download_request request{mediumId.c_str()};
    kxsdk_morvane_media2_media_download_response* response = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_media_download_v2(handle(), &request, &response);
    }
    std::vector<std::string> heads;
    if (rc == KXSDK_OK && response)
        for (int32_t i = 0; i < response->num_files; ++i)
            heads.push_back(response->files[i].head ? response->files[i].head : "");
    kxsdk_morvane_media2_media_download_response_destroy(response);
    if (heads.empty())
        return;
    // The kind is the extension of the URL's path, its query left aside: a "." in
    // the query would otherwise give a kind that is no extension at all.
    const bool photos = lowerFileExtension(heads[0].substr(0, heads[0].find('?'))) == "jpg";
    for (const std::string& head : heads)
        *bytes += photos ? kPhotoBytes : static_cast<uint64_t>(std::max<int64_t>(0, serverFileSize(head)));
}
