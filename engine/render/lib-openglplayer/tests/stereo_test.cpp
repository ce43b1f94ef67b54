/*
 * Checks how the stereo players choose, split and refuse eye images, without looking at any
 * rendered pixels. A page flip subclass stores the eyes handed to drawEyes, and tests compare
 * their addresses, sizes and aspects with the buffers they wrapped. Swap counts of the offscreen
 * view show whether a frame was presented, and captured log messages show which size was measured.
 * In each test the rig is declared before its players, so the view outlives them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "testsupport/log_capture.h"

using openglplayer::Image;

namespace {

// Page flip that keeps what it was asked to draw.
class RecordingPageFlip : public OpenGLPlayerActivePageFlip3D {
public:
    using OpenGLPlayerActivePageFlip3D::OpenGLPlayerActivePageFlip3D;
    struct Drawn {
        // A null pointer means that eye was not given. The addresses serve only as identities and
        // are not read through.
        void* left = nullptr;
        void* right = nullptr;
        uint32_t width = 0, height = 0;
        double aspectX = 0, aspectY = 0;
    };
    std::vector<Drawn> drawn;

protected:
    // Replaces the real drawing, so showFrame's checks, eye choice and presenting run around it
    // while nothing is rendered.
    void drawEyes(const Eyes& eyes) override {
        Drawn d;
        eyes.left->getPixels(&d.left, nullptr);
        // right is null for a single image, whereas left is taken as present.
        if (eyes.right) eyes.right->getPixels(&d.right, nullptr);
        eyes.left->getWidth(&d.width);
        eyes.left->getHeight(&d.height);
        d.aspectX = eyes.aspectX;
        d.aspectY = eyes.aspectY;
        drawn.push_back(d);
    }
};

class OddPassive : public OpenGLPlayerPassiveInterlaced3D {
public:
    // Passes an orientation of the test's choosing straight to the base class, and showFrame below
    // opens the base's pair path to the test.
    OddPassive(const OpenGLPlayerCreateInfo* info, int orientation) : OpenGLPlayerPassiveInterlaced3D(info, orientation) {}
    bool showFrame(const Image* left, const Image* right) override { return showPassivePair(left, right); }
    int kind() const override { return 3; }
};

struct StereoRig {
    // info points at this object's own view, so a copied rig would still refer to the view of the
    // original.
    StereoRig() : view(16, 16) { info.view = &view; }
    OpenGLPbufferView view;
    OpenGLPlayerCreateInfo info;
};

// Matches attempt as a prefix of the reported size, so an empty string counts every size warning.
int sizeWarnings(const LogCapture& log, const char* attempt) {
    int n = 0;
    for (const std::string& m : log.messages())
        if (m.find("The maximum video resolution") != std::string::npos &&
            m.find(std::string("exceeding attempt: ") + attempt) != std::string::npos)
            ++n;
    return n;
}

TEST(StereoPlayers, PageFlipSwapsEyesOnlyForAPair) {
    StereoRig rig;
    RecordingPageFlip player(&rig.info);
    ASSERT_TRUE(player.isValid());
    EXPECT_EQ(player.kind(), 5);
    std::vector<uint8_t> a(4 * 2 * 4, 1), b(4 * 2 * 4, 2);
    Image left, right;
    ASSERT_TRUE(left.wrapPixels(a.data(), 4, 2, 6, 8, 1));
    ASSERT_TRUE(right.wrapPixels(b.data(), 4, 2, 6, 8, 1));

    const int swaps = rig.view.swapCount();
    EXPECT_TRUE(player.showFrame(&left, &right));
    // From here the eyes are exchanged, but only when both are given: the single image shown next
    // must still arrive as left.
    player.swapEyes = true;
    EXPECT_TRUE(player.showFrame(&left, &right));
    EXPECT_TRUE(player.showFrame(&left, nullptr));
    // A lone right image is not a left one, swapped or not.
    EXPECT_FALSE(player.showFrame(nullptr, &right));
    ASSERT_EQ(player.drawn.size(), 3u);
    EXPECT_EQ(player.drawn[0].left, a.data());
    EXPECT_EQ(player.drawn[0].right, b.data());
    EXPECT_EQ(player.drawn[1].left, b.data());
    EXPECT_EQ(player.drawn[1].right, a.data());
    EXPECT_EQ(player.drawn[2].left, a.data());
    EXPECT_EQ(player.drawn[2].right, nullptr);
    // Three accepted frames make three swaps; the refused one adds none.
    EXPECT_EQ(rig.view.swapCount(), swaps + 3);
}

TEST(StereoPlayers, MismatchedOrUnreadableFramesFailWithoutPresenting) {
    StereoRig rig;
    RecordingPageFlip player(&rig.info);
    ASSERT_TRUE(player.isValid());
    // Sized for the taller image of 1088 rows. Both images can share the buffer because only their
    // heights need to differ.
    std::vector<uint8_t> pixels(size_t(1920) * 1088 * 4);
    Image left, right, invalid;
    ASSERT_TRUE(left.wrapPixels(pixels.data(), 1920, 1080, 6, 8, 1));
    ASSERT_TRUE(right.wrapPixels(pixels.data(), 1920, 1088, 6, 8, 1));
    // A 14-bit frame cannot be described at all.
    EXPECT_FALSE(invalid.wrapPixels(pixels.data(), 1920, 1080, 6, 14, 1));
    const int swaps = rig.view.swapCount();
    EXPECT_FALSE(player.showFrame(&left, &right));
    EXPECT_FALSE(player.showFrame(nullptr, &right));
    // invalid was never successfully wrapped, so it has no pixels to split and is refused just
    // like a null image.
    EXPECT_FALSE(player.showStackedStereoFrame(&invalid));
    EXPECT_FALSE(player.showStackedStereoFrame(nullptr));
    EXPECT_EQ(rig.view.swapCount(), swaps);
    EXPECT_TRUE(player.drawn.empty());
    // Nothing stays current or locked after a refused frame.
    EXPECT_TRUE(player.present());
}

TEST(StereoPlayers, StackedFrameIsTwoEyesOfHalfHeight) {
    LogCapture log;
    StereoRig rig;
    RecordingPageFlip player(&rig.info);
    ASSERT_TRUE(player.isValid());
    // The limit lies between the height of one eye, 1080, and that of the whole frame, 2160, so a
    // warning reveals which one was measured.
    player.setMaxTextureSize(2048);
    ASSERT_TRUE(player.setPixelAspect(1.5, 1.0));
    std::vector<uint8_t> pixels(size_t(1920) * 2160 * 4);
    Image stacked;
    ASSERT_TRUE(stacked.wrapPixels(pixels.data(), 1920, 2160, 6, 8, 1));
    EXPECT_TRUE(player.showStackedStereoFrame(&stacked));
    ASSERT_EQ(player.drawn.size(), 1u);
    // This reference holds only until the next drawn frame, whose push_back may move the vector's
    // contents.
    const RecordingPageFlip::Drawn& d = player.drawn[0];
    EXPECT_EQ(d.width, 1920u);
    EXPECT_EQ(d.height, 1080u);
    EXPECT_EQ(d.left, pixels.data());
    // The right eye is the lower half, starting 1080 full rows into the same buffer with no copy
    // made.
    EXPECT_EQ(d.right, pixels.data() + size_t(1920) * 1080 * 4);
    EXPECT_EQ(d.aspectX, 1.5);
    // Each eye has half the rows of the frame, so the vertical aspect of 1.0 is doubled to restore
    // its shape.
    EXPECT_EQ(d.aspectY, 2.0);
    EXPECT_EQ(sizeWarnings(log, ""), 0) << "each eye fits under 2048";
    // One row makes two eyes of no height: nothing to show, yet no refusal.
    Image oneRow;
    // 1 / 2 is 0 rows for each eye; the frame is still accepted and presented once.
    ASSERT_TRUE(oneRow.wrapPixels(pixels.data(), 4, 1, 6, 8, 1));
    const int swapsBefore = rig.view.swapCount();
    EXPECT_TRUE(player.showStackedStereoFrame(&oneRow));
    EXPECT_EQ(rig.view.swapCount(), swapsBefore + 1);

    // The 2D player's check measures the whole height.
    std::unique_ptr<OpenGLPlayer> flat(createOpenGLPlayerStandard2D(rig.info));
    ASSERT_TRUE(flat);
    flat->setMaxTextureSize(2048);
    const int swaps = rig.view.swapCount();
    // Exceeding the limit only logs a warning, so the check itself succeeds.
    EXPECT_TRUE(flat->checkStackedStereoFrame(&stacked));
    EXPECT_EQ(sizeWarnings(log, "2160"), 1);
    EXPECT_EQ(rig.view.swapCount(), swaps) << "the check presents nothing";
    EXPECT_FALSE(flat->showStackedStereoFrame(&stacked));
}

TEST(StereoPlayers, PassivePlayersOverAViewFailEveryFrame) {
    StereoRig rig;
    std::vector<uint8_t> pixels(8 * 8 * 4);
    Image left, stacked;
    // The single eye is wrapped over the first four rows of the buffer that stacked covers in
    // full.
    ASSERT_TRUE(left.wrapPixels(pixels.data(), 8, 4, 6, 8, 1));
    ASSERT_TRUE(stacked.wrapPixels(pixels.data(), 8, 8, 6, 8, 1));
    std::unique_ptr<OpenGLPlayer> horizontal(createOpenGLPlayerPassiveInterlacedHorizontal3D(rig.info));
    std::unique_ptr<OpenGLPlayer> vertical(createOpenGLPlayerPassiveInterlacedVertical3D(rig.info));
    OddPassive odd(&rig.info, 2);
    ASSERT_TRUE(horizontal && vertical && odd.isValid());
    EXPECT_EQ(horizontal->kind(), 3);
    EXPECT_EQ(vertical->kind(), 4);
    const int swaps = rig.view.swapCount();
    // The cast gives all three list entries the same pointer type, which the braced list needs to
    // be deduced.
    for (OpenGLPlayer* player : {horizontal.get(), vertical.get(), static_cast<OpenGLPlayer*>(&odd)}) {
        EXPECT_FALSE(player->showFrame(&left, &left));
        EXPECT_FALSE(player->showStackedStereoFrame(&stacked));
    }
    EXPECT_EQ(rig.view.swapCount(), swaps);
    // The refused frames must leave the player able to present.
    EXPECT_TRUE(horizontal->present());
}

}  // namespace
