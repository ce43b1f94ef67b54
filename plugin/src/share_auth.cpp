#include "plugin/share_auth.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace {

std::mutex g_clientMutex;  // the client pairs are shared by every page object
std::map<std::string, std::pair<std::string, std::string>> g_clientPairs;

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string member(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                       : std::string();
}

// The answer object with "dest" added last, on one line; empty when not an object.
std::string withDest(const std::string& body, const std::string& dest) {
    rapidjson::Document d;
    d.Parse(body.c_str(), body.size());
    if (d.HasParseError() || !d.IsObject())
        return {};
    d.AddMember("dest", rapidjson::Value(dest.c_str(), d.GetAllocator()), d.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    d.Accept(w);
    return buffer.GetString();
}

std::string readyJson(const std::string& dest, bool ready) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent('\t', 1);
    w.StartObject();
    w.Key("destination");
    w.String(dest.c_str());
    w.Key("ready");
    w.String(ready ? "true" : "false");
    w.EndObject();
    return buffer.GetString();
}

}  // namespace

std::string formEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool shareUrlAllowed(const std::string& url, const std::vector<std::string>& allowedHosts) {
    const std::string scheme = "https://";
    if (lower(url.substr(0, scheme.size())) != scheme)
        return false;
    std::string rest = url.substr(scheme.size());
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string::npos)
        return false;  // no user info: it hides the real host
    std::string host = authority;
    if (!host.empty() && host[0] == '[')
        host = host.substr(0, host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    host = lower(host);
    return !host.empty() && std::find(allowedHosts.begin(), allowedHosts.end(), host) != allowedHosts.end();
}

// The installed "curl-ca-bundle.crt" of the certificates folder; empty (libcurl's
// default authorities) when the install ships none.
std::string installedCaBundle() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const KavexFileURI folder = files ? files->certificatesDirectory() : KavexFileURI();
    if (!folder || folder->getPath().empty())
        return std::string();
    const KavexFileURI bundle = folder->withChild("curl-ca-bundle.crt");
    bool isFolder = false;
    return files->pathExists(bundle, &isFolder) && !isFolder ? bundle->getAbsolutePath() : std::string();
}

CurlShareHttp::CurlShareHttp(const ShareAuthSettings& settings)
    : m_caFile(settings.caFile), m_connectTimeoutMs(settings.connectTimeoutMs),
      m_totalTimeoutMs(settings.totalTimeoutMs) {}

ShareHttpResult CurlShareHttp::performCurlRequest(const std::string& url, const std::string& form, bool post,
                                       const std::string& bearer) {
    ShareHttpResult result;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return result;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    if (!bearer.empty())
        headers.reset(curl_slist_append(nullptr, ("Authorization: Bearer " + bearer).c_str()));
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    // Token endpoints answer directly; a redirect would carry the form elsewhere.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = m_caFile.empty() ? installedCaBundle() : m_caFile;
    if (!caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, m_totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, form.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    result.curlCode = static_cast<int>(curl_easy_perform(h));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.curlCode != 0) {
        // Said, since a refusal by the certificate check, the https-only or no-redirect
        // rule or the time-out would otherwise pass unseen. The address may hold a code
        // or key: only the error goes to the log.
        KX_LOG_ERROR("CurlShareHttp::performCurlRequest failed: %s\n", curl_easy_strerror(static_cast<CURLcode>(result.curlCode)));
        result.body.clear();
    }
    return result;
}

ShareAuthFlows::ShareAuthFlows(ShareAuthSettings settings, std::unique_ptr<ShareHttp> http, Events events)
    : m_settings(std::move(settings)), m_http(std::move(http)), m_events(std::move(events)) {
    for (const char* name : {"facebook", "youtube", "privatelink", "kavex"})
        m_table[name] = false;
}

ShareAuthFlows::~ShareAuthFlows() = default;

bool ShareAuthFlows::flag(const std::string& name) {
    auto it = m_table.find(name);
    return it != m_table.end() && it->second;
}

std::string ShareAuthFlows::tableJson() {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent('\t', 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    w.StartObject();
    for (const char* name : {"facebook", "youtube", "kavex", "privatelink"}) {
        w.Key(name);
        w.Bool(flag(name));
    }
    w.EndObject();
    return buffer.GetString();
}

void ShareAuthFlows::emitTable() {
    if (m_events.accessTokenUpdate)
        m_events.accessTokenUpdate(tableJson());
}

bool ShareAuthFlows::setCredentials(const std::string& dest, const std::string& accessToken,
                                    const std::string& refreshToken) {
    if (dest.empty() || accessToken.empty()) {
        // Reported: the page is answered only with the unchanged table, which does not say why.
        KX_LOG_ERROR("ShareAuthFlows::setCredentials failed: no %s\n", dest.empty() ? "destination" : "access token");
        emitTable();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_table[dest] = true;
    }
    if (m_events.store)
        m_events.store(dest, accessToken, refreshToken);
    emitTable();
    return true;
}

void ShareAuthFlows::clearCredentials(const std::string& dest) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_table[dest] = false;
    }
    if (m_events.forget)
        m_events.forget(dest);
    emitTable();
}

void ShareAuthFlows::onAuthenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_table.clear();
        for (const auto& info : status.getExternalServicesCredentialsInfo()) {
            // Only a destination with a token is named in lower case; the client pair
            // goes by the name as it then stands.
            std::string name = info.getServiceName();
            if (!info.getExternalCredentials().getAccessToken().empty()) {
                name = lower(name);
                m_table[name] = true;
            }
            std::lock_guard<std::mutex> clients(g_clientMutex);
            if (g_clientPairs.count(name))
                continue;
            // Never an empty pair: entries are not changed once added, so one made
            // before the settings are filled would stay empty for the whole run.
            if (name == "youtube" && !m_settings.youtubeClientId.empty())
                g_clientPairs[name] = {m_settings.youtubeClientId, m_settings.youtubeClientSecret};
            else if (name == "facebook" && !m_settings.facebookAppId.empty())
                g_clientPairs[name] = {m_settings.facebookAppId, m_settings.facebookAppSecret};
        }
        m_table["kavex"] = true;
        m_table["privatelink"] = true;
    }
    emitTable();
}

// YouTube falls back to the settings: before an authentication status has named it
// the table holds no pair, and an exchange would otherwise send an empty client id.
std::pair<std::string, std::string> ShareAuthFlows::clientPair(const std::string& dest) {
    {
        std::lock_guard<std::mutex> clients(g_clientMutex);
        auto it = g_clientPairs.find(dest);
        if (it != g_clientPairs.end())
            return it->second;
    }
    if (dest == "youtube")
        return {m_settings.youtubeClientId, m_settings.youtubeClientSecret};
    return {};
}

void ShareAuthFlows::exchangeCode(const std::string& dest, const std::string& code) {
    if (dest != "youtube")
        return;  // no token service for any other destination
    if (m_settings.youtubeTokenUrl.empty()) {
        // A missing setting, not a destination without a token service.
        KX_LOG_ERROR("ShareAuthFlows::exchangeCode failed: no token service for %s\n", dest.c_str());
        return;
    }
    const auto client = clientPair(dest);
    // Percent-encoded: a code or secret holding "&", "=" or "+" would otherwise change the form.
    const std::string form = "code=" + formEncode(code) + "&client_id=" + formEncode(client.first) +
                             "&client_secret=" + formEncode(client.second) +
                             "&redirect_uri=" + formEncode(m_settings.redirectUrl) + "&grant_type=authorization_code";
    const ShareHttpResult answer = m_http->performCurlRequest(m_settings.youtubeTokenUrl, form, true, std::string());
    if (answer.curlCode != 0)
        return;
    bool ready = false;
    rapidjson::Document d;
    d.Parse(answer.body.c_str(), answer.body.size());
    if (!d.HasParseError() && d.IsObject()) {
        const std::string access = member(d, "access_token");
        const std::string refresh = member(d, "refresh_token");
        bool linked = true;
        if (!m_settings.youtubeChannelsUrl.empty()) {
            const std::string url = m_settings.youtubeChannelsUrl + "?part=status&mine=true&key=" +
                                    formEncode(m_settings.youtubeApiKey);
            const ShareHttpResult check = m_http->performCurlRequest(url, std::string(), false, access);
            rapidjson::Document c;
            c.Parse(check.body.c_str(), check.body.size());
            if (check.curlCode == 0 && !c.HasParseError() && c.IsObject()) {
                auto items = c.FindMember("items");
                if (items != c.MemberEnd() && items->value.IsArray())
                    for (const auto& item : items->value.GetArray()) {
                        auto st = item.IsObject() ? item.FindMember("status") : item.MemberEnd();
                        if (item.IsObject() && st != item.MemberEnd() && st->value.IsObject()) {
                            auto l = st->value.FindMember("isLinked");
                            if (l != st->value.MemberEnd())
                                linked = l->value.IsBool() ? l->value.GetBool()
                                                           : (l->value.IsInt() && l->value.GetInt() != 0);
                        }
                    }
            }
        }
        if (!linked) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_heldAccess = access;
                m_heldRefresh = refresh;
            }
            if (m_events.createChannelRequired)
                m_events.createChannelRequired();
            return;
        }
        if (!access.empty() && !refresh.empty())
            ready = setCredentials(dest, access, refresh);
    }
    if (m_events.accessTokenReady)
        m_events.accessTokenReady(readyJson(dest, ready));
}

void ShareAuthFlows::channelCreated() {
    std::string access, refresh;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        access = m_heldAccess;
        refresh = m_heldRefresh;
    }
    const bool ready = !access.empty() && !refresh.empty() && setCredentials("youtube", access, refresh);
    if (m_events.accessTokenReady)
        m_events.accessTokenReady(readyJson("youtube", ready));
}

void ShareAuthFlows::getAccessCode(const std::string& dest, const std::string& url, const std::string& form) {
    if (!shareUrlAllowed(url, m_settings.allowedHosts)) {
        // Reported: the refusal is a safe form of its own, and the page only sees no answer.
        KX_LOG_ERROR("ShareAuthFlows::getAccessCode failed: address not allowed for %s\n", dest.c_str());
        return;
    }
    const ShareHttpResult answer = m_http->performCurlRequest(url, form, true, std::string());
    const std::string json = answer.curlCode == 0 ? withDest(answer.body, dest) : std::string();
    if (!json.empty() && m_events.accessCodeReady)
        m_events.accessCodeReady(json);
}

int ShareAuthFlows::clampedInterval(int intervalMs) { return std::max(intervalMs, 1000); }

ShareAuthFlows::PollAnswer ShareAuthFlows::pollOnce(const std::string& dest, const std::string& url,
                                                    const std::string& form, std::string* json) {
    if (!urlAllowed(url)) {
        // Reported: the refusal is a safe form of its own, and the page only sees no answer.
        KX_LOG_ERROR("ShareAuthFlows::pollOnce failed: address not allowed for %s\n", dest.c_str());
        return PollAnswer::NotAllowed;
    }
    const ShareHttpResult answer = m_http->performCurlRequest(url, form, true, std::string());
    if (answer.curlCode != 0)
        return PollAnswer::Failed;
    *json = withDest(answer.body, dest);
    return json->empty() ? PollAnswer::NotAnObject : PollAnswer::Answered;
}

bool ShareAuthFlows::urlAllowed(const std::string& url) const { return shareUrlAllowed(url, m_settings.allowedHosts); }

