#pragma once
// The music service's view of the catalogue calls: it keeps the three cookies
// (fetched on first need and reused for the object's life), the last
// catalogue's version and songs, and turns each call into a CallResult.
// Calls on one object must not overlap.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cloudsdk/device.h"

struct kxsdk_morvane_settings;

namespace KXSDKMorvane {

class Settings;

struct SongEntry {
    std::string package_url;
    int32_t package_size = 0;
    std::string id, title, artist, genre;
    bool active = false;
    bool is_default = false;
    std::vector<std::string> vibes;
    int32_t bpm = 0;
    std::vector<int32_t> durations;
    std::string effective_date, expiry_date;
};

class MusicService {
public:
    // Outcomes in CallResult::status.
    enum Status : int32_t {
        kOk = 0,
        kCallFailed = 1,          // no response, or the SDK call returned non-zero
        kIncompleteTemplate = 2,  // a template lacks a required text
        kNoSettings = 3,          // no settings object or no handle yet
        kMissingCookies = 4,      // fewer than three cookies known
        kNoVersion = 5,           // the catalogue has no "version"
        kSizeMismatch = 7,        // the package is not of the expected size
    };

    virtual ~MusicService();

    CallResult requestCookies();
    // body: the catalogue's JSON text.
    CallResult getCatalogue();
    // An expected size below 1000 is no check; *expectedSize becomes the bytes received.
    CallResult downloadTemplate(const std::string& packageUrl, int32_t* expectedSize, const std::string& outputPath);

    Settings* settings = nullptr;  // not owned; set by the owner
    std::string cookies[3];
    std::string catalogue_version;
    std::vector<SongEntry> songs;
    bool use_get_for_cookies = false;
    // Raised from another thread, it ends a running package download.
    std::atomic<bool> cancel{false};

private:
    // The handle once settings and all three cookies are there (fetched when
    // the first is empty); else NULL with the result's status set.
    kxsdk_morvane_settings* readyHandle(CallResult* result);
};

}  // namespace KXSDKMorvane
