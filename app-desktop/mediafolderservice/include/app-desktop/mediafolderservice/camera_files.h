#pragma once
// The camera's file names: what the folder logic's recognition and ordering
// (MediaFolder_Win::GetSequenceNumber and the others) build on. No state;
// any thread.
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

// Counts of sequence numbers per folder (the folder walked once, subfolders included). Kept for
// speed: a run walks each photo folder once instead of once per photo of the oldest model, so
// the walk's sequence-number lines appear once per folder; the subtypes are the same.
class SequenceCounts {
public:
    int count(const KavexFileURI& folder, const std::string& sequence);

private:
    std::map<std::string, std::unordered_map<std::string, int>> m_folders;
};
