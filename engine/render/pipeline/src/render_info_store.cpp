/*
 * Keeps render infos by frame number, with a second map from node key to frame, so that a node can
 * be reached from the key of an image. add takes ownership of an info, take gives it up and visit
 * copies it out. setNodeScale and fillImageAttributes look the node up by key and change it in
 * place. Both maps are guarded by m_lock, which is taken before an info's own node lock.
 */
#include "engine/render/pipeline/render_info_store.h"

#include <atomic>
#include <set>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/time_mapper.h"
#include "engine/render/pipeline/pipeline_renderer.h"

namespace {
// Atomic because it is set and read outside any store's lock; null until a factory is set.
std::atomic<TRMediaPlayerNullCodecEffectFactory> g_nullCodecEffectFactory{nullptr};
}  // namespace

void setNullCodecEffectFactory(TRMediaPlayerNullCodecEffectFactory factory) { g_nullCodecEffectFactory = factory; }
TRMediaPlayerNullCodecEffectFactory getNullCodecEffectFactory() { return g_nullCodecEffectFactory; }

TRMediaPlayerRenderInfoStore::TRMediaPlayerRenderInfoStore() : m_ready(m_lock.native() != nullptr) {}

TRMediaPlayerRenderInfoStore::~TRMediaPlayerRenderInfoStore() {
    // A store whose lock was never made accepted no info, so there is nothing to clear.
    if (m_ready) clear();
}

TRStatus TRMediaPlayerRenderInfoStore::add(uint32_t frame, std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual>* info) {
    if (!m_ready) return kTRNotValid;
    if (!info || !*info) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    // A frame number already held is refused before anything moves, so the caller still owns its
    // info.
    if (m_frames.count(frame)) return kTRFailed;
    std::set<std::string> keys;
    (*info)->collectNodeKeys(&keys);
    // emplace leaves an existing entry alone: a key indexed for frame 5 stays with 5 when an info
    // for frame 6 brings it again.
    for (const std::string& key : keys) m_keys.emplace(key, frame);
    m_frames.emplace(frame, std::move(*info));
    return kTROk;
}

TRStatus TRMediaPlayerRenderInfoStore::take(uint32_t frame, std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual>* out) {
    if (!m_ready) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    auto it = m_frames.find(frame);
    if (it == m_frames.end()) return kTRFailed;
    // Keys were indexed under the store's frame number, which is the one
    // to match even if the render info's own number changed since.
    std::set<std::string> keys;
    it->second->collectNodeKeys(&keys);
    for (const std::string& key : keys) {
        auto k = m_keys.find(key);
        // Only entries pointing at this frame go. In the case of a key shared by frames 5 and 6
        // and indexed for 5, taking 6 leaves the entry in place.
        if (k != m_keys.end() && k->second == frame) m_keys.erase(k);
    }
    *out = std::move(it->second);
    m_frames.erase(it);
    return kTROk;
}

TRStatus TRMediaPlayerRenderInfoStore::visit(uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* target) {
    if (!m_ready) return kTRNotValid;
    if (!target) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    auto it = m_frames.find(frame);
    if (it == m_frames.end()) return kTRFailed;
    // The copy is made under m_lock, so take or clear cannot remove the source halfway; the store
    // keeps its own info.
    return TRStatus(target->copyFrom(it->second.get(), true));
}

TRStatus TRMediaPlayerRenderInfoStore::firstFrame(uint32_t* frame) {
    if (!m_ready) return kTRNotValid;
    if (!frame) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    if (m_frames.empty()) return kTRFailed;
    *frame = m_frames.begin()->first;
    return kTROk;
}

uint32_t TRMediaPlayerRenderInfoStore::count() {
    if (!m_ready) return 0;
    gcore::AutoLock hold(m_lock);
    return uint32_t(m_frames.size());
}

// The caller must hold m_lock and keep it while using the result, since the store still owns the
// info and take or clear would end that.
TRMediaPlayerPlayListRenderInfoVisual* TRMediaPlayerRenderInfoStore::infoForKeyLocked(const std::string& key) {
    auto k = m_keys.find(key);
    if (k == m_keys.end()) return nullptr;
    auto f = m_frames.find(k->second);
    return f == m_frames.end() ? nullptr : f->second.get();
}

TRStatus TRMediaPlayerRenderInfoStore::setNodeScale(const std::string& key, double sx, double sy) {
    if (!m_ready) return kTRNotValid;
    // The originator multiplies an image's pixel aspect ratio by these factors, so a zero would
    // wipe the ratio out.
    if (sx == 0.0 || sy == 0.0) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    TRMediaPlayerPlayListRenderInfoVisual* info = infoForKeyLocked(key);
    if (!info) return kTRBadArgument;
    // A non-zero answer means the nodes were not locked; it is passed on as the status, without an
    // unlock.
    if (uint32_t s = info->lockNodes()) return TRStatus(s);
    TRStatus result = kTRBadArgument;
    if (TRMediaPlayerPlayListRenderInfoVisualNode* node = info->findNodeByKey(key)) {
        node->horizontalScale = sx;
        node->verticalScale = sy;
        result = kTROk;
    }
    info->unlockNodes();
    return result;
}

TRStatus TRMediaPlayerRenderInfoStore::fillImageAttributes(const std::string& key, uint32_t* frame,
                                                           int32_t* sourceFrame, AttachmentList* effects,
                                                           double* scaleX, double* scaleY, int32_t* orientation,
                                                           TRMediaPlayerUUID* effectKey,
                                                           TRMediaPlayerPlayListRenderInfoTimeMapper* timeMapper) {
    if (!m_ready) return kTRNotValid;
    if (!frame || !sourceFrame || !effects || !scaleX || !scaleY || !orientation || !effectKey || !timeMapper)
        return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    TRMediaPlayerPlayListRenderInfoVisual* info = infoForKeyLocked(key);
    if (!info) return kTRBadArgument;
    if (uint32_t s = info->lockNodes()) return TRStatus(s);
    TRStatus result = kTROk;
    TRMediaPlayerPlayListRenderInfoVisualNode* node = info->findNodeByKey(key);
    if (!node) result = kTRBadArgument;
    // The cast of a null node is null as well, so a missing node skips the effect step and keeps
    // kTRBadArgument.
    auto* video = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(node);
    // An effect is built only when the user data is of the TRHD kind while the node's codec code
    // is a different one.
    if (result == kTROk && video && video->codecUserData &&
        video->codecUserData->getKindCode() == TRMediaPlayerImporterUserDataTRHD::kKindCode &&
        video->codecFourCC != TRMediaPlayerImporterUserDataTRHD::kKindCode) {
        TRMediaPlayerNullCodecEffectFactory factory = getNullCodecEffectFactory();
        // A matching kind code is not enough: the object must also be of the TRHD class before it
        // goes to the factory.
        if (!dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(video->codecUserData.get())) {
            result = kTRBadArgument;
        } else if (std::unique_ptr<TRMediaPlayerImageAttachment> effect =
                       factory ? factory(video->codecUserData.get()) : nullptr) {
            // The effect joins the node's own attachments first, so the common step below hands it
            // over last, after those already there.
            video->attachments.push_back(std::move(effect));
            *effectKey = video->nodeGuid;
            *sourceFrame = int32_t(video->sourceFrameIndex);
        } else {
            // Reached both when no factory is set and when the factory returns null.
            result = kTRFailed;
        }
    }
    // Outputs are written only on success; a failed call leaves the caller's values as they were.
    if (result == kTROk) {
        *frame = info->frameNumber;
        // Every effect property has one owner: they leave the node here.
        // Appended rather than assigned, since assigning would destroy what
        // the caller's list owns (the originator hands an empty one).
        for (auto& effect : node->attachments) effects->push_back(std::move(effect));
        // Moving left null pointers behind. Once they are cleared, a second call for this key does
        // not hand out the same attachments again.
        node->attachments.clear();
        *scaleX = node->horizontalScale;
        *scaleY = node->verticalScale;
        *orientation = node->cardinalRotation;
        // A node without a mapper leaves the caller's value alone, so the caller passes in an
        // empty one.
        if (node->timeMapper) *timeMapper = *node->timeMapper;
    }
    info->unlockNodes();
    return result;
}

TRStatus TRMediaPlayerRenderInfoStore::clear() {
    if (!m_ready) return kTRNotValid;
    gcore::AutoLock hold(m_lock);
    m_frames.clear();
    m_keys.clear();
    return kTROk;
}
