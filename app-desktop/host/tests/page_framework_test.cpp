// A page built on the page framework, loaded from the host's resources in a real web view, starts up
// the way every plug-in page does and reports uiReady to the host object.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QWebFrame>
#include <QWebPage>

#include <filesystem>
#include <string>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/menus.h"
#include "page_fixture.h"

namespace {

using PageFrameworkTest = hosttest::PageFixture;

TEST_F(PageFrameworkTest, FrameworkResourcesAreBuiltIntoTheHost) {
    for (const char* path : {":/kavex/js/kavex_app.js", ":/kavex/js/KavexDesktopAppPlugin.i18n.de_XX.json",
                             ":/kavex/html/kxUIHeader.html", ":/kavex/css/main.css", ":/external/js/jquery.min.js",
                             ":/external/js/purify.min.js", ":/external/js/Sortable.min.js", ":/external/js/uuid.min.js",
                             ":/external/js/jquery.alphanum.js", ":/external/images/loading-animation-30-asphalt.gif"}) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.size() > 0) << path;
    }
    EXPECT_EQ(m_host->qrc("qrc-desktop"), "qrc:");
}

TEST_F(PageFrameworkTest, PageStartsUpAndReportsUiReadyToTheHost) {
    m_page = std::make_unique<hosttest::TestPageView>(m_host.get(), "/kavex/html/framework_page.html");
    m_page->loadUI({{"qrc-desktop", "qrc:"}, {"qrc-settings", QString::fromStdString(m_pages.path())}});

    // The host knows no plug-in of this name here, so it reports the call it received.
    ASSERT_TRUE(hosttest::processUntil([&] { return logged("uiReady from an unknown plug-in"); }, 30000)) << log().toStdString();
    EXPECT_TRUE(logged("\"KavexSettingsPlugin\"")) << log().toStdString();
    EXPECT_TRUE(logged("[KavexSettingsPlugin][KavexSettingsPageController] initialization complete")) << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    EXPECT_FALSE(logged("ERROR")) << log().toStdString();

    QWebFrame* frame = m_page->page()->mainFrame();
    // The header template came from the host's resources and its nested components were made.
    EXPECT_TRUE(frame->evaluateJavaScript("!!document.querySelector('#header .KavexUIHeaderUserMenu')").toBool());
    EXPECT_EQ(frame->evaluateJavaScript("document.querySelector('#drawer .alert-card--empty').textContent").toString(),
              "You have no alerts.");

    // The release-notes sanitiser runs in this engine: markup it allows stays, script and handlers go.
    frame->evaluateJavaScript("window.ran = 0;");
    const QString notes = frame->evaluateJavaScript(
        "KavexSanitizeReleaseNotes('<b>New</b><script>window.ran=1</script><img src=x onerror=\"window.ran=2\">')").toString();
    EXPECT_EQ(notes, "<b>New</b>");
    hosttest::processUntil([] { return false; }, 50);
    EXPECT_EQ(frame->evaluateJavaScript("window.ran").toInt(), 0);

    // The page's menu catalogue built the host's menu bar and its default update reached the actions.
    MenuBuilder* menus = m_host->findChild<MenuBuilder*>();
    ASSERT_NE(menus, nullptr);
    ASSERT_TRUE(hosttest::processUntil([&] { return menus->action("aboutMenuItem") && menus->action("aboutMenuItem")->isEnabled(); }));
    ASSERT_NE(menus->action("importMediaMenuItem"), nullptr);
    EXPECT_FALSE(menus->action("importMediaMenuItem")->isEnabled());

    // The standard catalogue of this platform: menus in order, the file menu's items with the
    // share submenu embedded, shortcuts from the translation file, the loop item checkable.
    QStringList titles;
    for (QAction* a : m_host->menuBar()->actions()) titles << a->text();
    titles.removeAll("Debug");  // present only with the tester's debug file
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Media", "View", "Window", "Help"}));
    QStringList fileItems;
    for (QAction* a : menus->menu("fileMenu")->actions()) fileItems << (a->isSeparator() ? "-" : a->data().toString());
    EXPECT_EQ(fileItems, (QStringList{"importMediaMenuItem", "openInEditorMenuItem", "-", "exportToVestraMenuItem",
                                      "shareMenu", "-", "showInFinderMenuItem", "showInfoMenuItem", "-",
                                      "checkCloudMediaMenuItem", "-", "exitMenuItem"}));
    // Linux programs end their File menu with Quit.
    EXPECT_EQ(menus->action("exitMenuItem")->text(), "Quit");
    EXPECT_EQ(menus->action("exitMenuItem")->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(menus->action("importMediaMenuItem")->text(), "Import Media");
    EXPECT_EQ(menus->action("importMediaMenuItem")->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(menus->action("extractFrameMenuItem")->shortcut(), QKeySequence("Ctrl+E"));
    EXPECT_EQ(menus->action("deleteMenuItem")->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_TRUE(menus->action("loopPlaybackMenuItem")->isCheckable());
    EXPECT_EQ(menus->menu("shareMenu")->actions().size(), 3);
}

}  // namespace
