#pragma once
// The dispatcher's render infos in flight, by frame number, with an index
// from every node key text to its frame, so that the stages holding an
// image of a node can find the node again. Owns the render infos.
//
// Thread-safe: every operation runs under the store's lock; node fields are
// changed under the render info's own lock as well (store lock first).
// Status: 0 done, 1 not ready, 2 bad argument or not found, 5 absent or failed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerRenderInfoStore {
public:
    using AttachmentList = TRMediaPlayerPlayListRenderInfoVisualNode::AttachmentList;

    TRMediaPlayerRenderInfoStore();
    ~TRMediaPlayerRenderInfoStore();
    TRMediaPlayerRenderInfoStore(const TRMediaPlayerRenderInfoStore&) = delete;
    TRMediaPlayerRenderInfoStore& operator=(const TRMediaPlayerRenderInfoStore&) = delete;

    bool isReady() const { return m_ready; }
    // Takes *info under frame (the pointer becomes null); 5 when the frame
    // is stored already (the caller keeps it).
    TRStatus add(uint32_t frame, std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual>* info);
    TRStatus take(uint32_t frame, std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual>* out);
    // target copies the stored render info (its copyFrom with locking).
    TRStatus visit(uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* target);
    TRStatus firstFrame(uint32_t* frame);
    uint32_t count();
    TRStatus setNodeScale(const std::string& key, double sx, double sy);
    // The node's attributes for its image; its effect properties move into
    // *effects (appended). A video node carrying intermediate-codec user data
    // under another codec first gets a null-codec effect property, and
    // answers its GUID and source frame.
    TRStatus fillImageAttributes(const std::string& key, uint32_t* frame, int32_t* sourceFrame,
                                 AttachmentList* effects, double* scaleX, double* scaleY, int32_t* orientation,
                                 TRMediaPlayerUUID* effectKey, TRMediaPlayerPlayListRenderInfoTimeMapper* timeMapper);
    // Destroys every render info.
    TRStatus clear();

private:
    TRMediaPlayerPlayListRenderInfoVisual* infoForKeyLocked(const std::string& key);

    std::map<uint32_t, std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisual>> m_frames;
    std::map<std::string, uint32_t> m_keys;
    gcore::Mutex m_lock;
    bool m_ready;
};
