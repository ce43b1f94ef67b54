/*
 * Removes credential-bearing parameters from web addresses and recognises http and https ones.
 * Both stripCredentialParams and hasCredentialParams run the same strip pass, one keeping the
 * rewritten address and the other the flag, so they can't disagree about what counts as a
 * credential.
 */
#include "app-desktop/mediaservice/media_urls.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace mediaurls {
namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Names that hand out access: bearer tokens, signed-address parts, keys.
bool isCredentialName(const std::string& rawName) {
    static const char* const kNames[] = {
        "access_token", "id_token", "refresh_token", "token", "auth", "authorization", "password",
        "passwd", "secret", "client_secret", "api_key", "apikey", "key", "sig", "signature",
        "x-amz-signature", "x-amz-credential", "x-amz-security-token", "x-goog-signature",
        "x-goog-credential", "policy", "key-pair-id", "session", "sessionid"};
    const std::string name = lower(rawName);
    // The whole name must match, so "token" is caught while "tokens" is kept.
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

// Splits "a=1&b=2" into its parts, strips the credential ones; *removed tells.
std::string filterParams(const std::string& params, bool* removed) {
    std::string out;
    size_t start = 0;
    // With <= a trailing '&' yields one last empty part; start then becomes size + 1 and the loop
    // ends.
    while (start <= params.size()) {
        size_t end = params.find('&', start);
        if (end == std::string::npos) end = params.size();
        const std::string part = params.substr(start, end - start);
        // A part without '=' is all name, so a bare "token" is removed too.
        const std::string name = part.substr(0, part.find('='));
        if (isCredentialName(name)) {
            *removed = true;
        } else if (!part.empty()) {
            if (!out.empty()) out += '&';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    return lower(text.substr(0, prefix.size())) == lower(prefix);
}

bool isHttpUrl(const std::string& url) {
    return (startsWithNoCase(url, "http://") && url.size() > 7) || (startsWithNoCase(url, "https://") && url.size() > 8);
}

namespace {
std::string strip(const std::string& url, bool* removedOut) {
    const size_t hash = url.find('#');
    const size_t query = url.find('?');
    std::string base = url.substr(0, std::min(query, hash));
    bool removed = false;
    // A '?' behind the '#' belongs to the fragment and starts no query.
    if (query != std::string::npos && (hash == std::string::npos || query < hash)) {
        const std::string q = filterParams(url.substr(query + 1, hash == std::string::npos ? std::string::npos
                                                                                            : hash - query - 1),
                                           &removed);
        if (!q.empty()) base += "?" + q;
    }
    if (hash != std::string::npos) {
        // Sign-in flows put tokens in the fragment too.
        const std::string f = filterParams(url.substr(hash + 1), &removed);
        if (!f.empty()) base += "#" + f;
    }
    *removedOut = removed;
    return removed ? base : url;
}
}  // namespace

std::string stripCredentialParams(const std::string& url) {
    bool removed = false;
    return strip(url, &removed);
}

bool hasCredentialParams(const std::string& url) {
    bool removed = false;
    strip(url, &removed);
    return removed;
}

}  // namespace mediaurls
