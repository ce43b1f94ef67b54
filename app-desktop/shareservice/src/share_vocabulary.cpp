/*
 * Translates numeric states, media types, error codes and destinations into fixed text. Each group
 * has an array of value and name rows, which the table helper wraps together with its length and a
 * fallback text. nameOf searches such a table and answers with the fallback for a number that has
 * no row, so a value missing here still yields printable text.
 */
#include "app-desktop/shareservice/share_vocabulary.h"

namespace kxshare {

namespace {

// The # operator turns the constant's own spelling into its text, so value and name cannot drift
// apart. Renaming a constant therefore also changes the string that readers of the output see.
#define KX_NAMED(v) {v, #v}

// Rows are matched by their stored value, not by position, so their order is free and gaps in the
// numbering do no harm. A new constant needs a row here, or it shows up as the fallback.
const NamedValue kMediaFileStateRows[] = {
    KX_NAMED(kMediaFileState_Queued),          KX_NAMED(kMediaFileState_QueuedForTranscode),
    KX_NAMED(kMediaFileState_Transcoding),     KX_NAMED(kMediaFileState_Transcoded),
    KX_NAMED(kMediaFileState_QueuedForUpload), KX_NAMED(kMediaFileState_Uploading),
    KX_NAMED(kMediaFileState_Uploaded),        KX_NAMED(kMediaFileState_Cancelled),
    KX_NAMED(kMediaFileState_Error),
};

const NamedValue kUploadStatusRows[] = {
    KX_NAMED(kUploadStatus_Queued),    KX_NAMED(kUploadStatus_Uploading), KX_NAMED(kUploadStatus_Uploaded),
    KX_NAMED(kUploadStatus_Cancelled), KX_NAMED(kUploadStatus_Error),
};

const NamedValue kMediaTypeRows[] = {
    KX_NAMED(kMediaType_Photo),           KX_NAMED(kMediaType_Video),
    KX_NAMED(kMediaType_Burst),           KX_NAMED(kMediaType_TimeLapse),
    KX_NAMED(kMediaType_TimeLapseVideo),  KX_NAMED(kMediaType_LoopedVideo),
    KX_NAMED(kMediaType_SessionFile),     KX_NAMED(kMediaType_ContinuousPhoto),
    KX_NAMED(kMediaType_NightPhoto),      KX_NAMED(kMediaType_NightLapsePhoto),
    KX_NAMED(kMediaType_PhotoInVideoPhoto),
};

const NamedValue kDerivativeTypeRows[] = {KX_NAMED(kDerivativeType_Image), KX_NAMED(kDerivativeType_Video)};

const NamedValue kUploadErrorRows[] = {
    KX_NAMED(kUploadError_None),
    KX_NAMED(kUploadError_Unknown),
    KX_NAMED(kUploadError_InvalidParam),
    KX_NAMED(kUploadError_InvalidServerParam),
    KX_NAMED(kUploadError_AccessTokenUnset),
    KX_NAMED(kUploadError_FileNotFound),
    KX_NAMED(kUploadError_FileIO),
    KX_NAMED(kUploadError_FileDriveDisconnected),
    KX_NAMED(kUploadError_Authentication),
    KX_NAMED(kUploadError_Registration),
    KX_NAMED(kUploadError_Create),
    KX_NAMED(kUploadError_Upload),
    KX_NAMED(kUploadError_Complete),
    KX_NAMED(kUploadError_Timeout),
    KX_NAMED(kUploadError_ZEMI),
    KX_NAMED(kUploadError_Canceled),
    KX_NAMED(kUploadError_DuplicateRequest),
    KX_NAMED(kUploadError_InternalServerError),
    KX_NAMED(kUploadError_MissingFilename),
    KX_NAMED(kUploadError_OutOfMem),
    KX_NAMED(kUploadError_Network),
    KX_NAMED(kUploadError_TranscodeError),
    KX_NAMED(kUploadError_CollectionCreateError),
    KX_NAMED(kUploadError_CollectionCreateErrorAuthentication),
    KX_NAMED(kUploadError_ProcessUploadError),
    KX_NAMED(kUploadError_CloudQuotaExceeded),
    KX_NAMED(kUploadError_TryItemLater),
    KX_NAMED(kUploadError_APIBusy),
    KX_NAMED(kUploadError_MissingVelmoRules),
    KX_NAMED(kUploadError_VelmoRulesError),
    KX_NAMED(kUploadError_OutOfStorageSpace),
    KX_NAMED(kUploadError_UnsupportedMediaType),
    KX_NAMED(kUploadError_BadMediaMetadata),
    KX_NAMED(kUploadError_ProcessingTimeout),
};

#undef KX_NAMED

// These rows use plain numbers and hand-written names, so nothing ties them to an enumeration; a
// changed number must be changed here too.
const NamedValue kDestinationLogRows[] = {{0, "KAVEX"}, {1, "YOUTUBE"}, {2, "FACEBOOK"}};

// Taking the array by reference lets the compiler deduce N, so adding a row updates the count by
// itself. A pointer parameter would lose the length.
template <size_t N>
constexpr NameTable table(const NamedValue (&rows)[N], const char* fallback) {
    // The table stores a pointer to the rows, not a copy. That holds because the arrays above live
    // as long as the program.
    return NameTable{rows, N, fallback};
}

}  // namespace

const NameTable kMediaFileStateNames = table(kMediaFileStateRows, "unknown_MediaFileState_update_table");
const NameTable kUploadStatusNames = table(kUploadStatusRows, "unknown_ItemState_update_table");
const NameTable kMediaTypeNames = table(kMediaTypeRows, "unknown_MediaType_update_table");
const NameTable kDerivativeTypeNames = table(kDerivativeTypeRows, "unknown_DerivativeType_update_table");
// The fallback equals the name of a listed code, so in the text an unlisted error cannot be told
// from kUploadError_Unknown itself. The other tables use texts that match none of their rows.
const NameTable kUploadErrorNames = table(kUploadErrorRows, "kUploadError_Unknown");
const NameTable kDestinationLogNames = table(kDestinationLogRows, "UNKNOWN");

// Searches from the start and takes the first match, so the earlier of two rows with equal values
// wins. With kDestinationLogNames, 1 gives "YOUTUBE" and 7 gives "UNKNOWN". The returned text is a
// literal from the tables above and must not be freed.
const char* nameOf(const NameTable& t, int value) {
    for (size_t i = 0; i < t.count; ++i)
        if (t.rows[i].value == value)
            return t.rows[i].name;
    return t.fallback;
}

}  // namespace kxshare
