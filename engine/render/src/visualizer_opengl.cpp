/*
 * Shows engine images in a window through an OpenGL player chosen by kind at creation and owned by
 * the visualizer. A frame goes through draw, which wraps the images in player descriptors and
 * hands them over, and then present, which asks the player to put the surface on screen. The
 * remaining methods forward window, size and mode requests, turning the player's bool answers into
 * status codes. The player pointer is the only state held here, and each method tests it before
 * use.
 */
#include "engine/render/visualizer_opengl.h"

#include "engine/gil/gil_image.h"
#include "engine/render/image/image.h"
#include "engine/render/lib-openglplayer/openglplayer.h"

namespace {

// The player's descriptor of an engine image: its pixels (borrowed), its
// texture when the GPU mirror holds the current picture (a mirror that the
// CPU pixels have since passed would show an older picture), and its row
// order.
bool describeForPlayer(const TRMediaPlayerImage& image, openglplayer::Image* out) {
    void* pixels = nullptr;
    int32_t width = 0, height = 0, format = 0, depth = 0, alpha = 0, rowOrder = 0;
    // Negative values are refused because the casts below would turn them into huge unsigned
    // sizes; -1 would become 4294967295.
    if (image.getPixels(&pixels, nullptr) != kTROk || image.getWidth(&width) != kTROk ||
        image.getHeight(&height) != kTROk || image.getFormat(&format) != kTROk ||
        image.getBitDepth(&depth) != kTROk || image.getAlphaChannels(&alpha) != kTROk || width < 0 || height < 0 ||
        format < 0 || depth < 0 || alpha < 0)
        return false;
    image.getRowOrder(&rowOrder);
    if (!out->wrapPixels(pixels, uint32_t(width), uint32_t(height), uint32_t(format), uint32_t(depth),
                         uint32_t(alpha)))
        return false;
    const gil_image* texture = image.getGPUTexture();
    if (texture && texture->texture && image.isGpuCurrent()) {
        out->setTextureName(texture->texture);
        // Tells the player whether the wrapped pixels match the texture or are older than it.
        out->setPixelsCurrent(image.isCpuCurrent());
    }
    // Any row order other than 1 counts as bottom-up, including the initial 0.
    out->setBottomUp(rowOrder != 1);
    return true;
}

TRStatus fromPlayer(bool done) { return done ? kTROk : kTRFailed; }

}  // namespace

// Maps a single setting bit to a key that equals the bit shifted right by 13: 0x20000 gives 16 and
// 0x20000000 gives 0x10000. No bit, several bits at once, or 0x10000 alone give 8. Bit 0x40000000
// lies outside the mask and is handled separately, so 0x40080000 gives 0x100040.
uint32_t outputKeyForCodecSetting(uint32_t setting) {
    uint32_t key = 8;
    switch (setting & 0x3FFF0000u) {
    case 0x20000: key = 16; break;
    case 0x40000: key = 32; break;
    case 0x80000: key = 64; break;
    case 0x100000: key = 128; break;
    case 0x200000: key = 256; break;
    case 0x400000: key = 512; break;
    case 0x800000: key = 1024; break;
    case 0x1000000: key = 2048; break;
    case 0x2000000: key = 4096; break;
    case 0x4000000: key = 8192; break;
    case 0x8000000: key = 0x4000; break;
    case 0x10000000: key = 0x8000; break;
    case 0x20000000: key = 0x10000; break;
    default: break;
    }
    return setting & 0x40000000u ? key | 0x100000u : key;
}

// The caller owns the result. Null means that the kind has no player or that the player could not
// be made.
TRMediaPlayerVisualizerOpenGL* TRMediaPlayerVisualizerOpenGL::create(int kind, const OpenGLPlayerCreateInfo& surface) {
    OpenGLPlayer* player = nullptr;
    switch (kind) {
    case 1: player = createOpenGLPlayerStandard2D(surface); break;
    case 3: player = createOpenGLPlayerPassiveInterlacedHorizontal3D(surface); break;
    case 4: player = createOpenGLPlayerPassiveInterlacedVertical3D(surface); break;
    case 5: player = createOpenGLPlayerActivePageFlip3D(surface); break;
    default: break;  // 2, the explicit-codec kind, has no player
    }
    return player ? new TRMediaPlayerVisualizerOpenGL(player) : nullptr;
}

TRMediaPlayerVisualizerOpenGL::TRMediaPlayerVisualizerOpenGL(OpenGLPlayer* player) : m_player(player) {}

TRMediaPlayerVisualizerOpenGL::~TRMediaPlayerVisualizerOpenGL() { delete m_player; }

// Kinds from 3 up take a picture for each eye. The descriptors borrow the images' pixels, so both
// images must stay alive and unchanged during the call.
TRStatus TRMediaPlayerVisualizerOpenGL::draw(const TRMediaPlayerImage* left, const TRMediaPlayerImage* right) {
    if (!m_player) return kTRNotValid;
    const int kind = m_player->kind();
    // Tested before the image argument, so a kind outside 0 to 6 succeeds without drawing, even
    // with a null left.
    if (kind < 0 || kind > 6) return kTROk;
    if (!left) return kTRBadArgument;
    const bool pair = kind >= 3;
    openglplayer::Image images[2];
    bool accepted = describeForPlayer(*left, &images[0]);
    // Without a right image the left one serves both eyes, which shows the picture flat.
    if (pair) accepted = accepted && describeForPlayer(right ? *right : *left, &images[1]);
    if (accepted) {
        // Square pixels are assumed unless the left image supplies a ratio, which then applies to
        // both eyes.
        double aspectX = 1.0, aspectY = 1.0;
        left->getPixelAspectRatio(&aspectX, &aspectY);
        m_player->setPixelAspect(aspectX, aspectY);
        m_player->showFrame(&images[0], pair ? &images[1] : nullptr);
    }
    return kTROk;
}

TRStatus TRMediaPlayerVisualizerOpenGL::present() {
    if (!m_player) return kTRNotValid;
    // An unready surface is reported as a failure without asking the player to present.
    if (!m_player->surface().isReady()) return kTRFailed;
    return fromPlayer(m_player->presentSurface());
}

TRStatus TRMediaPlayerVisualizerOpenGL::clear() {
    if (!m_player) return kTRNotValid;
    return fromPlayer(m_player->clear());
}

TRStatus TRMediaPlayerVisualizerOpenGL::mapViewPointToImage(double viewX, double viewY, uint32_t frameWidth,
                                                            uint32_t frameHeight, double pixelAspect, double* x,
                                                            double* y) {
    if (!m_player) return kTRNotValid;
    return fromPlayer(m_player->viewToImage(viewX, viewY, frameWidth, frameHeight, pixelAspect, x, y));
}

TRStatus TRMediaPlayerVisualizerOpenGL::getViewSize(int32_t* width, int32_t* height) {
    if (!m_player) return kTRNotValid;
    if (!width || !height) return kTRBadArgument;
    // Locals take the player's answer, so the caller's values change only on success.
    int w = 0, h = 0;
    if (!m_player->getViewSize(&w, &h) || w < 0 || h < 0) return kTRFailed;
    *width = w;
    *height = h;
    return kTROk;
}

TRStatus TRMediaPlayerVisualizerOpenGL::getDisplayedSize(int32_t width, int32_t height, int32_t* outWidth,
                                                         int32_t* outHeight) {
    if (!m_player) return kTRNotValid;
    // Zero sizes pass through to the player; only negative ones are refused here.
    if (!outWidth || !outHeight || width < 0 || height < 0) return kTRBadArgument;
    return fromPlayer(m_player->fitSize(width, height, outWidth, outHeight));
}

// Answers 1 for flat output, 2 for the two-eye kinds 3 to 6, and a key derived from the setting
// for kind 2. Having no player also gives 1, so a caller cannot tell that case from flat output.
uint32_t TRMediaPlayerVisualizerOpenGL::getOutputFlags() {
    if (!m_player) return 1;
    const int kind = m_player->kind();
    if (kind == 2) {
        auto* explicitKind = dynamic_cast<OpenGLPlayerStandard2DExplicitCodecSetting*>(m_player);
        return explicitKind ? outputKeyForCodecSetting(explicitKind->getExplicitCodecSetting()) : 1;
    }
    return kind >= 3 && kind <= 6 ? 2 : 1;
}

// Deferred is the opposite of the player's swap-on-present flag, hence the negation here and in
// the setter. Without a player the answer is false.
bool TRMediaPlayerVisualizerOpenGL::isPresentDeferred() { return m_player && !m_player->swapOnPresent(); }

TRStatus TRMediaPlayerVisualizerOpenGL::setPresentDeferred(bool deferred) {
    if (!m_player) return kTRNotValid;
    return fromPlayer(m_player->setSwapOnPresent(!deferred));
}

TRStatus TRMediaPlayerVisualizerOpenGL::setSwapEyes(bool swap) {
    if (!m_player) return kTRNotValid;
    // Only stores the flag on the player; nothing is redrawn here.
    m_player->swapEyes = swap;
    return kTROk;
}

TRStatus TRMediaPlayerVisualizerOpenGL::setCodecSetting(uint8_t value) {
    if (!m_player) return kTRNotValid;
    // Only the explicit-codec kind (2) takes a setting.
    if (m_player->kind() != 2) return kTRNotAllowed;
    auto* explicitKind = dynamic_cast<OpenGLPlayerStandard2DExplicitCodecSetting*>(m_player);
    // The kind number alone does not prove the class, so the cast is checked before use.
    if (!explicitKind) return kTRFailed;
    explicitKind->setExplicitCodecSetting(value);
    return kTROk;
}

TRStatus TRMediaPlayerVisualizerOpenGL::show() {
    if (!m_player) return kTRNotValid;
    return fromPlayer(m_player->showWindow());
}

// The picture is cleared while the window is still showing. The status reports only the hiding;
// the result of the clear is dropped.
TRStatus TRMediaPlayerVisualizerOpenGL::hide() {
    if (!m_player) return kTRNotValid;
    m_player->clear();
    return fromPlayer(m_player->hideWindow());
}

TRStatus TRMediaPlayerVisualizerOpenGL::maximize() {
    if (!m_player) return kTRNotValid;
    return fromPlayer(m_player->maximizeWindow());
}

TRStatus TRMediaPlayerVisualizerOpenGL::minimize() {
    if (!m_player) return kTRNotValid;
    return fromPlayer(m_player->minimizeWindow());
}

TRStatus TRMediaPlayerVisualizerOpenGL::beginPresenting() {
    if (!m_player) return kTRNotValid;
    // The surface needs a view before presenting can begin; the clear then removes what was there
    // before the first frame.
    if (!m_player->surface().view()) return kTRFailed;
    return fromPlayer(m_player->clear());
}

// Releases the GL resources but keeps the player, so later calls still pass the null test; the
// player itself goes with the destructor.
TRStatus TRMediaPlayerVisualizerOpenGL::endPresenting() {
    if (!m_player) return kTRNotValid;
    m_player->releaseGLResources();
    return kTROk;
}
