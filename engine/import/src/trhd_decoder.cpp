/*
 * Turns compressed TRHD samples into images, one view at a time or as a left and right pair on two
 * threads. A worker builds a parameter object from the sample buffer, reuses an open decoder with
 * equal parameters or opens another, then decodes into the caller's image. Opening must succeed
 * first, since it makes the codec and metadata handles that decoding uses. The view choice and the
 * clip's user block reach the codec as active metadata, set at open and renewed while samples
 * carry a block, plus once after they stop.
 */
#include <cstring>

#include "engine/entries/importer_user_data.h"
#include "engine/import/trhd_importer.h"
#include "engine/render/image/image.h"
#include "engine/trhd/trhd.h"
#include "trhd_pixel_aspect.h"

// Upper case is matched in both byte orders, lower case only as dhrt, so trhd is refused.
bool isTRHDCodec(uint32_t fourcc) {
    return fourcc == TRHD_FOURCC('T', 'R', 'H', 'D') || fourcc == TRHD_FOURCC('D', 'H', 'R', 'T') ||
           fourcc == TRHD_FOURCC('d', 'h', 'r', 't');
}

namespace {

// Wider than what mapTrhdFormat asks for: BGRA and b64a pass too, because open also runs this on
// the format the codec reports back.
bool isTrhdDecoderOutput(uint32_t f) {
    switch (f) {
        case TRHD_PIXEL_BGRA:
        case TRHD_PIXEL_BGRa:
        case TRHD_PIXEL_RG48:
        case TRHD_PIXEL_W13A:
        case TRHD_PIXEL_RG64:
        case TRHD_PIXEL_WP13:
        case TRHD_PIXEL_YUY2:
        case TRHD_PIXEL_b64a: return true;
        default: return false;
    }
}

// (engine format, bit depth) -> codec output.
bool mapTrhdFormat(int32_t format, int32_t bits, uint32_t* codecFormat, int32_t* hasAlpha, int32_t* stored) {
    // These three depths share one output for each format: format 6 at 10, 12 or 13 bits gives
    // W13A with alpha 1, stored as 6.
    const bool deep = bits == 10 || bits == 12 || bits == 13;
    // The outputs are written only on a match; an unsupported pair returns false and leaves them
    // as they were.
    auto set = [&](uint32_t c, int32_t a, int32_t s) {
        *codecFormat = c;
        *hasAlpha = a;
        *stored = s;
        return true;
    };
    if (format == 2 && bits == 16) return set(TRHD_PIXEL_RG48, 0, 2);
    if (format == 3 && bits == 16) return set(TRHD_PIXEL_RG64, 1, 3);
    if (format == 5 && bits == 8) return set(TRHD_PIXEL_BGRa, 0, 5);
    if (format == 5 && deep) return set(TRHD_PIXEL_WP13, 0, 5);
    // Format 8 is stored as 6, and 15 as 13 below, so either request of a pair ends in the same
    // image format and can share a decoder.
    if ((format == 6 || format == 8) && bits == 8) return set(TRHD_PIXEL_BGRa, 1, 6);
    if ((format == 6 || format == 8) && deep) return set(TRHD_PIXEL_W13A, 1, 6);
    if ((format == 13 || format == 15) && bits == 8) return set(TRHD_PIXEL_YUY2, 0, 13);
    return false;
}

// The pointer still belongs to userData, so it must not outlive the sample buffer. Null always
// comes with a size of 0.
const uint8_t* trhdUserBlockOf(const TRMediaPlayerImporterUserData* userData, uint32_t* size) {
    *size = 0;
    if (!userData || userData->getKindCode() != TRMediaPlayerImporterUserDataTRHD::kKindCode) return nullptr;
    // The codec takes a 32-bit size, so a larger block is refused here and not cut short.
    if (userData->getSize() == 0 || userData->getSize() > UINT32_MAX) return nullptr;
    *size = uint32_t(userData->getSize());
    return userData->getData();
}

// The first "PRCS" item of a metadata block (4-byte tag, 3-byte size, type,
// data padded to 4): each item's header and padded data must lie inside the
// block; the walk stops at the first that does not.
bool findTrhdProcessingItem(const uint8_t* block, uint32_t size, uint8_t* type, uint32_t* value, bool* valueValid) {
    uint32_t pos = 0;
    // Testing pos first keeps the unsigned subtraction from wrapping. Fewer than 8 bytes left
    // cannot hold a header, so the walk ends there.
    while (block && pos <= size && size - pos >= 8) {
        const uint8_t* item = block + pos;
        const uint32_t length = uint32_t(item[4]) | uint32_t(item[5]) << 8 | uint32_t(item[6]) << 16;
        // Only the padded length moves the walk: a length of 5 takes 8 bytes of data, so the next
        // item starts 16 bytes on.
        const uint32_t padded = (length + 3) & ~3u;
        // Compared with the room left, not added to pos, so a huge length cannot overflow the
        // test.
        if (padded > size - pos - 8) return false;
        if (std::memcmp(item, "PRCS", 4) == 0) {
            *type = item[7];
            *valueValid = length >= 4;
            // Copied because the item may sit at any alignment. When the data is shorter than 4
            // bytes, value is left untouched and only the type is reported.
            if (*valueValid) std::memcpy(value, item + 8, 4);
            return true;
        }
        pos += 8 + padded;
    }
    return false;
}

// The return value goes into CACT and mix into CMIX. View 64, for instance, gives 3 and 17; views
// not listed, 8 and 262144 among them, give 1 with no mix.
int32_t trhdChannelActive(int32_t view, int32_t* mix) {
    *mix = 0;
    switch (view) {
        case 16: return 2;
        case 32: *mix = 16; return 3;
        case 64: *mix = 17; return 3;
        case 128: *mix = 22; return 3;
        case 256: *mix = 18; return 3;
        case 512: *mix = 19; return 3;
        case 1024: *mix = 20; return 3;
        case 2048: *mix = 21; return 3;
        case 4096: *mix = 3; return 3;
        case 8192: *mix = 4; return 3;
        case 16384: *mix = 5; return 3;
        case 32768: *mix = 1; return 3;
        case 65536: *mix = 2; return 3;
        default: return 1;
    }
}

// Gives the codec's own result, so callers compare it with TRHD_OK, not with a TRStatus.
int setTrhdWord(TRHD_DecoderObject* d, TRHD_MetadataObject* m, const char* tag, uint32_t type, uint32_t value) {
    return TRHD_SetActiveMetadata(d, m, TRHD_TAG(tag), type, &value, 4);
}

}  // namespace

// The user block goes in before the view words, as the clear that precedes it would otherwise come
// after them. A failure part of the way through leaves the earlier settings in place.
TRStatus setViewMetadata(TRHD_DecoderObject* decoder, TRHD_MetadataObject* metadata, int32_t view,
                         const uint8_t* userBlock, uint32_t userBlockSize, bool swapViews) {
    if (!decoder || !metadata) return kTROutOfMemory;
    if (view == 0) return kTRBadArgument;
    // The mixed views cannot be combined with a user block; only these three can.
    if (userBlock && view != 8 && view != 16 && view != 262144) return kTRBadArgument;
    int32_t mix = 0;
    const int32_t active = trhdChannelActive(view, &mix);
    if (userBlock) {
        if (TRHD_ClearActiveMetadata(decoder, metadata) != TRHD_OK ||
            TRHD_SetActiveMetadata(decoder, metadata, 0, 10, userBlock, userBlockSize) != TRHD_OK)
            return kTRFailed;
    }
    // All three words are written even when they are 0. Without a user block nothing is cleared
    // above, so a value left from an earlier call has to be overwritten.
    if (setTrhdWord(decoder, metadata, "CACT", 2, uint32_t(active)) != TRHD_OK ||
        setTrhdWord(decoder, metadata, "CMIX", 2, uint32_t(mix)) != TRHD_OK ||
        setTrhdWord(decoder, metadata, "CMVL", 2, swapViews ? 1u : 0u) != TRHD_OK)
        return kTRFailed;
    if (view == 262144) {
        if (setTrhdWord(decoder, metadata, "SPLT", 5, 0) != TRHD_OK) return kTRFailed;
        uint8_t type = 0;
        uint32_t value = 0;
        bool valueValid = false;
        if (userBlock && findTrhdProcessingItem(userBlock, userBlockSize, &type, &value, &valueValid) && type == 'H' &&
            valueValid) {
            // Puts the clip's own processing word back with bits 8 and 10 off: 0x507 becomes
            // 0x007. An item of another type, or one with too little data, is left as the block
            // set it.
            if (setTrhdWord(decoder, metadata, "PRCS", 2, value & ~0x500u) != TRHD_OK) return kTRFailed;
        }
    }
    return kTROk;
}

// Sets the view on a decoder that has no lasting metadata object yet, by way of one that lives
// only for this call.
TRStatus prepareViewMetadata(TRHD_DecoderObject* decoder, const TRMediaPlayerSampleBuffer* sampleBuffer, int32_t view,
                             const uint8_t* userBlock, uint32_t userBlockSize, bool swapViews) {
    if (!decoder || !sampleBuffer) return kTROutOfMemory;
    // The same limits as in setViewMetadata, tested early so that a bad request opens nothing.
    if (view == 0 || (userBlock && view != 8 && view != 16 && view != 262144)) return kTRBadArgument;
    TRHD_MetadataObject* temporary = nullptr;
    if (TRHD_OpenMetadata(&temporary) != TRHD_OK) return kTRFailed;
    // Starts as a failure so that a failed init still reaches the close below.
    TRStatus s = kTRFailed;
    if (TRHD_InitSampleMetadata(temporary, userBlock ? 0 : 2, sampleBuffer->data(), size_t(sampleBuffer->sampleSize)) ==
        TRHD_OK)
        s = setViewMetadata(decoder, temporary, view, userBlock, userBlockSize, swapViews);
    TRHD_CloseMetadata(temporary);
    return s;
}

// Each early return comes before the first field is set, and valid is set last, so a refused
// request never looks usable.
TRMediaPlayerImporterTRHDDecoderParameters::TRMediaPlayerImporterTRHDDecoderParameters(
    const TRMediaPlayerSampleBuffer* sampleBuffer, int32_t format, int32_t bits, int32_t resolutionValue,
    int32_t viewValue, bool swap) {
    uint32_t codec = 0;
    int32_t alpha = 0, stored = 0;
    if (!mapTrhdFormat(format, bits, &codec, &alpha, &stored)) return;
    // The range matters below, where resolutionValue - 1 is a shift count.
    if (resolutionValue < 1 || resolutionValue > 4 || !sampleBuffer || sampleBuffer->sampleSize <= 0) return;
    TRHD_SampleHeader header{};
    if (TRHD_ParseSampleHeader(sampleBuffer->data(), size_t(sampleBuffer->sampleSize), &header) != TRHD_OK) return;
    pixelFormat = stored;
    bitDepth = bits;
    hasAlpha = alpha;
    codecFormat = codec;
    encodedFormat = header.encodedFormat;
    resolution = resolutionValue;
    // Each step halves the size: a width of 1920 at resolution 3 is 1920 >> 2 = 480. open replaces
    // this with the size the codec reports.
    width = header.width >> (resolutionValue - 1);
    height = header.height >> (resolutionValue - 1);
    view = viewValue;
    swapViews = swap ? 1 : 0;
    valid = true;
}

// View and swap count as well, because they are set on the codec when a decoder opens; the two
// eyes therefore never share one.
bool TRMediaPlayerImporterTRHDDecoderParameters::sameAs(const TRMediaPlayerImporterTRHDDecoderParameters& o) const {
    return pixelFormat == o.pixelFormat && bitDepth == o.bitDepth && hasAlpha == o.hasAlpha &&
           codecFormat == o.codecFormat && encodedFormat == o.encodedFormat && resolution == o.resolution &&
           width == o.width && height == o.height && view == o.view && swapViews == o.swapViews &&
           extraMetadata == o.extraMetadata && valid == o.valid;
}

TRMediaPlayerImporterTRHDDecoder::TRMediaPlayerImporterTRHDDecoder() { valid = true; }

TRMediaPlayerImporterTRHDDecoder::~TRMediaPlayerImporterTRHDDecoder() {
    if (decoderHandle) TRHD_CloseDecoder(decoderHandle);
    if (metadataHandle) TRHD_CloseMetadata(metadataHandle);
}

// The parameters are copied only once every codec call has succeeded. A failed open leaves both
// handles null, so it can be tried again.
TRStatus TRMediaPlayerImporterTRHDDecoder::open(const TRMediaPlayerSampleBufferAsyncPipeline* sampleBuffer,
                                                const TRMediaPlayerImporterTRHDDecoderParameters& p) {
    if (!sampleBuffer) return kTRBadArgument;
    if (decoderHandle || metadataHandle) return kTRAlreadySetUp;
    if (!isTrhdDecoderOutput(p.codecFormat) || p.resolution < 1 || p.resolution > 4 || p.view == 0) return kTRBadArgument;
    // Closes whatever was opened so far and clears the handles, so that the destructor does not
    // close them twice.
    auto fail = [this](TRStatus s) {
        if (decoderHandle) TRHD_CloseDecoder(decoderHandle);
        if (metadataHandle) TRHD_CloseMetadata(metadataHandle);
        decoderHandle = nullptr;
        metadataHandle = nullptr;
        return s;
    };
    int32_t actualWidth = 0, actualHeight = 0;
    uint32_t actualFormat = 0;
    if (TRHD_OpenDecoder(&decoderHandle, nullptr) != TRHD_OK ||
        TRHD_PrepareToDecode(decoderHandle, 0, 0, p.codecFormat, p.resolution, 0, sampleBuffer->data(),
                             size_t(sampleBuffer->sampleSize), &actualWidth, &actualHeight, &actualFormat) != TRHD_OK ||
        !isTrhdDecoderOutput(actualFormat))
        return fail(kTRFailed);
    uint32_t blockSize = 0;
    const uint8_t* block = trhdUserBlockOf(sampleBuffer->userData.get(), &blockSize);
    if (TRStatus s = prepareViewMetadata(decoderHandle, sampleBuffer, p.view, block, blockSize, p.swapViews != 0);
        s != kTROk)
        return fail(s);
    TRHD_SampleHeader header{};
    if (TRHD_OpenMetadata(&metadataHandle) != TRHD_OK ||
        TRHD_ParseSampleHeader(sampleBuffer->data(), size_t(sampleBuffer->sampleSize), &header) != TRHD_OK)
        return fail(kTRFailed);
    // Copies only the parameter part of this object; the lines after it replace the requested
    // values with the codec's actual ones, which size the image later.
    static_cast<TRMediaPlayerImporterTRHDDecoderParameters&>(*this) = p;
    codecFormat = actualFormat;
    width = actualWidth;
    height = actualHeight;
    encodedFormat = header.encodedFormat;
    return kTROk;
}

TRStatus TRMediaPlayerImporterTRHDDecoder::decodeSample(const TRMediaPlayerSampleBuffer* sampleBuffer,
                                                        TRMediaPlayerImage* image) {
    if (!isOpen()) return kTRNotValid;
    if (!sampleBuffer || !image) return kTRBadArgument;
    const uint8_t* sample = sampleBuffer->data();
    const size_t size = size_t(sampleBuffer->sampleSize);

    // The sample's own pixel aspect, unless it says square pixels: then
    // the container's.
    double aspectH = 1.0, aspectV = 1.0;
    // Only the ratio counts, so 2:2 is square too. If the container then says 64:45, that is used;
    // if either of its numbers is 0, the aspect stays 1:1.
    const bool square = !samplePixelAspect(metadataHandle, sample, size, &aspectH, &aspectV) || aspectH == aspectV;
    if (square) aspectH = aspectV = 1.0;
    if (square && sampleBuffer->hasPixelAspect && sampleBuffer->pixelAspectHorizontal &&
        sampleBuffer->pixelAspectVertical) {
        aspectH = sampleBuffer->pixelAspectHorizontal;
        aspectV = sampleBuffer->pixelAspectVertical;
    }

    uint32_t blockSize = 0;
    const uint8_t* block = trhdUserBlockOf(sampleBuffer->userData.get(), &blockSize);
    // Goes by the kind alone: an empty block still counts as clip metadata, though block is then
    // null.
    const bool clipMetadata = sampleBuffer->userData &&
                              sampleBuffer->userData->getKindCode() == TRMediaPlayerImporterUserDataTRHD::kKindCode;
    // The flag makes this run once more after the last sample with clip metadata. For samples
    // with, without and without, it runs twice and skips the third, so old settings do not leak
    // into later pictures.
    if (clipMetadata || userMetadataActive) {
        if (TRHD_ClearActiveMetadata(decoderHandle, metadataHandle) != TRHD_OK) return kTRFailed;
        TRHD_CloseMetadata(metadataHandle);
        // Cleared before the reopen, so a failure there leaves no closed handle behind for the
        // destructor.
        metadataHandle = nullptr;
        ++metadataReopens;
        if (TRHD_OpenMetadata(&metadataHandle) != TRHD_OK ||
            TRHD_InitSampleMetadata(metadataHandle, clipMetadata ? 1 : 2, sample, size) != TRHD_OK)
            return kTRFailed;
        if (setViewMetadata(decoderHandle, metadataHandle, view, clipMetadata ? block : nullptr,
                            clipMetadata ? blockSize : 0, swapViews != 0) != kTROk)
            return kTRFailed;
        userMetadataActive = clipMetadata;
    }

    if (image->configure(uint32_t(width), uint32_t(height), uint32_t(pixelFormat), uint32_t(bitDepth),
                         uint32_t(hasAlpha), aspectH, aspectV) != kTROk)
        return kTRFailed;
    int32_t rowBytes = 0;
    void* pixels = nullptr;
    if (image->getRowBytes(&rowBytes) != kTROk || image->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels) {
        image->reset();
        return kTRFailed;
    }
    // The codec has no three-byte output: B, G, R at 8 bits is decoded as
    // B, G, R, A and packed.
    const bool packed = pixelFormat == 5 && bitDepth == 8 && codecFormat == TRHD_PIXEL_BGRa;
    const size_t w = size_t(width), h = size_t(height);
    // The rows here are tightly packed at 4 * w bytes, and the buffer is a member so that later
    // samples of the same size reuse it.
    if (packed) m_fourByteRows.resize(4 * w * h);
    if (TRHD_DecodeSample(decoderHandle, sample, size, packed ? m_fourByteRows.data() : pixels,
                          packed ? int32_t(4 * w) : rowBytes) != TRHD_OK) {
        image->reset();
        return kTRFailed;
    }
    if (packed) {
        auto* out = static_cast<uint8_t*>(pixels);
        const uint8_t* in = m_fourByteRows.data();
        for (size_t i = 0; i < w * h; ++i, in += 4, out += 3) std::memcpy(out, in, 3);
    }
    return kTROk;
}

// The decoders belong to this thread alone, so they need no lock.
uint32_t TRMediaPlayerImporterTRHDAsync::decodeWorkerMain(void* argument) {
    auto* worker = static_cast<TRMediaPlayerImporterTRHDDecodeWorker*>(argument);
    std::vector<std::unique_ptr<TRMediaPlayerImporterTRHDDecoder>> decoders;
    while (worker->running.load()) {
        worker->startEvent.wait();
        // The destructor also signals startEvent, so a wake may mean stop and not work.
        if (!worker->running.load()) break;
        TRMediaPlayerSampleBufferAsyncPipeline* buffer = worker->sampleBuffer;
        // A null buffer turns into format 0, which mapTrhdFormat refuses, so the job ends as
        // kTRFailed without touching the buffer.
        const TRMediaPlayerImporterTRHDDecoderParameters p(buffer, int32_t(buffer ? buffer->pixelFormat : 0),
                                                          int32_t(buffer ? buffer->bitDepth : 0),
                                                          int32_t(buffer ? buffer->decodeResolution : 0),
                                                          worker->view, buffer && buffer->swapViews);
        TRStatus result = kTRFailed;
        if (p.isValid()) {
            TRMediaPlayerImporterTRHDDecoder* decoder = nullptr;
            for (auto& d : decoders)
                if (d->sameAs(p)) decoder = d.get();
            // sameAs compares the opened decoder's actual values, which equal
            // the parameters' for every format the codec writes.
            if (!decoder) {
                auto made = std::make_unique<TRMediaPlayerImporterTRHDDecoder>();
                result = made->open(buffer, p);
                // Only a decoder that opened is kept; after a failure the next sample tries
                // afresh.
                if (result == kTROk) {
                    decoder = made.get();
                    decoders.push_back(std::move(made));
                }
            }
            if (decoder) result = decoder->decodeSample(buffer, worker->image);
        }
        // Stored before the signal, since decode reads it as soon as its wait returns.
        worker->result = result;
        worker->doneEvent.signal();
    }
    decoders.clear();
    return 0;
}

TRMediaPlayerImporterTRHDWorkerPair::TRMediaPlayerImporterTRHDWorkerPair() {
    const int32_t views[2] = {8, 16};
    for (int i = 0; i < 2; ++i) {
        TRMediaPlayerImporterTRHDDecodeWorker& w = m_workers[i];
        w.view = views[i];
        w.startEventMade = w.startEvent.isInitialised();
        w.doneEventMade = w.doneEvent.isInitialised();
        // Set before the thread starts, or its loop could see false and end at once.
        w.running = true;
        if (!w.startEventMade || !w.doneEventMade ||
            w.thread.create(&TRMediaPlayerImporterTRHDAsync::decodeWorkerMain, &w, "trhd_decode") != 0) {
            w.running = false;
            // One failed worker disables the pair, but the other may be running already and is
            // still joined by the destructor.
            m_failed = true;
        } else {
            w.started = true;
        }
    }
}

TRMediaPlayerImporterTRHDWorkerPair::~TRMediaPlayerImporterTRHDWorkerPair() {
    for (TRMediaPlayerImporterTRHDDecodeWorker& w : m_workers) {
        // Must come before the signal: a worker woken while running is still true would take it
        // for a job.
        w.running = false;
        if (!w.started) continue;
        w.startEvent.signal();
        w.thread.join();
    }
}

// One call at a time, as each worker has a single job slot. The buffer and images must stay alive
// until it returns.
TRStatus TRMediaPlayerImporterTRHDWorkerPair::decode(TRMediaPlayerSampleBufferAsyncPipeline* buffer,
                                                     TRMediaPlayerImage* left, TRMediaPlayerImage* right) {
    if (m_failed) return kTRNotRunning;
    TRMediaPlayerImage* images[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        m_workers[i].result = kTROk;
        m_workers[i].sampleBuffer = buffer;
        m_workers[i].image = images[i];
    }
    // Both are started before either is waited for, so the views decode side by side. A null image
    // skips its view.
    for (int i = 0; i < 2; ++i)
        if (images[i]) m_workers[i].startEvent.signal();
    TRStatus status = kTROk;
    // Waits for the second worker even when the first failed, because it is still using the buffer
    // and its image. If both fail, the left view's status is returned.
    for (int i = 0; i < 2; ++i) {
        if (!images[i]) continue;
        m_workers[i].doneEvent.wait();
        if (status == kTROk && m_workers[i].result != kTROk) status = m_workers[i].result;
    }
    return status;
}
