/*
 * Builds pending render nodes for a video or still-image entry at one play-list frame. Both
 * builders turn the frame into a position in the entry's source, resolve that to a source frame or
 * image index and fill a source node; for an export that needs optical flow, a pixel generator
 * then takes that node's values and its place. Nodes reach the caller's result at the very end, so
 * a failing build leaves none there, although the wish for a time mapper may already be set.
 * Attaching that mapper is a separate call on a finished node.
 */
#include "source_nodes.h"

#include <algorithm>
#include <cmath>

#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/entries/time_mapper.h"
#include "engine/playlist/track_layout.h"

namespace playlist_render {

namespace {

// Both flags start at true, and a mismatch counts only when the speed is not unity. An entry
// without a constant speed keeps the mismatch, so there the unity flag alone decides.
struct SpeedAnalysis {
    bool unity = true;
    bool mismatch = true;
};

// Judges the entry's speed against the play list. The effective speed is the constant speed times
// the multiplier, and an unreadable multiplier counts as 1.
SpeedAnalysis analyseSpeed(TRMediaPlayerPlayListEntryVisual* entry, double sourceFps, double fps) {
    SpeedAnalysis a;
    double constant = 0.0;
    if (entry->getConstantSpeed(&constant) == kTROk) {
        double multiplier = 1.0;
        if (entry->getSpeedMultiplier(&multiplier) != kTROk) multiplier = 1.0;
        const double p = constant * multiplier;
        if (p > 0.999999999 && p < 1.000000001) {
            a.mismatch = false;
        } else {
            a.unity = false;
            // A changed speed can still land on the list's rate: a 60 fps source at speed 0.5 in a
            // 30 fps list gives 60 * 0.5 = 30, one source frame for each list frame, so there is
            // nothing to interpolate.
            if (std::fabs(sourceFps * p - fps) <= 1e-9) a.mismatch = false;
        }
    } else {
        // No constant speed could be read, so the entry itself says whether it plays plainly
        // forward.
        a.unity = entry->isPlainForward();
    }
    return a;
}

struct Rates {
    double sourceFps = 0.0;
    double fps = 0.0;
    uint32_t entryRate = 0;
    uint32_t entryScale = 0;
};

// Frames per second are scale divided by rate: 1001 and 30000 give about 29.97. A zero rate leaves
// the figure at 0 instead of dividing by zero.
Rates ratesOf(TRMediaPlayerPlayListEntryVisual* entry, uint32_t rate, uint32_t scale) {
    Rates r;
    entry->getFrameRate(&r.entryRate, &r.entryScale);
    if (r.entryRate) r.sourceFps = double(r.entryScale) / double(r.entryRate);
    if (rate) r.fps = double(scale) / double(rate);
    return r;
}

}  // namespace

bool needsOpticalFlow(TRMediaPlayerPlayListEntryVisual* entry,
                      TRMediaPlayerPlayListEntryVisualEffectsInterface* effects, uint32_t rate, uint32_t scale,
                      bool conform) {
    const Rates rates = ratesOf(entry, rate, scale);
    const SpeedAnalysis speed = analyseSpeed(entry, rates.sourceFps, rates.fps);
    // The engage switch alone is not enough: the speed must also differ from unity and miss the
    // list's rate.
    if (effects->getEngageKronos() && !speed.unity && speed.mismatch) return true;
    // The conform switch looks at the two frame rates alone and takes no account of the entry's
    // speed.
    return conform && std::fabs(rates.sourceFps - rates.fps) > 1e-9;
}

namespace {

// Retiming by optical flow is built only for export, never for an
// asset-editing list.
template <typename E>
bool wantsRetiming(const SourceRequest& request, E* entry) {
    if (request.purpose != 1 || request.assetEditing) return false;
    // The entry is passed twice because it is also its own effects interface; the template keeps
    // the concrete type that converts to both.
    return needsOpticalFlow(entry, entry, request.rate, request.scale, request.opticalFlowConform);
}

// The generator's retiming values from the entry.
uint32_t fillRetiming(TRMediaPlayerPlayListEntryVisualEffectsInterface* effects, double position,
                      TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* generator) {
    double scale = 0, strength = 0, shutter = 0, samples = 0;
    bool autoShutter = false;
    // The braces run all five reads, left to right, before the loop looks at the first status. The
    // generator is therefore written only when every value could be read.
    for (TRStatus s : {effects->getKronosScale(&scale), effects->getKronosStrength(&strength),
                       effects->getKronosShutterTime(&shutter), effects->getKronosShutterSamples(&samples),
                       effects->getKronosAutoShutterTime(&autoShutter)})
        if (s != kTROk) return s;
    generator->generatorKind = 1;
    generator->frameFraction = float(position);
    generator->retimeScale = float(scale);
    generator->retimeStrength = float(strength);
    generator->retimeShutterTime = float(shutter);
    generator->retimeShutterSamples = float(samples);
    generator->retimeAutoShutterTime = autoShutter ? 1 : 0;
    return kTROk;
}

}  // namespace

uint32_t sourcePositionOf(const PlayListEntryPlacement& placement, uint32_t frame) {
    // Signed 64-bit arithmetic keeps a frame before the effective start from wrapping. With offset
    // 10 and start 100, frame 105 gives 15, while frame 80 gives -10, which is clamped to 0.
    const int64_t p = int64_t(placement.SourceOffset) + int64_t(frame) - int64_t(placement.FIStartEffective);
    return uint32_t(std::max<int64_t>(0, p));
}

uint32_t sourceFrameAt(TRMediaPlayerPlayListEntryVisual* entry, uint32_t rate, uint32_t scale, uint32_t position,
                       uint32_t* frame) {
    uint32_t s = 0;
    const TRStatus status = entry->getSourceFrame(rate, scale, 0.0, 1.0, position, &s);
    if (status == kTROk) {
        *frame = s;
        return kTROk;
    }
    // Only a position past the end of a valid entry gets the entry's own handling; another failure
    // goes back as it is, with the output frame unwritten.
    if (status != kTRPastEnd || !entry->isValid()) return status;
    switch (entry->getUndefinedSourceFrameHandling()) {
    case 1:
        return status;
    case 2: {
        // The count stays 0 when it cannot be read, and the hold then falls back to frame 0. A
        // source of 100 frames holds frame 99.
        uint32_t count = 0;
        entry->getNumFrames(&count);
        *frame = count > 1 ? count - 1 : 0;
        return kTROk;
    }
    default:
        *frame = 0;
        return kTROk;
    }
}

uint32_t buildVideoSource(const SourceRequest& request, TRMediaPlayerPlayListEntryVisualVideo* entry,
                          SourceNodes* out) {
    const uint32_t pos = sourcePositionOf(*request.placement, request.frame);
    uint32_t s = 0;
    if (uint32_t st = sourceFrameAt(entry, request.rate, request.scale, pos, &s); st != kTROk) return st;
    // Registration ends here, before a node is allocated: the entry records which source frame it
    // will need and the result's node stays empty.
    if (request.registerOnly) {
        entry->AddRequiredSourceFrame(s);
        out->registered = true;
        return kTROk;
    }
    NodePtr made = makeVideoNode(request.kind, entry);
    if (!made) return kTROutOfMemory;
    // The cast relies on the factory returning a video node, or a type derived from it, for this
    // kind.
    auto* video = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(made.get());
    video->sourceFrameIndex = s;
    if (!entry->isValid()) return kTRNotValid;
    uint32_t width = 0, height = 0;
    // As in the retiming values, all four reads run before the first status is tested; a failure
    // drops the half-filled node with its pointer.
    for (TRStatus st : {entry->getFilePath(&video->fileName), entry->getCodecFourCC(&video->codecFourCC),
                        entry->getFrameSize(&width, &height), entry->getNumFrames(&video->sourceFrameCount)})
        if (st != kTROk) return st;
    video->sourceWidth = int32_t(width);
    video->sourceHeight = int32_t(height);
    video->trackIndex = int32_t(request.track);
    video->entryIndex = int32_t(request.indexInTrack);

    const Rates rates = ratesOf(entry, request.rate, request.scale);
    video->swapChannels = entry->getSwapChannels() ? 1 : 0;

    if (!entry->ignoresImporterUserData()) {
        if (uint32_t st = copyCodecUserData(entry, &video->codecUserData); st != kTROk) return st;
        // The current entry wants a time mapper even without user data; an outgoing or incoming
        // one wants it only when it carries such data.
        if (request.position == TrackPosition::Current || video->codecUserData) out->wantsTimeMapper = true;
    }

    double q = 0.0;
    // This asks for the fractional position where the earlier call gave a whole frame. Past the
    // end is no failure here, since the frame to show has already been settled by the entry's
    // handling.
    const TRStatus qs = entry->getSourcePosition(request.rate, request.scale, 0.0, 1.0, pos, &q);
    if (qs != kTROk && qs != kTRPastEnd) return qs;
    // A position past the end puts the telemetry overlay at point 0; retiming is skipped for it
    // below.
    if (qs == kTRPastEnd) q = 0.0;

    if (qs == kTROk && wantsRetiming(request, entry)) {
        NodePtr generatorNode = makeGeneratorNode(request.kind, entry);
        if (!generatorNode) return kTROutOfMemory;
        auto* generator = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator*>(generatorNode.get());
        // The video node must be complete by now, because the generator takes its values from it
        // and the node is released when the generator replaces it.
        TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator::assignFromVideo(generator, video);
        if (uint32_t st = fillRetiming(entry, q, generator); st != kTROk) return st;
        made = std::move(generatorNode);
    }

    if (entry->hasTelemetry()) {
        NodePtr overlayNode = makeTelemetryNode(request.kind, entry);
        if (!overlayNode) return kTROutOfMemory;
        auto* overlay = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay*>(overlayNode.get());
        // The overlay gets a clone of its own, so it does not share the entry's telemetry object.
        std::unique_ptr<TRMediaPlayerTelemetryEntry> telemetry = entry->cloneTelemetry();
        if (!telemetry || overlay->setTelemetryEntry(std::move(telemetry)) != 0) return kTRFailed;
        // A zero entry scale would divide to infinity, whose conversion to an
        // integer is undefined: such an entry's overlay point is 0.
        const double ms = rates.entryScale ? (double(rates.entryRate) / double(rates.entryScale)) * q * 1000.0 : 0.0;
        // The position is in source frames, so at rate 1 and scale 25 position 50 is 2 seconds, or
        // 2000. The fraction is cut off, and going through 64 bits makes a value too large for 32
        // bits wrap instead of being an undefined conversion.
        overlay->telemetryRenderPoint = int32_t(uint32_t(uint64_t(int64_t(ms))));
        overlay->useImplicitAlpha = 1;
        out->telemetry = std::move(overlayNode);
    }
    // Nothing after the overlay can fail, so the main node and the overlay arrive together.
    out->node = std::move(made);
    return kTROk;
}

uint32_t buildStillImageSource(const SourceRequest& request, TRMediaPlayerPlayListEntryVisualStillImageSet* entry,
                               SourceNodes* out) {
    const uint32_t pos = sourcePositionOf(*request.placement, request.frame);
    uint32_t index = 0;
    if (uint32_t st = sourceFrameAt(entry, request.rate, request.scale, pos, &index); st != kTROk) return st;
    NodePtr made = makeStillImageNode(request.kind, entry);
    if (!made) return kTROutOfMemory;
    auto* still = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet*>(made.get());
    // An image that cannot be fetched at this index is replaced by the last file of the set; an
    // invalid entry or an empty list fails.
    if (entry->getFile(index, &still->fileName, &still->fileType) != kTROk) {
        std::vector<std::string> files;
        if (!entry->isValid() || entry->getFilePaths(&files) != kTROk || files.empty()) return kTRFailed;
        if (TRStatus st = entry->getFile(uint32_t(files.size() - 1), &still->fileName, &still->fileType); st != kTROk)
            return st;
    }
    uint32_t width = 0, height = 0;
    if (TRStatus st = entry->getFrameSize(&width, &height); st != kTROk) return st;
    still->sourceWidth = int32_t(width);
    still->sourceHeight = int32_t(height);
    entry->getScreennailSize(&still->screennailWidth, &still->screennailHeight);
    if (!entry->isValid()) return kTRNotValid;
    if (TRStatus st = entry->getNumFrames(&still->imageCount); st != kTROk) return st;

    if (uint32_t st = copyCodecUserData(entry, &still->importerUserData); st != kTROk) return st;
    // Unlike a video, a still image wants the mapper only for its user data, whatever its place in
    // a transition.
    if (still->importerUserData) out->wantsTimeMapper = true;

    double q = 0.0;
    const TRStatus qs = entry->getSourcePosition(request.rate, request.scale, 0.0, 1.0, pos, &q);
    if (qs != kTROk && qs != kTRPastEnd) return qs;

    if (qs == kTROk && wantsRetiming(request, entry)) {
        // The whole file list is read only for retiming, and before the generator takes over the
        // still node's values.
        if (TRStatus st = entry->getFilePaths(&still->fileList); st != kTROk) return st;
        NodePtr generatorNode = makeGeneratorNode(request.kind, entry);
        if (!generatorNode) return kTROutOfMemory;
        auto* generator = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator*>(generatorNode.get());
        TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator::assignFromStillImageSet(generator, still);
        if (uint32_t st = fillRetiming(entry, q, generator); st != kTROk) return st;
        out->node = std::move(generatorNode);
        return kTROk;
    }
    // Without retiming a still image goes through the video path, except in
    // hit tests, which want the still node itself.
    if (request.kind == 1 || request.kind == 2) {
        NodePtr videoNode = makeVideoNode(request.kind, entry);
        if (!videoNode) return kTROutOfMemory;
        // Kind 2 needs the synchronous assignment, and the cast relies on the factory making the
        // matching node type for that kind.
        if (request.kind == 2)
            TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync::assignFromStillImageSetSync(
                static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(videoNode.get()), still);
        else
            TRMediaPlayerPlayListRenderInfoVisualNodeVideo::assignFromStillImageSet(
                static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(videoNode.get()), still);
        // The still node is freed by this move, so its values must have been copied across before
        // it.
        made = std::move(videoNode);
    }
    out->node = std::move(made);
    return kTROk;
}

// The node is touched only after every timing value of the entry has been read, so a failure
// leaves its mapper as it was.
uint32_t attachTimeMapper(const SourceRequest& request, TRMediaPlayerPlayListEntryVisual* entry,
                          TRMediaPlayerPlayListRenderInfoVisualNode* node) {
    if (!entry->isValid()) return kTRNotValid;
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    double in = 0.0, out = 1.0;
    uint32_t rate = 0, scale = 0, count = 0;
    for (TRStatus s : {entry->getRampedSpeed(&ramp), entry->getPointIn(&in), entry->getPointOut(&out),
                       entry->getFrameRate(&rate, &scale), entry->getNumFrames(&count)})
        if (s != kTROk) return s;
    // The mapper counts from the actual start of the placement, whereas the source position above
    // is taken from the effective start.
    node->timeMapper = TRMediaPlayerPlayListRenderInfoTimeMapper::create(
        request.rate, request.scale, request.frame, request.frameLength, request.placement->FIStartActual, rate, scale,
        count, in, out, ramp);
    return kTROk;
}

}  // namespace playlist_render
