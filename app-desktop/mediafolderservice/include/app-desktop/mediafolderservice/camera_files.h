#pragma once
// The camera's file names and the decisions an indexing run makes with them:
// which entries are media, which the library holds already, the order files
// are added in, and whether a photo of the oldest model belongs to a burst or
// a time-lapse. No state; any thread.
//
// Names: "KAVX" + 4-digit file number (single video or photo), "KX" + 2-digit
// chapter + file number (later chapters of a long video), "K" + 3-digit
// sequence + file number (burst, time-lapse or looping video files).
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk-core/platform/file_uri.h"

class MediaFolderCallback;

// True when the callback (when given) asks the run to end; logs which request it was.
bool stopRequested(MediaFolderCallback* callback, const char* where);

// The text after the last '.', upper-cased; the whole path upper-cased without one.
std::string cameraFileExtension(const std::string& path);
// "MP4", "JPG", "KXR", "WAV" or "SES".
bool isCameraMediaExtension(const std::string& extension);

// The three digits after "K" of a "K" name ("" for "KAVX" names, any case, and other names).
std::string GetSequenceNumber(const std::string& path);

// The media files, in order. Stops after the entry during which the callback
// (when given) reports quit or cancel.
std::vector<KavexFileURI> RemoveNonMediaFiles(MediaFolderCallback* callback, const std::vector<KavexFileURI>& files);
// The files whose full path no library URL names; each URL matches at most one
// file. Stops like RemoveNonMediaFiles.
std::vector<KavexFileURI> RemoveDuplicateFiles(MediaFolderCallback* callback, const std::vector<std::string>& libraryUrls,
                                               const std::vector<KavexFileURI>& files);

// A total order for the files of a run: videos ("MP4") first, then the other
// extensions by name; photos ("JPG") by full path; within one other extension
// a recording's chapters after its first file, by file number, then "K"
// groups by sequence and file number, then other names; the full path last.
bool IndexFileLess(const KavexFileURI& a, const KavexFileURI& b);

// Counts of sequence numbers per folder (the folder walked once, subfolders included).
class SequenceCounts {
public:
    int count(const KavexFileURI& folder, const std::string& sequence);

private:
    std::map<std::string, std::unordered_map<std::string, int>> m_folders;
};

// "still" unless the name is K + 7 digits + ".JPG"; then "burst" when the
// photo's folder holds 3, 5, 10, 15 or 30 entries of that sequence, else
// "timelapse". counts (optional) keeps each folder's walk for later photos.
std::string GroupSubtypeFromSequence(const KavexFileURI& file, const std::string& sequence,
                                     SequenceCounts* counts = nullptr);
