/*
 * Stands in for the renderer around a real dispatcher, cancel manager, originator and pool. Frames
 * start in nextRenderInfo, their node records go to the consumers the getters name, and finished
 * images come back through routeImportedImage. Cancelled frames come in through cancelFrames,
 * which clears the router first and then tells the dispatcher, the stages and the originator. The
 * router's state is shared by these threads and guarded by routerLock; the options and hooks have
 * no lock, so set them before starting any thread.
 */
#pragma once
// A renderer over a scripted play list, test producers that turn property
// records into pool images for the originator, and a router that collects
// what the originator hands on.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/render/pipeline/cancel_manager.h"
#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/pipeline/image_originator.h"
#include "engine/render/stage/image_manager.h"

namespace pipelinetest {

using Info = TRMediaPlayerPlayListRenderInfoVisual;
using NodePtr = std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>;

class FakePipeline;

// A pool whose image creation fails on chosen calls.
class InjectablePool : public TRMediaPlayerImageManager {
public:
    explicit InjectablePool(TRMediaPlayerRendererVisualInterface* renderer) : TRMediaPlayerImageManager(renderer) {
        setImageMakerForTesting([this]() -> TRMediaPlayerImageAsyncPipeline* {
            // Counting starts at 1, so failCreations = {2} lets the first creation succeed, fails
            // the second and lets the third succeed. beforeCreate also runs for a creation that is
            // about to fail.
            const int creation = ++creations;
            if (beforeCreate) beforeCreate(creation);
            if (failCreations.count(creation)) return nullptr;
            return new TRMediaPlayerImageAsyncPipeline();
        });
    }
    // The creations (counted from 1) that give no image.
    std::set<int> failCreations;
    std::atomic<int> creations{0};
    // Runs inside every creation (with the pool's lock held).
    std::function<void(int)> beforeCreate;
};

// Records what it was given and how often it was woken; with produce set,
// each wake turns the oldest record into an image for the originator.
template <class Record>
class TestProducer : public TRMediaPlayerPropertyConsumer<Record> {
public:
    bool isConsumerInitialized() const override { return true; }
    // Only notes the keys; images are made later, in wakeConsumer. keys is never shortened,
    // because producedUpTo is an index into it.
    TRStatus submitProperties(std::vector<Record>& records) override {
        std::lock_guard<std::mutex> hold(lock);
        for (auto& r : records) {
            keys.push_back(r.getKey());
            if (r.frameNumber > lastFrame) lastFrame = r.frameNumber;
        }
        received += records.size();
        return kTROk;
    }
    TRStatus wakeConsumer(int32_t count) override;

    FakePipeline* owner = nullptr;
    bool produce = false;
    std::mutex lock;
    std::vector<std::string> keys;
    size_t received = 0;
    std::vector<int32_t> wakes;
    // A woken producer's look-ups that did not find the node.
    std::atomic<int> lookupMisses{0};
    size_t producedUpTo = 0;
    uint32_t lastFrame = 0;
};

class FakePipeline : public TRMediaPlayerRendererVisualPipelineInterface {
public:
    FakePipeline() : pool(this), dispatcher(this), cancelManager(this), originator(this) {
        video.owner = this;
        still.owner = this;
        solid.owner = this;
        title.owner = this;
        telemetry.owner = this;
        pool.maxPooledImages = 64;
    }
    // The threads must end here, in the body: the router's lock and containers are declared after
    // the dispatcher, cancel manager and originator, so they are destroyed before them. The cancel
    // manager goes first because cancelFrames calls into the other two. The images still held then
    // return to the pool while it exists.
    ~FakePipeline() override {
        cancelManager.stop();
        originator.stop();
        dispatcher.stop();
        std::lock_guard<std::mutex> hold(routerLock);
        for (auto& frame : partial)
            for (auto* image : frame.second) pool.releaseImage(image);
        for (auto* image : routed) pool.releaseImage(image);
    }

    bool isSetUp() const override { return setUp; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    TRStatus needsStereoProcessing(bool* both) override {
        *both = stereo;
        return kTROk;
    }
    TRStatus nextRenderInfo(Info* info) override {
        // Numbers run from 0 and the play list has no end; a frame is made for every call.
        const uint32_t frame = nextFrame++;
        info->frameNumber = frame;
        if (describe) describe(frame, info);
        // Counted after describe has run, so a reader that sees n knows that n frames have been
        // filled in.
        described.fetch_add(1);
        return kTROk;
    }
    TRMediaPlayerVideoImportConsumer* getVideoImportConsumer() override { return &video; }
    TRMediaPlayerStillImportConsumer* getStillImportConsumer() override { return &still; }
    TRMediaPlayerSolidColorConsumer* getSolidColorConsumer() override {
        // The cast gives both branches the same pointer type. A real stage is only borrowed and
        // must outlive the dispatcher's use of it.
        return solidStage ? solidStage : static_cast<TRMediaPlayerSolidColorConsumer*>(&solid);
    }
    TRMediaPlayerTitleConsumer* getTitleConsumer() override {
        return titleStage ? titleStage : static_cast<TRMediaPlayerTitleConsumer*>(&title);
    }
    TRMediaPlayerTelemetryConsumer* getTelemetryConsumer() override {
        return telemetryStage ? telemetryStage : static_cast<TRMediaPlayerTelemetryConsumer*>(&telemetry);
    }
    TRMediaPlayerDispatcher* getDispatcher() override { return &dispatcher; }
    TRMediaPlayerRenderPipelineImageOriginator* getImageOriginator() override { return &originator; }
    int32_t getRenderMode() const override { return renderMode; }

    // Keeps the image; with assembleFrames, a frame's images go back to the
    // pool (and its render info is taken) once nodesPerFrame have arrived.
    TRStatus routeImportedImage(TRMediaPlayerImageAsyncPipeline* image) override {
        // The router owns the image from here on, whichever branch is taken, and always reports
        // success.
        std::unique_lock<std::mutex> hold(routerLock);
        if (!assembleFrames) {
            routed.push_back(image);
            routerChanged.notify_all();
            return kTROk;
        }
        // An image may arrive after its frame was cancelled. Keeping it would leave a partial
        // frame that never fills up.
        if (cancelledFrames.count(image->frameNumber)) {
            pool.releaseImage(image);
            return kTROk;
        }
        // A pooled image forgets its frame: keep the number.
        const uint32_t frame = image->frameNumber;
        auto& images = partial[frame];
        // held contains the images now waiting in partial. A failed insert means that the same
        // image arrived again before the router had let go of it.
        if (!held.insert(image).second) ++doubleHeld;
        images.push_back(image);
        // With nodesPerFrame 4, the fourth image completes the frame. At 0 this never matches,
        // since the list already holds one image.
        if (int(images.size()) == nodesPerFrame) {
            std::unique_ptr<Info> info;
            dispatcher.takeRenderInfo(frame, &info);
            for (auto* done : images) {
                held.erase(done);
                pool.releaseImage(done);
            }
            // Ends the life of the images reference, so it must follow the loop above.
            partial.erase(frame);
            ++completed;
            completedFrames.insert(frame);
            routerChanged.notify_all();
        }
        return kTROk;
    }
    TRStatus cancelFrames(const std::set<uint32_t>& frames) override {
        {
            // Marking the frames and releasing their images happen under one lock, so no image can
            // slip in between. If frame 7 has two of its four images here, both are released now
            // and the other two on arrival.
            std::lock_guard<std::mutex> hold(routerLock);
            cancelSets.push_back(frames);
            cancelledFrames.insert(frames.begin(), frames.end());
            for (uint32_t f : frames) {
                auto it = partial.find(f);
                // A frame with no images yet is still marked, so its later ones are turned away.
                if (it == partial.end()) continue;
                for (auto* image : it->second) {
                    held.erase(image);
                    pool.releaseImage(image);
                }
                partial.erase(it);
            }
        }
        // The lock is free again before the calls into the dispatcher, stages and originator. The
        // dispatcher gives up the render infos and fills in their node keys, which the calls below
        // need.
        std::set<std::string> keys;
        dispatcher.takeRenderInfos(frames, &keys);
        if (cancelKeys) cancelKeys(keys);
        originator.cancel(keys);
        routerChanged.notify_all();
        return kTROk;
    }

    // Waits (bounded) for a condition on the router's state.
    bool waitRouter(const std::function<bool()>& ready, int seconds = 30) {
        // ready runs with routerLock held and must not take it again. It is checked again only
        // when the router signals or time runs out, so it should depend on the router's state.
        // Gives false on timeout.
        std::unique_lock<std::mutex> hold(routerLock);
        return routerChanged.wait_for(hold, std::chrono::seconds(seconds), ready);
    }

    bool stereo = false;
    bool setUp = true;
    int32_t renderMode = 2;
    // Real stages in place of the test producers, and what they are told of
    // cancelled node keys.
    TRMediaPlayerSolidColorConsumer* solidStage = nullptr;
    TRMediaPlayerTitleConsumer* titleStage = nullptr;
    TRMediaPlayerTelemetryConsumer* telemetryStage = nullptr;
    std::function<void(const std::set<std::string>&)> cancelKeys;
    // Each producer writes the highest frame it has itself received, so the value can fall when
    // one that is behind is woken.
    std::atomic<uint32_t> storedUpTo{0};
    std::atomic<uint32_t> nextFrame{0};
    std::atomic<uint32_t> described{0};
    std::function<void(uint32_t, Info*)> describe;
    InjectablePool pool;
    TestProducer<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> video;
    TestProducer<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties> still;
    TestProducer<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::RenderProperties> solid;
    TestProducer<TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties> title;
    TestProducer<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::RenderProperties> telemetry;
    TRMediaPlayerDispatcher dispatcher;
    TRMediaPlayerRenderPipelineCancelManager cancelManager;
    TRMediaPlayerRenderPipelineImageOriginator originator;
    // Pixel aspect the producers give their images.
    double producedAspectX = 1.0, producedAspectY = 1.0;

    std::mutex routerLock;
    std::condition_variable routerChanged;
    std::vector<TRMediaPlayerImageAsyncPipeline*> routed;
    std::vector<std::set<uint32_t>> cancelSets;
    bool assembleFrames = false;
    // Images that make up a whole frame; used only with assembleFrames.
    int nodesPerFrame = 0;
    std::set<uint32_t> cancelledFrames;
    std::map<uint32_t, std::vector<TRMediaPlayerImageAsyncPipeline*>> partial;
    int completed = 0;
    std::set<uint32_t> completedFrames;
    std::set<TRMediaPlayerImageAsyncPipeline*> held;
    int doubleHeld = 0;
};

// Defined down here because it uses the members of FakePipeline, which is only declared where the
// template stands.
template <class Record>
TRStatus TestProducer<Record>::wakeConsumer(int32_t count) {
    std::vector<std::string> work;
    {
        std::lock_guard<std::mutex> hold(lock);
        wakes.push_back(count);
        // Woken after the dispatcher stored the frame.
        owner->storedUpTo.store(lastFrame);
        if (!produce) return kTROk;
        // Takes all keys not taken before, whatever count says: with five keys and producedUpTo at
        // 3, it takes the last two. Moving the mark under the same lock keeps two wakes from
        // making one key twice. While produce is off the mark stays, so switching it on later
        // takes the whole backlog.
        work.assign(keys.begin() + long(producedUpTo), keys.end());
        producedUpTo = keys.size();
    }
    for (const std::string& key : work) {
        // The node must be in the store by the time its producer is woken.
        if (owner->dispatcher.forwardToDispatcher(key, 1.0, 1.0) != kTROk) lookupMisses.fetch_add(1);
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        // A key whose image cannot be had is dropped, not tried again.
        if (owner->pool.acquireImageChecked(&image, 8, 8) != kTROk) continue;
        image->configureSquarePixels(8, 8, 6, 8, 1);
        TRMediaPlayerUUID id;
        // The record's key becomes the image's identifier, which ties the image to its node.
        guidValueFromText(key, &id.guid);
        id.isSet = 1;
        image->setIdentifier(id);
        image->setPixelAspectRatio(owner->producedAspectX, owner->producedAspectY);
        // On success the originator owns the image; on failure it is still ours and goes back to
        // the pool.
        if (owner->originator.submitImage(image) == kTROk)
            owner->originator.wake(1);
        else
            owner->pool.releaseImage(image);
    }
    return kTROk;
}

}  // namespace pipelinetest
