// The media library page itself, from the plug-in library's resources, in the
// host's window offscreen: it starts up, renders every component and shows
// record texts as text.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "plugin/kavex_page_plugin.h"
#include "plugin/qt_media_proxy.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/testsupport.h"
#include "page_view_fixture.h"

namespace {

class CatalogPageTest : public catalogtest::PageViewTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startHost({{"KavexCatalogPlugin", CATALOG_PLUGIN}})); }
};

TEST_F(CatalogPageTest, PageStartsRendersItsComponentsAndShowsNamesAsText) {
    ASSERT_EQ(m_host->showPluginWidget("KavexCatalogPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return logged("[KavexCatalogPlugin][KavexCatalogPageController] initialization complete"); }, 60000))
        << log().toStdString();
    ASSERT_TRUE(hosttest::processUntil([&] { return hosttest::pluginShown("KavexCatalogPlugin"); })) << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    // This host started no services, so it has no settings object; nothing else may fail.
    QStringList errors = hosttest::capturedMessages().filter("ERROR");
    errors = errors.filter(QRegExp("^(?!.*no AppSettings object).*$"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    // Every component got its template, and no placeholder is left unfilled.
    for (const char* id : {"header", "sidebar", "toolbar", "grid", "context-menu", "watch-folders"}) {
        EXPECT_TRUE(eval(QString("document.getElementById('%1').children.length > 0").arg(id)).toBool()) << id;
    }
    EXPECT_FALSE(eval("/_[A-Z][A-Z0-9]*(?:[_-][A-Z0-9]+)*_/.test(document.querySelector('main').innerHTML)").toBool())
        << eval("document.querySelector('main').innerHTML").toString().toStdString();
    EXPECT_EQ(eval("document.querySelector('#grid .media-grid--loading').textContent").toString(), "Loading Media");
    EXPECT_EQ(eval("document.querySelector('#sidebar [data-view=recently_added]').textContent").toString(), "Recently Added");

    QWidget* widget = m_plugin->getWidget();
    ASSERT_TRUE(widget->inherits("KavexPagePlugin"));
    auto* page = static_cast<KavexPagePlugin*>(widget);
    // Thumbnails are read from the media service's cache folder, and from nowhere else outside the pages.
    const QString cache = QString::fromStdString(KavexFileManager_Win().appDataDirectory()->getAbsolutePath() + "/cache");
    EXPECT_TRUE(page->isAllowedUrl(QUrl::fromLocalFile(cache + "/thumbs/t.jpg")));
    EXPECT_FALSE(page->isAllowedUrl(QUrl::fromLocalFile(cache + "-other/t.jpg")));
    EXPECT_FALSE(page->isAllowedUrl(QUrl::fromLocalFile("/etc/passwd")));
    QtMediaServiceMsgBusProxy* media = page->mediaBridge();
    ASSERT_NE(media, nullptr);
    eval("window.alerted = 0; window.alert = function () { window.alerted++; };");
    emit media->AddMedia(
        R"({"request_id":"automatic","media":[{"guid":"z1","type":"video","subtype":"video","date":"2024-05-01T10:00:00",)"
        R"("import_date":"2024-05-02T10:00:00","state":"available","file_path":"/m/a.mp4",)"
        R"("file_name":"<img src=x onerror=alert(1)>","thumb_url":"file:////nowhere/t.jpg","duration":75}]})");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("document.querySelectorAll('#grid .media-thumb').length").toInt() == 1; }));
    EXPECT_EQ(eval("document.querySelector('#grid .media-thumb--name').textContent").toString(),
              "<img src=x onerror=alert(1)>");
    EXPECT_EQ(eval("document.querySelector('#grid .media-thumb--duration').textContent").toString(), "1:15");
    EXPECT_EQ(eval("document.querySelectorAll('#grid img[onerror]').length").toInt(), 0);
    hosttest::processUntil([] { return false; }, 100);
    EXPECT_EQ(eval("window.alerted").toInt(), 0);
}

}  // namespace

namespace {

// Help > About opens the about box on every page that has the menu bar's Help menu.
class AboutBoxTest : public catalogtest::PageViewTest {};

TEST_F(AboutBoxTest, HelpAboutShowsTheAboutBoxOnEveryPage) {
    for (const auto& page : std::vector<std::pair<std::string, std::string>>{
             {"KavexCatalogPlugin", CATALOG_PLUGIN}, {"KavexSettingsPlugin", SETTINGS_PLUGIN},
             {"KavexDevicesPlugin", DEVICES_PLUGIN}, {"KavexLoginPlugin", LOGIN_PLUGIN}}) {
        SCOPED_TRACE(page.first);
        ASSERT_NO_FATAL_FAILURE(startHost({page}));
        const QString name = QString::fromStdString(page.first);
        ASSERT_EQ(m_host->showPluginWidget(name, "{}", false), 0);
        ASSERT_TRUE(hosttest::processUntil([&] { return hosttest::pluginShown(name); }, 60000)) << log().toStdString();
        eval("KavexApp.publish('userClickedMenu', { action: { objectName: 'aboutMenuItem' } }, true)");
        ASSERT_TRUE(hosttest::processUntil([&] {
            return eval("(function () { var m = document.getElementById('about-zmr-modal');"
                        " return !!m && location.hash === '#about-zmr-modal' && m.offsetWidth > 0; })()").toBool();
        })) << eval("location.hash").toString().toStdString();
        EXPECT_TRUE(eval("document.querySelector('#about-zmr-modal .about--body').textContent.indexOf('Kavex Zuno') === 0")
                        .toBool());
        eval("document.querySelector('#about-zmr-modal .about--close').click()");
        EXPECT_TRUE(hosttest::processUntil([&] {
            return eval("document.getElementById('about-zmr-modal').offsetWidth === 0").toBool();
        }));
    }
}

}  // namespace

namespace {

// Recently Added holds one day of many media: its tiles wrap into rows, and in the engine the
// pages run in each row and each tile stands apart from the next, never over it.
TEST_F(CatalogPageTest, TilesOfOneDayWrapIntoRowsThatStandApart) {
    m_plugin->getWidget()->resize(1276, 724);
    ASSERT_EQ(m_host->showPluginWidget("KavexCatalogPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return hosttest::pluginShown("KavexCatalogPlugin"); }, 60000));
    QString list;
    for (int i = 0; i < 14; ++i)
        list += QString(R"(%1{"guid":"z%2","type":"video","subtype":"video","date":"2024-05-0%3T10:00:00",)"
                        R"("import_date":"2024-05-09T10:%4:00","state":"available","file_path":"/m/%2.mp4","duration":75})")
                    .arg(i ? "," : "").arg(i).arg(1 + i % 5).arg(10 + i);
    emit static_cast<KavexPagePlugin*>(m_plugin->getWidget())->mediaBridge()->AddMedia(
        R"({"request_id":"automatic","media":[)" + list + "]}");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("document.querySelectorAll('#grid .media-thumb').length").toInt() == 14; }));
    eval("KavexApp.publish('userChangeView', 'recently_added', true)");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("document.querySelectorAll('#grid .media-grid--row').length").toInt() == 1; }));
    // The smallest space between a tile and the next one in its row, and between consecutive rows.
    const QString spaces = eval(R"((function () {
        var t = Array.prototype.map.call(document.querySelectorAll('#grid .media-thumb'), function (e) { return e.getBoundingClientRect(); });
        var across = 1e9, down = 1e9, rows = 1;
        for (var i = 1; i < t.length; i++) {
            if (t[i].top === t[i - 1].top) across = Math.min(across, t[i].left - t[i - 1].right);
            else { rows++; down = Math.min(down, t[i].top - t[i - 1].bottom); }
        }
        return rows + ' ' + Math.round(across) + ' ' + Math.round(down);
    })())").toString();
    const QStringList parts = spaces.split(' ');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_GE(parts[0].toInt(), 2) << spaces.toStdString();
    EXPECT_GE(parts[1].toInt(), 2) << "tiles of a row touch: " << spaces.toStdString();
    EXPECT_GE(parts[2].toInt(), 2) << "rows touch or overlap: " << spaces.toStdString();
    // The spacing makes nothing wider than the grid: no sideways scrolling.
    EXPECT_TRUE(eval("(function () { var s = document.querySelector('#grid .media-grid');"
                     " return s.scrollWidth <= s.clientWidth; })()").toBool());
}

}  // namespace
