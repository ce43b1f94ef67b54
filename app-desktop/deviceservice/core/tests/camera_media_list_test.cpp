// A camera's media list: what it keeps, its counts and the enumeration progress.
#include <gtest/gtest.h>

#include "app-desktop/deviceservice/core/camera_media_list.h"
#include "device_core_fakes.h"
#include "sdk-core/messages/device_service.h"
#include "testsupport/log_capture.h"

using namespace KavexDeviceService;
using KXMessageBus::DeviceService::KXEnumerationProgressMsg;

namespace {

struct MediaFixture {
    devcoretest::RecordingSend send;
    std::atomic<bool> destroying{false};
    std::atomic<bool> doneDeleting{true};
    CameraMediaList media{"KXIDCAM1", &send, destroying, doneDeleting};
    std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
    KavexDevice::KXCameraItem* add(const std::string& name, uint64_t size = 0) {
        items.push_back(devcoretest::makeItem(name, size));
        media.add(items.back().get());
        return items.back().get();
    }
};

TEST(CameraMediaList, KeepsOnlyCameraMediaAndCountsByStateAndExtension) {
    MediaFixture f;
    f.add("readme.txt");
    EXPECT_TRUE(f.media.Records().empty());
    f.add("KAVX0001.MP4", 100);
    f.add("KAVX0001.SES", 1);
    f.add("KAVX0002.MP4", 200);
    f.add("KAVX0003.JPG", 30);
    EXPECT_EQ(f.media.discoveredCountExcluding({"SES", "KXR"}), 3u);
    EXPECT_EQ(f.media.discoveredCountExcluding({"ses"}), 4u);  // exact, case-sensitive
    f.media.Records()[2]->state = FileState::Transferred;
    f.media.Records()[3]->state = FileState::PreviouslyTransferred;
    EXPECT_EQ(f.media.discoveredCount(), 2);
    EXPECT_EQ(f.media.discoveredMediaSize(), 101);
    EXPECT_EQ(f.media.mediaSizeToOffload(), 301);
    EXPECT_EQ(f.media.filesOffloaded(), 2u);
    EXPECT_EQ(f.media.transferredVideoCount(), 1u);
    EXPECT_EQ(f.media.fileCountExcluding({"JPG"}), 3u);
}

TEST(CameraMediaList, RemovalOnlyDuringADeleteAndResetRestoresMultiShots) {
    MediaFixture f;
    KavexDevice::KXCameraItem* item = f.add("KAVX0001.MP4");
    {
        LogCapture log;
        f.media.markRemoved(item);
        EXPECT_TRUE(log.contains("RemoveMediaInfo return because m_doneDeletingMedia == true."));
    }
    EXPECT_EQ(f.media.Records()[0]->state, FileState::Discovered);
    f.doneDeleting = false;  // a delete runs
    f.media.markRemoved(item);
    EXPECT_EQ(f.media.filesDeleted(), 1u);

    f.add("K0010001.JPG");
    f.media.Records()[1]->kind = 7;
    f.media.Records()[1]->bytesTransferred = 9;
    f.media.resetStates();
    EXPECT_EQ(f.media.Records()[1]->kind, 5);
    EXPECT_EQ(f.media.Records()[1]->bytesTransferred, 0u);
    EXPECT_EQ(f.media.countInState(FileState::Discovered), 2u);
}

double progressFraction(const devcoretest::SentMessage& m) {
    KXEnumerationProgressMsg p;
    EXPECT_TRUE(p.deserialize(m.text));
    EXPECT_EQ(m.retain, 0);
    EXPECT_EQ(p.getDeviceId(), "KXIDCAM1");
    return p.getTotalItems() ? double(p.getMediaCount()) / double(p.getTotalItems())
                             : double(p.getMediaBytes()) / double(p.getTotalBytes());
}

TEST(CameraMediaList, EnumerationProgressIsSentWhenTheWholePercentGrows) {
    MediaFixture f;
    for (int i = 0; i < 40; ++i) f.add("KAVX" + std::to_string(1000 + i) + ".MP4");
    f.media.sendEnumerationProgress(100, 0, 0);
    f.media.sendEnumerationProgress(100, 0, 0);
    std::vector<devcoretest::SentMessage> sent = f.send.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(progressFraction(sent[0]), 0.40);
    f.add("KAVX2000.MP4");
    f.media.sendEnumerationProgress(100, 0, 0);
    sent = f.send.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(progressFraction(sent[0]), 0.41);
}

TEST(CameraMediaList, WithoutAFileCountProgressComesFromTheCardsUsedBytes) {
    const uint64_t GB = 1ull << 30;
    MediaFixture f;
    f.add("KAVX0001.MP4", GB / 2);
    f.add("KAVX0002.MP4", GB / 2);
    f.media.sendEnumerationProgress(0, 64 * GB, 64 * GB);  // used 0: nothing
    EXPECT_TRUE(f.send.take().empty());
    f.media.sendEnumerationProgress(0, 64 * GB, 62 * GB);
    std::vector<devcoretest::SentMessage> sent = f.send.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(progressFraction(sent[0]), 0.5);
}

}  // namespace
