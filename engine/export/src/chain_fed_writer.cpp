/*
 * Common ground for writers that are handed rendered image sets and audio chunks: it holds the
 * job's sample formats, picks the image to encode, checks it against the job, reports progress and
 * returns the buffers. The methods work on one shared state, reached through a usability check,
 * and mainLock guards the fields that can change during a job. For a frame, a derived writer calls
 * selectImage, then checkImage, reportFrame and finally recycleFrame, which ends the set's life.
 */
#include "engine/export/chain_fed_writer.h"

#include <new>

#include "engine/export/exporter.h"
#include "engine/import/audio_chunk.h"
#include "engine/render/pipeline/stereo_override.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData::
    TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData() {
    if (!TRMediaPlayerExporterEncoderFileWriterMainThreadData::IsValid()) return;
    // checkImage holds frames to this pixel format and depth, so with these values a 10-bit frame
    // is turned away even though 10 is among the depths it knows.
    videoPixelFormat = 6;
    videoBitDepth = 8;
    audioBitsPerSample = 16;
    audioTrackCount = 1;
    audioChannelCount = 2;
    audioByteOrder = 1;
    chainValid = true;
}

TRMediaPlayerExporterEncoderFileWriterAbstractedChain::TRMediaPlayerExporterEncoderFileWriterAbstractedChain() {
    // A state that cannot be allocated leaves the writer invalid (every
    // operation answers 1) rather than throwing out of its constructor.
    std::unique_ptr<TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData> state(
        new (std::nothrow) TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData());
    if (!state || !state->IsValid()) return;
    m_shared = std::move(state);
    m_chainValid = true;
}

// The gate most methods pass first. Null comes back with the reason in status, which must not be
// null itself; a shared state of another type than the chain's gives kTRFailed.
TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData*
TRMediaPlayerExporterEncoderFileWriterAbstractedChain::chainState(TRStatus* status) {
    *status = checkUsable();
    if (*status != kTROk) return nullptr;
    auto* state = dynamic_cast<TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData*>(m_shared.get());
    if (!state) *status = kTRFailed;
    return state;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::SetExporter(TRMediaPlayerExporter* exporter) {
    TRStatus s;
    auto* state = chainState(&s);
    if (!state) return s;
    if (!exporter) return kTRBadArgument;
    gcore::AutoLock hold(state->mainLock);
    state->owningExporter = exporter;
    return kTROk;
}

// One routine serves the format getters: each passes a pointer to the member it wants, and out is
// left unwritten on failure.
TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::readFormat(
    int32_t* out, int32_t TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData::*field) {
    TRStatus s;
    auto* state = chainState(&s);
    if (!state) return s;
    if (!out) return kTRBadArgument;
    // Fixed since construction: no lock needed.
    *out = state->*field;
    return kTROk;
}

using ChainData = TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData;

TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::GetVideoPixelFormat(int32_t* out) {
    return readFormat(out, &ChainData::videoPixelFormat);
}
TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::GetVideoBitDepth(int32_t* out) {
    return readFormat(out, &ChainData::videoBitDepth);
}
TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::GetAudioBitsPerSample(int32_t* out) {
    return readFormat(out, &ChainData::audioBitsPerSample);
}
TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::GetAudioTrackCount(int32_t* out) {
    return readFormat(out, &ChainData::audioTrackCount);
}
TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::GetAudioChannelCount(int32_t* out) {
    return readFormat(out, &ChainData::audioChannelCount);
}
TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::GetAudioByteOrder(int32_t* out) {
    return readFormat(out, &ChainData::audioByteOrder);
}

bool TRMediaPlayerExporterEncoderFileWriterAbstractedChain::IsAttachedTo(const TRMediaPlayerExporter* exporter) {
    TRStatus s;
    auto* state = chainState(&s);
    // A null exporter never matches, not even while the writer has no exporter set.
    if (!state || !exporter) return false;
    gcore::AutoLock hold(state->mainLock);
    return state->owningExporter == exporter;
}

// The lock covers reading the pointer only, not the exporter's lifetime once it is returned.
TRMediaPlayerExporter* TRMediaPlayerExporterEncoderFileWriterAbstractedChain::owningExporter() {
    if (checkUsable() != kTROk) return nullptr;
    gcore::AutoLock hold(m_shared->mainLock);
    return m_shared->owningExporter;
}

namespace {

bool isSupportedRequirement(int32_t r) {
    // A single view or rendering bit from 1 to 131072, except 2 (both eyes).
    return r > 0 && r <= 131072 && (r & (r - 1)) == 0 && r != 2;
}

}  // namespace

TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::selectImage(TRMediaPlayerImageSetAsyncPipeline* set,
                                                                           bool overrideForOne,
                                                                           TRMediaPlayerImage** out) {
    TRStatus s;
    auto* state = chainState(&s);
    if (!state) return s;
    if (!set || !out) return kTRBadArgument;
    int32_t requirement = 0;
    {
        gcore::AutoLock hold(state->mainLock);
        requirement = state->renderRequirements;
    }
    if (!isSupportedRequirement(requirement)) return kTRNotValid;
    uint32_t key = uint32_t(requirement);
    // Images are keyed by requirement, with two exceptions: 4 is looked up under 32768, and 1
    // under the key read from the settings folder when the caller allows the override.
    if (requirement == 4) key = 32768;
    if (requirement == 1 && overrideForOne) key = readColorProcessingOverridePath(m_overrideSettingsFolder);
    // find adds no entry for a missing key; a key that holds a null image is refused the same way.
    const auto found = set->images.find(key);
    if (found == set->images.end() || !found->second) return kTRBadArgument;
    *out = found->second;
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterAbstractedChain::checkImage(const TRMediaPlayerImage* image) {
    TRStatus s;
    auto* state = chainState(&s);
    if (!state) return s;
    int32_t w = 0, h = 0, format = 0, depth = 0;
    if (!image || image->getDimensions(&w, &h) != kTROk || image->getFormat(&format) != kTROk ||
        image->getBitDepth(&depth) != kTROk)
        return kTRFailed;
    if (depth != 8 && depth != 10 && depth != 12 && depth != 16) return kTRFailed;
    gcore::AutoLock hold(state->mainLock);
    if (w != state->width || h != state->height || format != state->videoPixelFormat ||
        depth != state->videoBitDepth)
        return kTRFailed;
    return kTROk;
}

void TRMediaPlayerExporterEncoderFileWriterAbstractedChain::reportFrame(uint32_t& frameCount) {
    if (checkUsable() != kTROk) return;
    int32_t total = 0;
    {
        gcore::AutoLock hold(m_shared->mainLock);
        total = m_shared->frameTotal;
    }
    m_shared->NotifyProgress(total == 0 ? 0.0 : double(frameCount) / double(total));
    m_shared->NotifyFrame(frameCount);
    ++frameCount;
}

// Takes over the set, which is deleted even when no exporter is attached. Its images go back to
// the image manager first, since that call still needs the set.
void TRMediaPlayerExporterEncoderFileWriterAbstractedChain::recycleFrame(TRMediaPlayerImageSetAsyncPipeline* set,
                                                                        TRMediaPlayerAudioChunk* chunk) {
    TRMediaPlayerExporter* exporter = owningExporter();
    if (set) {
        if (exporter && exporter->getImageManager()) exporter->getImageManager()->releaseImageSet(set);
        delete set;
    }
    if (chunk && exporter && exporter->getAudioChunkManager()) exporter->getAudioChunkManager()->releaseChunk(chunk);
}
