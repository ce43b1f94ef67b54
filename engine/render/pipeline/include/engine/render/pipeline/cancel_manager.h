#pragma once
// Abandoning frames in flight: whoever decides it posts the set of frame
// numbers and wakes the cancel manager, whose thread hands each posted set,
// in the order posted and one per wake, to the renderer's frame
// cancellation. Also the image stages' shared record of cancelled node keys.
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/stage/async_manager.h"

class TRMediaPlayerRenderPipelineCancelManagerMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension {
public:
    TRMediaPlayerRenderPipelineCancelManagerMainThreadData();
    std::deque<std::set<uint32_t>> pendingCancels;
    gcore::Mutex pendingLock;
    bool pendingLockMade;
    bool initialized;
    TRMediaPlayerRendererVisualPipelineInterface* pipeline = nullptr;
};

class TRMediaPlayerRenderPipelineCancelManager : public TRMediaPlayerRendererVisualMember,
                                                 public TRMediaPlayerAsyncManager {
public:
    explicit TRMediaPlayerRenderPipelineCancelManager(TRMediaPlayerRendererVisualPipelineInterface* owner);
    ~TRMediaPlayerRenderPipelineCancelManager() override;

    TRStatus start() override;
    TRStatus stop() override;
    // Queues a copy of frames; the poster then wakes the stage with 1.
    TRStatus postCancel(const std::set<uint32_t>& frames);

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerRendererVisualPipelineInterface* m_pipeline;
};

// Node keys cancelled while an image stage was working: the image finished
// next is dropped when its key is here, and the set is emptied after every
// finished image.
class TRMediaPlayerCancelledKeys {
public:
    void add(const std::set<std::string>& keys) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_keys.insert(keys.begin(), keys.end());
    }
    // Whether key was cancelled; forgets every key.
    bool consume(const std::string& key) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_keys.empty()) return false;
        const bool hit = m_keys.count(key) != 0;
        m_keys.clear();
        return hit;
    }
    // Every key recorded so far; the record is emptied.
    std::set<std::string> takeAll() {
        std::lock_guard<std::mutex> hold(m_lock);
        std::set<std::string> keys;
        keys.swap(m_keys);
        return keys;
    }
    bool contains(const std::string& key) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_keys.count(key) != 0;
    }

private:
    std::mutex m_lock;
    std::set<std::string> m_keys;
};
