#include "engine/render/effect_stage.h"

#include <new>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/time_mapper.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"

namespace {

constexpr int32_t kEffectIdleImages = 10;

// Sources write the intermediate codec's code in either byte order.
bool isIntermediateCodec(uint32_t code) { return code == 0x54524844u || code == 0x44485254u; }

// A pool image of the source's size and layout, the effect applied into it,
// the source's attributes carried over. The source stays the caller's.
// threadUse: the stage thread's effects count their idle passes; the
// synchronous path's cache never reads the counter, so it is left alone there.
TRStatus applyInto(TRMediaPlayerImageManager* pool, TRMediaPlayerEffect* effect, TRMediaPlayerImage* source,
                   TRMediaPlayerPlayListRenderInfoTimeMapper* mapper, bool threadUse,
                   TRMediaPlayerImageAsyncPipeline** result) {
    int32_t w = 0, h = 0;
    if (!pool || source->getDimensions(&w, &h) != kTROk || w <= 0 || h <= 0) return kTRBadArgument;
    TRMediaPlayerImageAsyncPipeline* destination = nullptr;
    TRStatus s = pool->acquireImageChecked(&destination, uint32_t(w), uint32_t(h));
    if (s == kTROk && !destination) s = kTRFailed;
    if (s == kTROk) s = destination->configureLike(source);
    if (s == kTROk) s = effect->apply(source, destination, mapper);
    if (s == kTROk && threadUse) effect->idleCounter = 0;
    if (s == kTROk) s = destination->copyAttributesFrom(source);
    if (s != kTROk) {
        if (destination) pool->releaseImage(destination);
        return s;
    }
    *result = destination;
    return kTROk;
}

// The cached effect of the image's node, refreshed from its property, or a new one.
TRStatus effectForImage(TRMediaPlayerEffectManagerMainThreadData* data, TRMediaPlayerImageAsyncPipeline* image,
                        TRMediaPlayerEffect** out) {
    if (image->attachments.size() != 1) return kTRNotSupported;
    auto* property = dynamic_cast<TRMediaPlayerEffectProperty*>(image->attachments.front().get());
    if (!property) return kTRNotSupported;
    const std::string key = guidToString(image->nodeIdentifier);
    auto found = data->effects.find(key);
    if (found != data->effects.end() && !found->second->matchesProperty(image, property) &&
        !found->second->updateProperty(image, property)) {
        data->effects.erase(found);
        found = data->effects.end();
    }
    if (found != data->effects.end()) {
        *out = found->second.get();
        return kTROk;
    }
    if (property->getTypeTag() != TRMediaPlayerEffectTRHDNullCodec::kTypeTag) return kTRNotSupported;
    auto* nullCodec = dynamic_cast<TRMediaPlayerEffectPropertyTRHDNullCodec*>(property);
    if (!nullCodec) return kTRFailed;
    std::unique_ptr<TRMediaPlayerEffect> made = TRMediaPlayerEffectTRHDNullCodec::createForImage(image, nullCodec);
    if (!made) return kTRFailed;
    if (data->effectsMade) data->effectsMade->fetch_add(1);
    *out = made.get();
    data->effects[key] = std::move(made);
    return kTROk;
}

// One image through the thread: the effect applied into a new image that
// goes on to the compositor; everything else back to the pool.
void serveImage(TRMediaPlayerEffectManagerMainThreadData* data, TRMediaPlayerPlayListRenderInfoTimeMapper* mapper,
                TRMediaPlayerImageAsyncPipeline* image) {
    TRMediaPlayerImageManager* pool = data->renderer->isSetUp() ? data->renderer->getImageManager() : nullptr;
    TRMediaPlayerImageAsyncPipeline* result = nullptr;
    TRStatus s = kTROk;
    const std::string key = image->getKey();
    {
        gcore::AutoLock hold(data->effectsLock);
        TRMediaPlayerEffect* effect = nullptr;
        // An image without a layout is refused at once, as one that is not
        // valid: it has no pixels to develop and would fail at the
        // destination's size after the cache work.
        s = image->isConfigured() ? kTROk : kTRNotValid;
        if (s == kTROk) s = effectForImage(data, image, &effect);
        if (s == kTROk) {
            copyTimeMapper(*mapper, image->timeMapper);
            s = applyInto(pool, effect, image, mapper, true, &result);
        }
        if (s == kTROk) {
            returnImageToPool(data->renderer, image);
            image = nullptr;
        }
    }
    if (image) returnImageToPool(data->renderer, image);
    if (s != kTROk || !result) return;
    if (takeCancelledKey(data->cancelledKeys, data->cancelledLock, key) || !data->renderer->isSetUp() ||
        data->router->routeEffectImage(result) != kTROk)
        returnImageToPool(data->renderer, result);
}

// Counts one more image past every cached effect; drops those idle too long.
void sweepIdleEffects(TRMediaPlayerEffectManagerMainThreadData* data, int32_t limit) {
    gcore::AutoLock hold(data->effectsLock);
    for (auto it = data->effects.begin(); it != data->effects.end();) {
        if (++it->second->idleCounter > limit) {
            it = data->effects.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

TRMediaPlayerEffectManagerMainThreadData::~TRMediaPlayerEffectManagerMainThreadData() {
    gcore::AutoLock hold(effectsLock);
    effects.clear();
}

TRMediaPlayerEffectManager::TRMediaPlayerEffectManager(TRMediaPlayerEffectRendererInterface* owner)
    : TRMediaPlayerImageQueueStage(owner), m_router(owner) {
    // The stage's own readiness goes into the base's flag, not a flag of its
    // own: the base's start, wake and isInitialized (which the renderer's
    // initialise checks) then refuse a stage whose own parts are missing too,
    // so no thread is started on a stage half made.
    m_initialized = m_initialized && owner && m_effectsLock.native();
}

TRMediaPlayerEffectManager::~TRMediaPlayerEffectManager() {
    {
        gcore::AutoLock hold(m_effectsLock);
        m_effects.clear();
    }
    stop();
}

TRStatus TRMediaPlayerEffectManager::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* data = new (std::nothrow) TRMediaPlayerEffectManagerMainThreadData();
            if (data) {
                data->renderer = renderer;
                data->router = m_router;
                data->idleLimitFactor = idleLimitFactor;
                data->effectsMade = &m_effectsMade;
                data->initialized = data->valid && data->queue.isInitialised() && data->effectsLock.native() &&
                                    data->cancelledLock.native();
                data->valid = data->initialized;
            }
            return data;
        },
        &TRMediaPlayerEffectManager::threadMain);
}

TRStatus TRMediaPlayerEffectManager::stop() { return stopStage(); }

TRStatus TRMediaPlayerEffectManager::cancel(const std::set<std::string>& nodeKeys) {
    return cancelQueuedKeys<TRMediaPlayerEffectManagerMainThreadData>(nodeKeys);
}

size_t TRMediaPlayerEffectManager::cachedSyncEffects() {
    gcore::AutoLock hold(m_effectsLock);
    return m_effects.size();
}

size_t TRMediaPlayerEffectManager::cachedThreadEffects() {
    gcore::AutoLock stage(stageLock);
    auto* data = dynamic_cast<TRMediaPlayerEffectManagerMainThreadData*>(threadData);
    if (!data) return 0;
    gcore::AutoLock hold(data->effectsLock);
    return data->effects.size();
}

uint32_t TRMediaPlayerEffectManager::threadMain(void* argument) {
    auto* data = static_cast<TRMediaPlayerEffectManagerMainThreadData*>(argument);
    if (!data || !data->valid || !data->router) return kTRFailed;
    TRMediaPlayerPlayListRenderInfoTimeMapper mapper;
    const int32_t limit = kEffectIdleImages * data->idleLimitFactor;
    while (data->waitForWork()) {
        // A wake whose image was cancelled meanwhile finds the queue empty:
        // nothing passed, so no effect ages.
        if (data->queue.size() == 0) continue;
        TRMediaPlayerImageAsyncPipeline* image = data->takeFirstImage();
        if (image) serveImage(data, &mapper, image);
        sweepIdleEffects(data, limit);
    }
    return 0;
}

TRStatus TRMediaPlayerEffectManager::renderEffects(TRMediaPlayerPlayListRenderInfoVisual* renderInfo) {
    if (!m_initialized) return kTRNotValid;
    if (!renderInfo) return kTROk;
    gcore::AutoLock hold(m_effectsLock);
    if (!renderInfo->initialised) return kTRNotValid;
    TRMediaPlayerImageManager* pool = renderer->isSetUp() ? renderer->getImageManager() : nullptr;
    std::set<std::string> used;
    TRStatus status = kTROk;
    bool ended = false;  // a node of another codec ends the pass early
    renderInfo->lockNodes();
    for (const auto& node : renderInfo->getNodes()) {
        auto* video = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(node.get());
        if (!video || !video->codecUserData || isIntermediateCodec(video->codecFourCC)) continue;
        const std::string key = guidToString(video->nodeGuid);
        auto found = m_effects.find(key);
        if (found != m_effects.end()) {
            auto* nullCodec = dynamic_cast<TRMediaPlayerEffectTRHDNullCodec*>(found->second.get());
            if (nullCodec && !nullCodec->updateUserData(video->codecUserData.get())) {
                m_effects.erase(found);
                found = m_effects.end();
            }
        }
        if (found == m_effects.end()) {
            // Another codec's data: nothing of this pass is ours to do.
            if (!dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(video->codecUserData.get())) {
                ended = true;
                break;
            }
            auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(video->codecUserData.get());
            std::unique_ptr<TRMediaPlayerEffect> made;
            if (property && video->leftEyeImage)
                made = TRMediaPlayerEffectTRHDNullCodec::createForImage(video->leftEyeImage.get(), property.get());
            if (!made) {
                status = kTRFailed;
                break;
            }
            m_effectsMade.fetch_add(1);
            found = m_effects.emplace(key, std::move(made)).first;
        }
        TRMediaPlayerEffect* effect = found->second.get();
        if (effect->getTypeTag() != TRMediaPlayerEffectTRHDNullCodec::kTypeTag) {
            status = kTRNotSupported;
            break;
        }
        for (std::unique_ptr<TRMediaPlayerImage>* eye : {&video->leftEyeImage, &video->rightEyeImage}) {
            if (!*eye) continue;
            effect->modeFlag = renderInfo->rendererFlag;
            TRMediaPlayerImageAsyncPipeline* result = nullptr;
            status = applyInto(pool, effect, eye->get(), video->timeMapper.get(), false, &result);
            if (status != kTROk) break;
            if (auto* source = dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(eye->get())) {
                eye->release();
                pool->releaseImage(source);
            }
            eye->reset(result);
        }
        if (status != kTROk) break;
        used.insert(key);
    }
    // Once after the last node: sweeping after each node would drop the
    // effects of the nodes still to come and make them anew every frame. A
    // pass that ends early has not seen its later nodes and keeps every
    // effect for the same reason.
    if (status == kTROk && !ended) {
        for (auto it = m_effects.begin(); it != m_effects.end();) {
            it = used.count(it->first) ? std::next(it) : m_effects.erase(it);
        }
    }
    renderInfo->unlockNodes();
    return status;
}
