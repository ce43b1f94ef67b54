#include "app-desktop/mediaservice/sync/cloud_download_names.h"

#include <cstdio>
#include <memory>
#include <regex>

#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/text_utils.h"

// The date is taken as written, not normalised through mktime with summer time
// off: that round trip moves a late-evening summer capture to the next day.
std::string dateFolderName(const std::string& capturedAt) {
    int year, month, day, hour, minute, second;
    if (std::sscanf(capturedAt.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 6)
        return {};
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::vector<std::string> makeSequenceNames(const std::string& first, int extra) {
    std::vector<std::string> names{first};
    static const std::regex chapters("KAVX[0-9]{4}\\.mp4");
    static const std::regex numbered("K([0-9]{7})\\.(mp4|jpg)");
    std::smatch match;
    if (std::regex_match(first, chapters)) {
        for (int k = 1; k <= extra; ++k) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "KX%02d", k - 1);
            names.push_back(prefix + first.substr(4));
        }
    } else if (std::regex_match(first, match, numbered)) {
        const long n = std::stol(match[1].str());
        for (int k = 1; k <= extra; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "K%07ld.%s", n + k, match[2].str().c_str());
            names.push_back(name);
        }
    }
    return names;
}

std::optional<std::string> cloudFileName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return safePathComponent(slash == std::string::npos ? name : name.substr(slash + 1));
}

std::string thumbnailCachePath(const std::string& name) {
    const std::optional<std::string> safe = cloudFileName(name);
    if (!safe)
        return {};
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const std::string folder = files->appDataDirectory()->getAbsolutePath() + "/cache";
    files->createFolder(makeFileURI(folder));  // usually there already
    // The file itself is not made here: the fetch writes "<path>.part" and
    // renames it over the path only when whole, so an empty file made first
    // would show as a 0-byte thumbnail under the final name and would stay
    // after a failed first fetch.
    return folder + "/" + *safe;
}
