#pragma once
// The installed settings of the share destinations' sign-in
// ("com.kavex.share.json"): the outside services' client identifiers and
// secrets, the YouTube addresses and the hosts a page may talk to. The share
// sign-in flows and the identity service read the same file, so one file holds
// the client values. No Qt: service programs link it.
#include <string>
#include <utility>
#include <vector>

struct ShareAuthSettings {
    std::string youtubeClientId, youtubeClientSecret;
    std::string facebookAppId, facebookAppSecret;
    std::string youtubeApiKey;
    std::string youtubeTokenUrl, youtubeChannelsUrl, redirectUrl;
    std::vector<std::string> allowedHosts;  // hosts a page may send access-code and poll requests to
    // The video sites' addresses of the share destinations (https): the social
    // network's Graph API and its video endpoint (each ending in "/v2.5/"),
    // its web host (no scheme), the YouTube API and watch sites (no final "/").
    std::string facebookGraphUrl, facebookVideoUrl, facebookWebHost;
    std::string youtubeApiUrl, youtubeWebUrl;
    std::string caFile;                     // empty: the installed curl-ca-bundle.crt, else the system's CA store
    std::string mediaLibraryHost;           // the cloud's web host, where shared media are listed
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    // The sign-in pages the share dialog opens ("page_sign_in": provider addresses, redirect pages, scopes).
    std::vector<std::pair<std::string, std::string>> pageSignIn;

    // Reads the JSON configuration file; false with a reason on failure.
    static bool load(const std::string& path, ShareAuthSettings* out, std::string* error);
    // "https://" + mediaLibraryHost + "/media-library/"; empty without a host.
    std::string mediaLibraryLink() const;
    // $KAVEX_SHARE_CONFIG, else "com.kavex.share.json" beside the program.
    static std::string defaultPath();
    // What a page may know to start a sign-in: the client ids, the redirect address and pageSignIn, as
    // one JSON object; never a secret or the API key.
    std::string pageSignInJson() const;
};
