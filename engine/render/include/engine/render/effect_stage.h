#pragma once
// The effect stage: applies a node's effect (the intermediate codec's
// null-codec colour effect, the one kind there is) to its images before they
// are composited. Making an effect is costly, so effects are kept by node
// GUID text and refreshed from newer data. The stage thread serves images
// the router sends it and hands results on; the one-frame render calls
// renderEffects on a whole render info. The two ways keep separate caches.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/pipeline/image_queue_stage.h"

class TRMediaPlayerEffect;
class TRMediaPlayerPlayListRenderInfoVisual;

// What the effect stage needs of its renderer: the next step for a finished
// image (submitting it to the compositor and waking it). 0 when taken.
class TRMediaPlayerEffectRendererInterface : public TRMediaPlayerRendererVisualInterface {
public:
    virtual TRStatus routeEffectImage(TRMediaPlayerImageAsyncPipeline* image) = 0;
};

using TRMediaPlayerEffectCache = std::map<std::string, std::unique_ptr<TRMediaPlayerEffect>>;

class TRMediaPlayerEffectManagerMainThreadData : public TRMediaPlayerImageQueueThreadData {
public:
    // The thread has ended: its effects go under effectsLock, before the
    // queued images go back to the pool.
    ~TRMediaPlayerEffectManagerMainThreadData() override;
    TRMediaPlayerEffectRendererInterface* router = nullptr;
    gcore::Mutex effectsLock;
    TRMediaPlayerEffectCache effects;
    int32_t idleLimitFactor = 1;
    std::atomic<uint64_t>* effectsMade = nullptr;
    // Keys cancelled while their image may be in work: the thread drops it.
    std::set<std::string> cancelledKeys;  // guarded by cancelledLock
    gcore::Mutex cancelledLock;
};

class TRMediaPlayerEffectManager : public TRMediaPlayerImageQueueStage {
public:
    explicit TRMediaPlayerEffectManager(TRMediaPlayerEffectRendererInterface* owner);
    ~TRMediaPlayerEffectManager() override;

    // Queues an image keyed by its node's text; the caller then wakes the stage.
    TRStatus submitImage(TRMediaPlayerImage* image) { return queueImage(image); }
    TRStatus start() override;
    // Ends the thread; the thread's effects are destroyed with its data,
    // under its effectsLock.
    TRStatus stop() override;
    TRStatus cancel(const std::set<std::string>& nodeKeys);
    // The synchronous path over a whole render info: each video node whose
    // clip carries intermediate-codec user data under another codec gets
    // the effect on both eye images (the node then holds the results).
    // 1 not initialised (or the render info not), 0 without a render info;
    // 0 at a node whose user data is another codec's (later nodes untouched);
    // 5 when an effect cannot be made, 21 for another effect kind; else the
    // first failing step's status.
    TRStatus renderEffects(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);

    // The play list's render value, handed over at pipeline start.
    void setRenderValue(uint32_t value) { m_renderValue.store(value); }
    uint32_t renderValue() const { return m_renderValue.load(); }

    // An effect is dropped after this many times ten images passed without it.
    int32_t idleLimitFactor = 1;
    // Effects made so far, by both ways.
    uint64_t effectsMade() const { return m_effectsMade.load(); }
    size_t cachedSyncEffects();
    size_t cachedThreadEffects();

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerEffectRendererInterface* m_router;
    gcore::Mutex m_effectsLock;
    TRMediaPlayerEffectCache m_effects;
    std::atomic<uint64_t> m_effectsMade{0};
    std::atomic<uint32_t> m_renderValue{0};
};
