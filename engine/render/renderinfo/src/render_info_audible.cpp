/*
 * Keeps the ordered list of audio pieces for a render, each a clip excerpt or a stretch of
 * silence, and prints it for diagnosis. The list owns its nodes and guards them with m_lock.
 * Because addNode turns null away, dump can follow each pointer unchecked.
 */
#include "engine/render/renderinfo/render_info_audible.h"

#include <cstdio>

TRMediaPlayerPlayListRenderInfoAudibleNode::TRMediaPlayerPlayListRenderInfoAudibleNode() {
    entryGuid.guid = TRGuidValue();
    entryGuid.isSet = 0;
}

void TRMediaPlayerPlayListRenderInfoAudibleNode::dump() const {
    // An empty fileName is what marks a node as silence.
    if (!fileName.empty())
        std::printf("\tClip Audio - FileName:%s  FrameIndex:%d  NumFrames:%d  SampleRate:%d ClipGain:%0.2f\n",
                    fileName.c_str(), int(frameIndex), int(numFrames), int(sampleRate), clipGain);
    else
        std::printf("\tSilence - NumFrames:%d  SampleRate:%d\n", int(numFrames), int(sampleRate));
}

void TRMediaPlayerPlayListRenderInfoAudible::clearNodes(bool lock) {
    if (!valid) return;
    key = 0;
    frameCount = 0;
    // With lock false the guard gets no mutex, so the caller must already keep other threads off
    // the list.
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    m_nodes.clear();
}

uint32_t TRMediaPlayerPlayListRenderInfoAudible::addNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoAudibleNode> node) {
    if (!node) return 2;
    gcore::AutoLock guard(m_lock);
    m_nodes.push_back(std::move(node));
    return 0;
}

uint32_t TRMediaPlayerPlayListRenderInfoAudible::getNodeCount() const {
    gcore::AutoLock guard(m_lock);
    return uint32_t(m_nodes.size());
}

void TRMediaPlayerPlayListRenderInfoAudible::dump() const {
    gcore::AutoLock guard(m_lock);
    for (const auto& node : m_nodes) node->dump();
}
