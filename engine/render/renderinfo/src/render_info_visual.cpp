#include "engine/render/renderinfo/render_info_visual.h"

TRMediaPlayerPlayListRenderInfoVisual::~TRMediaPlayerPlayListRenderInfoVisual() { clear(true); }

uint32_t TRMediaPlayerPlayListRenderInfoVisual::addNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node,
                                                        bool lock) {
    if (!node) return 2;
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    std::vector<std::string> keys;
    node->collectKeys(stereo != 0, &keys);
    for (const std::string& key : keys)
        if (!key.empty()) m_nodeKeys.emplace(key, node.get());
    m_nodes.push_back(std::move(node));
    return 0;
}

void TRMediaPlayerPlayListRenderInfoVisual::clear(bool lock) {
    generatedPixelFormat = decodedPixelFormat = 6;
    bitDepth = 8;
    decodeResolution = 0;
    stillDecodeResolution = 1;
    frameNumber = 0;
    backgroundRed = backgroundGreen = backgroundBlue = backgroundAlpha = 0.0;
    stereo = 0;
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    for (auto& node : m_nodes)
        if (node) node->releaseResources();
    m_nodes.clear();
    m_nodeKeys.clear();
}

uint32_t TRMediaPlayerPlayListRenderInfoVisual::getNodeCount(bool lock) const {
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    return uint32_t(m_nodes.size());
}

uint32_t TRMediaPlayerPlayListRenderInfoVisual::setBackgroundColor(double red, double green, double blue,
                                                                   double alpha) {
    for (double v : {red, green, blue, alpha})
        if (!(v >= 0.0 && v <= 1.0)) return 2;
    backgroundRed = red;
    backgroundGreen = green;
    backgroundBlue = blue;
    backgroundAlpha = alpha;
    return 0;
}

uint32_t TRMediaPlayerPlayListRenderInfoVisual::lockNodes() const { return m_lock.lock() == 0 ? 0 : 1; }
uint32_t TRMediaPlayerPlayListRenderInfoVisual::unlockNodes() const { return m_lock.unlock() == 0 ? 0 : 1; }

TRMediaPlayerPlayListRenderInfoVisualNode* TRMediaPlayerPlayListRenderInfoVisual::findNode(
    const std::string& key) const {
    auto it = m_nodeKeys.find(key);
    return it == m_nodeKeys.end() ? nullptr : it->second;
}

namespace {
template <typename Extension>
uint32_t addWithExtension(TRMediaPlayerPlayListRenderInfoVisual* info,
                          std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    if (!node || !dynamic_cast<Extension*>(node.get())) return 2;
    return info->addNode(node, true);
}
}  // namespace

uint32_t TRMediaPlayerPlayListRenderInfoVisualSync::addTypedNode(
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    return addWithExtension<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension>(this, node);
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualCollisionDetection::addTypedNode(
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    return addWithExtension<TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension>(this, node);
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualCutPointSlip::addTypedNode(
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    return addWithExtension<TRMediaPlayerPlayListRenderInfoVisualNodeCutPointSlipExtension>(this, node);
}
