#pragma once
// The share service's fixed vocabulary: destination numbers, media file states,
// upload statuses, media types, derivative types and upload error codes, each
// with the name texts its log lines print. Values are plain ints wherever they
// are stored or passed; each name table answers its fallback text for a value
// it does not hold.
#include <cstddef>

namespace kxshare {

// Destination numbers are those of the share messages (kShareKavex,
// kShareYouTube, kShareFacebook); 4 stands for all of them in cancel-all.
constexpr int kShareAllDestinations = 4;

enum MediaFileState : int {
    kMediaFileState_Queued = 0,
    kMediaFileState_QueuedForTranscode = 1,
    kMediaFileState_Transcoding = 2,
    kMediaFileState_Transcoded = 3,
    kMediaFileState_QueuedForUpload = 4,
    kMediaFileState_Uploading = 5,
    kMediaFileState_Uploaded = 6,
    kMediaFileState_Cancelled = 7,
    kMediaFileState_Error = 8,
};

// Uploaded, Cancelled and Error: nothing moves the file on from there.
inline bool isFinalMediaFileState(int state) {
    return state == kMediaFileState_Uploaded || state == kMediaFileState_Cancelled || state == kMediaFileState_Error;
}

enum UploadStatus : int {
    kUploadStatus_Queued = 0,
    kUploadStatus_Uploading = 1,
    kUploadStatus_Uploaded = 2,
    kUploadStatus_Cancelled = 3,
    kUploadStatus_Error = 4,
};

enum MediaType : int {
    kMediaType_Photo = 0,
    kMediaType_Video = 1,
    kMediaType_Burst = 2,
    kMediaType_TimeLapse = 3,
    kMediaType_TimeLapseVideo = 4,
    kMediaType_LoopedVideo = 5,
    kMediaType_SessionFile = 6,
    kMediaType_ContinuousPhoto = 7,
    kMediaType_NightPhoto = 8,
    kMediaType_NightLapsePhoto = 9,
    kMediaType_PhotoInVideoPhoto = 10,
};

// Videos are types 1, 4 and 5; multi-shot media (stills) 2, 3, 7 and 9.
inline bool isVideoMediaType(int type) {
    return type == kMediaType_Video || type == kMediaType_TimeLapseVideo || type == kMediaType_LoopedVideo;
}
inline bool isMultiShotMediaType(int type) {
    return type == kMediaType_Burst || type == kMediaType_TimeLapse || type == kMediaType_ContinuousPhoto ||
           type == kMediaType_NightLapsePhoto;
}

enum DerivativeType : int {
    kDerivativeType_Image = 0,
    kDerivativeType_Video = 1,
};

// The result of every destination operation, the transcoder and the worker,
// and the last error an item or media file keeps. 26 is reserved.
enum UploadError : int {
    kUploadError_None = 0,
    kUploadError_Unknown = 1,
    kUploadError_InvalidParam = 2,
    kUploadError_InvalidServerParam = 3,
    kUploadError_AccessTokenUnset = 4,
    kUploadError_FileNotFound = 5,
    kUploadError_FileIO = 6,
    kUploadError_FileDriveDisconnected = 7,
    kUploadError_Authentication = 8,
    kUploadError_Registration = 9,
    kUploadError_Create = 10,
    kUploadError_Upload = 11,
    kUploadError_Complete = 12,
    kUploadError_Timeout = 13,
    kUploadError_ZEMI = 14,
    kUploadError_Canceled = 15,
    kUploadError_DuplicateRequest = 16,
    kUploadError_InternalServerError = 17,
    kUploadError_MissingFilename = 18,
    kUploadError_OutOfMem = 19,
    kUploadError_Network = 20,
    kUploadError_TranscodeError = 21,
    kUploadError_CollectionCreateError = 22,
    kUploadError_CollectionCreateErrorAuthentication = 23,
    kUploadError_ProcessUploadError = 24,
    kUploadError_CloudQuotaExceeded = 25,
    kUploadError_TryItemLater = 27,
    kUploadError_APIBusy = 28,
    kUploadError_MissingVelmoRules = 29,
    kUploadError_VelmoRulesError = 30,
    kUploadError_OutOfStorageSpace = 31,
    kUploadError_UnsupportedMediaType = 32,
    kUploadError_BadMediaMetadata = 33,
    kUploadError_ProcessingTimeout = 34,
};

struct NamedValue {
    int value;
    const char* name;
};

struct NameTable {
    const NamedValue* rows;
    size_t count;
    const char* fallback;
};

// The row's name for value, else the table's fallback. Never null.
const char* nameOf(const NameTable& table, int value);

extern const NameTable kMediaFileStateNames;
extern const NameTable kUploadStatusNames;
extern const NameTable kMediaTypeNames;
extern const NameTable kDerivativeTypeNames;
extern const NameTable kUploadErrorNames;
// Destinations as upload-speed log lines name them ("KAVEX", ...).
extern const NameTable kDestinationLogNames;

inline const char* mediaFileStateName(int v) { return nameOf(kMediaFileStateNames, v); }
inline const char* uploadStatusName(int v) { return nameOf(kUploadStatusNames, v); }
inline const char* mediaTypeName(int v) { return nameOf(kMediaTypeNames, v); }
inline const char* derivativeTypeName(int v) { return nameOf(kDerivativeTypeNames, v); }
inline const char* uploadErrorName(int v) { return nameOf(kUploadErrorNames, v); }
inline const char* destinationLogName(int v) { return nameOf(kDestinationLogNames, v); }

}  // namespace kxshare
