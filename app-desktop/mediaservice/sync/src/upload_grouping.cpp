/*
 * Links media into chapter groups and fills share requests. resolveChapterGroups walks the table,
 * asks findGroupParent for the row an ungrouped entry belongs to, and records the link on both
 * sides: the parent's key on the entry, the entry's path on the parent. groupSiblingFiles works
 * from file names alone, counting up from a first file and testing which paths exist.
 * fillShareRequest copies a medium, its files and its type code into a share message.
 */
#include "app-desktop/mediaservice/sync/upload_grouping.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sdk-core/messages/share.h"
#include "sdk-core/platform/file_manager.h"

namespace {

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Both parts come back in lower case so that lookups ignore case: /DCIM/KAVX0001.MP4 gives /dcim
// and kavx0001.mp4.
void splitFolderAndName(const std::string& url, std::string* folder, std::string* name) {
    const size_t cut = url.find_last_of("\\/");
    if (cut == std::string::npos) {
        folder->clear();
        *name = lowerAscii(url);
    } else {
        *folder = lowerAscii(url.substr(0, cut));
        *name = lowerAscii(url.substr(cut + 1));
    }
}

bool groupingPathExists(const std::string& path) {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files && files->pathExists(makeFileURI(path));
}

// Leading digits (zeros allowed) as a number; trailing text ignored.
long leadingNumber(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
        // Stopping past 100000000 bounds the value at 1000000009, which still fits a 32-bit long.
        if (value > 100000000L)
            break;
    }
    return value;
}

}  // namespace

// Finds the row in the entry's folder that bears groupFileName; with walkBack it then counts down
// the four digits at position 4 while rows exist. From kavx0003.mp4, with 0002 present and 0001
// absent, it returns the key of 0002 and leaves kavx0002.mp4 in groupFileName. A walk that finds
// nothing clears both group fields.
std::string findGroupParent(const SyncMediaTable& table, SyncMediaObj& entry) {
    std::string name = lowerAscii(entry.groupFileName);
    std::string folder, ignored;
    splitFolderAndName(entry.media.getUrl(), &folder, &ignored);
    std::string result, previous;
    for (;;) {
        for (const auto& row : table) {
            std::string rowFolder, rowName;
            splitFolderAndName(row.second.media.getUrl(), &rowFolder, &rowName);
            if (rowName == name && rowFolder == folder) {
                result = row.first;
                entry.groupFileName = name;
                break;
            }
        }
        if (!entry.walkBack)
            return result;
        // A gap ends the walk, and the last row found stands.
        if (result.empty()) {
            result = previous;
            break;
        }
        if (name.size() < 8)
            break;
        const std::string digits = name.substr(4, 4);
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            break;
        const int k = std::atoi(digits.c_str());
        previous = result;
        if (k < 2)
            break;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", k - 1);
        name.replace(4, 4, number);
        result.clear();
    }
    if (entry.walkBack && result.empty()) {
        entry.groupParentZemi.clear();
        entry.groupFileName.clear();
    }
    return result;
}

// Entries already linked are skipped, so a second run adds no duplicate member paths. The loop
// changes rows but inserts none, which keeps the iteration valid.
void resolveChapterGroups(SyncMediaTable& table) {
    for (auto& row : table) {
        SyncMediaObj& entry = row.second;
        if (entry.groupFileName.empty() || !entry.groupParentZemi.empty())
            continue;
        const std::string parent = findGroupParent(table, entry);
        if (parent.empty())
            continue;
        entry.groupParentZemi = parent;
        auto it = table.find(parent);
        if (it != table.end())
            it->second.groupMemberPaths.push_back(entry.media.getUrl());
    }
}

// childCount includes the given file, so at most childCount - 1 paths come back.
std::vector<std::string> groupSiblingFiles(const std::string& path, int32_t childCount,
                                           const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> out;
    if (childCount <= 1)
        return out;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return out;
    const std::string extension = path.substr(dot);
    const size_t slash = path.find_last_of("\\/", dot);
    const size_t stemStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = path.substr(0, stemStart);
    const std::string stem = path.substr(stemStart, dot - stemStart);
    size_t split = 0;
    // Stops where the digits first read as nonzero, leading zeros included: K0010009 splits into K
    // and 0010009, so width is 7, number 10009 and the first candidate K0010010.
    while (split < stem.size() && leadingNumber(stem.substr(split)) == 0)
        ++split;
    if (split >= stem.size())
        return out;
    const std::string prefix = stem.substr(0, split);
    const int width = static_cast<int>(stem.size() - split);
    long number = leadingNumber(stem.substr(split));
    // The conditional yields a temporary std::function, which the const reference keeps alive.
    const auto& test = exists ? exists : groupingPathExists;
    int misses = 0;
    while (out.size() + 1 < static_cast<size_t>(childCount)) {
        ++number;
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*ld", width, number);
        const std::string candidate = folder + prefix + digits + extension;
        // Gaps of up to five numbers are stepped over; the sixth miss in a row ends the search.
        if (test(candidate)) {
            out.push_back(candidate);
            misses = 0;
        } else if (++misses > 5) {
            break;
        }
    }
    return out;
}

int32_t shareMediaTypeCode(const std::string& type, const std::string& subtype) {
    const std::string lowered = lowerAscii(subtype);
    // For clip, export and edit, in any letter case, the kind comes from type: burst with Clip
    // gives 2.
    const std::string& k = (lowered == "clip" || lowered == "export" || lowered == "edit") ? type : subtype;
    if (k == "burst")
        return 2;
    if (k == "timelapse")
        return type == "video" ? 4 : 3;
    if (k == "video")
        return 1;
    return 0;
}

bool olderCreationDate(const SyncMediaObj& a, const SyncMediaObj& b) {
    return a.media.getCreationDate() < b.media.getCreationDate();
}

void fillShareRequest(KXMessageBus::ShareService::KXMsgShareFile& request, const KXMessageBus::KXSerializableMedia& media,
                      const std::vector<std::string>& files, int32_t mediaType) {
    KXMessageBus::ShareService::MediaInfo& info = request.mediaInfo();
    for (const std::string& f : files)
        info.addFileName(f);
    info.setZemi(media.getZemi());
    info.setParentZemi(media.getParentZemi());
    info.setMediaType(mediaType);
    info.setRotation(media.getRotation());
    const std::string lat = media.getLatMin();
    info.setHasTelementry(!lat.empty() && lat != "0");
    request.setShareService(0);
    request.setShareLevel(2);
    request.setJobPriority(50);
}
