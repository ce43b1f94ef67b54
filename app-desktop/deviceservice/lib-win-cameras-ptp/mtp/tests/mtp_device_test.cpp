/*
 * Runs the device layer against a fake PTP camera: listing and opening devices, sessions, walking
 * the object tree, folders, uploads and downloads. Tests act through CDevice or CDeviceManager and
 * then look at the fake, whose records show which containers crossed the pipe and whose object
 * store shows what the camera ended up with. DeviceOnFake is the common setup, a device opened on
 * a fake that holds DCIM/100KAVX. Failures are checked both by result code and by what they leave
 * behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device_manager.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/text_routines.h"
#include "mtp_test_support.h"

using namespace KavexMtp;
using mtptest::Camera;

namespace {

// Counts command containers (type 1) sent to the camera, leaving out the data and response
// containers that carry the same transaction on.
int commandsSent(const FakePtpResponder& fake, uint16_t opcode) {
    int n = 0;
    for (const FakeRecord& r : fake.records())
        if (r.kind == FakeRecord::Kind::Container && r.toCamera && r.type == 1 && r.code == opcode) ++n;
    return n;
}

// The order of the members matters. The folder handles are initialized top to bottom and folder
// needs dcim as its parent; device comes last so that it is destroyed first, while the fake whose
// pipe it borrows still exists.
struct DeviceOnFake {
    FakePtpResponder fake;
    uint32_t dcim = fake.addFolder(FakePtpResponder::kDefaultStorage, 0, "DCIM");
    uint32_t folder = fake.addFolder(FakePtpResponder::kDefaultStorage, dcim, "100KAVX");
    std::unique_ptr<CDevice> device;
    DeviceOnFake() {
        mtptest::testLog();
        device = std::make_unique<CDevice>("usb#vid_2ddc&pid_0001#c3124", BorrowPipe(fake), Camera::shortTimeouts());
    }
    // Walks the whole tree as the camera does; the object ids in visiting order.
    std::vector<std::string> walk(const std::string& id = "DEVICE") {
        std::vector<std::string> visited{id}, children;
        // A call delivers one batch and appends it to children, so it is repeated until done is
        // set. Success codes other than S_OK are accepted as well.
        for (bool done = false; !done;) EXPECT_GE(device->EnumerateChildren(id, children, &done, nullptr), 0);
        for (const std::string& c : children) {
            std::vector<std::string> below = walk(c);
            // Puts a whole subtree behind its parent before the next sibling is visited, so the
            // result is in depth-first order.
            visited.insert(visited.end(), below.begin(), below.end());
        }
        return visited;
    }
};

}  // namespace

TEST(MtpTextRoutines, DatesAndUniformTypes) {
    SystemTime first;
    first.wYear = 2024;
    first.wMonth = first.wDay = 1;
    EXPECT_EQ(FormatMtpDateTime(first), "20240101T000000");
    EXPECT_EQ(FormatIsoDateTime(first), "2024-01-01T00:00:00");

    SystemTime parsed;
    // A leap day, a leap second and a trailing fraction with zone, all of which must be accepted;
    // the fraction and the zone are dropped.
    ASSERT_TRUE(ParseMtpDateTime("20240229T235960.5+0100", &parsed));
    EXPECT_EQ(FormatIsoDateTime(parsed), "2024-02-29T23:59:60");
    // The entries fail for different reasons: too short, no T at index 8, a day or month that does
    // not exist, and a letter among the digits of the day.
    for (const char* bad : {"", "20240102", "2024-01-02T03:04:05", "20240102X030405", "20230229T000000",
                            "20241301T000000", "2024010AT030405"})
        EXPECT_FALSE(ParseMtpDateTime(bad, &parsed)) << bad;

    // The last three entries pin the exact match: upper case, a missing dot and an empty extension
    // all give the general type.
    const std::pair<const char*, const char*> types[] = {
        {".mp4", "public.movie"}, {".lrv", "public.movie"}, {".jpg", "public.image"}, {".thm", "public.image"},
        {".ses", "public.data"},  {".kxr", "public.data"},  {".wav", "public.data"},  {".MP4", "public.item"},
        {"mp4", "public.item"},   {"", "public.item"}};
    for (const auto& [extension, type] : types) EXPECT_EQ(UniformTypeForExtension(extension), type) << extension;
}

// Covers the device id format and the manager's lookups. Ids must come out the same as those of
// the USB listener, or a device reported by one could not be found through the other.
TEST(MtpDeviceList, IdsMatchTheListenersAndOnlyTheChosenDeviceIsOpened) {
    const struct {
        const char* serial;
        const char* path;
        const char* id;
    } ids[] = {{"C3124", "1-1", "usb#vid_2ddc&pid_0001#c3124"},
               {"C3+1/2*4", "1-1.4", "usb#vid_2ddc&pid_0001#1-1.4"},
               {"", "2-3", "usb#vid_2ddc&pid_0001#2-3"},
               {"a.b_c-D", "1-1", "usb#vid_2ddc&pid_0001#a.b_c-d"}};
    // The serial is put into the id in lower case. One that is empty, or holds characters such as
    // those in "C3+1/2*4", is replaced by the port path.
    for (const auto& c : ids) EXPECT_EQ(MakeUsbDeviceId(0x2DDC, 0x0001, c.serial, c.path), c.id) << c.serial;

    mtptest::testLog();
    FakePtpResponder first, second, third;
    auto source = std::make_shared<FakeUsbDeviceSource>();
    source->addDevice(FakeUsbDeviceSource::MakerEntry("C3124"), &first);
    source->addDevice(FakeUsbDeviceSource::MakerEntry("C3125", 0x0001, "1-2"), &second);
    UsbDeviceEntry unnamed = FakeUsbDeviceSource::MakerEntry("C3126", 0x0001, "1-3");
    // This device is still listed, but asking for its manufacturer has to fail.
    unnamed.manufacturer.clear();
    source->addDevice(unnamed, &third);
    {
        // Lives in its own block, so that the check after it can see what destroying the manager
        // does to the open session.
        CDeviceManager manager(source);
        manager.EnumerateDevices();
        EXPECT_EQ(manager.GetDeviceCount(), 3);
        // Listing and the name queries after it work from the USB entries and open no device.
        EXPECT_EQ(source->openCount(), 0);
        EXPECT_EQ(manager.GetDeviceFriendlyName("usb#vid_2ddc&pid_0001#c3124"), "VIRO5");
        EXPECT_EQ(manager.GetDeviceFriendlyName("usb#vid_2ddc&pid_0001#nothing"), "Unknown");
        EXPECT_EQ(manager.GetDeviceManufacturer("usb#vid_2ddc&pid_0001#c3125"), "Kavex");
        try {
            manager.GetDeviceManufacturer("usb#vid_2ddc&pid_0001#c3126");
            ADD_FAILURE() << "a device without manufacturer text";
        } catch (const CException& e) {
            EXPECT_EQ(e.Code(), E_OUTOFMEMORY);
            // The error is thrown and also stored in the manager, and both ways of reading it must
            // agree.
            EXPECT_EQ(manager.GetLastResult(), E_OUTOFMEMORY);
            EXPECT_EQ(manager.GetLastErrorMessage(), "Failed to allocate memory for the manufacturer name.");
        }

        IDevice* device = nullptr;
        EXPECT_FALSE(manager.FindDevice("usb#vid_2ddc&pid_0001#c312", &device));  // whole ids only
        // Ids are compared without regard to case, but in full: the call above fails for an id
        // that lacks just its last digit.
        ASSERT_TRUE(manager.FindDevice("USB#VID_2DDC&PID_0001#C3125", &device));
        EXPECT_EQ(device->GetDeviceId(), "usb#vid_2ddc&pid_0001#c3125");
        EXPECT_EQ(device->GetFriendlyName(), "VIRO5");
        // The lookup opened the chosen device and left the other two alone.
        EXPECT_EQ(source->openCount(), 1);
        EXPECT_TRUE(second.sessionOpen());
        EXPECT_FALSE(first.sessionOpen());

        // With three devices the valid indexes are 0 to 2, so these are the nearest values outside
        // on either side.
        for (int32_t index : {-1, 3}) {
            try {
                manager.GetDevice(index, &device);
                ADD_FAILURE() << "index " << index;
            } catch (const CException& e) {
                // The exception and the stored result differ here: E_UNEXPECTED is thrown while
                // GetLastResult gives E_INVALIDARG.
                EXPECT_EQ(e.Code(), E_UNEXPECTED);
                EXPECT_EQ(manager.GetLastResult(), E_INVALIDARG);
                EXPECT_EQ(manager.GetLastErrorMessage(), "Device index out of bounds.");
            }
        }
        // The first device has not been opened yet, so finding it needs a new open, which now
        // fails. FindDevice reports that as false and leaves the reason in GetLastResult.
        source->failOpens(E_DEVICE_BUSY);
        EXPECT_FALSE(manager.FindDevice("usb#vid_2ddc&pid_0001#c3124", &device));
        EXPECT_EQ(manager.GetLastResult(), E_DEVICE_BUSY);
    }
    EXPECT_FALSE(second.sessionOpen()) << "the session is closed with the device";
}

// A session an earlier program left open is closed and opened again.
TEST(MtpDevice, OpensItsOwnSessionOverOneLeftOpen) {
    mtptest::testLog();
    FakePtpResponder fake;
    {
        PtpTransport earlier(fake, Camera::shortTimeouts());
        DeviceOperations ops(&earlier);
        int32_t de = 0;
        uint32_t rc = 0;
        // The session number for the open command; the block then ends without closing the
        // session.
        ops.SetParameter(0, 7);
        ASSERT_EQ(ops.RunOperation(0x1002, &de, &rc), S_OK);
        ASSERT_EQ(rc, 0x2001u);
    }
    // Drops the commands of the earlier program, so the counts below belong to the device alone.
    fake.clearRecords();
    CDevice device("usb#vid_2ddc&pid_0001#c3124", BorrowPipe(fake), Camera::shortTimeouts());
    // The first open meets the old session, one close ends it, and the second open succeeds.
    EXPECT_EQ(commandsSent(fake, 0x1002), 2);
    EXPECT_EQ(commandsSent(fake, 0x1003), 1);
    EXPECT_EQ(device.GetFirmwareVersion(), "VR5.02.02.51.00");
}

// An operation method leaves the response parameters of the one before it
// where it writes none; the command entry starts every operation from zero.
TEST(MtpDevice, OnlyTheCommandEntryClearsTheResponseParameters) {
    DeviceOnFake d;
    int32_t de = 0;
    uint32_t rc = 0;
    d.device->SetParameter(0, FakePtpResponder::kDefaultStorage);
    d.device->SetParameter(1, 0);
    d.device->SetParameter(2, d.dcim);
    // DCIM holds just the folder 100KAVX, so the camera answers 1 in the first response parameter.
    ASSERT_EQ(d.device->GetNumObjects(&de, &rc), S_OK);
    uint32_t count = 0;
    d.device->GetResponseParameter(0, &count);
    ASSERT_EQ(count, 1u);

    ASSERT_EQ(d.device->Lock(&de, &rc), S_OK);
    EXPECT_EQ(rc, 0x2001u);
    d.device->GetResponseParameter(0, &count);
    // Lock succeeded but wrote no parameter, so the count from the call before is still there.
    // Callers must not take it for a result of Lock.
    EXPECT_EQ(count, 1u);

    ASSERT_EQ(d.device->ExecuteCommand(0x9003, &de, &rc), S_OK);
    d.device->GetResponseParameter(0, &count);
    // Through ExecuteCommand the old 1 is gone, even though nobody reset it by hand.
    EXPECT_EQ(count, 0u);
}

// Lists a folder of 250 files in batches, then walks the whole tree and checks the records the
// device gathers on the way.
TEST(MtpDevice, WalksTheTreeInBatchesAndKeepsOneRecordPerObject) {
    DeviceOnFake d;
    for (int i = 0; i < 250; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "KAVX%04d.JPG", i);
        d.fake.addFile(FakePtpResponder::kDefaultStorage, d.folder, name, mtptest::bytes(10));
    }
    // Before any object has been seen the count is -1, not 0.
    EXPECT_EQ(d.device->GetObjectRecordCount(), -1);

    std::vector<std::string> ids;
    std::vector<size_t> batches;
    for (bool done = false; !done;) {
        const size_t before = ids.size();
        ASSERT_EQ(d.device->EnumerateChildren(ObjectIdOf(d.folder), ids, &done, nullptr), S_OK) << d.device->GetLogText();
        batches.push_back(ids.size() - before);
    }
    // A batch holds up to 100 children: 250 are delivered as 100, 100 and 50, with done set by the
    // last.
    EXPECT_EQ(batches, (std::vector<size_t>{100, 100, 50})) << d.device->GetLogText();
    EXPECT_EQ(d.device->GetObjectRecordCount(), 1) << "the folder itself is recorded once";

    // Without this the folder recorded by the listing above would stay at index 0 and shift the
    // indexes used below.
    d.device->ClearObjectRecords();
    const std::vector<std::string> visited = d.walk();
    // The device, the storage, two folders and 250 files.
    ASSERT_EQ(visited.size(), 254u);
    EXPECT_EQ(std::vector<std::string>(visited.begin(), visited.begin() + 4),
              (std::vector<std::string>{"DEVICE", "s10001", ObjectIdOf(d.dcim), ObjectIdOf(d.folder)}));
    ASSERT_EQ(d.device->GetObjectRecordCount(), 254);
    ObjectRecord record;
    // Records are kept in visiting order, so index 4 is the first file after the device, the
    // storage and the two folders.
    ASSERT_EQ(d.device->GetObjectRecord(4, &record), S_OK);
    EXPECT_EQ(record.originalFileName, "KAVX0000.JPG");
    EXPECT_EQ(record.parentId, ObjectIdOf(d.folder));
    EXPECT_EQ(record.kind, ObjectKind::File);
    EXPECT_EQ(record.size, 10u);
    EXPECT_EQ(FormatIsoDateTime(record.dateCreated), "2024-01-02T03:04:05");
    // The last valid index is 253; the failed call also sets the device's own status.
    EXPECT_EQ(d.device->GetObjectRecord(254, &record), E_INVALIDARG);
    EXPECT_EQ(d.device->status(), E_INVALIDARG);
    // One request for the listing above and three in the walk, for the storage, DCIM and 100KAVX.
    // The handles are therefore fetched once per parent and not again for each batch.
    EXPECT_EQ(commandsSent(d.fake, 0x1007), 4) << "files are not asked for children";
}

TEST(MtpDevice, FirmwareStorageEventsAndFolders) {
    DeviceOnFake d;
    EXPECT_EQ(d.device->GetFirmwareVersion(), "VR5.02.02.51.00");
    EXPECT_EQ(d.device->GetFirmwareVersion(), "VR5.02.02.51.00");
    // One device info request covers the opening of the device and both version queries, so the
    // answer is kept.
    EXPECT_EQ(commandsSent(d.fake, 0x1001), 1);

    std::string storage;
    EXPECT_EQ(d.device->GetStorageObjectId(&storage), S_OK);
    EXPECT_EQ(storage, "s10001");
    EXPECT_EQ(d.device->RegisterForEvents(), S_OK);
    // Registering again while already registered is not an error.
    EXPECT_EQ(d.device->RegisterForEvents(), S_OK);
    EXPECT_EQ(d.device->UnregisterForEvents(), S_OK);

    bool hasChildren = false;
    // The result code follows the flag and not the method's name: S_OK means the folder has
    // children, S_FALSE that it has none.
    EXPECT_EQ(d.device->IsFolderEmpty(ObjectIdOf(d.dcim), &hasChildren), S_OK);
    EXPECT_TRUE(hasChildren);
    EXPECT_EQ(d.device->IsFolderEmpty(ObjectIdOf(d.folder), &hasChildren), S_FALSE);
    EXPECT_FALSE(hasChildren);

    std::string created = "unchanged";
    EXPECT_EQ(d.device->CreateFolder("UPDATE", "s10001", &created), S_OK);
    uint32_t handle = 0;
    ASSERT_TRUE(ParseObjectId(created, &handle));
    EXPECT_EQ(d.fake.object(handle).name, "UPDATE");
    EXPECT_EQ(d.fake.object(handle).format, 0x3001);
    // Reset so that the check below can show that a failed call leaves the output string alone.
    created = "unchanged";
    EXPECT_LT(d.device->CreateFolder("X", "s20001", &created), 0) << "no such storage";
    EXPECT_EQ(created, "unchanged");

    // Only objects of the card can be deleted: never a storage, the device or "all objects".
    for (const char* id : {"s10001", "DEVICE", "oFFFFFFFF", "o0", "x12"})
        EXPECT_EQ(d.device->DeleteContentObject(id), E_INVALIDARG) << id;
    // The refused deletions must not have reached the camera's objects.
    EXPECT_TRUE(d.fake.hasObject(d.dcim));
}

// Uploads the same 3 MiB file three times: to the end, cancelled at the first progress call, and
// cancelled after the last byte.
TEST(MtpDevice, UploadsStreamWithProgressAndStopOnCancel) {
    DeviceOnFake d;
    kztest::TempDir dir;
    const std::string file = dir.file("firmware.bin");
    ASSERT_TRUE(kztest::writeFile(file, std::string(3 << 20, 'f')));
    // The callbacks capture nothing and get their state through the void pointer, so all they
    // need, including the device to cancel, sits here.
    struct Context {
        uint64_t bytes = 0;
        int calls = 0;
        bool cancelled = false;
        CDevice* device = nullptr;
    } context;
    context.device = d.device.get();
    const auto progress = [](uint64_t bytes, void* c) {
        auto* ctx = static_cast<Context*>(c);
        // The callback receives the bytes added since the last call, not a running total, so they
        // are summed.
        ctx->bytes += bytes;
        ++ctx->calls;
    };
    const auto cancelled = [](void* c) { static_cast<Context*>(c)->cancelled = true; };
    EXPECT_EQ(d.device->UploadFile(ObjectIdOf(d.folder), file, progress, cancelled, &context), S_OK);
    EXPECT_EQ(context.bytes, 3u << 20);
    // Three or more calls for 3 MiB show that the file goes out in pieces rather than as one
    // block.
    EXPECT_GE(context.calls, 3);
    EXPECT_FALSE(context.cancelled);
    const std::vector<uint32_t> uploaded = d.fake.children(FakePtpResponder::kDefaultStorage, d.folder);
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(d.fake.object(uploaded[0]).data->size(), 3u << 20);

    // A cancel during the copy stops it; one after the last byte is reported.
    const auto cancelling = [](uint64_t, void* c) { static_cast<Context*>(c)->device->SetUploadCancel(true); };
    context = {};
    // Resetting the context cleared the pointer too, and the callback would otherwise call through
    // null.
    context.device = d.device.get();
    EXPECT_EQ(d.device->UploadFile(ObjectIdOf(d.folder), file, cancelling, cancelled, &context), S_FALSE);
    // Stopped during the copy, the upload returns S_FALSE without calling the cancelled callback;
    // the return value is the only sign.
    EXPECT_FALSE(context.cancelled);
    // Takes back the cancel request the callback made, before the next upload starts.
    d.device->SetUploadCancel(false);
    const auto cancellingAtTheEnd = [](uint64_t bytes, void* c) {
        auto* ctx = static_cast<Context*>(c);
        ctx->bytes += bytes;
        // Asks for the cancel only when the sum reaches the full size, so nothing is left to stop.
        // S_FALSE is returned again, but this time the cancelled callback runs.
        if (ctx->bytes == 3u << 20) ctx->device->SetUploadCancel(true);
    };
    context = {};
    context.device = d.device.get();
    EXPECT_EQ(d.device->UploadFile(ObjectIdOf(d.folder), file, cancellingAtTheEnd, cancelled, &context), S_FALSE);
    EXPECT_TRUE(context.cancelled);
}

// A file of 4 GiB or more does not fit the container's 32-bit length: its data
// phase is announced as 0xFFFFFFFF and ends at the short packet.
TEST(MtpDevice, AnUploadOfFourGibibytesIsAnnouncedWithoutALength) {
    DeviceOnFake d;
    kztest::TempDir dir;
    const std::string file = dir.file("huge.bin");
    // 4294967396 bytes, 100 more than fit before a 32-bit length starts again at 0. A truncated
    // length would announce just 100.
    const uint64_t size = (4ull << 30) + 100;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk used
    close(fd);
    uint64_t received = 0;
    // Counts the bytes as they arrive at the fake, so the whole size can be checked.
    d.fake.setUploadObserver([&](const uint8_t*, size_t n) { received += n; });
    d.fake.clearRecords();
    // Progress, cancelled and context may all be null.
    EXPECT_EQ(d.device->UploadFile(ObjectIdOf(d.folder), file, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(received, size);
    bool announced = false;
    for (const FakeRecord& r : d.fake.records())
        if (r.type == 2 && r.code == 0x100D) announced = r.lengthField == 0xFFFFFFFF && r.payloadBytes == size;
    EXPECT_TRUE(announced);
    // The object info sent ahead of the data has a 32-bit size field as well, and it holds the
    // same marker.
    EXPECT_EQ(d.device->Operations().objectInfo().ObjectCompressedSize, 0xFFFFFFFFu);
}

TEST(MtpDevice, ACopyThatEndsShortOrFindsItsNameTakenLeavesNoNewFile) {
    DeviceOnFake d;
    const uint32_t clip =
        d.fake.addFile(FakePtpResponder::kDefaultStorage, d.folder, "KAVX0001.MP4", mtptest::bytes(5000));
    kztest::TempDir dir;
    EXPECT_EQ(d.device->TransferObjectToFile(ObjectIdOf(clip), dir.file("a.mp4"), nullptr), S_OK);
    EXPECT_EQ(kztest::readFile(dir.file("a.mp4")).size(), 5000u);

    // An existing file is not overwritten; the copy is refused because the name is taken.
    EXPECT_EQ(d.device->TransferObjectToFile(ObjectIdOf(clip), dir.file("a.mp4"), nullptr), E_FILE_EXISTS);
    // Makes the next object read deliver 1000 of the 5000 bytes, which must count as an I/O error
    // and not as a smaller file.
    d.fake.injectFault({FakeFault::Kind::ShortData, 0x1009, 1000});
    EXPECT_EQ(d.device->TransferObjectToFile(ObjectIdOf(clip), dir.file("b.mp4"), nullptr), E_DEVICE_IO);
    EXPECT_LT(d.device->TransferObjectToFile(ObjectIdOf(d.folder), dir.file("c.mp4"), nullptr), 0);
    // The -A option also lists hidden names, so a leftover partial or temporary file would show up
    // beside a.mp4.
    const kztest::CommandResult ls = kztest::runCommand({"ls", "-A", dir.path()});
    EXPECT_EQ(ls.output, "a.mp4\n");
}
