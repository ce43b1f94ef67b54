/*
 * Reads the sharing configuration from a JSON file and derives a link and a page's sign-in JSON
 * from it. A caller gets the path from defaultPath or elsewhere, passes it to load, and then uses
 * the filled object. Missing or wrongly typed members do not make load fail: texts become empty
 * and time-outs keep their defaults, so callers must cope with empty fields.
 */
#include "plugin/proxies/share_auth_settings.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

std::string lowerHost(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value must be a JSON object, as FindMember requires; load checks this before the first call.
// A missing member and one of another type both give an empty string.
std::string textMember(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                       : std::string();
}

}  // namespace

// Everything is gathered in a local object and copied to *out at the end, so a failed load leaves
// the caller's settings as they were. *error is written only on failure.
bool ShareAuthSettings::load(const std::string& path, ShareAuthSettings* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document d;
    const std::string json = text.str();
    d.Parse(json.c_str(), json.size());
    // An empty file ends up here as well, since empty text is a parse error, and so does valid
    // JSON such as an array.
    if (d.HasParseError() || !d.IsObject()) {
        *error = path + " is not a JSON object";
        return false;
    }
    ShareAuthSettings s;
    s.youtubeClientId = textMember(d, "youtube_client_id");
    s.youtubeClientSecret = textMember(d, "youtube_client_secret");
    s.facebookAppId = textMember(d, "facebook_app_id");
    s.facebookAppSecret = textMember(d, "facebook_app_secret");
    s.youtubeApiKey = textMember(d, "youtube_api_key");
    s.youtubeTokenUrl = textMember(d, "youtube_token_url");
    s.youtubeChannelsUrl = textMember(d, "youtube_channels_url");
    s.redirectUrl = textMember(d, "oauth_redirect_url");
    s.facebookGraphUrl = textMember(d, "facebook_graph_url");
    s.facebookVideoUrl = textMember(d, "facebook_video_url");
    s.facebookWebHost = textMember(d, "facebook_web_host");
    s.youtubeApiUrl = textMember(d, "youtube_api_url");
    s.youtubeWebUrl = textMember(d, "youtube_web_url");
    s.caFile = textMember(d, "ca_file");
    s.mediaLibraryHost = lowerHost(textMember(d, "media_library_host"));
    auto hosts = d.FindMember("allowed_hosts");
    if (hosts != d.MemberEnd() && hosts->value.IsArray())
        for (const auto& h : hosts->value.GetArray())
            if (h.IsString())
                s.allowedHosts.push_back(lowerHost(h.GetString()));
    for (auto [key, field] : {std::pair<const char*, long*>{"connect_timeout_ms", &s.connectTimeoutMs},
                              std::pair<const char*, long*>{"total_timeout_ms", &s.totalTimeoutMs}}) {
        auto it = d.FindMember(key);
        // 5000 is taken; 0, -1, 2.5 or "5000" in quotes leave the default in place.
        if (it != d.MemberEnd() && it->value.IsInt() && it->value.GetInt() > 0)
            *field = it->value.GetInt();
    }
    auto page = d.FindMember("page_sign_in");
    if (page != d.MemberEnd() && page->value.IsObject())
        for (const auto& m : page->value.GetObject())
            if (m.value.IsString())
                s.pageSignIn.emplace_back(m.name.GetString(), m.value.GetString());
    *out = s;
    return true;
}

std::string ShareAuthSettings::mediaLibraryLink() const {
    return mediaLibraryHost.empty() ? std::string() : "https://" + mediaLibraryHost + "/media-library/";
}

// The environment variable wins whenever it is set, even to an empty text. Otherwise the file is
// looked for beside the executable: a program at /opt/app/bin/tool gives the directory
// /opt/app/bin/. If the link cannot be read, the bare file name is used, relative to the working
// directory.
std::string ShareAuthSettings::defaultPath() {
    if (const char* env = getenv("KAVEX_SHARE_CONFIG"))
        return env;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "com.kavex.share.json";
    // readlink adds no terminating NUL, so the string is built from the returned length.
    std::string dir(exe, static_cast<size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + "com.kavex.share.json";
}


// Writes the client id, app id and redirect URL first, even when empty, then the page_sign_in
// pairs in file order. The client secret and app secret fields are not written. A pair that
// repeats one of the first keys is written a second time, not merged.
std::string ShareAuthSettings::pageSignInJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"youtube_client_id", &youtubeClientId},
                                     {"facebook_app_id", &facebookAppId}, {"oauth_redirect_url", &redirectUrl}}) {
        w.Key(key);
        w.String(value->c_str(), static_cast<rapidjson::SizeType>(value->size()));
    }
    for (const auto& [key, value] : pageSignIn) {
        w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }
    w.EndObject();
    return buffer.GetString();
}
