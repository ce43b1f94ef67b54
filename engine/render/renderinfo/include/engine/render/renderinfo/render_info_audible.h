#pragma once
// The render description of one audio block (one play-list frame): its
// audio frame count and one node per sounding source, read and mixed by the
// audio renderer. The render info owns its nodes; its lock guards the list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/channel_ramps.h"
#include "engine/render/image/image.h"
#include "engine/render/image/keyed_queue_entry.h"
#include "engine/render/renderinfo/render_info.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerAudioChunk;

class TRMediaPlayerPlayListRenderInfoAudibleNode {
public:
    TRMediaPlayerPlayListRenderInfoAudibleNode();
    virtual ~TRMediaPlayerPlayListRenderInfoAudibleNode() = default;
    // One line on stdout: clip audio with its file, or silence.
    virtual void dump() const;

    std::string fileName;        // empty: silence
    TRMediaPlayerUUID entryGuid; // all zero, unset, until an entry fills it
    uint32_t frameIndex = 0;     // first source audio frame of the block
    uint32_t numFrames = 0;
    uint32_t entrySampleCount = 0;
    uint32_t sampleRate = 0;
    uint32_t dataFormat = 0;
    uint32_t trackIndex = 0;
    double clipGain = 1.0;
    double transitionGainStart = 1.0;
    double transitionGainEnd = 1.0;
    uint8_t pitchCorrect = 1;
    TRMediaPlayerChannelMappedNormalizedRampCollection channelGainRamps;
    // The block's samples, lent by the audio renderer's chunk pool (not owned).
    TRMediaPlayerAudioChunk* chunk = nullptr;
    // What the importer is asked for; 0 channels takes the file's count.
    int32_t requestedBits = 0;
    int32_t requestedByteOrder = 0;
    int32_t requestedChannels = 0;
};

// Keyed by its block index, so that blocks can wait in keyed queues.
class TRMediaPlayerPlayListRenderInfoAudible : public TRMediaPlayerPlayListRenderInfo,
                                               public TRMediaPlayerKeyedQueueEntry<unsigned> {
public:
    using NodeList = std::vector<std::unique_ptr<TRMediaPlayerPlayListRenderInfoAudibleNode>>;

    TRMediaPlayerPlayListRenderInfoAudible() : valid(m_lock.native() != nullptr) {}
    ~TRMediaPlayerPlayListRenderInfoAudible() override { clearNodes(true); }
    unsigned getKey() const override { return key; }
    TRMediaPlayerPlayListRenderInfoAudible(const TRMediaPlayerPlayListRenderInfoAudible&) = delete;
    TRMediaPlayerPlayListRenderInfoAudible& operator=(const TRMediaPlayerPlayListRenderInfoAudible&) = delete;

    // When valid: deletes the nodes (under the lock when asked); key and
    // frame count 0.
    virtual void clearNodes(bool lock);
    // 2 for no node; appends under the lock.
    uint32_t addNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoAudibleNode> node);
    uint32_t getNodeCount() const;
    void lockNodes() const { m_lock.lock(); }
    void unlockNodes() const { m_lock.unlock(); }
    // Hold lockNodes while reading.
    const NodeList& getNodes() const { return m_nodes; }
    void dump() const;

    uint32_t key = 0;         // the block index
    uint32_t frameCount = 0;  // audio frames of the block

private:
    NodeList m_nodes;
    mutable gcore::Mutex m_lock;

public:
    // The lock could be made; every user checks it.
    const bool valid;
};
