/*
 * Finds the JSON file that lists page addresses and gives back one page's entries as a small JSON
 * object, keeping only string values that httpsWithHost accepts. defaultPath picks the file and
 * pageJson reads it afresh on each call. A file that cannot be opened or parsed yields an empty
 * object, so the caller gets JSON text even then.
 */
#include "plugin/page_addresses.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

bool httpsWithHost(const std::string& address) {
    static const std::string scheme = "https://";
    if (address.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
            return false;
    const char first = address[scheme.size()];
    if (first == '/' || first == '@' || first == ':')
        return false;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\')
            return false;
    return true;
}

}  // namespace

std::string PageAddresses::defaultPath() {
    if (const char* env = getenv("KAVEX_PAGES_CONFIG"))
        return env;
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "com.kavex.pages.json";
    std::string dir(exe, static_cast<size_t>(n));
    // The slash is kept: "/opt/app/run" gives "/opt/app/" plus the file name. With no slash, npos
    // + 1 wraps to 0 and the directory part is empty.
    return dir.substr(0, dir.rfind('/') + 1) + "com.kavex.pages.json";
}

std::string PageAddresses::pageJson(const std::string& path, const std::string& page) {
    std::ifstream in(path);
    if (!in)
        return "{}";
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    if (d.HasParseError() || !d.IsObject())
        return "{}";
    auto it = d.FindMember(page.c_str());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    if (it != d.MemberEnd() && it->value.IsObject())
        for (const auto& m : it->value.GetObject())
            if (m.value.IsString() && httpsWithHost(m.value.GetString())) {
                w.Key(m.name.GetString(), m.name.GetStringLength());
                w.String(m.value.GetString(), m.value.GetStringLength());
            }
    w.EndObject();
    return buffer.GetString();
}
