/*
 * Decides from camera file names which files count as media, how they are ordered and how photos
 * are grouped. RemoveNonMediaFiles and RemoveDuplicateFiles filter a list and ask stopRequested
 * after each file, so a quit or cancel leaves a shortened list. IndexFileLess compares files
 * through a key built by indexKeyOf. GroupSubtypeFromSequence tells stills, bursts and time lapses
 * apart by counting the files of one sequence, and SequenceCounts keeps such counts per folder to
 * spare repeated listings.
 */
#include "app-desktop/mediafolderservice/camera_files.h"

#include <cctype>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "app-desktop/mediafolderservice/folder_indexer.h"
#include "app-desktop/mediafolderservice/media_folder.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace {

std::string upperText(std::string text) {
    // The cast matters: toupper is undefined for a negative char, which a byte of a UTF-8 name can
    // be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What strtol accepts at the start of the text: blanks, a sign, then a digit.
bool beginsWithNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// The sort key of one file; see IndexFileLess. A total order on purpose: the
// comparison as the camera names would give it has cycles within one
// extension (KX010001 < KAVX0002 < KB000000 < KX010001, all ".MP4"), which
// a sort cannot take.
struct IndexKey {
    // The fields are compared in the order tie() lists them, so a later one matters only when all
    // before it are equal.
    int extensionRank = 1;  // 0 for "MP4"
    std::string extension;
    int nameClass = 2;       // 0 KAVX/KX recording, 1 "K" group, 2 other (and every "JPG")
    std::string number;      // file number of a recording
    std::string chapter;     // "" for the first file, "KXnn" for a later chapter
    std::string name;        // name without its extension
    std::string path;

    auto tie() const { return std::tie(extensionRank, extension, nameClass, number, chapter, name, path); }
};

// Recordings sort by file number first and chapter second, which keeps the chapters of one
// recording together: KAVX0001, KX010001, KX020001, KAVX0002. The empty chapter of the KAVX file
// puts it ahead of its KX chapters. Prefixes are matched in upper case only, while the extension
// is upper-cased beforehand.
IndexKey indexKeyOf(const KavexFileURI& file) {
    IndexKey k;
    k.path = file ? file->getAbsolutePath() : std::string();
    k.extension = cameraFileExtension(k.path);
    k.extensionRank = k.extension == "MP4" ? 0 : 1;
    if (k.extension == "JPG") {
        k.nameClass = 2;
        return k;  // photos follow their full paths
    }
    const std::string fileName = lastComponent(k.path);
    const size_t dot = fileName.rfind('.');
    k.name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    // Names of another length keep class 2 and so follow the recordings and the "K" group of their
    // extension.
    if (k.name.size() != 8) return k;
    if (k.name.compare(0, 4, "KAVX") == 0) {
        k.nameClass = 0;
        k.number = k.name.substr(4);
    } else if (k.name.compare(0, 2, "KX") == 0 && beginsWithNumber(k.name.substr(2))) {
        k.nameClass = 0;
        // KX020001 gives number "0001" and chapter "KX02".
        k.number = k.name.substr(4);
        k.chapter = k.name.substr(0, 4);
    } else if (k.name[0] == 'K' && beginsWithNumber(k.name.substr(1))) {
        k.nameClass = 1;
    }
    return k;
}

bool isDigits(const std::string& text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !text.empty();
}

}  // namespace

// A null callback means that nothing can stop the run. Quit is asked before cancel, but both give
// the same answer and differ only in the log.
bool stopRequested(MediaFolderCallback* callback, const char* where) {
    if (!callback) return false;
    if (callback->quitRequested()) {
        KX_LOG_INFO("%s - App Quit Requested\n", where);
        return true;
    }
    if (callback->cancelRequested()) {
        KX_LOG_INFO("%s - App Cancel Requested\n", where);
        return true;
    }
    return false;
}

// Upper case without the dot: "a.mp4" gives "MP4". A text without a dot comes back whole, in upper
// case.
std::string cameraFileExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return upperText(dot == std::string::npos ? path : path.substr(dot + 1));
}

bool isCameraMediaExtension(const std::string& extension) {
    return extension == "MP4" || extension == "JPG" || extension == "KXR" || extension == "WAV" || extension == "SES";
}

std::string MediaFolder_Win::GetSequenceNumber(const std::string& path) {
    const std::string name = lastComponent(path);
    std::string sequence;
    // K0010023.JPG gives "001". Names starting with KAVX in either case, and names not starting
    // with K, give an empty sequence.
    if (upperText(name.substr(0, 4)) != "KAVX" && !name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == 'K')
        sequence = name.substr(1, 3);
    KX_LOG_INFO("%s - file %s returned sequence number '%s'\n", "MediaFolder_Win::GetSequenceNumber", path.c_str(),
                sequence.c_str());
    return sequence;
}

std::vector<KavexFileURI> MediaFolder_Win::RemoveNonMediaFiles(MediaFolderCallback* callback,
                                                                const std::vector<KavexFileURI>& files) {
    static const char* kWhere = "MediaFolder_Win::RemoveNonMediaFiles";
    KX_LOG_INFO("%s - contents:\n", kWhere);
    std::vector<KavexFileURI> kept;
    for (const KavexFileURI& file : files) {
        const std::string path = file ? file->getAbsolutePath() : std::string();
        // The disk is asked only about files whose extension has passed, which spares a lookup for
        // the rest.
        bool isFolder = false;
        // A folder named like a media file is still a folder.
        if (file && isCameraMediaExtension(cameraFileExtension(path)) &&
            !(KavexFileManager_Win().pathExists(file, &isFolder) && isFolder)) {
            KX_LOG_INFO("%s - keeping %s\n", kWhere, path.c_str());
            kept.push_back(file);
        } else {
            KX_LOG_INFO("%s - removing %s\n", kWhere, path.c_str());
        }
        // Tested after the file was handled. The files not reached are missing from the result, so
        // a caller has to check for the stop itself before taking the list as complete.
        if (stopRequested(callback, kWhere)) break;
    }
    return kept;
}

std::vector<KavexFileURI> MediaFolder_Win::RemoveDuplicateFiles(MediaFolderCallback* callback, const MediaList& media,
                                                                 const std::vector<KavexFileURI>& files) {
    static const char* kWhere = "MediaFolder_Win::RemoveDuplicateFiles";
    KX_LOG_INFO("%s - contents:\n", kWhere);
    // URL -> records not matched yet: one record matches at most one file.
    std::unordered_map<std::string, int> unmatched;
    unmatched.reserve(media.size());
    // Counting instead of a plain set keeps surplus files: with one record for a path that is
    // listed twice, the first is removed and the second kept.
    for (const KXMessageBus::KXSerializableMedia& record : media) ++unmatched[record.getUrl()];
    std::vector<KavexFileURI> kept;
    for (const KavexFileURI& file : files) {
        const std::string path = file ? file->getAbsolutePath() : std::string();
        auto it = unmatched.find(path);
        if (it != unmatched.end() && it->second > 0) {
            --it->second;
            KX_LOG_INFO("%s - removing %s\n", kWhere, path.c_str());
        } else {
            KX_LOG_INFO("%s - keeping %s\n", kWhere, path.c_str());
            kept.push_back(file);
        }
        if (stopRequested(callback, kWhere)) break;
    }
    return kept;
}

bool MediaFolder_Win::IndexFileLess(const KavexFileURI& a, const KavexFileURI& b) { return indexKeyOf(a).tie() < indexKeyOf(b).tie(); }

// The folder is listed once, at the first question about it, and all its sequences are counted
// together. Later changes on disk do not show in this object, so it suits one run rather than a
// long life.
int SequenceCounts::count(const KavexFileURI& folder, const std::string& sequence) {
    const std::string key = folder ? folder->getAbsolutePath() : std::string();
    auto it = m_folders.find(key);
    if (it == m_folders.end()) {
        std::unordered_map<std::string, int> counts;
        // The listing is recursive, so files in subfolders count towards the same sequence.
        for (const KavexFileURI& entry : KavexFileManager_Win().listFolderRecursive(folder))
            ++counts[MediaFolder_Win::GetSequenceNumber(entry->getFileName())];
        it = m_folders.emplace(key, std::move(counts)).first;
    }
    auto found = it->second.find(sequence);
    return found == it->second.end() ? 0 : found->second;
}

std::string MediaFolder_Win::GroupSubtypeFromSequence(const KavexFileURI& file, const std::string& sequence,
                                                        SequenceCounts* counts) {
    const std::string name = file ? file->getFileName() : std::string();
    // Only K, seven digits and a JPG extension can belong to a group, as in K0010023.JPG; anything
    // else is a still, without the folder being listed.
    if (name.size() != 12 || name[8] != '.' || name[0] != 'K' || !isDigits(name.substr(1, 7)) ||
        cameraFileExtension(name) != "JPG")
        return "still";
    const KavexFileURI folder = file->getParent();
    int n = 0;
    if (counts) {
        n = counts->count(folder, sequence);
    } else {
        for (const KavexFileURI& entry : KavexFileManager_Win().listFolderRecursive(folder)) {
            // Past 30 no burst size can match any more, so counting stops at 31; a time lapse of
            // thousands need not be counted to its end.
            if (GetSequenceNumber(entry->getFileName()) == sequence && ++n > 30) break;
        }
    }
    // The group's size decides: 10 files make a burst, 11 a time lapse. A burst with one photo
    // deleted therefore counts as a time lapse.
    return n == 3 || n == 5 || n == 10 || n == 15 || n == 30 ? "burst" : "timelapse";
}
