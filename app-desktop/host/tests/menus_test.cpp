/*
 * Feeds a JSON menu catalogue to MenuBuilder on a real QMainWindow and checks the menus it builds,
 * later updates to them and the reports it sends back. The fixture loads the catalogue in SetUp
 * and keeps the JSON texts of two signals in created and selected, so each test starts with one
 * creation report already logged. The last test adds a real web view, on which the edit commands
 * act.
 */
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <gtest/gtest.h>

#include "app-desktop/host/menus.h"
#include "qt_fixture.h"

namespace {

// Good entries are mixed with ones that must be passed over: an unknown item type, an item without
// a label, a "window" at the top level and a numeric id. shareMenu stands before the fileMenu that
// embeds it, laterMenu after it, to show that only menus already built can be embedded.
const char* kCatalog = R"([
  {"type":"submenu","id":"shareMenu","label":"Share","children":[{"type":"action","id":"YouTubeMenuItem","label":"YouTube"}]},
  {"type":"menu","id":"fileMenu","label":"File","children":[
     {"type":"action","id":"importMediaMenuItem","label":"Import","shortcut":"Ctrl+M"},
     {"type":"separator"},
     {"type":"submenu","id":"shareMenu"},
     {"type":"submenu","id":"laterMenu"},
     {"type":"action","id":"noLabel"},
     {"type":"bogus","id":"x","label":"x"}]},
  {"type":"menu","id":"editMenu","label":"Edit","children":[
     {"type":"action","id":"deleteMenuItem","label":"Delete","shortcut":"Entf"},
     {"type":"action","id":"loopPlaybackMenuItem","label":"Loop","shortcut":"Ctrl+L","checkable":true}]},
  {"type":"menu","id":"laterMenu","label":"Later"},
  {"type":"window","id":"w","label":"w"},
  {"type":"menu","id":3,"label":"bad id"}
])";

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        m_windowPtr = std::make_unique<QMainWindow>();
        m_builder = std::make_unique<MenuBuilder>(m_window().menuBar());
        // Both signals are connected before createMenus, or the first report would be missed.
        QObject::connect(m_builder.get(), &MenuBuilder::MenusCreated, [this](QString s) { created << s; });
        QObject::connect(m_builder.get(), &MenuBuilder::MenuSelected, [this](QString s) { selected << s; });
        m_builder->createMenus(kCatalog, "KavexCatalogPlugin");
    }
    void TearDown() override {
        // The builder goes first because it works on the menu bar owned by the window.
        m_builder.reset();
        m_windowPtr.reset();
    }
    QMainWindow& m_window() { return *m_windowPtr; }
    std::unique_ptr<QMainWindow> m_windowPtr;
    std::unique_ptr<MenuBuilder> m_builder;
    QStringList created, selected;
};

TEST_F(MenusTest, CatalogueBuildsTheMenuBarOnce) {
    // The count takes in the submenu: Share, File, Edit and Later make 4, though only three titles
    // stand on the bar.
    ASSERT_EQ(created, QStringList{R"({"request_id":"KavexCatalogPlugin","menu_count":4})"});
    QStringList titles;
    for (QAction* a : m_window().menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Later"}));

    QStringList fileItems;
    for (QAction* a : m_builder->menu("fileMenu")->actions()) fileItems << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(fileItems, (QStringList{"Import", "-", "Share"})) << "a submenu listed later embeds nothing";
    // Items start disabled until an update enables them.
    EXPECT_FALSE(m_builder->action("importMediaMenuItem")->isEnabled());
    EXPECT_EQ(m_builder->action("importMediaMenuItem")->shortcut(), QKeySequence("Ctrl+M"));
    // "Entf" is the German name of the Delete key and has to be mapped to Qt::Key_Delete.
    EXPECT_EQ(m_builder->action("deleteMenuItem")->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(m_builder->action("noLabel"), nullptr);

    // Ids that exist are not built again: the second request is still answered, but with a count
    // of 0. Text that is not a JSON array gets no answer, so the list stays at two.
    m_builder->createMenus(kCatalog, "KavexStoryPlugin");
    EXPECT_EQ(created.last(), R"({"request_id":"KavexStoryPlugin","menu_count":0})");
    EXPECT_EQ(m_window().menuBar()->actions().size(), 3);
    m_builder->createMenus("{not an array}", "x");
    EXPECT_EQ(created.size(), 2);
}

TEST_F(MenusTest, UpdatesAndSelectionReports) {
    // "enabled":"yes" is not a boolean and is ignored, so deleteMenuItem stays disabled, while its
    // "checked" makes it checkable. The unknown id "nothing" has no effect.
    m_builder->updateMenus(R"([{"id":"importMediaMenuItem","enabled":true,"label":"Import Media"},
                              {"id":"deleteMenuItem","checked":true,"enabled":"yes"},
                              {"id":"loopPlaybackMenuItem","enabled":true,"checked":true},
                              {"id":"nothing","enabled":true}])");
    QAction* import = m_builder->action("importMediaMenuItem");
    EXPECT_TRUE(import->isEnabled());
    EXPECT_EQ(import->text(), "Import Media");
    EXPECT_TRUE(m_builder->action("deleteMenuItem")->isCheckable());
    EXPECT_FALSE(m_builder->action("deleteMenuItem")->isEnabled());

    EXPECT_TRUE(m_builder->triggerMenuItem("importMediaMenuItem"));
    EXPECT_TRUE(m_builder->triggerMenuItem("loopPlaybackMenuItem"));
    EXPECT_FALSE(m_builder->triggerMenuItem("unknown"));
    // Triggering a checkable item flips it first: the update had set it to true, so the report
    // says false. An item that is not checkable has no "checked" key.
    EXPECT_EQ(selected, (QStringList{R"({"objectName":"importMediaMenuItem"})",
                                     R"({"objectName":"loopPlaybackMenuItem","checked":false})"}));

    // The item itself is still enabled; its disabled parent menu is what blocks the report.
    m_builder->updateMenus(R"([{"id":"fileMenu","enabled":false}])");
    m_builder->triggerMenuItem("importMediaMenuItem");
    EXPECT_EQ(selected.size(), 2) << "a disabled menu reports nothing";

    m_builder->removeMenuShortcut("importMediaMenuItem");
    EXPECT_TRUE(import->shortcut().isEmpty());
    // Restoring sets the shortcut given in the call, not the earlier Ctrl+M.
    m_builder->restoreMenuShortcut("importMediaMenuItem", "Ctrl+I");
    EXPECT_EQ(import->shortcut(), QKeySequence("Ctrl+I"));
}

TEST_F(MenusTest, EditCommandsActOnTheFocusedPage) {
    EXPECT_EQ(int(QWebPage::Cut), 12);
    EXPECT_EQ(int(QWebPage::SelectAll), 52);
    EXPECT_EQ(int(QWebPage::DeleteEndOfWord), 42);
    QWidget plugin;
    auto* view = new QWebView(&plugin);
    view->setHtml("<input id=t value='hello world'>");
    plugin.show();
    hosttest::processUntil([&] { return !view->page()->mainFrame()->toPlainText().isNull(); }, 2000);
    // The input needs the focus within the page and the view needs it among the widgets, since the
    // command goes to whatever is focused inside the plugin widget.
    view->page()->mainFrame()->evaluateJavaScript("var t=document.getElementById('t'); t.focus();");
    view->setFocus();
    m_builder->setPluginWidget(&plugin);
    QList<QPair<QString, bool>> enables;
    QObject::connect(m_builder.get(), &MenuBuilder::EnableMenuItem,
                     [&](QString id, bool on) { enables.append({id, on}); });
    m_builder->handleMenuItem(QWebPage::SelectAll);
    m_builder->onWebSelectionChanged();
    // One selection change reports six items in a fixed order, with copy at index 1 and delete at
    // index 4.
    ASSERT_EQ(enables.size(), 6);
    EXPECT_EQ(enables[1].first, "copyMenuItem");
    EXPECT_TRUE(enables[1].second) << "select all made a selection that can be copied";
    EXPECT_EQ(enables[4].first, "deleteMenuItem");
    EXPECT_EQ(enables[4].second, enables[1].second);
    EXPECT_EQ(view->page()->selectedText(), "hello world");
}

}  // namespace
