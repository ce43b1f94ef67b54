// The devices page itself, from the plug-in library's resources, in the host's
// window offscreen: it starts up, shows a camera from the device bridge with
// its texts as text, and release notes without their scripts.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "plugin/kavex_page_plugin.h"
#include "plugin/qt_device_proxy.h"
#include "sdk-core/messages/device_service.h"
#include "testsupport/testsupport.h"
#include "page_view_fixture.h"

namespace {

// Runs the devices page inside a started host and checks what its DOM holds after device data
// arrives. The fixture loads the devices and catalog plug-ins, and each test shows the devices
// page and waits for its controller's log line before sending anything. One test emits the
// bridge's signal with hand-written JSON, so only the page's rendering is exercised. The other
// passes a deserialized message to the bridge, so its conversion to JSON is covered too. Page
// state is read back through eval, polled with processUntil because the page updates while the
// event loop runs.
class DevicesPageTest : public catalogtest::PageViewTest {
protected:
    // The library's plug-in is there as in the program folder: the page loads its id helper.
    void SetUp() override {
        // A fatal assertion inside startHost only returns from startHost, so this wrapper is what
        // stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(
            startHost({{"KavexDevicesPlugin", DEVICES_PLUGIN}, {"KavexCatalogPlugin", CATALOG_PLUGIN}}));
    }
};

TEST_F(DevicesPageTest, PageStartsAndShowsACameraWithItsTextsAsTextAndNotesWithoutScripts) {
    ASSERT_EQ(m_host->showPluginWidget("KavexDevicesPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexDevicesPlugin][KavexDevicesPageController] initialization complete"); }, 60000))
        << log().toStdString();
    ASSERT_TRUE(hosttest::processUntil([&] { return hosttest::pluginShown("KavexDevicesPlugin"); })) << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    EXPECT_EQ(eval("document.querySelector('#camera-panel .devices--empty').textContent").toString(),
              "Connect a camera to see it here.");

    QWidget* widget = m_plugin->getWidget();
    // The static_cast below is unchecked, so the class name is tested first.
    ASSERT_TRUE(widget->inherits("KavexPagePlugin"));
    QtDeviceServiceMsgBusProxy* device = static_cast<KavexPagePlugin*>(widget)->deviceBridge();
    ASSERT_NE(device, nullptr);
    // Replaces alert with a counter, so a script that does run leaves a number to check at the
    // end.
    eval("window.alerted = 0; window.alert = function () { window.alerted++; };");
    emit device->ConnectedDevices(
        R"({"devices":[{"device_id":"cam-1","is_new":false,"is_ptp":false,"device_type":"card",)"
        R"("friendly_name":"<b>x</b>","device_model":"VIRO6 Black","device_version":"V06.01","offload_location":"/tmp",)"
        R"("auto_import":false,"auto_delete":false,"state":"Ready","previous_state":"Ready",)"
        R"("device_card_info":{"storage_capacity_gb":64,"storage_used_gb":0.5,"files_for_import":2,"files_for_delete":2},)"
        R"("device_firmware_info":{"has_update":true,"is_downloaded":true,"current_version":"V06.01",)"
        R"("latest_version":"V06.02","release_notes":"<p>Fixes</p><script>alert(1)</script><img src=x onerror=alert(2)>"}}]})");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--name')").toBool(); }));
    // textContent equal to the literal tags shows the name was inserted as text; parsed as markup
    // it would read just "x".
    EXPECT_EQ(eval("document.querySelector('.devices--name').textContent").toString(), "<b>x</b>");
    EXPECT_EQ(eval("document.querySelectorAll('#camera-panel b').length").toInt(), 0);
    // 0.5 GB is 0.5 * 1024^3 = 536,870,912 bytes, shown as 537 decimal MB; 0.5 of 64 is 0.78%,
    // shown as 1%.
    EXPECT_EQ(eval("document.querySelector('.devices--used').textContent").toString(), "Used 537 MB (1%)");

    eval("document.querySelector('.devices--firmware').click()");
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--release-notes')").toBool(); }));
    // The exact match matters: a script element left in place would add its source to textContent,
    // giving "Fixesalert(1)".
    EXPECT_EQ(eval("document.querySelector('.devices--release-notes').textContent").toString(), "Fixes");
    EXPECT_EQ(eval("document.querySelectorAll('.devices--release-notes script, .devices--release-notes img').length").toInt(), 0);
    // The condition is never true, so this just runs the event loop for 100 ms, giving a late
    // image error handler time to fire before the count is read.
    hosttest::processUntil([] { return false; }, 100);
    EXPECT_EQ(eval("window.alerted").toInt(), 0);
}

// The catalogue's golden bus text of a device list, through the bridge, reaches the page as the bridge writes it.
TEST_F(DevicesPageTest, TheGoldenDeviceListReachesThePageThroughTheBridge) {
    ASSERT_EQ(m_host->showPluginWidget("KavexDevicesPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexDevicesPlugin][KavexDevicesPageController] initialization complete"); }, 60000))
        << log().toStdString();
    KXMessageBus::DeviceService::KXConnectedDevicesMsg msg;
    ASSERT_TRUE(msg.deserialize(kztest::readFile(DEVICE_GOLDEN_DIR "/DeviceService_KXConnectedDevicesMsg.full.json")));
    // back() below is undefined on an empty list.
    ASSERT_FALSE(msg.getDeviceArray().empty());
    auto* page = static_cast<KavexPagePlugin*>(m_plugin->getWidget());
    page->deviceBridge()->connectedDevices(msg);
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("!!document.querySelector('.devices--name')").toBool(); }));
    // With several devices in the list, the page is expected to show the last one.
    EXPECT_EQ(eval("document.querySelector('.devices--name').textContent").toString(),
              QString::fromStdString(msg.getDeviceArray().back().getFriendlyName()));
    // Ids are gathered in a set because the model is expected to count a repeated id once.
    std::set<std::string> ids;
    for (const auto& d : msg.getDeviceArray()) ids.insert(d.getDeviceId());
    EXPECT_EQ(eval("KavexApp.classes.KavexCameraModel.instance.connectedIds().length").toInt(), static_cast<int>(ids.size()));
}

}  // namespace
