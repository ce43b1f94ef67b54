/*
 * Checks the solid colour entry: the range check on its channels, drawing into the thumbnail of an
 * entry info, the stale flag that calls for a redraw, and the stored form. The alpha given to
 * create or setColor also becomes the opacity, which setOpacity can later change alone. After a
 * drawn image goes back through recycleImage, the entry is not stale until an accepted setColor
 * makes it so.
 */
#include <gtest/gtest.h>

#include "engine/entries/entry_solid_color.h"
#include "engine/render/image/image.h"
#include "entries_test_util.h"

namespace {

using SolidColor = TRMediaPlayerPlayListEntryVisualSolidColor;

TEST(SolidColor, CreateTakesChannelsInRange) {
    // Pushes one channel at a time just outside 0..1, so a range check missing for a single
    // channel would show.
    for (double bad : {1.0000001, -0.1})
        for (int channel = 0; channel < 4; ++channel) {
            double c[4] = {0.5, 0.5, 0.5, 0.5};
            c[channel] = bad;
            EXPECT_EQ(nullptr, SolidColor::create(c[0], c[1], c[2], c[3], 30, 1001, 30000)) << channel << " " << bad;
        }
    auto red = SolidColor::create(1, 0, 0, 0.5, 30, 1001, 30000);
    ASSERT_NE(nullptr, red);
    double opacity = 0, in = -1, out = -1;
    red->getOpacity(&opacity);
    red->getPointIn(&in);
    red->getPointOut(&out);
    EXPECT_EQ(0.5, opacity);
    EXPECT_EQ(0.0, in);
    EXPECT_EQ(1.0, out);

    // Drawn once into the prepared picture: BGRA bytes 0, 0, 255 with the
    // alpha; the alpha also acts through the opacity.
    PlayListEntryInfo info;
    ASSERT_EQ(kTROk, red->fillEntryInfo(4, 2, 6, 8, 1, true, &info));
    ASSERT_NE(nullptr, info.thumbnail);
    const auto* px = static_cast<const uint8_t*>(info.thumbnail->getPixelData());
    for (int i = 0; i < 4 * 2; ++i) {
        EXPECT_EQ(0, px[4 * i]);
        EXPECT_EQ(0, px[4 * i + 1]);
        EXPECT_EQ(255, px[4 * i + 2]);
        // 0.5 * 255 = 127.5 is cut to 127, not rounded to 128.
        EXPECT_EQ(127, px[4 * i + 3]);
    }
    EXPECT_EQ(4u, info.kind);
    EXPECT_EQ("", info.name);
    EXPECT_EQ(1u, info.streamCount);
    EXPECT_TRUE(info.hasSource);
    EXPECT_EQ(red.get(), info.entry);
    red->setSystemOwnedPlaceholder(true);
    red->fillEntryInfo(4, 2, 6, 8, 1, false, &info);
    EXPECT_FALSE(info.hasSource);
}

TEST(SolidColor, SetColor) {
    auto e = SolidColor::create(0, 0, 1, 1, 30, 1001, 30000);
    PlayListEntryInfo info;
    e->fillEntryInfo(2, 2, 6, 8, 1, true, &info);
    e->recycleImage(&info);
    ASSERT_FALSE(e->isImageStale());
    // The range check comes before any change: a green of 1.5 must leave the blue, the opacity and
    // the drawn image as they were.
    EXPECT_EQ(kTRBadArgument, e->setColor(0.2, 1.5, 0.2, 0.2));
    double r = 0, g = 0, b = 0, a = 0, opacity = 0;
    e->getColor(&r, &g, &b, &a);
    e->getOpacity(&opacity);
    EXPECT_EQ(1.0, b);
    EXPECT_EQ(1.0, opacity);
    EXPECT_FALSE(e->isImageStale());
    ASSERT_EQ(kTROk, e->setColor(0.2, 0.4, 0.6, 0.25));
    e->getOpacity(&opacity);
    EXPECT_EQ(0.25, opacity);
    EXPECT_TRUE(e->isImageStale());
    e->fillEntryInfo(2, 2, 6, 8, 1, true, &info);
    // Byte 0 is blue in BGRA order, so 0.6 gives 153 here and proves that the new colour was
    // drawn.
    EXPECT_EQ(uint8_t(0.6 * 255), static_cast<const uint8_t*>(info.thumbnail->getPixelData())[0]);
    e->recycleImage(&info);

    // A template's kept colour is not redrawn.
    ASSERT_FALSE(e->isImageStale());
    e->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementInvalid);
    ASSERT_EQ(kTROk, e->setColor(1, 1, 1, 1));
    EXPECT_FALSE(e->isImageStale());

    // A solid colour takes no speed nodes, so the edits are refused even with arguments in range.
    for (TRStatus s : {e->insertSpeedNodeAfter(0), e->setSpeedNodePosition(0, 0.5), e->setSpeedNodeSpeed(0, 2),
                       e->setSpeedNode(0, 0, 2), e->removeSpeedNode(0)})
        EXPECT_EQ(kTRNotAllowed, s);
}

TEST(SolidColor, StoredForm) {
    auto e = SolidColor::create(0.1, 0.2, 0.3, 0.4, 30, 1001, 30000);
    e->setSystemOwnedPlaceholder(true);
    e->setOpacity(0.9);
    auto node = treeOf(*e);
    SolidColor back;
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    ASSERT_TRUE(back.isValid());
    double opacity = 0, g = 0;
    back.getOpacity(&opacity);
    // Null outputs are accepted, so a caller can ask for a single channel.
    back.getColor(nullptr, &g, nullptr, nullptr);
    EXPECT_EQ(0.9, opacity);  // the stored opacity, not the alpha
    EXPECT_EQ(0.2, g);
    EXPECT_TRUE(back.isSystemOwnedPlaceholder());

    // A missing property does not make deserialize fail: the status is kTROk, but an entry that
    // was valid a moment ago no longer is. Callers must check isValid besides the status. The
    // unsupported version 2 below behaves the same way.
    removeChild(node.get(), "SystemOwnedPlaceholder");
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    EXPECT_FALSE(back.isValid());
    // An entry that is not valid draws nothing, before it looks at the image.
    TRMediaPlayerImage image;
    EXPECT_EQ(kTRNotValid, back.drawImage(4, 2, 6, 8, 1, &image, true));
    EXPECT_EQ(nullptr, image.getPixelData());
    EXPECT_EQ(kTRNotValid, back.drawImage(4, 2, 6, 8, 1, nullptr, false));
    node = treeOf(*e);
    node->setVersion(2);
    SolidColor newer;
    ASSERT_EQ(kTROk, newer.deserialize(node.get()));
    EXPECT_FALSE(newer.isValid());
}

}  // namespace
