// The road of one media file to the cloud: records, part authorisations, the
// part transfer with resumption and refresh, and the completion marks.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "engine/gil/gil_timer.h"
#include "quicktime/file_io.h"
#include "sdk-core/gcore/logger.h"
#include "sdk_response.h"

namespace kxshare {

namespace {

// Sent as the camera position when creating a derivative and when creating, showing or updating an
// upload. The show and update requests must carry the same value as the create request, because
// together with the derivative id and item number it describes the upload they address.
const char* kCameraPosition = "default";

// Gives null both when the file has no parent and when the parent is some other kind of upload
// item, so callers need a single null test. The cast creates no new item: the returned pointer
// shares ownership with the file's parent.
std::shared_ptr<KavexUploadItem> kavexParent(const MediaFile& file) {
    return std::dynamic_pointer_cast<KavexUploadItem>(file.getParentItem());
}

// Turns the stored fraction into frames per second, for example 30000 over 1001 gives about 29.97.
// A zero denominator, which is also the starting value here, yields 0.0 instead of a division by
// zero.
double frameRateOf(const MediaFile& file) {
    int numerator = 0, denominator = 0;
    file.getFrameRate(&numerator, &denominator);
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
}

// Takes what follows the last dot, so "CLIP.MP4" gives "mp4". A name without a dot, or one that
// ends in a dot, gives an empty string, and createDerivative then falls back to its own default.
std::string lowerCaseExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char matters for non-ASCII names: std::tolower has undefined behaviour
    // for a negative value other than EOF, and plain char may be signed.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Forgets what the cloud was thought to hold for the file.
void resetCloudState(MediaFile& file) {
    // The three values go together. The byte count is the offset at which directUpload resumes,
    // and it means nothing once the derivative and upload it was counted for are forgotten.
    file.setDerivativeId("", true);
    file.setUploadId("");
    file.setBytesUploaded(0);
}

// Shared by the read and progress callbacks of one directUpload call.
struct PartUploadContext {
    std::shared_ptr<MediaFile> file;
    std::shared_ptr<TessarinQuickTime64Atom::FileIO> input;
    const std::atomic<bool>* cancelFlag = nullptr;
    int32_t bytesLeft = 0;
    int32_t error = 0;
    uint64_t uploadedBefore = 0;
};

}  // namespace

// Follows the libcurl read callback contract: the return value is the number of bytes placed in
// the buffer, 0 ends the body, and CURL_READFUNC_ABORT stops the transfer. It reads from the
// current file position, so directUpload has to seek to the start of the part first.
size_t kavex_send_file_callback(char* buffer, size_t size, size_t count, void* userp) {
    static const char* fn = "kavex_send_file_callback";
    auto* context = static_cast<PartUploadContext*>(userp);
    const size_t want = size * count;
    if (!context) {
        KX_LOG_ERROR("%s: (%llu bytes) upload callback failed with null userp\n", fn,
                     static_cast<unsigned long long>(want));
        return CURL_READFUNC_ABORT;
    }
    if (want == 0)
        return 0;
    // This is where an abort or pause takes effect in the middle of a part. The aborted transfer
    // comes back to directUpload, which looks at the same flag to tell a cancel from a failure.
    if (context->cancelFlag->load())
        return CURL_READFUNC_ABORT;
    // Caps the read at the rest of the part, since the file itself goes on into the next one. With
    // 10000 bytes left and a buffer of 16384, this call asks for 10000 and the next asks for 0,
    // which ends the body.
    const uint32_t ask = static_cast<uint32_t>(std::min<size_t>(want, static_cast<size_t>(context->bytesLeft)));
    if (ask == 0)
        return 0;
    uint64_t got = 0;
    // A missing input is given the code 3, so it takes the same failure path as a failed read.
    const uint32_t rc = context->input ? context->input->Read(buffer, ask, &got) : 3;
    // Code 1 together with some bytes counts as a short read and those bytes are sent. Code 1
    // without bytes is a failure: returning 0 there would end the body early, as if the part were
    // finished.
    if (rc != 0 && (rc != 1 || got == 0)) {
        std::shared_ptr<SingleUploadItem> item = context->file->getParentItem();
        KX_LOG_ERROR("%s: Call to kx_read(%llu bytes) on upload item with ZEMI [%s] failed\n", fn,
                     static_cast<unsigned long long>(ask), item ? item->getSourceZemi().c_str() : "");
        // The transfer reports just an aborted call, so this marker is how directUpload learns
        // that the local file was at fault. It compares with exactly -11, and the two places must
        // change together.
        context->error = -11;
        return CURL_READFUNC_ABORT;
    }
    context->bytesLeft -= static_cast<int32_t>(got);
    return got;
}

// The last argument counts bytes within the current part, so the bytes of the finished parts are
// added to get progress over the whole file. With 200 bytes done before and 40 sent of this part,
// it reports 240. Returning 0 lets the transfer go on; cancelling is left to the read callback.
int uploadProgressCallback(void* userp, double, double, double, double uploaded) {
    auto* context = static_cast<PartUploadContext*>(userp);
    if (context && context->file)
        context->file->reportUploadProgress(context->uploadedBefore + static_cast<uint64_t>(uploaded));
    return 0;
}

// Tells how many files make up one derivative. For "source" it is the item's file count, or 1
// without a parent. For other formats it is the highest source index among the item's files of
// that format, plus one: indices 0, 1 and 2 give 3. The file's own index is the starting point, so
// it counts even if the item does not list it.
int KavexSharePluginImpl::countForMediumFormat(const MediaFile& file) {
    std::shared_ptr<SingleUploadItem> item = file.getParentItem();
    const std::string format = file.getMediumFormat();
    if (format == "source")
        return item ? static_cast<int>(item->getFileCount()) : 1;
    int highest = file.getSourceFileIndex();
    if (item)
        for (const auto& other : item->getMediaFiles())
            if (other->getMediumFormat() == format)
                highest = std::max(highest, other->getSourceFileIndex());
    return highest + 1;
}

bool KavexSharePluginImpl::abortUpload(const std::shared_ptr<MediaFile>&, SharePluginPriorityList&) {
    // The order matters. directUpload tests the cancel flag first and m_pausing after it, so
    // m_pausing must already say which kind of stop this is when the cancel flag goes up. False
    // here makes the transfer end with kUploadError_Canceled.
    m_pausing = false;
    m_cancelFlag = true;
    return true;
}

void KavexSharePluginImpl::pauseTransfer() {
    // Set before the cancel flag for the same reason as in abortUpload. Here directUpload ends
    // with kUploadError_None and keeps the count of finished bytes, from which a later attempt can
    // resume.
    m_pausing = true;
    m_cancelFlag = true;
}

// Runs the steps in a fixed order: the cloud records must exist before authorisations can be
// requested, those must exist before bytes are sent, and the marks come last. A non-zero result
// from a step is returned at once, so the later steps do not run. That includes
// kUploadError_DuplicateRequest, with which the preparation reports a file that is already
// available.
int KavexSharePluginImpl::uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title,
                                     const std::string& description, const std::string& location,
                                     const std::string& activities, const std::string& equipment, int shareLevel,
                                     const std::string& musicTrackName, const std::string& musicTrackArtist) {
    if (int rc = prepareForUpload(file, title, description, location, activities, equipment, shareLevel,
                                  musicTrackName, musicTrackArtist))
        return rc;
    if (int rc = getUploadPartInfo(file, kPartSize, kAuthorizationMinutes))
        return rc;
    // A resumed file may have all its bytes up but lack its completion mark. It skips the transfer
    // and goes straight on to the marks.
    if (file->getBytesUploaded() < file->getFileSize())
        if (int rc = directUpload(file))
            return rc;
    // Must come before the byte count test below. A paused transfer returns without error but with
    // bytes missing, and would otherwise be reported as a failed upload.
    if (m_pausing) {
        file->closeUploadFile();
        return kUploadError_None;
    }
    // Complete means every byte of the file went up: a transfer that ran out
    // of authorisations returns with bytes missing, and marking that file
    // complete would report a partial upload as a success.
    if (file->getBytesUploaded() < file->getFileSize()) {
        KX_LOG_ERROR("KavexSharePluginImpl::uploadFile: %llu of %llu bytes sent; not marked complete\n",
                     static_cast<unsigned long long>(file->getBytesUploaded()),
                     static_cast<unsigned long long>(file->getFileSize()));
        return kUploadError_Upload;
    }
    if (int rc = markUploadComplete(file))
        return rc;
    // A derivative can consist of several files, and the one with the highest index completes it.
    // With three files the count is 3, so indices 0 and 1 skip the mark and index 2, where 2 + 1
    // equals 3, sets it.
    const int count = countForMediumFormat(*file);
    if (count == 1 || count == file->getSourceFileIndex() + 1)
        if (int rc = markDerivativeComplete(file))
            return rc;
    return kUploadError_None;
}

// Brings the cloud records to the point where the file has a derivative id and an upload id. It
// looks for the source medium, then for the derivative under it, and creates what is absent. Ids
// already held locally are used without a lookup, which is what lets an interrupted upload
// continue. On kUploadError_None the caller may ask for part authorisations.
int KavexSharePluginImpl::prepareForUpload(const std::shared_ptr<MediaFile>& file, const std::string& title,
                                           const std::string& description, const std::string& location,
                                           const std::string& tags, const std::string& equipment, int shareLevel,
                                           const std::string& musicTrackName,
                                           const std::string& musicTrackArtist) {
    static const char* fn = "KavexSharePluginImpl::prepareForUpload";
    // Both flags belong to one attempt. If the cancel flag of an earlier attempt stayed up, the
    // read callback would abort the first part of this one.
    m_pausing = false;
    m_cancelFlag = false;
    auto item = file ? kavexParent(*file) : nullptr;
    if (!item) {
        KX_LOG_ERROR("%s: source media wrong object type(should be KavexUploadItem) file %s\n", fn,
                     file ? file->getUploadPath().c_str() : "");
        return kUploadError_InvalidParam;
    }
    // Learns the size; a file that does not open fails later, in the transfer.
    file->closeUploadFile();
    if (file->openForUpload() == 0)
        file->closeUploadFile();
    KX_LOG_INFO("Kavex Uploading file [%s] [%u] bytes wxh (%dx%d) src [%s]\n", file->getUploadPath().c_str(),
                static_cast<unsigned>(file->getFileSize()), file->getWidth(), file->getHeight(),
                item->getFilePath(0).c_str());
    if (file->getZemi().empty()) {
        KX_LOG_ERROR("%s: Error zemi empty!\n", fn);
        return kUploadError_ZEMI;
    }

    // The flag available is filled by both lookups. checkForDerivativeOnCloud clears it on entry,
    // so when both run, the answer for the derivative replaces the one for the source.
    bool sourceExists = false, derivativeExists = false, available = false;
    std::string mediumId = item->getSourceMediumId();
    if (mediumId.empty()) {
        bool found = false;
        std::string foundId;
        if (int rc = checkForSourceZemiOnCloud(item->getSourceZemi(), static_cast<int>(item->getFileCount()), &found,
                                               &available, &foundId)) {
            KX_LOG_ERROR("%s: src zemi checkForSourceZemiOnCloud error: %d exists: %d SrcMediumId empty: %d\n", fn, rc,
                         found, foundId.empty());
            return rc;
        }
        // A medium that is found without an id cannot be used: the derivative search and the
        // create request both refer to it by that id.
        if (found && foundId.empty()) {
            KX_LOG_ERROR("%s: src zemi exists on cloud, but media id is empty mediaid: [%s]\n", fn, foundId.c_str());
            return kUploadError_Registration;
        }
        if (found) {
            sourceExists = true;
            mediumId = foundId;
            // Kept on the item because createDerivative takes the medium id from there, not from
            // the local variable. Other files of the same item then skip the lookup too.
            item->setSourceMediumId(foundId);
        }
    } else {
        sourceExists = true;
    }

    if (sourceExists) {
        if (file->getDerivativeId().empty()) {
            bool found = false;
            std::string derivativeId;
            const int rc = checkForDerivativeOnCloud(mediumId, file, &found, &available, &derivativeId);
            // Not finding a derivative is a normal outcome with code 0 and leads on to creating
            // one. What stops here is a failed search, or a match without an id.
            if (rc || (found && derivativeId.empty())) {
                KX_LOG_ERROR("%s: derv checkForZemiOnCloud error %d exists %d dervid empty? %d\n", fn, rc, found,
                             derivativeId.empty());
                return rc ? rc : kUploadError_Registration;
            }
            if (found) {
                derivativeExists = true;
                file->setDerivativeId(derivativeId, true);
            }
        } else {
            derivativeExists = true;
        }
    }

    if (available) {
        KX_LOG_WARNING("%s: Derivative id [%s] medium id [%s] for ZEMI [%s] Already uploaded and available!\n", fn,
                       file->getDerivativeId().c_str(), mediumId.c_str(), file->getZemi().c_str());
        // The non-zero return below makes uploadFile stop before the transfer, and the mark on the
        // file records that there is nothing to send.
        file->markSkipUpload(true);
        return kUploadError_DuplicateRequest;
    }

    if (derivativeExists) {
        // An existing upload id is kept together with the file's byte count, so directUpload picks
        // up after the last finished part. Without an id a new upload is created under the
        // derivative that already exists.
        if (file->getUploadId().empty())
            return createUpload(file);
        return kUploadError_None;
    }

    // A file that needs transcoding is a proxy of the source, so the medium has to exist first. If
    // it does not, the medium and a record for the source derivative are created before the
    // proxy's own derivative.
    if (file->needsTranscode()) {
        if (sourceExists) {
            if (item->getSourceMediumId() != mediumId)
                KX_LOG_ERROR("%s: Error: Src ZEMI found on cloud--MediaId [%s], differs from local MediaId [%s]! "
                             "Replacing local id\n",
                             fn, mediumId.c_str(), item->getSourceMediumId().c_str());
            item->setSourceMediumId(mediumId);
        } else {
            if (int rc = createMedia(item, title, description, location, tags, equipment, shareLevel, musicTrackName,
                                     musicTrackArtist))
                return rc;
            KX_LOG_INFO("%s: Derv is new, no SRC derv exists, so create. derv file (%s) src file(%s)\n", fn,
                        file->getUploadPath().c_str(), item->getFilePath(0).c_str());
            // When the create request for the source record fails, createSourceDerivative has
            // already cleared the medium id on the item. Clearing the file's state as well keeps
            // it from pointing at records under a medium that is no longer remembered.
            if (int rc = createSourceDerivative(item)) {
                resetCloudState(*file);
                return rc;
            }
        }
    } else if (sourceExists) {
        KX_LOG_ERROR("%s: Error: File not found on cloud, but MediaId found locally (%s) Deleting local id\n", fn,
                     mediumId.c_str());
        // This file is itself the source, yet the medium holds no derivative matching it, so the
        // remembered medium id is dropped. With the id empty, the next preparation looks the
        // source up by its ZEMI again instead of relying on it.
        item->setSourceMediumId("");
        resetCloudState(*file);
        return kUploadError_Registration;
    } else if (int rc = createMedia(item, title, description, location, tags, equipment, shareLevel, musicTrackName,
                                    musicTrackArtist)) {
        return rc;
    }

    // createDerivative returns raw SDK codes, which are not values of the upload error set, so
    // they are folded into one error here.
    if (createDerivative(file) != 0)
        return kUploadError_Create;
    // The derivative has just been created, so an upload id held from before cannot belong to it.
    // The byte count goes with the id, otherwise directUpload would skip parts that the new upload
    // never received.
    if (!file->getUploadId().empty()) {
        KX_LOG_ERROR("%s: Error: File not found on cloud, but UploadId found locally (%s) Deleting local id\n", fn,
                     file->getUploadId().c_str());
        file->setUploadId("");
        file->setBytesUploaded(0);
    }
    return createUpload(file);
}

// Lists the derivatives of a medium and takes the first that matches the file. The outputs are
// cleared first, so they hold defined values even when the search fails. A return of
// kUploadError_None means just that the search worked; whether there was a match is in found.
int KavexSharePluginImpl::checkForDerivativeOnCloud(const std::string& mediumId, const std::shared_ptr<MediaFile>& file,
                                                    bool* found, bool* available, std::string* derivativeId) {
    static const char* fn = "KavexSharePluginImpl::checkForDerivativeOnCloud";
    *found = *available = false;
    derivativeId->clear();
    kxsdk_morvane_media2_derivative_media_get_request request{};
    request.medium_id = mediumId.c_str();
    request.fields = "id,available,label,transcode_source,item_count,width,height";
    SdkResponse<kxsdk_morvane_media2_derivative_media_get_response> response(
        kxsdk_morvane_media2_derivative_media_get_response_destroy);
    if (int rc = kxsdk_morvane_media2_derivative_media_get_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: derivative search err %d (mediumId %s)\n", fn, rc, mediumId.c_str());
        return mapSdkError(rc);
    }
    const std::string format = file->getMediumFormat();
    const int count = countForMediumFormat(*file);
    for (int32_t i = 0; i < response->num_derivatives; ++i) {
        const auto& d = response->derivatives[i];
        // Label, file count, width and height must all agree. A 1280x720 entry for one file is
        // passed over when this format has three files, even if the label is the same. A null
        // label is tested first, since comparing a string with a null pointer is undefined.
        if (!d.label || format != d.label || d.item_count != count || d.width != file->getWidth() ||
            d.height != file->getHeight())
            continue;
        *found = true;
        *derivativeId = d.id ? d.id : "";
        *available = d.available != 0;
        break;
    }
    KX_LOG_INFO("Derivative Search result for mediumFormat [%s] on file [%s], mediumId = [%s], found = %d, avail = %d\n",
                format.c_str(), file->getUploadPath().c_str(), mediumId.c_str(), *found, *available);
    return kUploadError_None;
}

// Registers the derivative record and stores its id on the file; no media bytes are sent. It
// returns 0 or an SDK code, not an upload error, and its callers translate that. The item must
// already hold the medium id.
int KavexSharePluginImpl::createDerivative(const std::shared_ptr<MediaFile>& file) {
    static const char* fn = "KavexSharePluginImpl::createDerivative";
    auto item = kavexParent(*file);
    if (!item) {
        KX_LOG_ERROR("%s: source media wrong object type(should be KavexUploadItem) file %s\n", fn,
                     file->getUploadPath().c_str());
        return KXSDK_ERR_PARAM;
    }
    std::string type, extension;
    // An untranscoded file keeps the extension of the item's first file, with "mp4" as the
    // fallback when that path has none. Transcoded files get a fixed extension according to their
    // derivative type.
    if (!file->needsTranscode()) {
        type = "Source";
        extension = lowerCaseExtension(item->getFilePath(0));
        if (extension.empty())
            extension = "mp4";
    } else if (file->getDerivativeType() == kDerivativeType_Video) {
        type = "ProxyVideo";
        extension = "mp4";
    } else if (file->getDerivativeType() == kDerivativeType_Image) {
        type = "ProxyPhoto";
        extension = "jpg";
    } else {
        KX_LOG_ERROR("%s: %d invalid mediaFile type\n", fn, file->getDerivativeType());
        return KXSDK_ERR_PARAM;
    }
    // The request stores bare character pointers, so the strings live in named locals that last
    // until the call returns. Passing c_str() of a temporary would leave a dangling pointer.
    const std::string now = currentTimestampUtc(), zemi = file->getZemi(), label = file->getMediumFormat(),
                      mediumId = item->getSourceMediumId(), source = transcodeSource();
    kxsdk_morvane_media2_derivative_create_request request{};
    // The record starts as not available, since no bytes are up yet. markDerivativeComplete sets
    // it to 1 at the end.
    request.available = 0;
    request.bitrate = file->getBitrate();
    request.camera_positions = kCameraPosition;
    request.client_updated_at = now.c_str();
    request.file_extension = extension.c_str();
    request.fps = frameRateOf(*file);
    request.zemi = zemi.c_str();
    request.width = file->getWidth();
    request.height = file->getHeight();
    request.item_count = countForMediumFormat(*file);
    request.label = label.c_str();
    request.medium_id = mediumId.c_str();
    request.revision_number = -1;
    request.transcode_source = source.c_str();
    request.type = type.c_str();
    SdkResponse<kxsdk_morvane_media2_derivative_create_response> response(
        kxsdk_morvane_media2_derivative_create_response_destroy);
    if (int rc = kxsdk_morvane_media2_derivative_create_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: mediaFile create err %d\n", fn, rc);
        return rc;
    }
    file->setDerivativeId(response->derivative.id ? response->derivative.id : "", true);
    return 0;
}

// Registers the source derivative when a proxy is the first thing uploaded for an item. It builds
// a temporary MediaFile to reuse createDerivative; the object is not added to the item's files
// here, and it is dropped when the function returns. The cloud thus gets a record of the source
// without any of its bytes.
int KavexSharePluginImpl::createSourceDerivative(const std::shared_ptr<KavexUploadItem>& item) {
    static const char* fn = "KavexSharePluginImpl::createSourceDerivative";
    const int type = item->getMediaType();
    const bool image = type == kMediaType_Photo || type == kMediaType_Burst || type == kMediaType_TimeLapse ||
                       type == kMediaType_ContinuousPhoto || type == kMediaType_NightPhoto ||
                       type == kMediaType_NightLapsePhoto || type == kMediaType_PhotoInVideoPhoto;
    auto source = std::make_shared<MediaFile>(image ? kDerivativeType_Image : kDerivativeType_Video, item->getWidth(),
                                              item->getHeight(), item->getBitrate(), "source");
    // Zero makes createDerivative take its "Source" branch. The "source" format given above makes
    // countForMediumFormat answer with the item's file count.
    source->setNeedsTranscode(0);
    // Needed before createDerivative, which reads the medium id and the file path through the
    // parent and refuses a file without one.
    source->setParentItem(item);
    int rate = 0, scale = 0;
    item->getFrameRate(&rate, &scale);
    source->setFrameRate(rate, scale);
    if (item->getSourceZemi().empty()) {
        KX_LOG_ERROR("%s: Error trying to create source mediaFile: Source zemi empty!\n", fn);
        return kUploadError_ZEMI;
    }
    source->setZemi(item->getSourceZemi());
    if (createDerivative(source) == 0)
        return kUploadError_None;
    // Without its source record the new medium is not remembered, so the next attempt starts again
    // with a lookup by ZEMI.
    item->setSourceMediumId("");
    return kUploadError_Create;
}

// Opens an upload for one file of the derivative and stores its id, which getUploadPartInfo and
// markUploadComplete send back. The derivative id must be set before this call.
int KavexSharePluginImpl::createUpload(const std::shared_ptr<MediaFile>& file) {
    static const char* fn = "KavexSharePluginImpl::createUpload";
    if (!kavexParent(*file)) {
        KX_LOG_ERROR("%s: source media wrong object type(should be KavexUploadItem) file %s\n", fn,
                     file->getUploadPath().c_str());
        return kUploadError_InvalidParam;
    }
    const std::string derivativeId = file->getDerivativeId(), source = transcodeSource();
    kxsdk_morvane_media2_upload_create_request request{};
    request.derivative_id = derivativeId.c_str();
    // The cloud counts items from 1 while the source file index counts from 0, so index 0 is sent
    // as item 1. The show and update requests use the same shift and have to agree with it.
    request.item_number = file->getSourceFileIndex() + 1;
    request.camera_position = kCameraPosition;
    request.transcode_source = source.c_str();
    SdkResponse<kxsdk_morvane_media2_upload_create_response> response(
        kxsdk_morvane_media2_upload_create_response_destroy);
    if (int rc = kxsdk_morvane_media2_upload_create_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: upload create err %d\n", fn, rc);
        // The detail code is read from the response even though the call failed, so that the
        // caller can tell a retry later, a duplicate, a busy service and a full quota apart. Other
        // codes become the general create error.
        switch (unprocessableCode(response.get())) {
            case 6101:
                return kUploadError_TryItemLater;
            case 6102:
                return kUploadError_DuplicateRequest;
            case 6103:
                return kUploadError_APIBusy;
            case 6104:
                return kUploadError_CloudQuotaExceeded;
            default:
                return kUploadError_Create;
        }
    }
    file->setUploadId(response->id ? response->id : "");
    return kUploadError_None;
}

// Fetches the list of part authorisations for the current upload. It is called before the
// transfer, again when the list runs out, and after a failed part. File size and part size are
// sent as decimal text.
int KavexSharePluginImpl::getUploadPartInfo(const std::shared_ptr<MediaFile>& file, int partSize, int expiryMinutes) {
    static const char* fn = "KavexSharePluginImpl::getUploadPartInfo";
    const std::string uploadId = file->getUploadId(), derivativeId = file->getDerivativeId(),
                      fileSize = std::to_string(file->getFileSize()), part = std::to_string(partSize);
    kxsdk_morvane_media2_upload_show_request request{};
    request.id = uploadId.c_str();
    request.derivative_id = derivativeId.c_str();
    request.item_number = file->getSourceFileIndex() + 1;
    request.camera_position = kCameraPosition;
    request.file_size = fileSize.c_str();
    request.part_size = part.c_str();
    request.per_page = 10000;
    request.exp_minute = expiryMinutes;
    SdkResponse<kxsdk_morvane_media2_upload_show_response> response(
        kxsdk_morvane_media2_upload_show_response_destroy);
    if (int rc = kxsdk_morvane_media2_upload_show_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s:  upload show err %d httpcode(%d)(%s)\n", fn, rc, response.httpStatus(), response.body());
        return kUploadError_Create;
    }
    // Cleared after the request has succeeded, so a failed refresh leaves the old list in place.
    // Without the clearing, a refresh would append a second set behind the first and the indices
    // would no longer match the parts.
    file->clearUploadAuthorizations();
    for (int32_t i = 0; i < response->num_parts; ++i) {
        const auto& a = response->authorizations[i];
        file->addUploadAuthorization(a.content_length ? a.content_length : "", a.url ? a.url : "", a.part,
                                     a.method ? a.method : "");
    }
    // directUpload and markUploadComplete both refuse a part size of zero, so this function has to
    // succeed before either can work.
    file->setPartSize(partSize);
    return kUploadError_None;
}

// Sends the remaining bytes part by part, starting after those already counted on the file. A
// failed part is tried again with new authorisations. It returns kUploadError_None both when the
// file is done and when it was paused, so the caller must check m_pausing and the byte count.
int KavexSharePluginImpl::directUpload(const std::shared_ptr<MediaFile>& file) {
    static const char* fn = "KavexSharePluginImpl::directUpload";
    const uint64_t size = file->getFileSize();
    if (file->getBytesUploaded() >= size)
        return kUploadError_None;
    // Has to come before getUploadFile below, which hands the opened input to the read callback.
    if (int rc = file->openForUpload()) {
        KX_LOG_ERROR("%s: \n\nKavex upload plugin can't open file: %s err (%d)\n\n", fn, file->getUploadPath().c_str(),
                     rc);
        return kUploadError_FileIO;
    }
    const int partSize = file->getPartSize();
    if (partSize == 0) {
        KX_LOG_ERROR("Part Size never set for file %s\n", file->getUploadPath().c_str());
        file->closeUploadFile();
        return kUploadError_Upload;
    }
    auto item = kavexParent(*file);
    const std::string sourcePath = item ? item->getFilePath(static_cast<size_t>(file->getSourceFileIndex())) : "";
    const std::string sourceZemi = item ? item->getSourceZemi() : "", zemi = file->getZemi();
    const Session s = session();

    std::vector<UploadAuthorization> auths = file->getUploadAuthorizations();
    size_t authCount = auths.size();
    bool askedForMore = false;
    uint64_t uploaded = file->getBytesUploaded();
    // The resume point follows from the byte count. With parts of 5000000 bytes and 10000000
    // already up, the index is 2 and the next part number is 3, as the list counts from 0 and the
    // parts from 1.
    size_t index = static_cast<size_t>(uploaded / static_cast<uint64_t>(partSize));
    int expectedPart = static_cast<int>(index) + 1;
    int refreshes = 0;
    PartUploadContext context;
    context.file = file;
    context.input = file->getUploadFile();
    context.cancelFlag = &m_cancelFlag;
    // Drops the context's reference to the input before closing the file, so the context does not
    // hold on to the handle past the close.
    auto finish = [&](int result) {
        context.input.reset();
        file->closeUploadFile();
        return result;
    };
    for (;;) {
        // Reaching the end of the list alone is not the end of the file, so the byte count decides
        // whether the loop is done or more authorisations are needed.
        if (index >= authCount || uploaded >= size) {
            if (uploaded >= size)
                break;
            // The authorisations ran out before the file did: new ones once,
            // and only a set that goes further is any use.
            KX_LOG_WARNING("%s: %zu authorisations for %llu of %llu bytes; asking for more\n", fn, authCount,
                           static_cast<unsigned long long>(uploaded), static_cast<unsigned long long>(size));
            if (askedForMore || getUploadPartInfo(file, kPartSize, kAuthorizationMinutes) != kUploadError_None)
                return finish(kUploadError_Upload);
            // Set once and not reset, so this call extends the list a single time. If the longer
            // list runs out as well, the upload ends with an error and the loop cannot go round
            // for ever.
            askedForMore = true;
            auths = file->getUploadAuthorizations();
            authCount = auths.size();
            if (index >= authCount) {
                KX_LOG_ERROR("%s: no authorisation for part %d; the upload is not complete\n", fn, expectedPart);
                return finish(kUploadError_Upload);
            }
            continue;
        }
        // A part read from the wrong offset would put other bytes in its place
        // on the cloud, so a failed seek ends the upload.
        if (!context.input || context.input->Seek(static_cast<int64_t>(uploaded), 0) != 0) {
            KX_LOG_ERROR("%s: Call to kx_seek(%llu) on file %s failed\n", fn, static_cast<unsigned long long>(uploaded),
                         file->getUploadPath().c_str());
            return finish(kUploadError_FileIO);
        }
        // The last part may be shorter. With a size of 12, parts of 5 and 10 bytes up, the length
        // is 2. The loop head has ruled out uploaded reaching size, so the subtraction cannot wrap
        // and the length is above zero.
        const int32_t length = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(partSize), size - uploaded));
        const UploadAuthorization& auth = auths[index];
        // The file stays open: the next preparation closes it.
        if (auth.part != expectedPart)
            return kUploadError_Authentication;
        KX_LOG_INFO("%s:.Uploading part %d, size = %d bytes, filename = [%s], srcZEMI = [%s], DervZEMI = [%s]\n", fn,
                    expectedPart, length, sourcePath.c_str(), sourceZemi.c_str(), zemi.c_str());
        // Reset for each attempt. A retried part would otherwise start with the bytesLeft of the
        // failed attempt and send too short a body.
        context.bytesLeft = length;
        context.error = 0;
        context.uploadedBefore = uploaded;
        // These pointers refer to strings inside auths, so that list must not be replaced until
        // the part call has returned. The refresh below comes after it.
        kxsdk_morvane_upload_authorization target{auth.contentLength.c_str(), auth.url.c_str(), auth.part,
                                                  auth.method.c_str()};
        kxsdk_morvane_media2_upload_part_request request{};
        request.file_path = file->getUploadPath().c_str();
        request.bytes_to_send = length;
        request.authorization = &target;
        request.read_callback = kavex_send_file_callback;
        request.read_callback_data = &context;
        request.progress_callback = uploadProgressCallback;
        request.progress_callback_data = &context;
        request.low_speed_limit = 100;
        request.low_speed_time = 30;
        gil_timer stopwatch;
        gil_timer_init(&stopwatch);
        gil_timer_sample(&stopwatch, GIL_TIMER_START);
        int httpStatus = 0;
        const int rc = kxsdk_morvane_media2_upload_part_v2(s.settings(), &request, &httpStatus);
        // Used for the speed in the log. Dividing bytes per second by 131072 gives units of
        // 1048576 bits: 5242880 bytes in 2 seconds come out as 20.
        const double seconds = gil_timer_sample(&stopwatch, GIL_TIMER_STOP);

        // Tested before rc, because a cancelled read makes the part call fail as well and would
        // otherwise start a refresh. A part that finished just as the flag went up is not counted
        // either, so it is sent again on resumption.
        if (m_cancelFlag) {
            if (m_pausing)
                return finish(kUploadError_None);
            KX_LOG_INFO("%s: Cancelling upload, err %d\n", fn, rc);
            return finish(kUploadError_Canceled);
        }
        // A file that cannot be read gets no better by asking for new
        // authorisations: the upload ends with the file error (6) at once,
        // on purpose, rather than with 11 after 101 refreshes that could not
        // help and would report a local read failure as a failed upload.
        if (context.error == -11)
            return finish(kUploadError_FileIO);
        if (rc) {
            KX_LOG_WARNING("%s: media2_upload_part ret %d httpcode(%d)\n", fn, rc, httpStatus);
            // The count covers the whole file, not one part, and is tested before it is raised. A
            // limit of 2 would therefore allow three refreshes, at counts 0, 1 and 2, and the
            // fourth failure would end the upload.
            if (refreshes > kMaxRefreshes) {
                KX_LOG_ERROR("%s: Max refresh tries hit, err %d\n", fn, rc);
                return finish(kUploadError_Upload);
            }
            KX_LOG_INFO("===============================\n");
            KX_LOG_INFO("REFRESHING AUTHORIZATIONS......\n");
            KX_LOG_INFO("===============================\n");
            if (int refreshed = getUploadPartInfo(file, kPartSize, kAuthorizationMinutes)) {
                KX_LOG_ERROR("%s: Error refreshing auths, err %d\n", fn, refreshed);
                return finish(kUploadError_Create);
            }
            KX_LOG_INFO("===============================\n");
            KX_LOG_INFO("USING REFRESHED AUTHORIZATIONS!\n");
            KX_LOG_INFO("===============================\n");
            auths = file->getUploadAuthorizations();
            // A list of another length would mean a different division into parts, and the index
            // and part number reached so far would not fit it.
            if (auths.size() != authCount) {
                KX_LOG_ERROR("%s: Error refreshing auths total chunks unequal got [%d] was [%d], err %d\n", fn,
                             static_cast<int>(auths.size()), static_cast<int>(authCount), rc);
                return finish(kUploadError_Authentication);
            }
            ++refreshes;
            // Nothing has advanced, so the same part is tried again. The seek at the head of the
            // loop takes the file back to the start of the part, past which the failed attempt may
            // have read.
            continue;
        }
        // A timer that reads 0 s would log the speed as "inf".
        KX_LOG_INFO("%s:.Uploaded part %d, size = %d bytes, speed = %.2lf Mbps\n", fn, expectedPart, length,
                    seconds > 0 ? length / seconds / 131072.0 : 0.0);
        // Progress moves on after a whole part has been accepted, so the stored count falls on a
        // part boundary or at the end of the file. The resume calculation at the top depends on
        // that. The index and the part number advance together.
        uploaded += static_cast<uint64_t>(length);
        file->setBytesUploaded(uploaded);
        ++index;
        ++expectedPart;
    }
    finish(kUploadError_None);
    KX_LOG_INFO("%s: Upload complete (%s)\n", fn, file->getUploadPath().c_str());
    return kUploadError_None;
}

// Tells the cloud that all parts of this upload are in place. The caller has to make sure of that
// first, since only the part size is checked here. File size and part size are sent again and
// should be those used for the authorisations.
int KavexSharePluginImpl::markUploadComplete(const std::shared_ptr<MediaFile>& file) {
    static const char* fn = "KavexSharePluginImpl::markUploadComplete";
    const int partSize = file->getPartSize();
    if (partSize == 0) {
        KX_LOG_ERROR("Part Size never set for file %s\n", file->getUploadPath().c_str());
        return kUploadError_InvalidServerParam;
    }
    const std::string derivativeId = file->getDerivativeId(), uploadId = file->getUploadId(),
                      fileSize = std::to_string(file->getFileSize()), part = std::to_string(partSize);
    kxsdk_morvane_media2_upload_update_request request{};
    request.camera_position = kCameraPosition;
    request.complete = 1;
    request.derivative_id = derivativeId.c_str();
    request.file_size = fileSize.c_str();
    request.id = uploadId.c_str();
    request.item_number = file->getSourceFileIndex() + 1;
    request.part_size = part.c_str();
    SdkResponse<kxsdk_morvane_media2_upload_update_response> response(
        kxsdk_morvane_media2_upload_update_response_destroy);
    if (int rc = kxsdk_morvane_media2_upload_update_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: mark upload complete err %d httpcode(%d)(%s)\n", fn, rc, response.httpStatus(),
                     response.body());
        return kUploadError_Create;
    }
    KX_LOG_INFO("%s: Upload marked complete\n", fn);
    return kUploadError_None;
}

// Sets the final state of the derivative once its last file is up. The available flag sent here is
// what a later checkForDerivativeOnCloud reads back, and prepareForUpload then reports a duplicate
// instead of sending the file again.
int KavexSharePluginImpl::markDerivativeComplete(const std::shared_ptr<MediaFile>& file) {
    static const char* fn = "KavexSharePluginImpl::markDerivativeComplete";
    const std::string derivativeId = file->getDerivativeId(), now = currentTimestampUtc(), source = transcodeSource();
    kxsdk_morvane_media2_derivative_update_request request{};
    request.id = derivativeId.c_str();
    request.available = 1;
    request.bitrate = file->getBitrate();
    request.client_updated_at = now.c_str();
    request.fps = frameRateOf(*file);
    request.height = file->getHeight();
    request.width = file->getWidth();
    // Counted in the same way as in createDerivative and in the search. Together with width and
    // height it must stay consistent, or the finished derivative would not be matched later.
    request.item_count = countForMediumFormat(*file);
    request.revision_number = 1;
    request.transcode_source = source.c_str();
    SdkResponse<kxsdk_morvane_media2_derivative_update_response> response(
        kxsdk_morvane_media2_derivative_update_response_destroy);
    if (int rc = kxsdk_morvane_media2_derivative_update_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: mark mediaFile(derv) complete err %d httpcode(%d)(%s)\n", fn, rc, response.httpStatus(),
                     response.body());
        return kUploadError_Complete;
    }
    KX_LOG_INFO("%s: Derivative marked complete\n", fn);
    return kUploadError_None;
}

}  // namespace kxshare
