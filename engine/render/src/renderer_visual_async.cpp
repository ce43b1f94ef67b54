// The visual renderer's asynchronous pipeline (frames rendered ahead on the
// stage threads), its render-time record and the automatic resolution.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/import/importer_manager.h"
#include "engine/entries/entry.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/play_list.h"
#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/pipeline/image_originator.h"
#include "engine/render/pipeline/solid_color_generator.h"
#include "engine/render/pipeline/telemetry_renderer.h"
#include "engine/render/pipeline/title_generator.h"
#include "engine/render/renderer_visual.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"

namespace {

// The clock of the image sets' creation times.
uint64_t asyncMonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Every renderer of the process shares the resync history.
gcore::Mutex& resyncHistoryLock() {
    static gcore::Mutex* lock = new gcore::Mutex;
    return *lock;
}
bool g_resyncLatch = false;
int32_t g_resyncStreak = 0;

}  // namespace

void TRMediaPlayerRendererVisual::resetResyncHistory() {
    gcore::AutoLock hold(&resyncHistoryLock());
    g_resyncLatch = false;
    g_resyncStreak = 0;
}

TRStatus TRMediaPlayerRendererVisual::signalDispatcher(int32_t count) {
    if (count <= 0) return kTROk;
    m_dispatcherSignals.fetch_add(uint64_t(count));
    return m_dispatcher->wake(count);
}

void TRMediaPlayerRendererVisual::releaseReadyFrames(
    std::map<uint32_t, std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline>>& frames) {
    for (auto& entry : frames)
        if (entry.second && m_imagePool) m_imagePool->releaseImageSet(entry.second.get());
    frames.clear();
}

void TRMediaPlayerRendererVisual::stopStages() {
    TRMediaPlayerAsyncManager* stages[] = {
        m_dispatcher.get(), m_importerManager.get(), m_solidColor.get(), m_title.get(),
        m_telemetry.get(),  m_converter.get(),       m_originator.get(), m_effects.get(),
        m_scaler.get(),     m_compositor.get(),      m_finisher.get(),   m_cancelManager.get()};
    for (TRMediaPlayerAsyncManager* stage : stages) stage->stop();
}

namespace {

bool asyncImportersServe(TRMediaPlayerPlayList* list) {
    list->LockVisualTracks();
    bool served = true;
    int32_t tracks = 0;
    if (list->GetNumVisualTracks(&tracks) != 0) tracks = 0;
    for (int32_t t = 0; served && t < tracks; ++t) {
        uint32_t entries = 0;
        if (list->GetVisualTrackNumEntries(uint32_t(t), &entries) != 0) continue;
        for (uint32_t i = 0; served && i < entries; ++i) {
            auto* video =
                dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(list->GetPlayListEntryVisual(uint32_t(t), i));
            uint32_t codec = 0;
            if (video && video->getCodecFourCC(&codec) == kTROk && !hasAsyncImporter(codec)) served = false;
        }
    }
    list->UnlockVisualTracks();
    return served;
}

}  // namespace

TRStatus TRMediaPlayerRendererVisual::startPipeline(uint32_t first, uint32_t depth, uint32_t prerollTimeoutMs) {
    if (!initialized) return kTRNotValid;
    {
        gcore::AutoLock hold(&m_runningLock);
        if (running.load()) return kTRAlreadyRunning;
        running.store(true);
    }
    uint32_t count = 0, renderValue = 0;
    {
        gcore::AutoLock hold(&m_playListLock);
        if (!playList) {
            running.store(false);
            return kTRFailed;
        }
        TRStatus s = TRStatus(playList->GetNumPlayableFrames(&count));
        if (s == kTROk) s = TRStatus(playList->getRenderValue(&renderValue));
        // A clip of a codec no asynchronous importer decodes would never
        // finish in the stages: the caller renders in step instead.
        if (s == kTROk && !asyncImportersServe(playList)) s = kTRNotSupported;
        if (s != kTROk) {
            running.store(false);
            return s;
        }
    }
    m_importerManager->setRenderValue(renderValue);
    m_effects->setRenderValue(renderValue);
    startFrame = first;
    frameCount = count;
    {
        gcore::AutoLock hold(&m_cursorLock);
        dispatchCursor = first;
        m_skipFrom = first;
    }
    {
        gcore::AutoLock hold(&m_readyLock);
        m_passedFrame = -1;
    }
    m_skippedAhead.store(0);
    depth = std::max(depth, 3u);
    queueDepth.store(depth);
    liveDepth = depth;
    resyncPending.store(false);
    // Misses of an earlier run do not count toward this run's resync.
    missCount = 0;
    {
        gcore::AutoLock hold(&m_playListLock);
        // Tells the entries which source frames the run will need.
        for (uint32_t frame = 0; frame < count; ++frame) {
            TRMediaPlayerPlayListRenderInfoVisual registration;
            playList->GetRenderInfoVisual(frame, &registration, true, kPurposePreview);
        }
    }
    TRMediaPlayerAsyncManager* stages[] = {
        m_dispatcher.get(), m_importerManager.get(), m_solidColor.get(), m_title.get(),
        m_telemetry.get(),  m_originator.get(),      m_converter.get(),  m_effects.get(),
        m_scaler.get(),     m_compositor.get(),      m_finisher.get(),   m_cancelManager.get()};
    bool failed = false;
    for (TRMediaPlayerAsyncManager* stage : stages) failed = stage->start() != kTROk || failed;
    const TRStatus signalled = failed ? kTRFailed : signalDispatcher(int32_t(depth));
    if (signalled != kTROk) {
        // Stopped in the order they were started.
        for (TRMediaPlayerAsyncManager* stage : stages) stage->stop();
        running.store(false);
        return signalled;
    }
    if (prerollTimeoutMs != 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(prerollTimeoutMs);
        for (;;) {
            {
                gcore::AutoLock hold(&m_readyLock);
                if (readyFrames.size() >= depth) break;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    resetRenderTimes();
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::stopPipeline() {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(&m_runningLock);
    if (!running.load()) return kTRPipelineNotRunning;
    stopStages();
    running.store(false);
    gcore::AutoLock ready(&m_readyLock);
    releaseReadyFrames(readyFrames);
    m_readyChanged.broadcast();
    return kTROk;
}

bool TRMediaPlayerRendererVisual::waitForReadyFrame(uint32_t frame, uint32_t waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    gcore::AutoLock hold(&m_readyLock);
    for (;;) {
        if (readyFrames.count(frame)) return true;
        if (!running.load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        m_readyChanged.timedWait(m_readyLock, int(left.count()));
    }
}

TRStatus TRMediaPlayerRendererVisual::dropFrame(uint32_t frame) {
    if (!running.load()) return kTRPipelineNotRunning;
    int32_t visited = 0;
    {
        gcore::AutoLock hold(&m_readyLock);
        m_passedFrame = std::max<int64_t>(m_passedFrame, frame);
        while (!readyFrames.empty() && readyFrames.begin()->first <= frame) {
            m_imagePool->releaseImageSet(readyFrames.begin()->second.get());
            readyFrames.erase(readyFrames.begin());
            ++visited;
        }
    }
    signalDispatcher(visited);
    return kTROk;
}

bool TRMediaPlayerRendererVisual::isPipelineRunning() { return running.load(); }

TRStatus TRMediaPlayerRendererVisual::takeFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!set || !set->images.empty()) return kTRBadArgument;
    // running is read without the running lock here and in nextRenderInfo:
    // stopPipeline holds that lock while it joins the stage threads, and the
    // dispatcher's thread asks nextRenderInfo on its way out.
    if (!running.load()) return kTRPipelineNotRunning;
    if (resyncPending.load()) {
        if (frame < resyncFrom) return kTRBeforeResync;
        resyncPending.store(false);
        missCount = 0;
    }
    if (frame >= frameCount) return kTRPastDispatchRange;
    bool hit = false;
    int32_t visited = 0;
    {
        gcore::AutoLock hold(&m_readyLock);
        auto found = readyFrames.find(frame);
        if (found != readyFrames.end()) {
            m_passedFrame = std::max<int64_t>(m_passedFrame, frame);
            set->images = std::move(found->second->images);
            found->second->images.clear();
            set->value = found->second->value;
            // The set says which frame it holds and when it was made, as a set
            // from renderFrame does: callers tell the two paths' sets apart by nothing.
            set->frameNumber = frame;
            set->creationTime = found->second->creationTime;
            readyFrames.erase(found);
            hit = true;
            // Frames passed by are stale: each one's permission goes back to the dispatcher.
            while (!readyFrames.empty() && readyFrames.begin()->first <= frame) {
                m_imagePool->releaseImageSet(readyFrames.begin()->second.get());
                readyFrames.erase(readyFrames.begin());
                ++visited;
            }
        }
    }
    signalDispatcher(visited);
    if (hit) {
        missCount = 0;
        signalDispatcher(1);
        return kTROk;
    }
    ++missCount;
    if (missCount < missTolerance.load()) {
        signalDispatcher(1);
        return kTRFrameNotReady;
    }
    // Fallen behind: abandon what is in flight and jump ahead by the depth.
    resyncPending.store(true);
    uint32_t lowestHeld = 0;
    if (m_dispatcher->firstFrame(&lowestHeld) != kTROk) lowestHeld = 0;
    const uint32_t described = m_dispatcher->storedCount();
    uint32_t first = 0;
    size_t ready = 0;
    {
        gcore::AutoLock hold(&m_readyLock);
        if (!readyFrames.empty()) first = readyFrames.begin()->first;
        ready = readyFrames.size();
    }
    if (lowestHeld != 0) first = first == 0 ? lowestHeld : std::min(lowestHeld, first);
    uint32_t jumpTo = 0;
    {
        gcore::AutoLock hold(&m_cursorLock);
        resyncFrom = dispatchCursor + liveDepth;
        dispatchCursor = resyncFrom;
        jumpTo = resyncFrom;
    }
    if (described == 0 && ready == 0) {
        signalDispatcher(1);
    } else {
        std::set<uint32_t> abandoned;
        for (uint32_t f = first; f < jumpTo; ++f) abandoned.insert(f);
        postFrameCancel(abandoned);
        signalDispatcher(int32_t(queueDepth.load()));
    }
    return kTRFrameNotReady;
}

TRStatus TRMediaPlayerRendererVisual::nextRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!initialized) return kTRNotValid;
    if (!running.load()) return kTRPipelineNotRunning;
    // No description to fill: the play list and the stamp would write through null.
    if (!info) return kTRBadArgument;
    uint32_t frame = 0;
    {
        gcore::AutoLock hold(&m_cursorLock);
        frame = dispatchCursor++;
    }
    int32_t mode = 2;
    {
        gcore::AutoLock hold(&m_settingsLock);
        mode = resolutionMode;
    }
    int32_t level = mode;
    TRStatus chosen = kTROk;
    if (mode == 5) {
        chosen = chooseAutoResolution(&level);
        if (chosen != kTROk) level = 2;
    }
    TRStatus s = chosen;
    {
        gcore::AutoLock hold(&m_playListLock);
        if (playList) s = TRStatus(playList->GetRenderInfoVisual(frame, info, false, kPurposePreview));
    }
    stampRenderInfo(info, level);
    return s;
}

TRStatus TRMediaPlayerRendererVisual::deliverFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!initialized) return kTRNotValid;
    // A null set would be entered as a ready frame and handed out by takeFrame.
    if (!set) return kTRBadArgument;
    const uint64_t now = asyncMonotonicUs();
    const uint64_t made = set->creationTime;
    recordRenderTime(uint32_t((now > made ? now - made : made - now) / 1000u));
    int64_t late = 0;
    {
        gcore::AutoLock hold(&m_readyLock);
        if (readyFrames.count(frame)) return kTRFailed;
        if (!m_skipAheadOfLate.load() || int64_t(frame) > m_passedFrame) {
            readyFrames[frame].reset(set);
            m_readyChanged.broadcast();
            return kTROk;
        }
        // Passed already: it goes back at once, with its permission. Playback
        // gives a late frame up instead of taking it (see the controller's
        // takeFrameInTime), so takeFrame's misses never reach a resync there;
        // without this a pipeline slower than the clock would keep finishing
        // frames already passed, each shown nowhere, and never catch up.
        late = m_passedFrame - int64_t(frame) + 1;
        std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline> stale(set);
        m_imagePool->releaseImageSet(stale.get());
    }
    {
        // Frames described with this one run as late: the next ones described
        // are as many frames further on. Frames described before the last
        // move show nothing new.
        gcore::AutoLock hold(&m_cursorLock);
        if (frame >= m_skipFrom && dispatchCursor < frameCount) {
            const uint32_t to = uint32_t(std::min<int64_t>(int64_t(dispatchCursor) + late, int64_t(frameCount) - 1));
            m_skippedAhead.fetch_add(to - dispatchCursor);
            dispatchCursor = to;
            m_skipFrom = to;
        }
    }
    signalDispatcher(1);
    return kTROk;
}

TRStatus TRMediaPlayerRendererVisual::cancelFrames(const std::set<uint32_t>& frames) {
    if (!initialized) return kTRNotValid;
    std::set<std::string> keys;
    m_dispatcher->takeRenderInfos(frames, &keys);
    m_importerManager->cancelRequests(keys);
    m_solidColor->cancelKeys(keys);
    m_title->cancel(keys);
    m_originator->cancel(keys);
    m_scaler->cancel(keys);
    m_effects->cancel(keys);
    m_compositor->cancelFramesAndNodes(frames, keys);
    m_finisher->cancelFrames(frames);
    gcore::AutoLock hold(&m_readyLock);
    for (uint32_t frame : frames) {
        auto found = readyFrames.find(frame);
        if (found == readyFrames.end()) continue;
        m_imagePool->releaseImageSet(found->second.get());
        readyFrames.erase(found);
    }
    return kTROk;
}

// ---- render times and automatic resolution

TRStatus TRMediaPlayerRendererVisual::recordRenderTime(uint32_t ms) {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(&m_statisticsLock);
    // One slow frame must not move the mean.
    if (!renderTimes.empty() && ms > 3 * (renderTimeSumMs / renderTimes.size())) return kTROk;
    renderTimeSumMs += ms;
    renderTimes.push_back(ms);
    if (renderTimes.size() > renderTimeCapacity) {
        renderTimeSumMs -= std::min<uint64_t>(renderTimes.front(), renderTimeSumMs);
        renderTimes.pop_front();
    }
    return kTROk;
}

void TRMediaPlayerRendererVisual::resetRenderTimes() {
    gcore::AutoLock hold(&m_statisticsLock);
    renderTimeSumMs = 0;
    renderTimes.clear();
}

TRStatus TRMediaPlayerRendererVisual::chooseAutoResolution(int32_t* level) {
    if (!level) return kTRBadArgument;
    if (!owner) return kTRNotAllowed;
    {
        gcore::AutoLock hold(&m_settingsLock);
        if (resolutionMode != 5) return kTRNotAllowed;
    }
    gcore::AutoLock hold(&m_playListLock);
    if (!playList) return kTRNotAllowed;
    if (!owner->isOwnerInitialized()) return kTRNotValid;
    uint32_t shownWidth = 0, shownHeight = 0, width = 0, height = 0, duration = 0, scale = 0;
    TRStatus s = owner->getLargestVisualizerSize(playList, &shownWidth, &shownHeight);
    if (s != kTROk) return s;
    if ((s = TRStatus(playList->GetFrameDimensions(&width, &height))) != kTROk) return s;
    if ((s = TRStatus(playList->GetFrameRateAndScale(&duration, &scale))) != kTROk) return s;
    // A frame rate without a time scale gives no frame duration to weigh the
    // render times against.
    if (scale == 0) return kTRFailed;
    const double frameSeconds = double(duration) / double(scale);
    int32_t geometric = 3;
    if (shownWidth > width / 2 || shownHeight > height / 2)
        geometric = 1;
    else if (shownWidth > width / 4 || shownHeight > height / 4)
        geometric = 2;

    gcore::AutoLock history(&resyncHistoryLock());
    int32_t choice = 0;
    int32_t streak = g_resyncStreak;
    bool latch = g_resyncLatch;
    const bool pending = resyncPending.load();
    if (pending && !g_resyncLatch) {
        // One resync episode counts once, however many frames it spans.
        streak = g_resyncStreak + 1;
        if (streak >= 3) choice = autoLevel == 0 || autoLevel == 1 ? 2 : 3;
        latch = true;
    } else {
        gcore::AutoLock statistics(&m_statisticsLock);
        const size_t count = renderTimes.size();
        // No choice before the record is full (nor from an empty one).
        if (count != 0 && count >= renderTimeCapacity) {
            const double mean = double(renderTimeSumMs) / double(count) / 1000.0;
            if (autoLevel != geometric) {
                if (frameSeconds > 8.0 * mean)
                    choice = 1;
                else if (frameSeconds > 2.0 * mean)
                    choice = autoLevel == 1 || autoLevel == 2 ? 1 : 2;
            } else if (1.25 * frameSeconds <= mean) {
                choice = autoLevel == 1 ? 2 : 3;
            }
        }
    }
    g_resyncLatch = pending ? latch : false;
    if (choice == 0) choice = autoLevel != 0 ? autoLevel : geometric;
    *level = choice;
    g_resyncStreak = choice != autoLevel ? 0 : streak;
    autoLevel = choice;
    return kTROk;
}

// ---- diagnostics

uint32_t TRMediaPlayerRendererVisual::getDispatchCursor() {
    gcore::AutoLock hold(&m_cursorLock);
    return dispatchCursor;
}

size_t TRMediaPlayerRendererVisual::readyFrameCount() {
    gcore::AutoLock hold(&m_readyLock);
    return readyFrames.size();
}

bool TRMediaPlayerRendererVisual::hasReadyFrame(uint32_t frame) {
    gcore::AutoLock hold(&m_readyLock);
    return readyFrames.count(frame) != 0;
}

size_t TRMediaPlayerRendererVisual::renderTimeCount() {
    gcore::AutoLock hold(&m_statisticsLock);
    return renderTimes.size();
}

uint64_t TRMediaPlayerRendererVisual::renderTimeSum() {
    gcore::AutoLock hold(&m_statisticsLock);
    return renderTimeSumMs;
}

uint32_t TRMediaPlayerRendererVisual::getRenderTimeCapacity() {
    gcore::AutoLock hold(&m_statisticsLock);
    return renderTimeCapacity;
}

int32_t TRMediaPlayerRendererVisual::getAutoLevel() {
    gcore::AutoLock hold(&m_playListLock);
    return autoLevel;
}
