#pragma once
// The audio renderer: turns the play list's sound into blocks, one per video
// frame. Each source node of a block is imported into a pooled chunk, its
// gain ramps applied, encoded into a third-order ambisonic bus; the buses
// are summed and decoded into one chunk per output layout of the block's
// chunk set. The same object computes an audio file's waveform.
//
// renderBlock runs on one thread (the player's audio thread) and holds the
// play-list lock for a whole block; the setters may come from another. Lock
// order: play list, render info, then a stage holder's or the pool's lock.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/import/audible_importer.h"
#include "engine/import/audio_chunk.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayList;
class TRMediaPlayerPlayListRenderInfoAudible;
class TRMediaPlayerSampleBufferManager;
class TRMediaPlayerSpatializer;
class TRMediaPlayerFinisherAudible;

// Where a stage holder keeps its members: the importer holder's map is its
// importers, the other two keep plain members.
template <class Key, class Member>
struct TRMediaPlayerRendererAudibleMembers {
    std::map<Key, std::unique_ptr<Member>>& map() { return members; }
    std::map<Key, std::unique_ptr<Member>> members;
};

template <class Key, class Member>
struct TRMediaPlayerRendererAudibleImporterMap {
    std::map<Key, std::unique_ptr<Member>>& map() { return importers; }
    std::map<Key, std::unique_ptr<Member>> importers;
};

// What the three stage holders share: members made on demand under a key,
// kept across blocks and destroyed once unused for 2 x retention + 1 uses of
// the stage. Member types need only be complete where a holder's
// destructor is defined.
template <class Key, class Member, class Storage = TRMediaPlayerRendererAudibleMembers<Key, Member>>
class TRMediaPlayerRendererAudibleStage : public Storage {
public:
    explicit TRMediaPlayerRendererAudibleStage(TRMediaPlayerRendererAudible* renderer) : owner(renderer) {
        valid = lock.native() != nullptr;
    }
    ~TRMediaPlayerRendererAudibleStage() { clearMembers(); }
    TRMediaPlayerRendererAudibleStage(const TRMediaPlayerRendererAudibleStage&) = delete;
    TRMediaPlayerRendererAudibleStage& operator=(const TRMediaPlayerRendererAudibleStage&) = delete;

    size_t memberCount() {
        gcore::AutoLock hold(lock);
        return this->map().size();
    }
    // Members made so far.
    uint64_t createdCount() const { return created; }

    TRMediaPlayerRendererAudible* owner;
    int32_t retention = 1;
    bool valid = false;

protected:
    TRStatus clearMembers() {
        if (!valid) return kTRNotValid;
        gcore::AutoLock hold(lock);
        this->map().clear();
        return kTROk;
    }
    // After one use of the stage (the lock held): every member's idle count
    // grows, and those that reach the limit go.
    void ageMembers() {
        const int32_t limit = 2 * retention + 1;
        auto& held = this->map();
        for (auto it = held.begin(); it != held.end();) {
            if (++it->second->idleCount >= limit)
                it = held.erase(it);
            else
                ++it;
        }
    }

    gcore::Mutex lock;
    uint64_t created = 0;
};

// The importer stage: one audible importer per source (the text of the
// node's GUID), chosen by codec.
class TRMediaPlayerRendererAudibleImporters
    : public TRMediaPlayerRendererAudibleStage<
          std::string, TRMediaPlayerImporterAudible,
          TRMediaPlayerRendererAudibleImporterMap<std::string, TRMediaPlayerImporterAudible>> {
public:
    using TRMediaPlayerRendererAudibleStage::TRMediaPlayerRendererAudibleStage;

    // Gives every node a pooled chunk with its samples (silence for a node
    // without a file); the status of the last node, 24 for a missing node.
    TRStatus importRenderInfoNodes(TRMediaPlayerPlayListRenderInfoAudible* info);
    // 42 for a node whose GUID is not set; 6 when no importer can be made.
    TRStatus importAudibleNode(TRMediaPlayerPlayListRenderInfoAudibleNode* node, bool direct);
    TRStatus closeAll() { return clearMembers(); }
    size_t importerCount() { return memberCount(); }
    // The importer of a source key, or null (for tests).
    TRMediaPlayerImporterAudible* findImporter(const std::string& key);
};

// One spatializer per source layout.
class TRMediaPlayerRendererAudibleSpatializers
    : public TRMediaPlayerRendererAudibleStage<int32_t, TRMediaPlayerSpatializer> {
public:
    explicit TRMediaPlayerRendererAudibleSpatializers(TRMediaPlayerRendererAudible* renderer);
    ~TRMediaPlayerRendererAudibleSpatializers();

    TRStatus clearSpatializers();
    // Replaces every node's chunk by a bus that encodes it. A node that fails
    // keeps its chunk and the next node follows; the first failure is
    // returned.
    TRStatus spatializeAll(TRMediaPlayerPlayListRenderInfoAudible* info);
    TRStatus spatializeOne(TRMediaPlayerAudioChunk* source, TRMediaPlayerAudioChunk* bus);
    size_t spatializerCount() { return memberCount(); }
};

// One finisher per output layout.
class TRMediaPlayerRendererAudibleFinishers
    : public TRMediaPlayerRendererAudibleStage<int32_t, TRMediaPlayerFinisherAudible> {
public:
    explicit TRMediaPlayerRendererAudibleFinishers(TRMediaPlayerRendererAudible* renderer);
    ~TRMediaPlayerRendererAudibleFinishers();

    TRStatus clearFinishers();
    // Decodes the set's mix bus (layout 32768; 43 without it) into the
    // set's chunk of every output layout, each configured with the render
    // info's frame count.
    TRStatus finish(const TRMediaPlayerPlayListRenderInfoAudible* info, TRMediaPlayerAudioChunkSet* set);
    size_t finisherCount() { return memberCount(); }
};

class TRMediaPlayerRendererAudible {
public:
    TRMediaPlayerRendererAudible();
    ~TRMediaPlayerRendererAudible();
    TRMediaPlayerRendererAudible(const TRMediaPlayerRendererAudible&) = delete;
    TRMediaPlayerRendererAudible& operator=(const TRMediaPlayerRendererAudible&) = delete;

    bool isValid() const { return valid; }
    TRStatus setSampleRate(int32_t rate);
    int32_t getSampleRate();
    TRStatus setPlayList(TRMediaPlayerPlayList* list);
    // Output settings of the chunks (the export sets them; the player keeps
    // 16 bits, two channels, byte order 1).
    TRStatus setBitsPerSample(int32_t bits);
    TRStatus setChannelCount(int32_t channels);
    TRStatus setByteOrder(int32_t order);
    int32_t getBitsPerSample();
    int32_t getChannelCount();
    int32_t getByteOrder();
    // The layouts 2, 4, ..., 131072 whose bits the mask holds.
    TRStatus setOutputChannels(uint32_t mask);
    std::set<int32_t> getOutputLayouts();
    // The layouts in ascending order into out (no allocation); their number.
    size_t copyOutputLayouts(int32_t* out, size_t capacity);

    // Renders the block of a play-list frame into an empty set: 1 not valid,
    // 2 a missing or non-empty set or an unknown depth, 5 no play list, the
    // play list's and the stages' statuses. A failed block whose frame count
    // was known still leaves a silent chunk under layout 4.
    TRStatus renderBlock(uint32_t blockIndex, TRMediaPlayerAudioChunkSet* set);
    // Closes every open audio source (the end of playback).
    TRStatus closeAllFiles();

    // The waveform of an audio file: count values of per-frame energy
    // (L^2 + R^2), summed into count equal buckets and scaled so the largest
    // is 1. 7 when the file has no readable sound.
    TRStatus computeWaveform(const std::string& path, uint32_t count, float* values);
    // computeWaveform with 10000 values.
    TRStatus renderFileWaveform(const std::string& path, float* values);
    // {"version":1,"waveform":{"version":1,"size":count,"values":[...]}};
    // "{ }" when it cannot be computed.
    std::string writeAudioWaveformJson(const std::string& path, uint32_t count);
    // Imports of waveform files so far.
    uint64_t waveformImportCount() const { return waveformImports; }

    TRMediaPlayerAudioChunkManager* getChunkPool() { return chunkPool.get(); }
    TRMediaPlayerRendererAudibleImporters* getImporters() { return importers.get(); }
    TRMediaPlayerRendererAudibleSpatializers* getSpatializers() { return spatializers.get(); }
    TRMediaPlayerRendererAudibleFinishers* getFinishers() { return finishers.get(); }
    gcore::Mutex& outputLayoutsMutex() { return outputLayoutsLock; }
    // Frames the importer stage imported in the current block.
    uint64_t framesImported = 0;

    // The block's gain step: per sample the transition gain between the
    // node's start and end gains times the channel's ramp at the source
    // position. Stops at the first node without a chunk.
    void applyGainRamps(TRMediaPlayerPlayListRenderInfoAudible* info);

private:
    TRStatus renderBlockLocked(uint32_t blockIndex, TRMediaPlayerAudioChunkSet* set,
                               TRMediaPlayerPlayListRenderInfoAudible* info, TRMediaPlayerAudioChunk* mixBus);

    int32_t bitsPerSample = 16;
    gcore::Mutex bitsPerSampleLock;
    int32_t sampleRate = 48000;
    gcore::Mutex sampleRateLock;
    int32_t channelCount = 2;
    gcore::Mutex channelCountLock;
    int32_t byteOrder = 1;
    gcore::Mutex byteOrderLock;
    TRMediaPlayerPlayList* playList = nullptr;
    gcore::Mutex playListLock;
    int32_t layout = 4;
    gcore::Mutex layoutLock;
    std::set<int32_t> outputLayouts;
    gcore::Mutex outputLayoutsLock;
    std::set<int32_t> busLayouts{kTRAudioLayoutAmbisonic3};
    std::unique_ptr<TRMediaPlayerAudioChunkManager> chunkPool;
    std::unique_ptr<TRMediaPlayerSampleBufferManager> sampleBufferPool;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoAudibleNode> waveformNode;
    std::string waveformPath;
    uint64_t waveformImports = 0;
    bool valid = false;
    std::unique_ptr<TRMediaPlayerRendererAudibleImporters> importers;
    std::unique_ptr<TRMediaPlayerRendererAudibleSpatializers> spatializers;
    std::unique_ptr<TRMediaPlayerRendererAudibleFinishers> finishers;
};

// Multiplies the first count values by 1 / maximum when the maximum exceeds
// 2^-23; otherwise leaves them.
void normalizeByMaximum(uint32_t count, float* values, float maximum);
// Reduces sourceCount values in place to binCount sums of floor(sourceCount /
// binCount) consecutive values (accumulated in double; the values after the
// last whole run are dropped) and gives the largest sum. Equal counts leave
// the values and give the largest. More bins than values give zeros, so the
// buffer must hold max(sourceCount, binCount) values. 2 for a missing pointer
// or no bins.
TRStatus reduceToBins(uint32_t sourceCount, uint32_t binCount, float* values, float* maximum);
