// Device records: the ten-value rule of a device, the five-value rule of its
// firmware, and the card information carried as a message text in a string.
#include <gtest/gtest.h>

#include "sdk-core/messages/device_service.h"

using namespace KXMessageBus;
using namespace KXMessageBus::DeviceService;

namespace {

KXDeviceInfo completeDevice() {
    KXDeviceInfo d;
    d.setDeviceId("SN1");
    d.setIsNew(true);
    d.setDeviceIsPTP(true);
    d.setType("camera");
    d.setFriendlyName("Cam");
    d.setCameraTypeName("Model X");
    d.setAutoOffload(false);
    d.setAutoDelete(false);
    d.setPreviousDeviceState("Discovering");
    d.setDeviceState("Ready");
    return d;
}

TEST(DeviceService, DeviceLackingARequiredValueIsDropped) {
    KXConnectedDevicesMsg msg;
    KXDeviceInfo d = completeDevice();
    KXDeviceInfo incomplete = completeDevice();
    incomplete = KXDeviceInfo();
    incomplete.setDeviceId("SN2");
    msg.addDevice(incomplete);
    EXPECT_NE(msg.serialize().find("\"DeviceArray\":\t[]"), std::string::npos);
    msg.addDevice(d);
    KXConnectedDevicesMsg back;
    ASSERT_TRUE(back.deserialize(msg.serialize()));
    auto devices = back.getDeviceArray();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].getDeviceId(), "SN1");
    EXPECT_FALSE(back.getDeviceArray()[0].getFWUpdateRequiresCard());
    EXPECT_EQ(KXConnectedDevicesMsg().serialize().find("DeviceArray"), std::string::npos);
}

TEST(DeviceService, CardInfoIsAMessageTextInsideAString) {
    KXConnectedDevicesMsg msg;
    KXDeviceInfo d = completeDevice();
    d.setFWUpdateRequiresCard(true);
    d.setHasMedia(true);
    d.cardInfo().setCapacityMB(61035);
    msg.addDevice(d);
    const std::string text = msg.serialize();
    EXPECT_EQ(text.find("FWUpdateRequiresCard"), std::string::npos);
    EXPECT_EQ(text.find("HasMedia"), std::string::npos);

    KXConnectedDevicesMsg back;
    ASSERT_TRUE(back.deserialize(text));
    KXDeviceInfo got = back.getDeviceArray().at(0);
    EXPECT_EQ(got.cardInfo().getCapacityMB(), 61035);
    EXPECT_FALSE(got.getFWUpdateRequiresCard());
    // the string holds a complete message of its own, with its type name
    KXCardInfoMsg card;
    const std::string cardText = got.fieldCardInfo().message().serialize();
    EXPECT_TRUE(card.deserialize(cardText));
    EXPECT_NE(cardText.find("\"msgGUID\":\t\"Device::KXCardInfoMsg\""), std::string::npos);

    // an empty card still travels as a full message text
    KXDeviceInfo bare = completeDevice();
    KXConnectedDevicesMsg one;
    one.addDevice(bare);
    EXPECT_NE(one.serialize().find("\"CardInfo\":\t\"{\\n\\t\\\"msgGUID\\\":\\t\\\"Device::KXCardInfoMsg\\\"\\n}\""),
              std::string::npos)
        << one.serialize();
}

TEST(DeviceService, BadCardInfoLeavesTheCardUnsetAndTheRecordRead) {
    const char* cards[] = {"42", "\"not json\"", "\"[1]\"",
                           "\"{\\\"msgGUID\\\": \\\"Device::KXOtherMsg\\\", \\\"CapacityMB\\\": 5}\""};
    for (const char* card : cards) {
        KXConnectedDevicesMsg msg;
        const std::string text =
            std::string("{\"DeviceArray\": [{\"DeviceId\": \"SN9\", \"CardInfo\": ") + card + "}]}";
        ASSERT_TRUE(msg.deserialize(text)) << card;
        KXDeviceInfo d = msg.getDeviceArray().at(0);
        EXPECT_EQ(d.getDeviceId(), "SN9") << card;
        EXPECT_FALSE(d.cardInfo().hasCapacityMB()) << card;
    }
}

TEST(DeviceService, FirmwareNeedsItsFiveValues) {
    KXFirmwareDataMsg msg;
    KXFirmwareInfoMsg f;
    f.setHasUpdate(true);
    f.setIsDownloaded(false);
    f.setCurrentFirmwareVersion("1.0");
    f.setLatestFirmwareVersion("2.0");
    msg.addFirmwareInfo(f);
    msg.setDeviceId("SN1");
    EXPECT_NE(msg.serialize().find("\"FirmwareArray\":\t[]"), std::string::npos);
    f.setIsCritical(false);
    msg.addFirmwareInfo(f);
    const std::string text = msg.serialize();
    EXPECT_LT(text.find("DeviceId"), text.find("FirmwareArray"));
    KXFirmwareDataMsg back;
    ASSERT_TRUE(back.deserialize(text));
    EXPECT_EQ(back.getFirmwareArray().size(), 1u);
}

TEST(DeviceService, SingleColonBatteryTypeName) {
    KXDeviceBatteryLevelMsg battery;
    battery.setCameraBatteryLevel(0.5);
    const std::string text = battery.serialize();
    EXPECT_NE(text.find("\"Device:KXDeviceBatteryLevelMsg\""), std::string::npos);
    std::string twoColons = text;
    twoColons.replace(twoColons.find("Device:K"), 8, "Device::K");
    EXPECT_FALSE(KXDeviceBatteryLevelMsg().deserialize(twoColons));
    EXPECT_TRUE(KXDeviceBatteryLevelMsg().deserialize(text));
}

TEST(DeviceService, DeleteCompletedKeepsUsedMBInMemoryOnly) {
    KXDeleteCompletedMsg done;
    done.setUsedMB(12.5);
    done.setErrorCode(0);
    EXPECT_EQ(done.serialize().find("UsedMB"), std::string::npos);
    KXDeleteCompletedMsg back;
    ASSERT_TRUE(back.deserialize("{\"UsedMB\": 3, \"ErrorCode\": 4}"));
    EXPECT_FALSE(back.hasUsedMB());
    EXPECT_EQ(back.getErrorCode(), 4);
}

}  // namespace
