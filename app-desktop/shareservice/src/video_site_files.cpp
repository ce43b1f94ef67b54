// The renditions a video site gets: one media file per medium, sized from the
// source (a photo as it is, bursts and videos as a video of at most the
// destination's size).
#include <algorithm>
#include <cmath>

#include "app-desktop/shareservice/media/kx_media.h"
#include "app-desktop/shareservice/media/lumitag_flag.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "file_checks.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace {

// Leaves width and height as they are when the picture cannot be read.
void readJpegDimensions(const std::string& path, int* width, int* height) {
    KXMediaFileReaderJPEG reader;
    int32_t w = 0, h = 0;
    if (reader.Open(path) == 0 && reader.GetDimensions(&w, &h) == 0 && w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
    reader.Close();
}

void readVideoDimensions(const std::string& path, int* width, int* height) {
    std::unique_ptr<KXMediaVideoSource> source = createMediaVideoSource({path});
    uint32_t w = 0, h = 0;
    if (source && source->GetDimensions(&w, &h) == 0 && w > 0 && h > 0) {
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
    }
}

int evenSide(double side) { return std::max(2, static_cast<int>(std::lround(side / 2.0)) * 2); }

// A source lower than the target keeps its size; a 4:3 one becomes
// 1440 x 1080 and a 16:9 one the target's own size. Any other shape is scaled
// to fit inside the target, on purpose: the export fills its frame and crops
// the overhang (a play-list entry's default fit), so a portrait or square
// source at the target's own size would lose most of its picture.
void videoSiteTargetSize(int srcWidth, int srcHeight, const UploadTarget& target, int* width, int* height) {
    *width = target.width;
    *height = target.height;
    if (srcWidth <= 0 || srcHeight <= 0)
        return;
    if (srcHeight < target.height) {
        *width = srcWidth;
        *height = srcHeight;
        return;
    }
    const float aspect = static_cast<float>(srcWidth) / static_cast<float>(srcHeight);
    if (aspect == 1.3333334f) {
        *width = 1440;
        *height = 1080;
        return;
    }
    if (aspect == static_cast<float>(target.width) / static_cast<float>(target.height))
        return;
    const double scale = std::min(static_cast<double>(target.width) / srcWidth,
                                  static_cast<double>(target.height) / srcHeight);
    *width = evenSide(srcWidth * scale);
    *height = evenSide(srcHeight * scale);
}

}  // namespace

std::shared_ptr<MediaFile> makeVideoSiteMediaFile(const std::shared_ptr<SingleUploadItem>& item,
                                                  const UploadTarget& target) {
    const std::string first = item->getFilePath(0);
    // A regular file, as the worker checks the upload path.
    if (!isRegularFile(first)) {
        item->setState(kUploadStatus_Error, kUploadError_FileNotFound);
        return nullptr;
    }
    const int type = item->getMediaType();
    const std::string rotation = item->getRotation();
    std::shared_ptr<MediaFile> file;
    if (type == kMediaType_Photo) {
        int width = 1920, height = 1080;
        const bool rotated = rotation != "none";
        if (rotated)
            readJpegDimensions(first, &width, &height);
        file = std::make_shared<MediaFile>(kDerivativeType_Image, width, height, 0, "source");
        file->setNeedsTranscode(rotated ? 1 : 0);
    } else if (type == kMediaType_Burst || type == kMediaType_TimeLapse) {
        int srcWidth = 1920, srcHeight = 1080, width = 0, height = 0;
        readJpegDimensions(first, &srcWidth, &srcHeight);
        videoSiteTargetSize(srcWidth, srcHeight, target, &width, &height);
        file = std::make_shared<MediaFile>(kDerivativeType_Video, width, height, target.bitRate, "high_res_proxy_mp4");
    } else if (isVideoMediaType(type)) {
        int srcWidth = 1920, srcHeight = 1080, width = 0, height = 0;
        readVideoDimensions(first, &srcWidth, &srcHeight);
        videoSiteTargetSize(srcWidth, srcHeight, target, &width, &height);
        file = std::make_shared<MediaFile>(kDerivativeType_Video, width, height, item->getBitrate(),
                                           target.mediumFormat);
        const std::string telemetry = item->getTelemetryJson();
        file->setTelemetryJson(telemetry);
        file->setNeedsTranscode(telemetry.empty() ? 0 : 1);
    } else {
        return nullptr;
    }
    file->setRotation(rotation);
    return file;
}

namespace {

// One rendition for member (or a single item), appended to files and to the
// item; false when none could be made.
bool addVideoSiteFile(const std::shared_ptr<SingleUploadItem>& item, const UploadTarget& target,
                      MediaFileList* files) {
    std::shared_ptr<MediaFile> file = makeVideoSiteMediaFile(item, target);
    if (!file) {
        KX_LOG_ERROR("Could not create mediaFile for item [%s]\n", item->getFilePath(0).c_str());
        return false;
    }
    files->push_back(file);
    item->addMediaFile(file);
    return true;
}

}  // namespace

int KXSharePluginInterface::getAndFillDerivativeList(const std::shared_ptr<UploadItem>& item, MediaFileList* files,
                                                     void* context) {
    if (!files)
        return kUploadError_InvalidParam;
    files->clear();
    if (!item)
        return kUploadError_InvalidParam;
    const int uploadType = item->getUploadType();
    if (item->getDestination() == kShareKavex || uploadType == kUploadType_Cloud) {
        if (!destination())
            return kUploadError_InvalidParam;
        return destination()->getAndFillDerivativeList(item, files, context);
    }
    const UploadTarget& target = destinationTarget(item->getDestination());
    int result = kUploadError_None;
    if (uploadType == kUploadType_Simple) {
        auto single = std::dynamic_pointer_cast<SimpleUploadItem>(item);
        if (!single) {
            KX_LOG_ERROR("Dynmic Cast to SimpleUploadItem* failed!\n");
            return kUploadError_None;
        }
        if (!addVideoSiteFile(single, target, files))
            result = kUploadError_UnsupportedMediaType;
    } else if (uploadType == kUploadType_Collection) {
        auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
        if (!collection) {
            KX_LOG_ERROR("Dynmic Cast to MediaUploadCollection* failed!\n");
            return kUploadError_None;
        }
        const size_t count = collection->getItemCount();
        for (size_t i = 0; i < count; ++i) {
            std::shared_ptr<SingleUploadItem> member = collection->getItem(i);
            if (!member) {
                KX_LOG_ERROR("Collection says it has %u items, but failed to get item #%u\n",
                             static_cast<unsigned>(count), static_cast<unsigned>(i));
                continue;
            }
            if (!addVideoSiteFile(member, target, files))
                result = kUploadError_UnsupportedMediaType;
        }
    } else {
        KX_LOG_ERROR("Share Destination does not support this upload type [%d]\n", uploadType);
    }
    return result;
}

}  // namespace kxshare
