// The devices page against the real device and media services on a real
// broker: a card camera appears in a mount table of the test's own, the page
// shows it with its storage, Import copies its clips into the offload folder
// and the library, the media library's sidebar lists the camera, and when the
// card leaves the page hands over to the library.
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The media fixtures name a member "slots", which Qt's headers make a macro.
#pragma push_macro("slots")
#undef slots
#include "testsupport/media/media_fixtures.h"
#pragma pop_macro("slots")

#include "plugin/kavex_page_plugin.h"
#include "plugin/qt_device_proxy.h"
#include "plugin/share_library.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/service_program.h"
#include "page_view_fixture.h"

namespace {

constexpr const char* kCardSource = "/dev/kz-test-card";

QJsonObject member(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

class DevicesEndToEnd : public catalogtest::PageViewTest {
protected:
    void SetUp() override {
        hosttest::qtApp();
        if (!kztest::haveProgram("sqlite3")) {
            kztest::reportMissingTool("sqlite3");
            GTEST_SKIP() << "sqlite3 missing";
        }
        kztest::useServiceFolders(m_dir);
        ASSERT_TRUE(m_broker.running());
        // The device service reads its mounts from this table and takes the card's source as removable.
        std::filesystem::create_directories(m_dir.file("by-uuid"));
        setenv("KAVEX_MOUNTINFO", m_table.c_str(), 1);
        setenv("KAVEX_DISK_BY_UUID", m_dir.file("by-uuid").c_str(), 1);
        setenv("KAVEX_REMOVABLE_SOURCES", kCardSource, 1);
        writeTable(false);
        std::filesystem::create_directories(m_card + "/MISC");
        std::filesystem::create_directories(m_card + "/DCIM/100KAVX");
        kztest::writeFile(m_card + "/MISC/version.txt", "{\"camera type\":\"VIRO5\",\"firmware version\":"
                                                        "\"VR4.02.05.00.00\",\"camera serial number\":\"C7\"}");
        std::filesystem::copy_file(kzmedia::cameraClip(1.0), m_card + "/DCIM/100KAVX/KAVX0001.MP4");
        std::filesystem::copy_file(kzmedia::cameraClip(0.5), m_card + "/DCIM/100KAVX/KAVX0002.MP4");
        std::filesystem::create_directories(m_offload);
        KXUserSettings settings = newUserSettings();
        settings->SetValueForKey("OffloadDirectoryURI", m_offload);
        settings->Synchronize();

        ASSERT_TRUE(m_media.start(MEDIA_SERVICE_PROGRAM, m_broker.port(), "kavex/media/command/ready"));
        ASSERT_TRUE(m_device.start(DEVICE_SERVICE_PROGRAM, m_broker.port(), "kavex/device/status/presence"));
        ASSERT_NO_FATAL_FAILURE(
            startHost({{"KavexDevicesPlugin", DEVICES_PLUGIN}, {"KavexCatalogPlugin", CATALOG_PLUGIN}}));
        // Someone is signed in, as the identity service would tell the host: pages may switch to the library.
        m_host->identityAnswered(true);
    }
    void TearDown() override {
        PageViewTest::TearDown();
        m_device.kill();
        m_media.kill();
        for (const char* name : {"KAVEX_MOUNTINFO", "KAVEX_DISK_BY_UUID", "KAVEX_REMOVABLE_SOURCES"}) unsetenv(name);
    }
    // The table is replaced whole, renamed into place, as the service's watch expects.
    void writeTable(bool withCard) {
        std::string text = "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        if (withCard) text += "700 1 8:17 / " + m_card + " rw,nosuid - vfat " + kCardSource + " rw\n";
        const std::string next = m_table + ".next";
        ASSERT_TRUE(kztest::writeFile(next, text));
        ASSERT_EQ(std::rename(next.c_str(), m_table.c_str()), 0);
    }
    int libraryCount() {
        return kztest::sqliteNumber(m_dir.file("data") + "/Kavex/Databases/media.db", "SELECT count(*) FROM media");
    }
    std::string sh(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }

    kztest::TempDir m_dir;
    std::string m_table = m_dir.file("mountinfo");
    std::string m_card = m_dir.file("card");
    std::string m_offload = m_dir.file("Offload");
    kztest::ServiceProgram m_media, m_device;
};

TEST_F(DevicesEndToEnd, ACardCameraIsShownImportedListedInTheLibraryAndLeavesForTheLibrary) {
    ASSERT_EQ(m_host->showPluginWidget("KavexDevicesPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexDevicesPlugin][KavexDevicesPageController] initialization complete"); }, 60000))
        << log().toStdString();
    auto* page = static_cast<KavexPagePlugin*>(m_plugin->getWidget());
    ASSERT_NE(page->deviceBridge(), nullptr);
    std::vector<QString> progress, finishes;
    QObject::connect(page->deviceBridge(), &QtDeviceServiceMsgBusProxy::ImportProgress,
                     [&](QString json) { progress.push_back(json); });
    QObject::connect(page->deviceBridge(), &QtDeviceServiceMsgBusProxy::ImportFinish,
                     [&](QString json) { finishes.push_back(json); });

    writeTable(true);
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--name')").toBool(); }, 30000))
        << log().toStdString();
    // The model arrives with the card's information, after its first listing.
    EXPECT_TRUE(hosttest::processUntil(
        [&] { return eval("document.querySelector('.devices--model').textContent").toString() == "VIRO5"; }, 30000))
        << eval("document.querySelector('.devices--model').textContent").toString().toStdString();
    // The card's storage is that of the file system holding the test's folder: whole figures are shown.
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--total')").toBool(); }, 30000));
    EXPECT_TRUE(eval("/^\\D*\\d+/.test(document.querySelector('.devices--total').textContent)").toBool())
        << eval("document.querySelector('.devices--total').textContent").toString().toStdString();
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("!!document.querySelector('.devices--import, .devices--first-time-dialog')").toBool(); }, 30000))
        << log().toStdString();

    // A camera seen the first time asks first: import from that dialog, without automatic imports later.
    if (eval("!!document.querySelector('.devices--first-time-dialog')").toBool()) {
        eval("document.querySelector('.devices--first-time-dialog .devices--auto-import').checked = false;"
             "document.querySelector('.devices--first-time-dialog .devices--yes').click()");
    } else {
        eval("document.querySelector('.devices--import').click()");
    }
    ASSERT_TRUE(hosttest::processUntil([&] { return !finishes.empty(); }, 60000)) << log().toStdString();
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--result')").toBool(); }));
    const QJsonObject finish = member(finishes.back());
    EXPECT_EQ(finish.value("error_code").toInt(-1), 0) << finishes.back().toStdString();
    EXPECT_EQ(finish.value("imported_file_count").toInt(), 2) << finishes.back().toStdString();
    // Rising over the two files, never beyond 100.
    ASSERT_GE(progress.size(), 2u);
    int last = -1;
    for (const QString& p : progress) {
        const int percent = member(p).value("import_progress_percent").toInt(-1);
        EXPECT_GE(percent, last) << p.toStdString();
        EXPECT_LE(percent, 100) << p.toStdString();
        last = percent;
    }
    EXPECT_LT(member(progress.front()).value("import_progress_percent").toInt(), 100);
    EXPECT_EQ(last, 100);

    // The copies are the card's clips, byte for byte, and the library holds them.
    for (const char* clip : {"KAVX0001.MP4", "KAVX0002.MP4"}) {
        const std::string copied = sh("find '" + m_offload + "' -name " + clip + " -exec sha256sum {} + | cut -c1-64");
        EXPECT_EQ(copied, sh("sha256sum '" + m_card + "/DCIM/100KAVX/" + clip + "' | cut -c1-64")) << clip;
    }
    EXPECT_TRUE(kztest::eventually([&] { return libraryCount() == 2; }, 30000)) << libraryCount();

    // The media library's sidebar lists the camera by its name.
    const QString name = eval("document.querySelector('.devices--name').textContent").toString();
    KavexPlugin* catalog = m_host->getPlugin("KavexCatalogPlugin");
    ASSERT_EQ(m_host->showPluginWidget("KavexCatalogPlugin", "{}", false), 0);
    auto* view = qobject_cast<QWebView*>(catalog->getWidget());
    const auto sidebar = [&] {
        return view->page()->mainFrame()->evaluateJavaScript(
                   "Array.prototype.map.call(document.querySelectorAll('.sidebar--camera'), "
                   "function (a) { return a.textContent; }).join('|')").toString();
    };
    ASSERT_TRUE(hosttest::processUntil([&] { return sidebar() == name; }, 60000)) << log().toStdString();

    // The card leaves while the devices page is in front: the page empties and hands over to the library.
    ASSERT_EQ(m_host->showPluginWidget("KavexDevicesPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->currentPlugin() == m_plugin; }));
    writeTable(false);
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--empty')").toBool(); }, 30000))
        << log().toStdString();
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->currentPlugin() == catalog; }, 30000)) << log().toStdString();
    EXPECT_TRUE(hosttest::processUntil([&] { return sidebar().isEmpty(); }, 30000)) << sidebar().toStdString();
}

// A recording the camera kept in two chapter files, imported from the page: the library holds one
// item, the media library shows one tile with the whole length, and the share's lookup finds the
// second chapter as the recording's member.
TEST_F(DevicesEndToEnd, AChapteredRecordingImportedFromThePageIsOneTile) {
    const std::string d = m_card + "/DCIM/100KAVX/";
    std::filesystem::remove(d + "KAVX0001.MP4");
    std::filesystem::remove(d + "KAVX0002.MP4");
    std::filesystem::copy_file(kzmedia::cameraClip(2.0), d + "KAVX0001.MP4");
    std::filesystem::copy_file(kzmedia::cameraClip(1.0), d + "KX010001.MP4");
    ASSERT_EQ(m_host->showPluginWidget("KavexDevicesPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexDevicesPlugin][KavexDevicesPageController] initialization complete"); }, 60000));
    auto* page = static_cast<KavexPagePlugin*>(m_plugin->getWidget());
    std::vector<QString> finishes;
    QObject::connect(page->deviceBridge(), &QtDeviceServiceMsgBusProxy::ImportFinish,
                     [&](QString json) { finishes.push_back(json); });
    writeTable(true);
    // Once the card's information is in, its first-time dialog or the import button: the
    // page opens a new camera's dialog with the record that names it, so the choice is made.
    ASSERT_TRUE(hosttest::processUntil([&] {
        return eval("!!document.querySelector('.devices--model') && "
                    "document.querySelector('.devices--model').textContent == 'VIRO5' && "
                    "!!document.querySelector('.devices--total') && "
                    "!!document.querySelector('.devices--import, .devices--first-time-dialog')").toBool();
    }, 30000)) << log().toStdString();
    if (eval("!!document.querySelector('.devices--first-time-dialog')").toBool()) {
        eval("document.querySelector('.devices--first-time-dialog .devices--auto-import').checked = false;"
             "document.querySelector('.devices--first-time-dialog .devices--yes').click()");
    } else {
        eval("document.querySelector('.devices--import').click()");
    }
    ASSERT_TRUE(hosttest::processUntil([&] { return !finishes.empty(); }, 60000)) << log().toStdString();
    EXPECT_EQ(member(finishes.back()).value("error_code").toInt(-1), 0) << finishes.back().toStdString();
    const std::string db = m_dir.file("data") + "/Kavex/Databases/media.db";
    const auto query = [&](const std::string& sql) { return sh("sqlite3 '" + db + "' \"" + sql + "\" 2>/dev/null"); };
    ASSERT_TRUE(kztest::eventually([&] { return query("SELECT count(*) FROM media WHERE parent_zemi <> ''") == "1\n"; }, 30000))
        << query("SELECT filename, parent_zemi FROM media");
    const std::string first = sh("find '" + m_offload + "' -name KAVX0001.MP4 | tr -d '\\n'");
    const std::string folder = first.substr(0, first.rfind('/'));
    // The one item's length is both files', as ffprobe reads them, in whole seconds.
    const std::string seconds =
        sh("for f in '" + first + "' '" + folder + "/KX010001.MP4'; do ffprobe -v error -show_entries format=duration "
           "-of csv=p=0 \"$f\"; done | awk '{s += $1} END {print int(s)}' | tr -d '\\n'");
    ASSERT_TRUE(kztest::eventually([&] { return query("SELECT duration FROM media WHERE parent_zemi = ''") == seconds + "\n"; },
                                   30000))
        << query("SELECT filename, duration FROM media") << " ffprobe: " << seconds;

    KavexPlugin* catalog = m_host->getPlugin("KavexCatalogPlugin");
    ASSERT_EQ(m_host->showPluginWidget("KavexCatalogPlugin", "{}", false), 0);
    auto* view = qobject_cast<QWebView*>(catalog->getWidget());
    const auto tiles = [&] {
        return view->page()->mainFrame()->evaluateJavaScript(
                   "Array.prototype.map.call(document.querySelectorAll('#grid .media-thumb'), function (t) {"
                   " var d = t.querySelector('.media-thumb--duration'); return (d ? d.textContent : '') + ' ' +"
                   " t.querySelector('.media-thumb--name').textContent; }).join('|')").toString().toStdString();
    };
    EXPECT_TRUE(hosttest::processUntil([&] { return tiles() == "0:0" + seconds + " KAVX0001.MP4"; }, 60000)) << tiles();

    KXMsgBus bus("chaptertest", "127.0.0.1", m_broker.port());
    MediaLibraryLookup lookup(&bus);
    ASSERT_EQ(bus.connect(), 0);
    const std::string zemi = query("SELECT zemi FROM media WHERE parent_zemi = ''");
    std::vector<KXMessageBus::KXSerializableMedia> members;
    ASSERT_TRUE(lookup.members(zemi.substr(0, zemi.size() - 1), folder, &members));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].getUrl(), folder + "/KX010001.MP4");
    bus.disconnect();
}

}  // namespace
