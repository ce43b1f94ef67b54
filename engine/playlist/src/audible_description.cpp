// The render description of one audio block: per audible track the entries
// that sound during the frame, with their files, first audio frames and gains.
#include "audible_description.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "engine/entries/entry_audio_file.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_audible.h"

namespace playlist_render {

uint64_t audioFramesBefore(uint64_t frames, uint32_t rate, uint32_t scale, uint32_t sampleRate) {
    if (scale == 0) return 0;
    // Exact in 128 bits: the doubles of U = rate / scale × sample rate drift
    // across block boundaries over long timelines.
    const unsigned __int128 product = (unsigned __int128)frames * rate * sampleRate;
    // The division rounds down. With rate 1001, scale 30000 and 48000 Hz, one frame is 1601.6
    // audio frames and gives 1601.
    return uint64_t(product / scale);
}

// The size is the difference of two rounded-down totals, so rounding never accumulates. At
// 1001/30000 and 48000 Hz the first five blocks are 1601, 1602, 1601, 1602 and 1602, together
// exactly 8008. The frame is widened before adding 1 so that the largest 32-bit frame does not
// wrap to 0.
uint32_t audioBlockSize(uint32_t frame, uint32_t rate, uint32_t scale, uint32_t sampleRate) {
    return uint32_t(audioFramesBefore(uint64_t(frame) + 1, rate, scale, sampleRate) -
                    audioFramesBefore(frame, rate, scale, sampleRate));
}

}  // namespace playlist_render

namespace {

using AudioNode = TRMediaPlayerPlayListRenderInfoAudibleNode;

// Gains of both entries at the start and end of one block. The defaults of 1.0 are neutral
// factors, which is what an overlap without a transition uses.
struct BlockGains {
    double outgoingStart = 1.0, outgoingEnd = 1.0, incomingStart = 1.0, incomingEnd = 1.0;
};

// The gains of the transition that the earlier entry carries, at the two
// ends of the block within an overlap of g frames starting at s.
BlockGains audibleTransitionGains(TRMediaPlayerPlayListEntryAudible* earlier, uint32_t frame, uint32_t s, uint32_t g) {
    BlockGains gains;
    const uint32_t offset = frame - s;
    // Progress through the overlap at the block's two ends. For s = 100, g = 10 and frame 104
    // these are 0.4 and 0.5; frame 105 then starts at 0.5, so the gain curve has no step between
    // blocks. An empty overlap stays at progress 0.
    const double x0 = g == 0 ? 0.0 : double(offset) / double(g);
    const double x1 = g == 0 ? 0.0 : double(offset + 1) / double(g);
    // The entry stays locked for as long as its transition pointer is in use.
    earlier->lock();
    if (earlier->hasTransition()) {
        const TRMediaPlayerPlayListEntryTransitionAudible* t = earlier->getTransition();
        double front = 1.0, back = 1.0;
        // The front value belongs to the earlier entry and the back value to the later one. A
        // failed evaluation leaves that end of the block at 1.0.
        if (t->evaluate(x0, &front, &back) == kTROk) {
            gains.outgoingStart = front;
            gains.incomingStart = back;
        }
        if (t->evaluate(x1, &front, &back) == kTROk) {
            gains.outgoingEnd = front;
            gains.incomingEnd = back;
        }
    }
    earlier->unlock();
    return gains;
}

// What the nodes of one block share: rate / scale is the length of a play-list frame in seconds,
// and size is the block's length in audio frames.
struct BlockFormat {
    uint32_t frame, rate, scale, sampleRate, size;
};

// One entry's node appended to the info; false ends the scan.
bool describeAudibleEntry(const BlockFormat& f, const PlayListEntryPlacement& p, double startGain, double endGain,
                          TRMediaPlayerPlayListRenderInfoAudible* info) {
    std::unique_ptr<AudioNode> node(new (std::nothrow) AudioNode());
    if (!node) return false;
    auto* entry = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(p.entry);
    uint32_t length = 0;
    // length receives the entry's length in play-list frames after its speed ramp. Refusals here
    // and below happen before addNode, so the info gains no partial node and the unique_ptr frees
    // this one.
    if (!entry || !entry->isValid() || entry->mapThroughSpeedRamp(f.rate, f.scale, &length) != kTROk) return false;
    const int32_t type = entry->getEntryType();
    // Entries that fail this test, such as silence, still get a node further down, but without
    // file, clip gain or start position.
    if ((type == TRMediaPlayerPlayListEntry::kClipAudio || type == TRMediaPlayerPlayListEntry::kStandaloneAudio) &&
        entry->isPlainForward()) {
        auto* file = dynamic_cast<TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(entry);
        double gain = 1.0;
        bool pitch = true;
        if (!file || file->getFileName(&node->fileName) != kTROk || file->getDataFormat(&node->dataFormat) != kTROk ||
            file->getTrackIndex(&node->trackIndex) != kTROk || file->getNormalizedMasterGain(&gain) != kTROk ||
            file->getPitchCorrectRetimedAudio(&pitch) != kTROk)
            return false;
        const TRMediaPlayerGUID guid = entry->getGuid();
        node->entryGuid.guid = guid.value();
        node->entryGuid.isSet = guid.isValid() ? 1 : 0;
        node->pitchCorrect = pitch ? 1 : 0;
        // Position within the entry's source in play-list frames: with SourceOffset 20, an
        // effective start of 100 and frame 130 it is 50.
        const uint32_t s = uint32_t(p.SourceOffset) + f.frame - p.FIStartEffective;
        // The same position as a fraction of the entry, held within 0 to 1 for the fade: 50 of 200
        // frames gives 0.25. A zero length counts as the end.
        const double w = length == 0 ? 1.0 : std::min(1.0, std::max(0.0, double(s) / double(length)));
        double fade = 1.0;
        // A fade that cannot be computed leaves the master gain as it is.
        if (entry->computeFadeGain(f.rate, f.scale, w, &fade) == kTROk) gain *= fade;
        // Muting zeroes the clip gain but keeps the node, with its file and timing intact.
        node->clipGain = entry->isMuted() ? 0.0 : gain;
        entry->getRampedGain(&node->channelGainRamps);
        // Converted with the same rounding as the block sizes: position 50 at 1001/30000 and 48000
        // Hz starts at audio frame 80080.
        node->frameIndex = uint32_t(playlist_render::audioFramesBefore(s, f.rate, f.scale, f.sampleRate));
    }
    node->sampleRate = f.sampleRate;
    node->transitionGainStart = startGain;
    node->transitionGainEnd = endGain;
    node->numFrames = f.size;
    node->entrySampleCount = uint32_t(playlist_render::audioFramesBefore(length, f.rate, f.scale, f.sampleRate));
    info->addNode(std::move(node));
    return true;
}

// A silent block is a node with a sample rate and a length but no file or entry.
uint32_t appendSilence(TRMediaPlayerPlayListRenderInfoAudible* info, uint32_t sampleRate, uint32_t size) {
    std::unique_ptr<AudioNode> node(new (std::nothrow) AudioNode());
    if (!node) return kPlayListOutOfMemory;
    node->sampleRate = sampleRate;
    node->numFrames = size;
    info->addNode(std::move(node));
    return kPlayListOk;
}

}  // namespace

uint32_t TRMediaPlayerPlayList::GetRenderInfoAudible(uint32_t frame, TRMediaPlayerPlayListRenderInfoAudible* info) {
    if (!IsValid()) return kPlayListNotValid;
    if (!info) return kPlayListBadArgument;
    // Old nodes go before the format is checked, so a call refused below for its rate or sample
    // rate leaves the info without nodes.
    info->clearNodes(true);
    BlockFormat f{frame, 0, 0, m_audioSampleRate.load(), 0};
    currentRateAndScale(&f.rate, &f.scale);
    // A scale of 0 is refused as a rate of 0 is: the block size would divide by it.
    if (f.rate == 0 || f.scale == 0) return kPlayListBadArgument;
    if (f.sampleRate == 0) return kPlayListNotValid;
    f.size = playlist_render::audioBlockSize(frame, f.rate, f.scale, f.sampleRate);

    // Past the end the caller gets an error status and, with it, one silent block of the proper
    // size.
    if (frame >= m_frameLength.load()) {
        if (appendSilence(info, f.sampleRate, f.size) != kPlayListOk) return kPlayListOutOfMemory;
        info->key = frame;
        return kPlayListBadArgument;
    }
    info->key = frame;
    info->frameCount = f.size;

    {
        // Held for the whole scan, because the placements refer to entries by raw pointer.
        gcore::AutoLock tracks(m_audible.lock);
        bool scanning = true;
        for (auto it = m_audible.layouts.begin(); scanning && it != m_audible.layouts.end(); ++it) {
            const PlayListTrackLayout& layout = it->second;
            const size_t at = FindAudiblePlacementAtFrame(layout, frame);
            // An index past the placements means that this track has nothing at the frame.
            if (at >= layout.placements.size()) continue;
            const PlayListEntryPlacement& c = layout.placements[at];
            auto* current = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(c.entry);
            uint32_t length = 0;
            // An unusable current entry skips just its track, whereas a failure in
            // describeAudibleEntry ends the scan of all tracks.
            if (!current || !current->isValid() || current->mapThroughSpeedRamp(f.rate, f.scale, &length) != kTROk)
                continue;

            double inStart = 1.0, inEnd = 1.0, outStart = 1.0, outEnd = 1.0;
            if (at > 0) {
                const PlayListEntryPlacement& o = layout.placements[at - 1];
                // The previous entry still sounds while the frame lies before its actual end, so
                // it is described as the outgoing side.
                if (frame < o.FIStartActual + o.FIDurationActual) {
                    // Overlap length: the previous actual end minus the current actual start, plus
                    // the distance between their effective ranges. With an actual end of 110, an
                    // actual start of 90 and effective ranges meeting at 100, g is 20.
                    const uint32_t g = o.FIStartActual + o.FIDurationActual - c.FIStartActual + c.FIStartEffective -
                                       o.FIStartEffective - o.FIDurationEffective;
                    BlockGains gains;
                    if (auto* previous = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(o.entry))
                        gains = audibleTransitionGains(previous, frame, c.FIStartActual, g);
                    if (!describeAudibleEntry(f, o, gains.outgoingStart, gains.outgoingEnd, info)) break;
                    inStart = gains.incomingStart;
                    inEnd = gains.incomingEnd;
                }
            }
            // The current entry is not audible yet; the tail of the previous one may already have
            // been added above.
            if (frame < c.FIStartActual) continue;
            if (at + 1 < layout.placements.size()) {
                const PlayListEntryPlacement& n = layout.placements[at + 1];
                // The next entry has already begun, so the current one is now the outgoing side
                // and its own transition sets the gains.
                if (frame >= n.FIStartActual) {
                    const uint32_t g = c.FIStartActual + c.FIDurationActual - n.FIStartActual + n.FIStartEffective -
                                       c.FIStartEffective - c.FIDurationEffective;
                    const BlockGains gains = audibleTransitionGains(current, frame, n.FIStartActual, g);
                    if (!describeAudibleEntry(f, n, gains.incomingStart, gains.incomingEnd, info)) break;
                    outStart = gains.outgoingStart;
                    outEnd = gains.outgoingEnd;
                }
            }
            // An entry inside both overlaps takes the product of its two gains, for example 0.5 ×
            // 0.8 = 0.4. Factors not set above stay at 1.0.
            scanning = describeAudibleEntry(f, c, outStart * inStart, outEnd * inEnd, info);
        }
        // A frame inside the play list where no entry sounds still yields a block of the full
        // size.
        if (info->getNodeCount() == 0) appendSilence(info, f.sampleRate, f.size);
    }
    return kPlayListOk;
}
