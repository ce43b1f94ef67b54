/*
 * Plays a list of image files as a visual entry in which each file is one source frame. Creation
 * probes the first file for the picture and screennail sizes and takes the frame count from the
 * list. A request for an output frame goes through the entry's time mapping to a source frame,
 * which is then the index into the list.
 */
#include "engine/entries/entry_still_image_set.h"

#include "engine/entries/media_services.h"
#include "new_object.h"

using StillSet = TRMediaPlayerPlayListEntryVisualStillImageSet;

namespace {

constexpr uint32_t kStillJpeg = 0x6A706567;     // 'jpeg'
constexpr uint32_t kStillPng = 0x706E6720;      // 'png '
constexpr uint32_t kStillUnknown = 0x756E6B6E;  // 'unkn'
constexpr uint32_t kMediaTypeJpeg = 8;
constexpr uint32_t kMediaTypePng = 9;

}  // namespace

std::unique_ptr<StillSet> StillSet::createFromFiles(const std::vector<std::string>& filePaths, uint32_t rate,
                                                    uint32_t scale) {
    if (filePaths.empty() || rate == 0 || scale == 0) return nullptr;
    const TRMediaServices* services = trMediaServices();
    VideoFileProperties probe;
    // Only the first path is probed, so its sizes stand for the whole set, and the other files are
    // not opened here.
    if (!services || !services->getVideoFileProperties ||
        services->getVideoFileProperties(filePaths[0], &probe) != kTROk)
        return nullptr;
    std::unique_ptr<StillSet> entry = trMakeObject<StillSet>();
    if (!entry || !entry->isValid()) return nullptr;
    entry->m_filePaths = filePaths;
    entry->setFrameValues(rate, scale, probe.width, probe.height);
    // One frame per file: 48 paths make an entry 48 source frames long.
    entry->TRMediaPlayerPlayListEntry::setNumFrames(uint32_t(filePaths.size()));
    entry->m_screennailWidth = probe.reducedWidth;
    entry->m_screennailHeight = probe.reducedHeight;
    return entry;
}

StillSet::TRMediaPlayerPlayListEntryVisualStillImageSet(const StillSet& other) : TRMediaPlayerPlayListEntryVisual(other) {
    // An invalid source gives just the base copy, with an empty path list and no effects taken
    // over here.
    if (!other.isValid()) return;
    m_filePaths = other.m_filePaths;
    m_screennailWidth = other.m_screennailWidth;
    m_screennailHeight = other.m_screennailHeight;
    copyEffectsFrom(other);
}

StillSet& StillSet::operator=(const StillSet& other) {
    // The self test must come before replaceUserData, which would otherwise act on the very entry
    // being copied from.
    if (&other == this || !other.isValid()) return *this;
    replaceUserData(nullptr);
    TRMediaPlayerPlayListEntryVisual::operator=(other);
    m_filePaths = other.m_filePaths;
    m_screennailWidth = other.m_screennailWidth;
    m_screennailHeight = other.m_screennailHeight;
    assignEffectsFrom(other);
    return *this;
}

TRStatus StillSet::setFrameRate(uint32_t rate, uint32_t scale) { return setFrameRateKeepingSize(rate, scale); }

TRStatus StillSet::getScreennailSize(uint32_t* width, uint32_t* height) const {
    if (!isValid()) return kTRNotValid;
    if (width) *width = m_screennailWidth;
    if (height) *height = m_screennailHeight;
    return kTROk;
}

TRStatus StillSet::getFile(uint32_t index, std::string* path, uint32_t* typeCode) const {
    if (!isValid()) return kTRNotValid;
    if (index >= m_filePaths.size()) return kTRBadArgument;
    const std::string& file = m_filePaths[index];
    if (path) *path = file;
    // The file-type test decides the result also when no type code is asked.
    const TRMediaServices* services = trMediaServices();
    uint32_t type = 0;
    const TRStatus s = services && services->getMediaFileType ? services->getMediaFileType(file, &type)
                                                              : kTRBadArgument;
    // With no file-type service, type stays 0 and the code is kStillUnknown while the status is
    // kTRBadArgument; the path has already been handed out by then.
    if (typeCode)
        *typeCode = type == kMediaTypeJpeg ? kStillJpeg : type == kMediaTypePng ? kStillPng : kStillUnknown;
    return s;
}

TRStatus StillSet::getFileForFrame(uint32_t outputFrame, std::string* path, uint32_t* typeCode) {
    uint32_t rate = 0, scale = 0, frame = 0;
    // The entry's own frame rate is used as the output rate, so outputFrame counts in the entry's
    // time base.
    if (TRStatus s = getFrameRate(&rate, &scale); s != kTROk) return s;
    if (TRStatus s = getSourceFrame(rate, scale, outputFrame, &frame); s != kTROk) return s;
    return getFile(frame, path, typeCode);
}

TRStatus StillSet::getFilePaths(std::vector<std::string>* paths) const {
    if (!isValid()) return kTRNotValid;
    if (!paths) return kTRBadArgument;
    *paths = m_filePaths;
    return kTROk;
}
