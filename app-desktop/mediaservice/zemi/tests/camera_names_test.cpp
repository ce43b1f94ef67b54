/*
 * Checks firstChapterName against a table of camera file names, where an empty expected string
 * means the name leads to no first chapter.
 */
#include <gtest/gtest.h>

#include "app-desktop/mediaservice/zemi/camera_names.h"

TEST(CameraNames, ALaterChapterNamesItsFirstChapter) {
    // Both letter cases are covered, and the answer keeps the case of the input.
    const std::pair<const char*, const char*> cases[] = {
        {"KX010042.MP4", "KAVX0042.MP4"}, {"KX020042.MP4", "KAVX0042.MP4"}, {"kx010001.mp4", "kavx0001.mp4"},
        {"KH030042.MP4", "KH010042.MP4"}, {"KY020007.mp4", "KY010007.mp4"}, {"KM990001.MP4", "KM010001.MP4"},
        // First chapters, single files and what no camera writes name nothing.
        {"KH010042.MP4", ""}, {"KAVX0042.MP4", ""}, {"K0010042.MP4", ""}, {"KX01AB42.MP4", ""},
        {"KX010042.JPG", ""}, {"KX0100421.MP4", ""}, {"KHAB0042.MP4", ""}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(firstChapterName(c.first), c.second) << c.first;
}
