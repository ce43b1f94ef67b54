/*
 * Decodes one frame of a MOV or AVI file into an image, and reads descriptive properties from a
 * file's first sample, each in one blocking call. Both paths choose a reader by media type, check
 * the codec, read a sample into a local buffer and then question the TRHD library about it.
 * Decoding depends on order: preparing the decoder yields the output size, the view metadata goes
 * in next, and only then is the sample decoded. Nothing is shared between calls, since each one
 * opens its own reader and library objects.
 */
#include <cstring>
#include <memory>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/media_services.h"
#include "engine/import/avi_file_reader.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/media_probe.h"
#include "engine/import/mov_file_reader.h"
#include "engine/import/trhd_importer.h"
#include "engine/render/image/image.h"
#include "engine/trhd/trhd.h"
#include "trhd_pixel_aspect.h"
#include "sdk-core/platform/media_file_type.h"

namespace {

// These closers let unique_ptr free the library objects on every return path; decodeTRHDFrame
// leaves from many places.
struct TrhdDecoderCloser {
    void operator()(TRHD_DecoderObject* d) const { TRHD_CloseDecoder(d); }
};
struct TrhdMetadataCloser {
    void operator()(TRHD_MetadataObject* m) const { TRHD_CloseMetadata(m); }
};
using TrhdDecoderHandle = std::unique_ptr<TRHD_DecoderObject, TrhdDecoderCloser>;
using TrhdMetadataHandle = std::unique_ptr<TRHD_MetadataObject, TrhdMetadataCloser>;

// A refused open becomes an empty handle, so callers test the handle instead of a status.
TrhdDecoderHandle openTrhdDecoder() {
    TRHD_DecoderObject* d = nullptr;
    if (TRHD_OpenDecoder(&d, nullptr) != TRHD_OK) return nullptr;
    return TrhdDecoderHandle(d);
}

TrhdMetadataHandle openTrhdMetadata() {
    TRHD_MetadataObject* m = nullptr;
    if (TRHD_OpenMetadata(&m) != TRHD_OK) return nullptr;
    return TrhdMetadataHandle(m);
}

// A frame's sample; an empty AVI frame repeats the nearest earlier one.
TRStatus readTrhdFrameSample(TRMediaPlayerFileReader& reader, uint32_t frame, TRMediaPlayerSampleBuffer* buffer) {
    // If frames 7 and 6 are empty and 5 has data, a request for 7 gives the sample of 5. The walk
    // ends at frame 0, so kTREmptySample comes back only when no frame from the requested one down
    // to 0 has data. Another failure ends the walk at once.
    TRStatus s = reader.readVideoSample(frame, buffer);
    while (s == kTREmptySample && frame > 0) s = reader.readVideoSample(--frame, buffer);
    return s;
}

// The value of a metadata tuple of exactly `size` bytes; null otherwise.
const uint8_t* trhdTupleOfSize(const TRMediaPlayerSampleBuffer& buffer, const char key[4], uint32_t size) {
    // Callers copy a fixed number of bytes from the result without a further check, so a tuple of
    // another length has to count as absent.
    uint32_t found = 0, type = 0;
    const uint8_t* value = findSampleMetadataTuple(buffer.data(), uint64_t(buffer.sampleSize), key, &found, &type);
    return value && found == size ? value : nullptr;
}

}  // namespace

// The target is touched only by the last statement, so a failure before it leaves the caller's
// image as it was. The user data may be null; if given, it must be of this codec's kind.
TRStatus decodeTRHDFrame(const std::string& path, uint32_t frameIndex, uint32_t maxWidth, uint32_t maxHeight,
                         uint32_t pixelFormat, uint32_t bitDepth, const TRMediaPlayerImporterUserData* userData,
                         TRMediaPlayerImage* target) {
    if ((userData && userData->getKindCode() != TRMediaPlayerImporterUserDataTRHD::kKindCode) || !target ||
        pixelFormat != 6 || bitDepth != 8)
        return kTRBadArgument;
    uint32_t type = 0;
    getMediaFileType(path, &type);
    std::unique_ptr<TRMediaPlayerFileReader> reader;
    // MP4 gets the same status as a MOV or AVI with a foreign codec, which callers can tell apart
    // from the bad argument given for other file types.
    if (type == kMediaFileMov) reader = std::make_unique<TRMediaPlayerMOVFileReader>();
    else if (type == kMediaFileAvi) reader = std::make_unique<TRMediaPlayerAVIFileReader>();
    else if (type == kMediaFileMp4) return kTRNotIntermediateCodec;
    else return kTRBadArgument;
    uint32_t codec = 0, frames = 0, width = 0, height = 0;
    if (reader->open(path) != kTROk || reader->getCodec(&codec) != kTROk) return kTRCannotOpen;
    if (!isTRHDCodec(codec)) return kTRNotIntermediateCodec;
    // With 100 frames, 0 to 99 pass; a file without frames refuses every index.
    if (reader->getFrameCount(&frames) != kTROk || frameIndex >= frames) return kTRBadArgument;
    TRMediaPlayerSampleBuffer buffer;
    // Only running out of memory keeps its own status. Other read failures, an all-empty walk
    // included, are reported as kTRCannotOpen.
    if (TRStatus s = readTrhdFrameSample(*reader, frameIndex, &buffer); s != kTROk) return s == kTROutOfMemory ? s : kTRCannotOpen;
    if (reader->getFrameSize(&width, &height) != kTROk) return kTRCannotOpen;

    // The largest reduction that still covers the wanted size.
    int32_t resolution = 3;
    // Both sides must fall below the limit before a reduction is ruled out. For 1920x1080 and a
    // limit of 640x360, the halves 960x540 are not below it but the quarters 480x270 are, so the
    // result is 2. A limit of 480x270 keeps 3, because equal is not below.
    if (width / 2 < maxWidth && height / 2 < maxHeight) resolution = 1;
    else if (width / 4 < maxWidth && height / 4 < maxHeight) resolution = 2;

    // The calls below all read this one sample, so the buffer must stay unchanged until
    // TRHD_DecodeSample has returned.
    const uint8_t* sample = buffer.data();
    const size_t size = size_t(buffer.sampleSize);
    TrhdDecoderHandle decoder = openTrhdDecoder();
    int32_t actualWidth = 0, actualHeight = 0;
    uint32_t actualFormat = 0;
    if (!decoder || TRHD_PrepareToDecode(decoder.get(), 0, 0, TRHD_PIXEL_BGRa, resolution, 0, sample, size,
                                         &actualWidth, &actualHeight, &actualFormat) != TRHD_OK)
        return kTRFailed;

    // Square pixels stand unless samplePixelAspect writes other values. The inner scope closes
    // this metadata object before the next is opened.
    double aspectH = 1.0, aspectV = 1.0;
    {
        TrhdMetadataHandle metadata = openTrhdMetadata();
        if (!metadata) return kTROutOfMemory;
        samplePixelAspect(metadata.get(), sample, size, &aspectH, &aspectV);
    }
    const uint8_t* block = nullptr;
    uint32_t blockSize = 0;
    // Missing or empty user data leaves the block null, which also switches the mode passed to
    // TRHD_InitSampleMetadata from 0 to 2. The upper bound keeps the cast to 32 bits from cutting
    // the length short.
    if (userData && userData->getSize() > 0 && userData->getSize() <= UINT32_MAX) {
        block = userData->getData();
        blockSize = uint32_t(userData->getSize());
    }
    {
        TrhdMetadataHandle metadata = openTrhdMetadata();
        if (!metadata) return kTROutOfMemory;
        if (TRHD_InitSampleMetadata(metadata.get(), block ? 0 : 2, sample, size) != TRHD_OK) return kTRFailed;
        // One picture of the whole frame: the first view, no mix, no swap,
        // no split, and the block's processing item.
        if (TRStatus s = setViewMetadata(decoder.get(), metadata.get(), 262144, block, blockSize, false); s != kTROk)
            return s;
    }
    TRMediaPlayerImage image;
    int32_t rowBytes = 0;
    void* pixels = nullptr;
    // Each step needs the one before: the row size and pixel pointer belong to the configured
    // image, and the decoder writes through them. The 6 and 8 repeat the format and depth checked
    // on entry.
    if (image.configure(uint32_t(actualWidth), uint32_t(actualHeight), 6, 8, 1, aspectH, aspectV) != kTROk ||
        image.getRowBytes(&rowBytes) != kTROk || image.getPixelsForWriting(&pixels, nullptr) != kTROk ||
        TRHD_DecodeSample(decoder.get(), sample, size, pixels, rowBytes) != TRHD_OK)
        return kTRFailed;
    return target->copyPixelsFrom(&image);
}

// Nothing is written to the properties until the sample has been read, so an error status means
// they are unchanged. The flags are only ever set to true here, so pass a fresh structure.
TRStatus readTRHDFileProperties(const std::string& path, VideoFileProperties* properties) {
    if (!properties) return kTRBadArgument;
    uint32_t type = 0;
    getMediaFileType(path, &type);
    std::unique_ptr<TRMediaPlayerFileReader> reader;
    if (type == kMediaFileMov) reader = std::make_unique<TRMediaPlayerMOVFileReader>();
    else if (type == kMediaFileAvi) reader = std::make_unique<TRMediaPlayerAVIFileReader>();
    else return kTRBadArgument;
    uint32_t codec = 0;
    if (reader->open(path) != kTROk) return kTRCannotOpen;
    if (reader->getCodec(&codec) != kTROk || !isTRHDCodec(codec)) return kTRFailed;
    TRMediaPlayerSampleBuffer buffer;
    // The reader's read failures are 7 already; 27 (an empty first frame) and 6
    // (no buffer for the sample) pass as they are.
    if (TRStatus s = reader->readVideoSample(0, &buffer); s != kTROk) return s;
    const uint8_t* sample = buffer.data();
    const size_t size = size_t(buffer.sampleSize);

    uint32_t channels = 0, kind = 0;
    bool kindRead = false;
    // A decoder that does not open is no error: the channel count and encoding kind then become 0
    // and the metadata is still read.
    if (TrhdDecoderHandle decoder = openTrhdDecoder()) {
        if (TRHD_GetSampleInfo(decoder.get(), sample, size, TRHD_INFO_CHANNELS, &channels, 4) == TRHD_OK) {
            // A successful query never yields less than 1, which keeps 0 for a count that could
            // not be read.
            if (channels < 1) channels = 1;
        } else {
            channels = 0;
        }
        kindRead = TRHD_GetSampleInfo(decoder.get(), sample, size, TRHD_INFO_ENCODED_FORMAT, &kind, 4) == TRHD_OK;
    }
    properties->channelCount = int32_t(channels);
    properties->hasChannelCount = true;

    uint32_t frame = 0;
    // Without this tuple the number is 0 and still marked present, whereas the timecode fields are
    // marked only when found. The bytes are copied in host order.
    if (const uint8_t* v = trhdTupleOfSize(buffer, "UFRM", 4)) std::memcpy(&frame, v, 4);
    properties->uniqueFrameNumber = frame;
    properties->hasUniqueFrameNumber = true;
    if (const uint8_t* v = trhdTupleOfSize(buffer, "TIMC", 11)) {
        properties->timecode.assign(reinterpret_cast<const char*>(v), 11);
        properties->hasTimecode = true;
    }
    if (const uint8_t* v = trhdTupleOfSize(buffer, "TIMB", 1)) {
        properties->timecodeBase = *v;
        properties->hasTimecodeBase = true;
    }
    if (const uint8_t* v = trhdTupleOfSize(buffer, "TIMD", 1)) {
        properties->timecodeDropFrame = *v == 1;
        properties->hasTimecodeDropFrame = true;
    }
    static const int32_t kKinds[5] = {1, 3, 4, 2, 5};
    // An encoded format of 1 gives 3 and one of 3 gives 2. A format of 5 or more, or a failed
    // query, gives 0, which the table itself never yields.
    properties->encodingKind = kindRead && kind < 5 ? kKinds[kind] : 0;
    properties->hasEncodingKind = true;
    return kTROk;
}
