/*
 * Puts a left and a right eye picture on screen, given either as two images or as one frame with
 * the eyes stacked. A frame runs from beginFrame through checkPair or checkStacked, which fill an
 * Eyes, to drawEyes and endFrame. The checks release the context when they fail, so their callers
 * just return false. An Eyes holds pointers, so the images behind it must live until drawEyes
 * returns.
 */
#include <utility>

#include "engine/render/lib-openglplayer/openglplayer.h"

using openglplayer::Image;

// A missing left image fails the check; a missing right one passes and leaves eyes->right null.
bool OpenGLPlayer::checkPair(const Image* left, const Image* right, Eyes* eyes) {
    int viewWidth = 0, viewHeight = 0;
    uint32_t values[2][4] = {};  // width, height, type, depth of each eye
    bool good = m_surface.getSize(&viewWidth, &viewHeight) && left && left->getWidth(&values[0][0]) &&
                left->getHeight(&values[0][1]) && left->getType(&values[0][2]) && left->getBitDepth(&values[0][3]);
    if (good && right) {
        good = right->getWidth(&values[1][0]) && right->getHeight(&values[1][1]) && right->getType(&values[1][2]) &&
               right->getBitDepth(&values[1][3]);
        // Both eyes must agree in width, height, type and depth. Two 1920 x 1080 pictures of one
        // type, at 8 and 10 bits, match up to i = 2 and fail at i = 3.
        for (int i = 0; good && i < 4; ++i) good = values[0][i] == values[1][i];
    }
    if (!good) {
        releaseContext();
        return false;
    }
    // A negative limit becomes 0 before the cast; cast directly it would turn into a huge limit
    // that no picture exceeds.
    const uint32_t maxSize = uint32_t(m_maxTextureSize > 0 ? m_maxTextureSize : 0);
    const uint32_t sizes[4] = {values[0][0], values[0][1], right ? values[1][0] : 0, right ? values[1][1] : 0};
    for (uint32_t size : sizes)
        if (size > maxSize) {
            // Too large a size warns without failing the frame, and the break keeps it to one
            // warning a call.
            warnSize(size);
            break;
        }
    eyes->left = left;
    eyes->right = right;
    eyes->aspectX = m_aspectX;
    eyes->aspectY = m_aspectY;
    return true;
}

// The eyes wrap the frame's own pixels without a copy, so the caller must keep image, leftEye and
// rightEye alive until the drawing is done.
bool OpenGLPlayer::checkStacked(const Image* image, bool fullHeight, Image* leftEye, Image* rightEye, Eyes* eyes) {
    int viewWidth = 0, viewHeight = 0;
    uint32_t width = 0, height = 0, type = 0, depth = 0, extra = 0;
    void* pixels = nullptr;
    // The depths let through are those the row size below can handle: one byte a sample at 8 bits,
    // two at the others.
    const bool good = m_surface.getSize(&viewWidth, &viewHeight) && image && image->getWidth(&width) &&
                      image->getHeight(&height) && image->getType(&type) && image->getBitDepth(&depth) &&
                      image->getPixels(&pixels, nullptr) && openglplayer::imageComponentCount(type, nullptr) &&
                      image->getExtraChannels(&extra) && (depth == 8 || depth == 10 || depth == 12 || depth == 16);
    if (!good) {
        releaseContext();
        return false;
    }
    // An odd last row belongs to neither eye: 1081 rows give two eyes of 540.
    const uint32_t eyeHeight = height / 2;
    // Rows are taken as packed without padding. At 1920 pixels of four 8-bit samples a row is 7680
    // bytes, so with 540 rows an eye the right one starts at byte 4147200.
    const size_t rowBytes = size_t(width) * image->samplesPerPixel() * (depth == 8 ? 1 : 2);
    // The eyes are only what a drawing kind would draw; a frame of one row
    // gives eyes of no height, which cannot be wrapped and have nothing to
    // show, and the frame still passes.
    if (leftEye->wrapPixels(pixels, width, eyeHeight, type, depth, extra) &&
        rightEye->wrapPixels(static_cast<uint8_t*>(pixels) + rowBytes * eyeHeight, width, eyeHeight, type, depth,
                             extra)) {
        // Set after wrapping, because a wrap resets the flag to bottom-up and would lose a
        // top-down frame's order.
        leftEye->setBottomUp(image->isBottomUp());
        rightEye->setBottomUp(image->isBottomUp());
    }
    const uint32_t maxSize = uint32_t(m_maxTextureSize > 0 ? m_maxTextureSize : 0);
    // With a limit of 4096, a frame of 4320 rows warns when checked at full height, but not as
    // eyes of 2160.
    const uint32_t checkedHeight = fullHeight ? height : eyeHeight;
    if (maxSize < width || maxSize < checkedHeight) warnSize(width > maxSize ? width : checkedHeight);
    eyes->left = leftEye;
    eyes->right = rightEye;
    eyes->aspectX = m_aspectX;
    // Each eye has half the rows, so its pixels count as twice as tall: 540 rows at an aspect of 1
    // show as 1080.
    eyes->aspectY = 2 * m_aspectY;
    return true;
}

OpenGLPlayerActivePageFlip3D::OpenGLPlayerActivePageFlip3D(const OpenGLPlayerCreateInfo* info)
    : OpenGLPlayer(info, makeConfigActivePageFlip3D()) {}

bool OpenGLPlayerActivePageFlip3D::showFrame(const Image* left, const Image* right) {
    if (!beginFrame()) return false;
    // Only a pair is exchanged: a lone right image is no left one.
    if (swapEyes && left && right) std::swap(left, right);
    Eyes eyes;
    if (!checkPair(left, right, &eyes)) return false;
    drawEyes(eyes);
    return endFrame();
}

bool OpenGLPlayerActivePageFlip3D::showStackedStereoFrame(const Image* image) {
    if (!beginFrame()) return false;
    Image leftEye, rightEye;
    Eyes eyes;
    if (!checkStacked(image, false, &leftEye, &rightEye, &eyes)) return false;
    drawEyes(eyes);
    return endFrame();
}

OpenGLPlayerPassiveInterlaced3D::OpenGLPlayerPassiveInterlaced3D(const OpenGLPlayerCreateInfo* info, int orientation)
    : OpenGLPlayer(info, makeConfigPassiveInterlaced3D()), m_orientation(orientation) {}

// Last step of both passive paths. It expects the context beginFrame made ready, and on failure
// releases it as the checks do.
bool OpenGLPlayerPassiveInterlaced3D::finishPassive(const Eyes& eyes) {
    // Interlacing follows the window's rows or columns on the desktop; a view
    // has no window rectangle, so its frames fail here.
    int32_t rect[4] = {};
    if (!getWindowRect(rect) || (m_orientation != 0 && m_orientation != 1)) {
        releaseContext();
        return false;
    }
    drawEyes(eyes);
    return endFrame();
}

bool OpenGLPlayerPassiveInterlaced3D::showPassivePair(const Image* left, const Image* right) {
    if (!beginFrame()) return false;
    Eyes eyes;
    if (!checkPair(left, right, &eyes)) return false;
    return finishPassive(eyes);
}

bool OpenGLPlayerPassiveInterlacedHorizontal3D::showFrame(const Image* left, const Image* right) {
    return showPassivePair(left, right);
}

bool OpenGLPlayerPassiveInterlacedVertical3D::showFrame(const Image* left, const Image* right) {
    return showPassivePair(left, right);
}

bool OpenGLPlayerPassiveInterlaced3D::showStackedStereoFrame(const Image* image) {
    if (!beginFrame()) return false;
    Image leftEye, rightEye;
    Eyes eyes;
    if (!checkStacked(image, false, &leftEye, &rightEye, &eyes)) return false;
    return finishPassive(eyes);
}

namespace {

// A constructor cannot return failure, so validity is asked afterwards and an invalid player is
// deleted, giving null. A valid one belongs to the caller.
template <class Player>
OpenGLPlayer* keepValid(const OpenGLPlayerCreateInfo& info) {
    auto* player = new Player(&info);
    if (player->isValid()) return player;
    delete player;
    return nullptr;
}

}  // namespace

OpenGLPlayer* createOpenGLPlayerStandard2D(const OpenGLPlayerCreateInfo& info) {
    return keepValid<OpenGLPlayerStandard2D>(info);
}
OpenGLPlayer* createOpenGLPlayerActivePageFlip3D(const OpenGLPlayerCreateInfo& info) {
    return keepValid<OpenGLPlayerActivePageFlip3D>(info);
}
OpenGLPlayer* createOpenGLPlayerPassiveInterlacedHorizontal3D(const OpenGLPlayerCreateInfo& info) {
    return keepValid<OpenGLPlayerPassiveInterlacedHorizontal3D>(info);
}
OpenGLPlayer* createOpenGLPlayerPassiveInterlacedVertical3D(const OpenGLPlayerCreateInfo& info) {
    return keepValid<OpenGLPlayerPassiveInterlacedVertical3D>(info);
}
