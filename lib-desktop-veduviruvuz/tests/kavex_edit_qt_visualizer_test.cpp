// The visualizer bridge: the page moves and shows the plug-in's output
// window through it, and it makes the one OpenGL output the player draws
// into, over a pbuffer view standing in for the window.
#include <gtest/gtest.h>

#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/render/visualizer_opengl.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_global_statics.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_media_metadata.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "output_bridges_fixtures.h"

namespace visualizertest {

// The output window: a pbuffer that records what the bridge asked of it.
class RecordingWindow : public OpenGLPbufferView {
public:
    // The pbuffer starts at 64 by 36, a size the test does not ask for, so a later size of 320 by
    // 180 shows that the bridge's call went through.
    RecordingWindow() : OpenGLPbufferView(64, 36) {}
    // Both overrides record the call and then forward it, so the pbuffer really changes size and
    // the test can compare the record with what getSize answers.
    void setGeometry(int x, int y, int width, int height) override {
        geometry = {x, y, width, height};
        OpenGLPbufferView::setGeometry(x, y, width, height);
    }
    void setVisible(bool visible) override {
        visibility.push_back(visible);
        OpenGLPbufferView::setVisible(visible);
    }
    // Holds x, y, width and height of the latest call; empty until the first one.
    std::vector<int> geometry;
    // Keeps the whole history in order, so a dropped, repeated or swapped call shows up in the
    // comparison.
    std::vector<bool> visibility;
};

TEST(KavexEditVisualizer, ThePageMovesAndShowsTheWindowAndMakesOneOutput) {
    outputstest::Page page;
    RecordingWindow window;
    ASSERT_TRUE(window.isReady());
    // A baseline rather than an assumed zero: players that other code in this process keeps alive
    // do not disturb the counts below.
    const int playersBefore = OpenGLPlayer::liveCount();
    {
        // The bridge must exist before the page loads, and the block ends its life early so that
        // the count after it can show its output was released.
        KavexEditQtVisualizer bridge(page.frame(), &window);
        ASSERT_TRUE(page.load());
        // A call without a result also converts to 0 here, so the next check looks at the flag
        // itself.
        EXPECT_EQ(0, page.js("KavexEditVisualizer.VerboseErrors(true)").toInt());
        EXPECT_TRUE(bridge.verboseErrors());
        page.js("KavexEditVisualizer.setPosition(10, 20, 320, 180); KavexEditVisualizer.setVisible(false);"
                "KavexEditVisualizer.setVisible(true);");
        EXPECT_EQ((std::vector<int>{10, 20, 320, 180}), window.geometry);
        EXPECT_EQ((std::vector<bool>{false, true}), window.visibility);
        int w = 0, h = 0;
        ASSERT_TRUE(window.getSize(&w, &h));
        EXPECT_EQ(320, w);
        EXPECT_EQ(180, h);

        // Placing and showing the window must not make an output by themselves; initialize does
        // that.
        EXPECT_EQ(nullptr, bridge.videoOutput());
        page.js("KavexEditVisualizer.initialize()");
        TRMediaPlayerVisualizerOpenGL* output = bridge.videoOutput();
        ASSERT_NE(nullptr, output);
        ASSERT_NE(nullptr, output->player());
        EXPECT_EQ(1, output->player()->kind());
        EXPECT_EQ(&window, output->player()->surface().view());
        page.js("KavexEditVisualizer.initialize()");
        EXPECT_EQ(output, bridge.videoOutput()) << "a second initialize keeps the output";
        // Comparing pointers would miss a second player made beside the kept output; the count of
        // one above the baseline catches it.
        EXPECT_EQ(playersBefore + 1, OpenGLPlayer::liveCount());
        // The output draws on the window the page placed.
        EXPECT_EQ(kTROk, output->clear());
        EXPECT_GT(window.swapCount(), 0);
    }
    EXPECT_EQ(playersBefore, OpenGLPlayer::liveCount()) << "the bridge's output goes with it";
}

TEST(KavexEditVisualizer, WithoutAWindowNothingIsMadeUntilOneIsGiven) {
    RecordingWindow window;
    KavexEditQtVisualizer bridge(nullptr, nullptr);
    // With neither frame nor window, the calls come straight from C++ and must be harmless. They
    // are not remembered either: the window given later records one false, not two.
    bridge.setPosition(1, 2, 3, 4);
    bridge.setVisible(false);
    bridge.initialize();
    EXPECT_EQ(nullptr, bridge.videoOutput());

    bridge.setOutputWindow(&window);
    bridge.setVisible(false);
    EXPECT_EQ((std::vector<bool>{false}), window.visibility);
    // The earlier initialize, which found no window, must not block this one.
    bridge.initialize();
    ASSERT_NE(nullptr, bridge.videoOutput());
    EXPECT_EQ(&window, bridge.videoOutput()->player()->surface().view());
}

// The four bridges of this file pair family under the names the pages use,
// again after a navigation clears the window object.
TEST(KavexEditVisualizer, EveryOutputBridgeAppearsUnderItsPageName) {
    outputstest::Page page;
    KavexEditQtVisualizer visualizer(page.frame(), nullptr);
    KavexEditQtAudiblizer audio(page.frame());
    KavexEditQtGlobalStatics statics(page.frame());
    KavexEditQtMediaMetadata metadata(page.frame());
    // A missing method would read "undefined", and a missing object would throw, so one string
    // comparison covers the four objects and two live calls.
    const QString probe =
        "[typeof KavexEditVisualizer.setPosition, typeof KavexEditAudibilizer.GetNormalizedVolume,"
        " typeof KavexEditGlobalStatics.StaticsAcquired, typeof KavexEditMediaMetadata.SetOrientation,"
        " KavexEditAudibilizer.GetNormalizedVolume(), KavexEditGlobalStatics.StaticsAcquired()].join(' ')";
    // The second load brings a fresh window object, so the second pass succeeds only if the
    // bridges put themselves back.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_TRUE(page.load());
        EXPECT_EQ("function function function function 0 false", page.js(probe).toString().toStdString());
    }
}

}  // namespace visualizertest
