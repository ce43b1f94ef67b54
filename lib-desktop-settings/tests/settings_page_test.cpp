// The settings page itself, from the plug-in library's resources, in the
// host's window offscreen: it starts, renders its components and shows
// folder paths as text.
#include <gtest/gtest.h>

#include "plugin_page_fixture.h"

namespace {

// Needs no broker or services of its own: the test feeds the page its folder data directly.
class SettingsPageTest : public hosttest::PluginPageFixture {
protected:
    SettingsPageTest() : PluginPageFixture(SETTINGS_PLUGIN, "KavexSettingsPlugin") {}
};

TEST_F(SettingsPageTest, PageStartsRendersItsViewsAndShowsPathsAsText) {
    ASSERT_EQ(m_host->showPluginWidget("KavexSettingsPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexSettingsPlugin][KavexSettingsController] initialization complete"); }, 60000))
        << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    // The markup is trimmed first, so a component holding nothing but white space counts as not
    // rendered.
    for (const char* id : {"sidebar-general", "sidebar-cloud", "general", "cloud", "remove-folder"})
        EXPECT_TRUE(eval(QString("document.getElementById('%1').innerHTML.trim().length > 0").arg(id)).toBool()) << id;
    // Looks for text keys left in the markup: _ADD_NEW_ would match as an underscore, ADD, _NEW
    // and a closing underscore, while add_new would not.
    EXPECT_FALSE(eval("/_[A-Z][A-Z0-9]*(?:[_-][A-Z0-9]+)*_/.test(document.querySelector('main').innerHTML)").toBool())
        << eval("document.querySelector('main').innerHTML").toString().toStdString();
    EXPECT_EQ(eval("document.querySelector('#sidebar-general').textContent.trim()").toString(), "GENERAL");
    EXPECT_EQ(eval("document.querySelector('.settings--offload-dir').textContent").toString(),
              "Please select a camera offload directory");

    // The path carries markup on purpose. Inserted as HTML it would read /m/x and create a b
    // element; shown as text it keeps its tags and creates none.
    eval("KavexApp.publish('modelPublishWatchFolderData', {folders: [{watch_path: '/m/<b>x</b>', "
         "watch_reference_number: 1}]}, true)");
    EXPECT_EQ(eval("document.querySelector('.settings--folder-path').textContent").toString(), "/m/<b>x</b>");
    EXPECT_EQ(eval("document.querySelectorAll('.settings--folders b').length").toInt(), 0);
}

}  // namespace
