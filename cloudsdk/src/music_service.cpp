#include "cloudsdk/music_service.h"

#include "cloudsdk/kxsdk_morvane_music.h"
#include "cloudsdk/settings.h"

namespace KXSDKMorvane {

namespace {

std::string textOf(const char* t) { return t ? t : ""; }

template <class R>
void copyHead(const R* response, CallResult* result, bool withBody) {
    result->http_status = response->http_status;
    result->aux_text = textOf(response->aux_text);
    if (withBody)
        result->body = textOf(response->body);
}

}  // namespace

MusicService::~MusicService() = default;

CallResult MusicService::requestCookies() {
    CallResult result;
    kxsdk_morvane_settings* handle = settings ? settings->handle() : nullptr;
    if (!handle) {
        result.status = kNoSettings;
        return result;
    }
    kxsdk_morvane_music_cookie_get_response* response = nullptr;
    result.sdk_result = kxsdk_morvane_music_cookie_get_v2(handle, &response, use_get_for_cookies ? 1 : 0);
    if (!response) {
        result.status = kCallFailed;
        return result;
    }
    copyHead(response, &result, true);
    if (result.sdk_result == 0) {
        for (int i = 0; i < KXSDK_MUSIC_COOKIES; ++i) {
            if (response->cookies[i])
                cookies[i] = response->cookies[i];
            else
                result.status = kMissingCookies;
        }
    }
    kxsdk_morvane_music_cookie_get_response_destroy(response);
    return result;
}

kxsdk_morvane_settings* MusicService::readyHandle(CallResult* result) {
    kxsdk_morvane_settings* handle = settings ? settings->handle() : nullptr;
    if (!handle) {
        result->status = kNoSettings;
        return nullptr;
    }
    // A failed cookie request keeps its codes in the result.
    if (cookies[0].empty()) {
        *result = requestCookies();
        if (result->status != kOk)
            return nullptr;
    }
    for (const std::string& c : cookies) {
        if (c.empty()) {
            result->status = kMissingCookies;
            return nullptr;
        }
    }
    *result = CallResult();
    return handle;
}

CallResult MusicService::getCatalogue() {
    CallResult result;
    kxsdk_morvane_settings* handle = readyHandle(&result);
    if (!handle)
        return result;
    const char* jar[KXSDK_MUSIC_COOKIES] = {cookies[0].c_str(), cookies[1].c_str(), cookies[2].c_str()};
    kxsdk_morvane_music_catalogue_get_response* response = nullptr;
    result.sdk_result = kxsdk_morvane_music_catalogue_get_v2(handle, jar, &response);
    if (!response) {
        result.status = kCallFailed;
        return result;
    }
    copyHead(response, &result, true);
    if (result.sdk_result != 0) {
        result.status = kCallFailed;
    } else if (!response->version) {
        result.status = kNoVersion;
    } else {
        catalogue_version = response->version;
        songs.clear();
        for (int32_t i = 0; i < response->num_templates; ++i) {
            const kxsdk_morvane_music_template& t = response->templates[i];
            SongEntry song;
            song.package_url = textOf(t.package_url);
            song.package_size = t.package_size;
            song.id = textOf(t.id);
            song.title = textOf(t.title);
            song.artist = textOf(t.artist);
            song.genre = textOf(t.genre);
            song.active = t.active != 0;
            song.is_default = t.is_default != 0;
            for (int32_t v = 0; v < t.num_vibes; ++v)
                song.vibes.push_back(textOf(t.vibes[v]));
            song.bpm = t.bpm;
            song.durations.assign(t.durations, t.durations + t.num_durations);
            song.effective_date = textOf(t.effective_date);
            song.expiry_date = textOf(t.expiry_date);
            songs.push_back(std::move(song));
            if (!t.package_url || !t.id || !t.title || !t.genre || !t.effective_date || !t.expiry_date) {
                result.status = kIncompleteTemplate;
                break;
            }
        }
    }
    kxsdk_morvane_music_catalogue_get_response_destroy(response);
    return result;
}

CallResult MusicService::downloadTemplate(const std::string& packageUrl, int32_t* expectedSize,
                                          const std::string& outputPath) {
    CallResult result;
    kxsdk_morvane_settings* handle = readyHandle(&result);
    if (!handle)
        return result;
    int32_t expected = expectedSize && *expectedSize >= 1000 ? *expectedSize : 0;
    kxsdk_morvane_music_template_download_request request{};
    for (int i = 0; i < KXSDK_MUSIC_COOKIES; ++i)
        request.cookies[i] = cookies[i].c_str();
    request.url = packageUrl.c_str();
    request.expected_size = 0;  // checked here, so that the count comes back either way
    request.output_path = outputPath.c_str();
    request.should_abort = [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; };
    request.abort_user = &cancel;
    kxsdk_morvane_music_template_download_response* response = nullptr;
    result.sdk_result = kxsdk_morvane_music_template_download_v2(handle, &request, &response);
    if (!response) {
        result.status = kCallFailed;
        if (expectedSize)
            *expectedSize = 0;
        return result;
    }
    copyHead(response, &result, false);
    if (result.sdk_result != 0)
        result.status = kCallFailed;
    // A separate step: a failed download that left a short file is a size
    // mismatch too.
    if (expected != 0 && expected != response->bytes_written)
        result.status = kSizeMismatch;
    if (expectedSize)
        *expectedSize = response->bytes_written;
    kxsdk_morvane_music_template_download_response_destroy(response);
    return result;
}

}  // namespace KXSDKMorvane
