// The storyteller page itself, from the plug-in library's resources, in the host's window offscreen:
// it starts in the classic page engine with the player's and the media library's scripts from their
// plug-ins' bundles, and shows texts from data as text.
#include <filesystem>
#include <string>
#include <utility>

#include <QString>

#include <gtest/gtest.h>

#include "plugin_page_fixture.h"

namespace {

class StoryPageTest : public hosttest::PluginPageFixture {
protected:
    StoryPageTest() : PluginPageFixture(STORY_PLUGIN, "KavexStoryPlugin") {}
    void SetUp() override {
        for (const auto& [file, name] : {std::pair<const char*, const char*>{PLAYER_PLUGIN, "KavexPlayerPlugin"},
                                         std::pair<const char*, const char*>{CATALOG_PLUGIN, "KavexCatalogPlugin"}})
            std::filesystem::copy_file(file, m_programs.file(std::string(name) + ".kavex"),
                                       std::filesystem::copy_options::overwrite_existing);
        PluginPageFixture::SetUp();
    }
};

TEST_F(StoryPageTest, StartsInTheClassicEngineAndShowsDataAsText) {
    ASSERT_EQ(m_host->showPluginWidget("KavexStoryPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexStoryPlugin][KavexStoryController] initialization complete"); }, 60000))
        << log().toStdString();
    // Its templates are all in: the edit view took the output placeholder into its player frame.
    ASSERT_TRUE(hosttest::processUntil([&] {
        return eval("!!document.querySelector('.story-edit--player > #KavexOpenGLContainer') && "
                    "!!document.querySelector('#ManualEditOpenGLContainer') && "
                    "!!document.querySelector('.KavexUIStoryboard .storyboard--empty')").toBool();
    })) << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    // This host has no settings object (it starts no services): the framework's reads of settings fail, nothing else.
    for (const QString& line : hosttest::capturedMessages().filter("ERROR"))
        EXPECT_TRUE(line.contains("no AppSettings object")) << line.toStdString();
    const QString own = "Array.prototype.map.call(document.querySelectorAll("
                        "'[class^=\"KavexUIStory\"], [class^=\"KavexUIManualEdit\"], [class^=\"KavexUIBumpers\"]'), "
                        "function (e) { return e.innerHTML; }).join('')";
    EXPECT_FALSE(eval("/_[A-Z][A-Z0-9]*(?:[_-][A-Z0-9]+)*_/.test(" + own + ")").toBool()) << eval(own).toString().toStdString();
    EXPECT_EQ(eval("document.querySelector('.storyboard--empty').textContent").toString(),
              "Select Lumitags from your media above.");
    EXPECT_TRUE(eval("typeof KavexPlayerPlaylist === 'function' && typeof KavexShareDialog === 'object' && "
                     "typeof Sortable === 'function' && typeof uuid.v4 === 'function'")
                    .toBool());

    // A file name from the media service is shown as text.
    eval("window.hit = 0; var m = KavexApp.controller.models.story; m.state.addSource('g');"
         "m.onMediaSet(JSON.stringify({request_id: 'KavexStoryModel', media: [{guid: 'g', type: 'video', subtype: 'video',"
         " file_path: '/nowhere/clip.mp4', file_name: '<img src=x onerror=\"window.hit=1\">', duration: 10, thumbs: []}]}));");
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("!!document.querySelector('.source-item--name')").toBool(); }))
        << log().toStdString();
    EXPECT_EQ(eval("document.querySelector('.source-item--name').textContent").toString(),
              "<img src=x onerror=\"window.hit=1\">");
    hosttest::processUntil([] { return false; }, 50);
    EXPECT_EQ(eval("document.querySelectorAll('.KavexUIStorySourceBin img[src=\"x\"]').length + window.hit").toInt(), 0);
}

}  // namespace
