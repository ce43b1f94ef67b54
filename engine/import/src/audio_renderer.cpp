// The audio renderer: blocks of the play list's sound, through the importer,
// spatializer and finisher stages.
#include "engine/import/audio_renderer.h"

#include <algorithm>
#include <new>

#include "engine/import/audio_spatializer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_audible.h"

namespace {

// Renders the play list's sound one block at a time. renderBlock borrows chunks from the pool,
// then renderBlockLocked fetches the block's nodes, has them imported, applies their gain ramps,
// encodes each source into an ambisonic bus, sums those buses into one mix bus and lets the
// finishers decode it for the requested layouts. Chunks are lent by the pool to the nodes and the
// set, so renderBlock ends by handing back whatever the nodes still hold. The settings have a lock
// each, and the spatializer and finisher stages keep their members in maps keyed by layout, made
// at first use.
template <class T>
T readUnder(gcore::Mutex& lock, const T& value) {
    // The field comes in by reference so that it is read here, under the lock; passed by value it
    // would be copied by the caller before the lock is taken.
    gcore::AutoLock hold(lock);
    return value;
}

template <class T>
TRStatus storeUnder(gcore::Mutex& lock, T* field, T value) {
    gcore::AutoLock hold(lock);
    *field = value;
    // Storing cannot fail; the status lets the setters return this call directly.
    return kTROk;
}

// Holds a render info's node lock for a scope.
class TRAudibleNodesHold {
public:
    // The info must not be null and must outlive this object, which unlocks it in the destructor.
    explicit TRAudibleNodesHold(const TRMediaPlayerPlayListRenderInfoAudible* info) : m_info(info) { m_info->lockNodes(); }
    ~TRAudibleNodesHold() { m_info->unlockNodes(); }
    // A copy would unlock the nodes a second time.
    TRAudibleNodesHold(const TRAudibleNodesHold&) = delete;
    TRAudibleNodesHold& operator=(const TRAudibleNodesHold&) = delete;

private:
    const TRMediaPlayerPlayListRenderInfoAudible* m_info;
};

}  // namespace

// ---------------------------------------------------------------- spatializers

TRMediaPlayerRendererAudibleSpatializers::TRMediaPlayerRendererAudibleSpatializers(
    TRMediaPlayerRendererAudible* renderer)
    : TRMediaPlayerRendererAudibleStage(renderer) {}

TRMediaPlayerRendererAudibleSpatializers::~TRMediaPlayerRendererAudibleSpatializers() = default;

TRStatus TRMediaPlayerRendererAudibleSpatializers::clearSpatializers() { return clearMembers(); }

// On success a node's chunk changes from the source's samples to their ambisonic bus. On failure
// the node keeps its source chunk, which renderBlockLocked releases after the mix. The answer is
// the first failure met.
TRStatus TRMediaPlayerRendererAudibleSpatializers::spatializeAll(TRMediaPlayerPlayListRenderInfoAudible* info) {
    if (!info) return kTRBadArgument;
    TRStatus first = kTROk;
    for (const auto& held : info->getNodes()) {
        TRMediaPlayerPlayListRenderInfoAudibleNode* node = held.get();
        TRStatus status = kTROk;
        uint32_t frames = 0;
        int32_t rate = 0;
        TRMediaPlayerAudioChunk* bus = nullptr;
        if (!node || !node->chunk) {
            status = kTREntryMissing;
        } else if ((status = node->chunk->getFrameCount(&frames)) == kTROk &&
                   (status = node->chunk->getSampleRate(&rate)) == kTROk) {
            // A chunk the importer stage left at 0 frames ends here, before a bus is borrowed for
            // it.
            if (frames == 0 || rate == 0)
                status = kTRNoSamples;
            else if (!owner || !owner->isValid())
                status = kTRNotValid;
            else if ((status = owner->getChunkPool()->acquireChunk(&bus)) == kTROk &&
                     (status = bus->configureAmbisonicBus(frames, rate)) == kTROk)
                status = spatializeOne(node->chunk, bus);
        }
        if (status == kTROk) {
            // A status of kTROk is reached only past the owner check above, so owner is not null
            // here.
            owner->getChunkPool()->releaseChunk(node->chunk);
            node->chunk = bus;
        } else {
            if (bus) owner->getChunkPool()->releaseChunk(bus);
            // This source stays out of the mix; the others go on. Ending the
            // walk here would leave every later node's chunk unencoded, and
            // the mix adds buses only: one source of a layout that cannot be
            // encoded would silence every source after it.
            if (first == kTROk) first = status;
        }
    }
    return first;
}

// Keeps one spatializer per source layout, not per source. The encoder caches its speaker
// coefficients for one layout at a time, so mono and stereo sources that alternate would make a
// single shared one recompute them at every node.
TRStatus TRMediaPlayerRendererAudibleSpatializers::spatializeOne(TRMediaPlayerAudioChunk* source,
                                                                 TRMediaPlayerAudioChunk* bus) {
    if (!valid) return kTRNotValid;
    if (!source || !bus) return kTRBadArgument;
    int32_t sourceLayout = 0;
    if (source->getLayout(&sourceLayout) != kTROk) return kTRNoSourceKey;
    // Held through the encoding, since sources of the same layout share the spatializer and its
    // cached state.
    gcore::AutoLock hold(lock);
    auto it = members.find(sourceLayout);
    if (it == members.end()) {
        std::unique_ptr<TRMediaPlayerSpatializer> made(new (std::nothrow) TRMediaPlayerSpatializerAmbLib(owner));
        if (!made) return kTROutOfMemory;
        try {
            it = members.emplace(sourceLayout, std::move(made)).first;
        } catch (const std::bad_alloc&) {
            return kTROk;
        }
        ++created;
    }
    TRMediaPlayerSpatializer* spatializer = it->second.get();
    // A spatializer whose encoder could not be configured answers kTRNotValid here and is not
    // asked to encode.
    if (TRStatus s = spatializer->setRetention(retention); s != kTROk) return s;
    spatializer->idleCount = 0;
    const TRStatus result = spatializer->encodeDirect(source, bus);
    ageMembers();
    return result;
}

// ---------------------------------------------------------------- finishers

TRMediaPlayerRendererAudibleFinishers::TRMediaPlayerRendererAudibleFinishers(TRMediaPlayerRendererAudible* renderer)
    : TRMediaPlayerRendererAudibleStage(renderer) {}

TRMediaPlayerRendererAudibleFinishers::~TRMediaPlayerRendererAudibleFinishers() = default;

TRStatus TRMediaPlayerRendererAudibleFinishers::clearFinishers() { return clearMembers(); }

// Takes each requested layout's chunk out of the set, decodes the mix bus into it, interleaves it,
// converts it to 16 bits and puts it back.
TRStatus TRMediaPlayerRendererAudibleFinishers::finish(const TRMediaPlayerPlayListRenderInfoAudible* info,
                                                      TRMediaPlayerAudioChunkSet* set) {
    if (!valid) return kTRNotValid;
    if (!set || !info) return kTRBadArgument;
    const uint32_t frameCount = info->frameCount;
    gcore::AutoLock hold(lock);
    // The caller must have put the mix bus into the set under this layout first, as
    // renderBlockLocked does.
    TRMediaPlayerAudioChunk* bus = set->findChunk(kTRAudioLayoutAmbisonic3);
    if (!bus) return kTRNoMixBus;
    if (!owner || !owner->isValid()) return kTRNotValid;
    // setOutputChannels stores at most 17 layouts, so 18 places hold them all. Working on a copy
    // leaves outputLayoutsLock free during the decoding.
    int32_t layouts[18];
    const size_t layoutCount = owner->copyOutputLayouts(layouts, 18);
    const int32_t rate = owner->getSampleRate(), bits = owner->getBitsPerSample(), order = owner->getByteOrder();
    TRStatus result = kTROk;
    for (size_t l = 0; l < layoutCount; ++l) {
        const int32_t layoutValue = layouts[l];
        // The bus is the input here and must not be reconfigured as an output.
        if (layoutValue == kTRAudioLayoutAmbisonic3) continue;
        TRMediaPlayerAudioChunk* out = set->findChunk(layoutValue);
        // The requested layouts may have changed since renderBlock acquired the chunks; a layout
        // without a chunk is skipped.
        if (!out) continue;
        // From here the chunk is in no set, so each early return below must first store it back.
        set->chunks.erase(layoutValue);
        if (out->configure(frameCount, channelCountOfLayout(layoutValue), rate, bits, order, layoutValue, true) !=
            kTROk) {
            set->chunks[layoutValue] = out;  // stays the pool's through the set
            return kTROutOfMemory;
        }
        auto it = members.find(layoutValue);
        if (it == members.end()) {
            std::unique_ptr<TRMediaPlayerFinisherAudible> made(new (std::nothrow)
                                                                   TRMediaPlayerFinisherAudibleAmbLib(owner));
            if (!made) {
                set->chunks[layoutValue] = out;
                return kTRUnsupportedFormat;
            }
            try {
                it = members.emplace(layoutValue, std::move(made)).first;
            } catch (const std::bad_alloc&) {
                set->chunks[layoutValue] = out;
                return kTROutOfMemory;
            }
            ++created;
        }
        it->second->idleCount = 0;
        it->second->decode(bus, out);  // a failed decode leaves the chunk configured
        ageMembers();
        // The decoder writes planar sound, for stereo all left samples and then all right ones,
        // while the output is interleaved.
        result = out->toInterleaved();
        // The block leaves as 16-bit whatever bits says: with 32 the decoder wrote floats, which
        // are converted here.
        if (result == kTROk) result = out->convert(16);
        // Put back even when a step above failed, so that the set does not lose the chunk.
        const TRStatus put = set->putChunk(out);
        if (result == kTROk) result = put;
    }
    return result;
}

// ---------------------------------------------------------------- renderer

TRMediaPlayerRendererAudible::TRMediaPlayerRendererAudible()
    : chunkPool(new (std::nothrow) TRMediaPlayerAudioChunkManager()),
      sampleBufferPool(new (std::nothrow) TRMediaPlayerSampleBufferManager()),
      waveformNode(new (std::nothrow) TRMediaPlayerPlayListRenderInfoAudibleNode()),
      importers(new (std::nothrow) TRMediaPlayerRendererAudibleImporters(this)),
      spatializers(new (std::nothrow) TRMediaPlayerRendererAudibleSpatializers(this)),
      finishers(new (std::nothrow) TRMediaPlayerRendererAudibleFinishers(this)) {
    // The allocations above do not throw, so each pointer may be null and is tested before use.
    if (chunkPool) chunkPool->maxPooled = 10;
    if (sampleBufferPool) sampleBufferPool->maxPooled = 10;
    if (waveformNode) {
        // The waveform's source key.
        waveformNode->entryGuid.guid = generateFastGuidValue();
        waveformNode->entryGuid.isSet = 1;
    }
    // The waveform node too: computeWaveform reads it without a check.
    valid = chunkPool && sampleBufferPool && importers && waveformNode;
}

TRMediaPlayerRendererAudible::~TRMediaPlayerRendererAudible() {
    // Importers first: they may hold chunks' owner pointers; the node's chunk
    // goes with the pool.
    importers.reset();
    // The chunk belongs to the pool, so the node just forgets it before the pool goes.
    if (waveformNode) waveformNode->chunk = nullptr;
    chunkPool.reset();
    sampleBufferPool.reset();
    spatializers.reset();
    finishers.reset();
    // The play list is only pointed to; the renderer does not delete it.
    playList = nullptr;
}

// renderBlockLocked stores the play list's own rate here at each block, so a rate set from outside
// lasts until the next block.
TRStatus TRMediaPlayerRendererAudible::setSampleRate(int32_t rate) {
    return valid ? storeUnder(sampleRateLock, &sampleRate, rate) : kTRNotValid;
}

int32_t TRMediaPlayerRendererAudible::getSampleRate() { return readUnder(sampleRateLock, sampleRate); }

// A block being rendered holds playListLock to its end, so this call waits for it; once it
// returns, no block here still uses the old list.
TRStatus TRMediaPlayerRendererAudible::setPlayList(TRMediaPlayerPlayList* list) {
    return valid ? storeUnder(playListLock, &playList, list) : kTRNotValid;
}

TRStatus TRMediaPlayerRendererAudible::setBitsPerSample(int32_t bits) {
    return valid ? storeUnder(bitsPerSampleLock, &bitsPerSample, bits) : kTRNotValid;
}

// renderBlock uses this count for the silent fallback; the finishers take theirs from the layout.
TRStatus TRMediaPlayerRendererAudible::setChannelCount(int32_t channels) {
    return valid ? storeUnder(channelCountLock, &channelCount, channels) : kTRNotValid;
}

TRStatus TRMediaPlayerRendererAudible::setByteOrder(int32_t order) {
    return valid ? storeUnder(byteOrderLock, &byteOrder, order) : kTRNotValid;
}

int32_t TRMediaPlayerRendererAudible::getBitsPerSample() { return readUnder(bitsPerSampleLock, bitsPerSample); }
int32_t TRMediaPlayerRendererAudible::getChannelCount() { return readUnder(channelCountLock, channelCount); }
int32_t TRMediaPlayerRendererAudible::getByteOrder() { return readUnder(byteOrderLock, byteOrder); }

// Replaces the whole selection. Each mask bit from 1 to 17 is itself a layout value: a mask of 6
// stores the layouts 2 and 4. Bit 0 and bits above 17 are ignored, and a mask of 0 leaves no
// layout selected.
TRStatus TRMediaPlayerRendererAudible::setOutputChannels(uint32_t mask) {
    if (!valid) return kTRNotValid;
    gcore::AutoLock hold(outputLayoutsLock);
    outputLayouts.clear();
    for (int bit = 1; bit <= 17; ++bit)
        if (mask & (1u << bit)) outputLayouts.insert(int32_t(1u << bit));
    return kTROk;
}

std::set<int32_t> TRMediaPlayerRendererAudible::getOutputLayouts() {
    gcore::AutoLock hold(outputLayoutsLock);
    return outputLayouts;
}

// Writes the layouts in ascending order, the order of the set, and leaves out those beyond
// capacity. The answer is the number written.
size_t TRMediaPlayerRendererAudible::copyOutputLayouts(int32_t* out, size_t capacity) {
    gcore::AutoLock hold(outputLayoutsLock);
    size_t n = 0;
    for (int32_t value : outputLayouts) {
        if (n == capacity) break;
        out[n++] = value;
    }
    return n;
}

TRStatus TRMediaPlayerRendererAudible::closeAllFiles() {
    if (!valid) return kTRNotValid;
    // valid is true only with importers present, so the pointer needs no test.
    return importers->closeAll();
}

// Multiplies each sample by two gains: the transition's, a straight line across the block, and the
// channel's envelope, looked up at the frame's position within the whole entry. The info must not
// be null.
void TRMediaPlayerRendererAudible::applyGainRamps(TRMediaPlayerPlayListRenderInfoAudible* info) {
    constexpr int32_t kMaxRampChannels = 64;
    for (const auto& held : info->getNodes()) {
        TRMediaPlayerPlayListRenderInfoAudibleNode* node = held.get();
        if (!node || !node->chunk) break;
        TRMediaPlayerAudioChunk* chunk = node->chunk;
        const uint32_t frames = chunk->frameCount;
        const int32_t channels = chunk->channelCount;
        const double startGain = node->transitionGainStart, endGain = node->transitionGainEnd;
        const TRMediaPlayerChannelMappedNormalizedRampCollection& ramps = node->channelGainRamps;
        auto position = [&](uint32_t j) {
            // The position is a fraction of the entry: frame 48000 of 96000 gives 0.5. The sum is
            // made in 64 bits so that it cannot wrap at the 32-bit limit, and an entry of 0
            // samples gives position 0 instead of a division by zero.
            return node->entrySampleCount != 0 ? double(uint64_t(node->frameIndex) + j) / node->entrySampleCount
                                               : 0.0;
        };
        // Which channels have an envelope: positions only grow through the
        // block, so one the first frame's position finds none of has none.
        bool ramped[kMaxRampChannels] = {};
        bool anyRamp = false;
        for (int32_t k = 0; k < channels && k < kMaxRampChannels && ramps.isUsable(); ++k) {
            double value = 1.0;
            // Only whether an envelope exists is kept; its value is looked up again for each frame
            // below.
            ramped[k] = ramps.evaluate(k, position(0), &value) == kTROk;
            anyRamp = anyRamp || ramped[k];
        }
        if (!anyRamp && startGain == 1.0 && endGain == 1.0) continue;  // every gain is 1
        // Dividing by frames - 1 lets the last frame reach the end gain: 5 frames from 0 to 1 get
        // 0, 0.25, 0.5, 0.75 and 1.
        for (uint32_t j = 0; j < frames; ++j) {
            // A one-frame block has no slope: it takes the start gain.
            const double g = frames > 1 ? startGain + (endGain - startGain) * double(j) / double(frames - 1)
                                        : startGain;
            const double p = position(j);
            for (int32_t k = 0; k < channels; ++k) {
                double r = 1.0;
                // Channels from 64 on have no flag, so their envelope is tried at every frame.
                if (k >= kMaxRampChannels || ramped[k]) {
                    double value = 1.0;
                    if (ramps.isUsable() && ramps.evaluate(k, p, &value) == kTROk) r = value;
                }
                const float gain = float(r) * float(g);
                // A gain of exactly 1 changes nothing, so the sample is left alone.
                if (gain != 1.0f) chunk->scaleSample(k, j, gain);
            }
        }
    }
}

// Fills an empty set with a chunk per requested layout. When a block fails after its length is
// known, the set gets silent stereo of that length and the failure is still returned, so a caller
// may find chunks in the set beside an error.
TRStatus TRMediaPlayerRendererAudible::renderBlock(uint32_t blockIndex, TRMediaPlayerAudioChunkSet* set) {
    if (!valid) return kTRNotValid;
    if (!set || !set->chunks.empty()) return kTRBadArgument;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoAudible> info(new (std::nothrow)
                                                                     TRMediaPlayerPlayListRenderInfoAudible());
    if (!info) return kTROutOfMemory;

    framesImported = 0;
    TRMediaPlayerAudioChunk* fallback = nullptr;
    TRMediaPlayerAudioChunk* mixBus = nullptr;
    // Borrowed before anything else, so that a later failure has a chunk for its silence without
    // asking the pool again.
    TRStatus status = chunkPool->acquireChunk(&fallback);
    // Read under its lock, as every other reader does: nothing ties the
    // caller of setOutputChannels to the thread that renders the blocks.
    if (status == kTROk) {
        gcore::AutoLock layouts(outputLayoutsLock);
        status = chunkPool->acquireChunksForLayouts(outputLayouts, set);
    }
    // Recycled chunks still describe an earlier block: until the finisher
    // fills them they hold no frames, so a failed block plays nothing stale.
    if (status == kTROk)
        for (auto& held : set->chunks)
            held.second->configure(0, std::max(channelCountOfLayout(held.first), 1), getSampleRate(),
                                   getBitsPerSample(), getByteOrder(), held.first, true);
    if (status == kTROk) status = chunkPool->acquireChunk(&mixBus);
    if (status == kTROk) status = renderBlockLocked(blockIndex, set, info.get(), mixBus);

    // Without a frame count the silence would have no length, and the set stays as it is.
    if (status != kTROk && info->frameCount != 0 && fallback &&
        fallback->configure(info->frameCount, getChannelCount(), getSampleRate(), getBitsPerSample(), getByteOrder(),
                            kTRAudioLayoutStereo, true) == kTROk &&
        fallback->clear() == kTROk) {
        // The stereo chunk the fallback replaces goes back to the pool first; dropping it from the
        // set alone would leave it lent out.
        if (TRMediaPlayerAudioChunk* held = set->findChunk(kTRAudioLayoutStereo)) {
            set->chunks.erase(kTRAudioLayoutStereo);
            chunkPool->releaseChunk(held);
        }
        set->putChunk(fallback);
        // The set holds the chunk now, so the release below must not see it.
        fallback = nullptr;
    }
    if (fallback) chunkPool->releaseChunk(fallback);
    if (mixBus) {
        // The mix bus is not an output. It must leave the set before it is released, or the caller
        // would hold a chunk that the pool can lend again.
        if (set->findChunk(kTRAudioLayoutAmbisonic3) == mixBus) set->chunks.erase(kTRAudioLayoutAmbisonic3);
        chunkPool->releaseChunk(mixBus);
    }
    // Chunks still lent to nodes (a block cut short) go back.
    {
        TRAudibleNodesHold nodes(info.get());
        for (const auto& node : info->getNodes())
            if (node && node->chunk) {
                chunkPool->releaseChunk(node->chunk);
                node->chunk = nullptr;
            }
    }
    return status;
}

TRStatus TRMediaPlayerRendererAudible::renderBlockLocked(uint32_t blockIndex, TRMediaPlayerAudioChunkSet* set,
                                                         TRMediaPlayerPlayListRenderInfoAudible* info,
                                                         TRMediaPlayerAudioChunk* mixBus) {
    // Taken first, with the locks of the settings, nodes and stages taken inside it. Code that
    // holds one of those must not ask for this one, or the two threads could wait for each other.
    gcore::AutoLock listHold(playListLock);
    if (!playList) return kTRFailed;
    uint32_t rate = 0, scale = 0, audioRate = 0;
    int32_t tracks = 0;
    if (TRStatus s = TRStatus(playList->GetFrameRateAndScale(&rate, &scale)); s != kTROk) return s;
    if (TRStatus s = TRStatus(playList->GetNumAudibleTracks(&tracks)); s != kTROk) return s;
    // importAudibleNode hands this on to each importer it uses, so the retention follows the
    // number of audible tracks.
    importers->retention = tracks;
    if (TRStatus s = TRStatus(playList->GetAudioSampleRate(&audioRate)); s != kTROk) return s;
    // Stored before any import, because the importer stage's callees and the finishers read the
    // rate from the renderer.
    setSampleRate(int32_t(audioRate));
    if (TRStatus s = TRStatus(playList->GetRenderInfoAudible(blockIndex, info)); s != kTROk) return s;
    if (!info->valid) return kTRNotValid;

    TRAudibleNodesHold infoHold(info);
    uint32_t bytes = 0;
    // The byte count itself is not used; the call rejects an unsupported sample width before any
    // node is imported.
    if (bytesPerSample(getBitsPerSample(), &bytes) != kTROk) return kTRBadArgument;

    // A failed import skips the ramps but does not end the block: nodes that hold sound can still
    // be mixed. The ramps come before the encoding because they belong to the source's own
    // channels, which no longer exist in the bus.
    if (importers->importRenderInfoNodes(info) == kTROk) applyGainRamps(info);
    // valid does not cover the spatializers, so the stage is tested here.
    if (spatializers && spatializers->valid) spatializers->spatializeAll(info);

    const int32_t outRate = getSampleRate();
    if (TRStatus s = mixBus->configureAmbisonicBus(info->frameCount, outRate); s != kTROk) return s;
    // addFrom adds to what is there, and a recycled chunk may still hold an earlier block.
    if (TRStatus s = mixBus->clear(); s != kTROk) return s;
    for (const auto& held : info->getNodes()) {
        TRMediaPlayerPlayListRenderInfoAudibleNode* node = held.get();
        if (!node || !node->chunk) continue;
        // One gain for the whole node can be applied after the encoding, since scaling all the bus
        // channels alike equals scaling the source.
        node->chunk->applyGain(float(node->clipGain));
        mixBus->addFrom(node->chunk);
        chunkPool->releaseChunk(node->chunk);
        // Forgotten once released, so that renderBlock's final pass does not release it a second
        // time.
        node->chunk = nullptr;
    }
    // The finishers look the bus up in the set, so it goes in before finish is called.
    if (TRStatus s = set->putChunk(mixBus); s != kTROk) return s;
    if (!finishers) return kTRNotValid;
    return finishers->finish(info, set);
}
