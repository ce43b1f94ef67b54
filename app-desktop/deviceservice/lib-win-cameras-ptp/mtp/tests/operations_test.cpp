/*
 * Runs DeviceOperations against a fake camera and checks both ends of an exchange: the containers
 * the fake recorded, and the HRESULT, driver error, response code and stored results the caller is
 * left with. A typical test builds its own Camera, opens the session, sets parameters, write data
 * or a local file on ops, then runs an opcode. Those settings stay in ops from one operation to
 * the next, so a test may change a single parameter and rely on the rest. The MTP log is shared by
 * the whole process, so tests that look for a log line, or for none, empty it with TakeLines
 * first.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/command_data.h"
#include "mtp_test_support.h"

using namespace KavexMtp;
using mtptest::Camera;

namespace {

// The operation table as the design gives it: code, kind, and the parameters
// sent ("iN" is operation parameter N, anything else a constant).
struct ExpectedRow {
    uint16_t code;
    // N expects no data container, R one from the camera and W one to it. The table test compares
    // the letter with the recorded traffic and also with the row's own CommandKind.
    char kind;  // N, R or W
    // The number of words is also the number of parameters expected: "0 0 0" means three zeros are
    // sent, which is not the same as sending none.
    const char* params;
};
// Looked up by code, so the order here is free. The table test demands 39 rows and an entry for
// each of them, so a new operation needs a row here and a new count there.
const ExpectedRow kExpected[] = {
    {0x1001, 'R', "0 0 0"},        {0x1002, 'N', "i0 0 0"},         {0x1003, 'N', "0 0 0 0 0"},
    {0x1004, 'R', ""},             {0x1005, 'R', "i0"},             {0x1006, 'N', "i0 i1 i2"},
    {0x1007, 'R', "i0 i1 i2"},     {0x1008, 'R', "i0"},             {0x1009, 'R', "i0"},
    {0x100A, 'R', "i0"},           {0x100B, 'N', "i0 i1"},          {0x100C, 'W', "i0 i1"},
    {0x100D, 'W', ""},             {0x100F, 'N', "i0 i1"},          {0x1010, 'N', ""},
    {0x1011, 'N', "i0"},           {0x1012, 'N', "i0 i1"},          {0x1013, 'N', ""},
    {0x1014, 'R', "i0"},           {0x1015, 'R', "i0"},             {0x1016, 'W', "i0"},
    {0x1019, 'N', "i0 i1 i2"},     {0x101A, 'N', "i0 i1 i2"},       {0x101B, 'R', "i0 i1 i2"},
    {0x9000, 'W', "i0 i1 i2 i3 i4"}, {0x9001, 'R', "i0 i1 i2 i3 i4"}, {0x9002, 'N', "i0 i1 i2 i3 i4"},
    {0x9003, 'N', "i0 i1 i2 i3 i4"}, {0x9004, 'R', "i0 i1 i2 i3 i4"}, {0x9005, 'R', "i0 i1 i2 i3 i4"},
    {0x9006, 'N', "0 0 0 0 0"},    {0x9007, 'W', "i0 i1 i2 i3 i4"}, {0x9008, 'R', "i0 i1 i2 i3 i4"},
    {0x9009, 'N', "i0 i1 i2 i3 i4"}, {0x900A, 'N', "0 0 0 0 0"},   {0x9801, 'R', "0x3001"},
    {0x9802, 'R', "0xDC01 0x3001"}, {0x9803, 'R', "0x41080BA1 0xDC01"}, {0x9805, 'R', "0xFFFFFFFF 0 0xFFFFFFFF"},
};

// Builds the exact parameter list a command container should carry. With in = {7, 0, 9, 9, 9}, "i0
// i1" gives {7, 0}, while "0xDC01 0x3001" gives those two constants whatever in holds.
std::vector<uint32_t> expectedParams(const char* pattern, const uint32_t in[5]) {
    std::vector<uint32_t> out;
    std::istringstream words(pattern);
    // The index after 'i' is a single digit, 0 to 4, as in has five entries. Base 0 lets stoul
    // read both the plain "0" and the hexadecimal constants.
    for (std::string w; words >> w;)
        out.push_back(w[0] == 'i' ? in[w[1] - '0'] : static_cast<uint32_t>(std::stoul(w, nullptr, 0)));
    return out;
}

// Compares whole lines, so the caller has to give the code, the tab and the full text; part of a
// message does not match.
bool lineLogged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// A data phase without an open transfer is refused for that first, whatever
// its kind: no results are there to take the data.
TEST(CommandPhases, ADataPhaseWithoutAnOpenTransferHasNoResults) {
    // No Camera is built here, and it is Camera's constructor that otherwise redirects the log, so
    // the test does it itself.
    mtptest::testLog();
    PhaseRecord record;
    // Each command is given the phase of the other kind, so both reasons to refuse apply at once
    // and the returned code tells which check comes first.
    CommandData writing(nullptr, record, CommandKind::WithDataToWrite);
    EXPECT_EQ(writing.ReadPhase(), E_POINTER);
    CommandData reading(nullptr, record, CommandKind::WithDataToRead);
    EXPECT_EQ(reading.WritePhase(), E_POINTER);
}

// Once a command reached the camera its results are there: a data phase of the
// wrong kind is refused as unexpected, not as missing results.
TEST(CommandPhases, ADataPhaseAfterANoDataCommandIsOfTheWrongKind) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        PhaseRecord record;
        CommandData cmd(&cam.transport, record, CommandKind::WithoutDataPhase);
        // 0x1006 is GetNumObjects, which has no data phase in either direction, so both the read
        // and the write attempt are wrong for it.
        cmd.SetOpcode(0x1006);
        for (uint32_t p : {cam.storage, 0u, cam.folder}) cmd.AddParameter(p);
        ASSERT_EQ(cmd.CommandPhase(), S_OK);
        // Drops what the command phase may have logged, so that the line found below comes from
        // the refused data phase.
        mtptest::testLog().TakeLines();
        EXPECT_EQ(read ? cmd.ReadPhase() : cmd.WritePhase(), E_UNEXPECTED);
        const std::string text = read ? "Unexpected command type for read phase." : "Unexpected command type for write phase.";
        EXPECT_TRUE(lineLogged(mtptest::testLog().TakeLines(), "0x8000ffff\t" + text));
    }
}

// A data operation whose data phase fails reports no response code: the
// camera gave none, and the previous operation's 0x2001 is not this one's.
TEST(MtpOperations, AFailedDataPhaseReportsNoResponseCode) {
    // Set as write data in both cases, though only 0x1016 has a write phase to use it.
    const uint8_t value[] = {1, 0};
    struct Case {
        uint16_t opcode;
        FakeFault::Kind fault;
    } const cases[] = {
        {0x1007, FakeFault::Kind::StallIn},   // GetObjectHandles: the read phase fails
        {0x1016, FakeFault::Kind::StallOut},  // SetDevicePropValue: the write phase fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << c.opcode);
        Camera cam;
        ASSERT_TRUE(cam.open());
        // 0x1007 takes storage, format and folder; 0x1016 sends just the property code in
        // parameter 0, so the other two values do not matter to it.
        cam.ops.SetParameter(0, c.opcode == 0x1007 ? cam.storage : 0x5011);
        cam.ops.SetParameter(1, 0);
        cam.ops.SetParameter(2, cam.folder);
        cam.ops.SetWriteData(value);
        cam.ops.SetWriteDataSize(sizeof value);
        cam.fake.injectFault({c.fault, c.opcode, 0, false});
        int32_t de = 0;
        // Starts at the OK code on purpose: the 0 expected below can then only come from the call
        // having overwritten it.
        uint32_t rc = 0x2001;
        EXPECT_LT(cam.ops.ExecuteCommand(c.opcode, &de, &rc), 0);
        EXPECT_LT(de, 0);
        EXPECT_EQ(rc, 0u);
        // The record kept inside ops must be cleared as well as the caller's output, since the
        // session was opened with 0x2001 just before.
        EXPECT_EQ(cam.ops.phases().responseCode, 0u);
    }
}

// Runs the whole table in its own order on one camera, so what a row does to the camera is still
// there for later rows. The objects and the second storage made first keep the destructive rows
// away from the photo and clip that others read.
TEST(MtpOperations, EveryRowOfTheTableReachesTheCameraAsSpecified) {
    Camera cam;
    kztest::TempDir dir;
    const std::string upload = dir.file("clip.mp4");
    kztest::writeFile(upload, std::string(700, 'u'));
    // Target of FormatStore (0x100F), so that formatting does not touch the default storage with
    // the test's objects.
    cam.fake.addStorage(0x00020001, "Spare", "SPARE", 1000000, 1000000);
    // Deleted by row 0x100B; the next file is moved to DCIM by row 0x1019. Both outcomes are
    // checked after the loop.
    const uint32_t spare = cam.fake.addFile(cam.storage, cam.folder, "KAVX0003.MP4", mtptest::bytes(10));
    const uint32_t mover = cam.fake.addFile(cam.storage, cam.folder, "KAVX0004.MP4", mtptest::bytes(10));
    // Gives the next file the handle that row 0x9803 sends as a fixed constant; without an object
    // of that handle the camera would have nothing to answer about.
    cam.fake.setNextHandle(0x41080BA1);
    cam.fake.addFile(cam.storage, cam.folder, "KAVX0005.MP4", mtptest::bytes(10));
    cam.fake.setAnalytics({}, std::vector<uint8_t>(64, 0x33));
    cam.fake.setVendorReadData(0x9001, {1, 2, 3});
    cam.fake.setVendorReadData(0x9008, {4, 5});
    // A PTP string: a count of 3 characters including the terminator, then '2', '0' and the zero
    // as 16-bit little-endian units. The camera should end up with the date "20".
    const uint8_t dateTime[] = {3, '2', 0, '0', 0, 0, 0};
    const uint8_t clock[] = {24, 1, 2, 3, 4, 5};

    ASSERT_EQ(OperationTable().size(), 39u);
    for (const OperationDescription& row : OperationTable()) {
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << row.code << " " << row.name);
        const ExpectedRow* expected = nullptr;
        for (const ExpectedRow& e : kExpected)
            if (e.code == row.code) expected = &e;
        ASSERT_NE(expected, nullptr);

        int32_t de = -1;
        uint32_t rc = 0;
        // OpenSession needs a closed session and GetDeviceInfo works without one; the other rows
        // need it open. A row such as 0x1003 closes it, so the state is put right before each row
        // rather than once.
        if (row.code == 0x1002 && cam.fake.sessionOpen()) cam.ops.RunOperation(0x1003, &de, &rc);
        if (row.code != 0x1001 && row.code != 0x1002 && !cam.fake.sessionOpen()) {
            ASSERT_TRUE(cam.open());
        }

        // Parameters the camera can answer; 9 where the operation should ignore them.
        std::map<uint16_t, std::vector<uint32_t>> in = {
            {0x1002, {1}},
            {0x1005, {cam.storage}},
            {0x1006, {cam.storage, 0, cam.folder}},
            {0x1007, {cam.storage, 0, cam.folder}},
            {0x1008, {cam.photo}},
            {0x1009, {cam.photo}},
            {0x100A, {cam.photo}},
            {0x100B, {spare, 0}},
            {0x100C, {cam.storage, cam.folder}},
            {0x100F, {0x00020001, 0}},
            {0x1011, {0}},
            {0x1012, {cam.photo, 0}},
            {0x1014, {0x5001}},
            {0x1015, {0x5011}},
            {0x1016, {0x5011}},
            {0x1019, {mover, cam.storage, cam.dcim}},
            {0x101A, {cam.photo, cam.storage, cam.dcim}},
            {0x101B, {cam.clip, 10, 100}},
            {0x9000, {0x544D, 6, 0, 0, 0}},
            {0x9004, {0x24, 0, 0, 0, 0}},
            {0x9005, {64, 0, 0, 0, 0}},
            {0x9009, {0, 0, 0, 0, 0}},
        };
        // Inputs a row does not list stay 9, which makes a wrongly forwarded one visible. Row
        // 0x100B gets {spare, 0, 9, 9, 9} and must send two values; row 0x1003 gets five nines and
        // must send five zeros.
        uint32_t params[5] = {9, 9, 9, 9, 9};
        if (in.count(row.code))
            for (size_t i = 0; i < in[row.code].size(); ++i) params[i] = in[row.code][i];
        // All five are set each time, because ops still holds the values of the previous row and
        // of open().
        for (uint32_t i = 0; i < 5; ++i) cam.ops.SetParameter(i, params[i]);
        cam.ops.SetLocalFilePath(upload);
        cam.ops.SetWriteData(row.code == 0x1016 ? dateTime : clock);
        cam.ops.SetWriteDataSize(row.code == 0x1016 ? sizeof dateTime : sizeof clock);

        // Cleared after any session commands above, so that records[0] is the command container of
        // this row.
        cam.fake.clearRecords();
        // Neither start value is the one expected on success, so the checks below prove that the
        // call wrote both outputs.
        de = -1;
        rc = 0;
        EXPECT_EQ(cam.ops.ExecuteCommand(row.code, &de, &rc), S_OK);
        if (row.code < 0x9801) {  // the object-property operations leave the outputs alone
            EXPECT_EQ(de, 0);
            EXPECT_EQ(rc, 0x2001u);
        }

        const std::vector<FakeRecord> records = cam.fake.records();
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(records[0].toCamera);
        // Container types in PTP over USB: 1 is a command, 2 data, 3 a response.
        EXPECT_EQ(records[0].type, 1);
        EXPECT_EQ(records[0].code, row.code);
        // Compares the length too, so an extra trailing zero fails as much as a wrong value.
        EXPECT_EQ(records[0].params, expectedParams(expected->params, params));
        bool dataIn = false, dataOut = false;
        for (const FakeRecord& r : records) {
            // Skips records that are not containers, such as zero-length packets, and the command
            // and response containers.
            if (r.kind != FakeRecord::Kind::Container || r.type != 2) continue;
            (r.toCamera ? dataOut : dataIn) = true;
        }
        EXPECT_EQ(dataIn, expected->kind == 'R');
        EXPECT_EQ(dataOut, expected->kind == 'W');
        // The exchange has to end with the response; nothing may follow it in either direction.
        EXPECT_EQ(records.back().type, 3);
        // The traffic was checked above; this checks that the table declares the same kind.
        EXPECT_EQ(static_cast<char>(row.kind == CommandKind::WithDataToRead    ? 'R'
                                    : row.kind == CommandKind::WithDataToWrite ? 'W'
                                                                               : 'N'),
                  expected->kind);
    }
    // What some rows did on the camera.
    EXPECT_EQ(cam.fake.dateTime(), "20");
    EXPECT_FALSE(cam.fake.hasObject(spare));
    EXPECT_EQ(cam.fake.object(mover).parent, cam.dcim);
    EXPECT_EQ(cam.fake.rebootCount(), 1);
    ASSERT_EQ(cam.fake.vendorWrites().size(), 3u);  // CCL_Write, ResetUserPrefs, KxControlSet
    // The first vendor write carries the six clock bytes, as every row except 0x1016 was given
    // them.
    EXPECT_EQ(cam.fake.vendorWrites()[0].data, std::vector<uint8_t>(clock, clock + 6));
}

// Results kept in ops change when the camera answers OK, not merely when an operation has run. A
// caller must look at the response code before it uses the list or the object info, as they may
// belong to an earlier call.
TEST(MtpOperations, AnswersOtherThanOkKeepWhatWasThere) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    int32_t de = 0;
    uint32_t rc = 0;
    cam.ops.SetParameter(0, cam.storage);
    cam.ops.SetParameter(1, 0);
    cam.ops.SetParameter(2, cam.folder);
    ASSERT_EQ(cam.ops.RunOperation(0x1007, &de, &rc), S_OK);
    // The two objects are the photo and the clip that Camera puts in 100KAVX.
    ASSERT_EQ(cam.ops.GetObjectHandleCount(), 2u);

    cam.fake.injectFault({FakeFault::Kind::Response, 0x1007, 0x2019, true});
    // 0x2019 is PTP's Device Busy and comes back as S_FALSE, which a plain test for a negative
    // HRESULT would take for success.
    EXPECT_EQ(cam.ops.RunOperation(0x1007, &de, &rc), S_FALSE);
    EXPECT_EQ(rc, 0x2019u);
    EXPECT_EQ(cam.ops.GetObjectHandleCount(), 2u);

    // Answered OK with no handles, the list empties.
    const uint32_t empty = cam.fake.addFolder(cam.storage, cam.dcim, "101KAVX");
    // Parameters 0 and 1 still hold the storage and format from above.
    cam.ops.SetParameter(2, empty);
    ASSERT_EQ(cam.ops.RunOperation(0x1007, &de, &rc), S_OK);
    EXPECT_EQ(cam.ops.GetObjectHandleCount(), 0u);

    cam.ops.SetParameter(0, cam.photo);
    ASSERT_EQ(cam.ops.RunOperation(0x1008, &de, &rc), S_OK);
    EXPECT_EQ(cam.ops.objectInfo().Filename, "KAVX0001.JPG");
    EXPECT_EQ(cam.ops.objectInfo().ObjectCompressedSize, 2000u);
    EXPECT_EQ(cam.ops.objectInfo().DateCreated, "20240102T030405");
    cam.ops.SetParameter(0, 0x7777);  // no such object: the camera answers 0x2009 without data
    // S_OK here says that the exchange was completed, not that the object exists; the refusal
    // shows in rc alone.
    EXPECT_EQ(cam.ops.RunOperation(0x1008, &de, &rc), S_OK);
    EXPECT_EQ(rc, 0x2009u);
    EXPECT_EQ(cam.ops.objectInfo().Filename, "KAVX0001.JPG");
}

TEST(MtpOperations, DeviceInfoWithoutBytesIsAnError) {
    Camera cam;
    CLogger& log = mtptest::testLog();
    ASSERT_TRUE(cam.open());
    // Both operations read device info and share the rule that an empty data set is an error.
    for (uint16_t op : {0x1001, 0x9004}) {
        cam.fake.injectFault({FakeFault::Kind::ShortData, op, 0, false});
        // Emptied in each round, so the second opcode cannot pass on the line logged for the
        // first.
        log.TakeLines();
        int32_t de = -1;
        uint32_t rc = 0;
        // 0x1001 sends zeros whatever is set here; 0x24 reaches the camera with 0x9004, which
        // forwards its parameters.
        for (uint32_t i = 0; i < 5; ++i) cam.ops.SetParameter(i, i == 0 ? 0x24 : 0);
        EXPECT_EQ(cam.ops.ExecuteCommand(op, &de, &rc), E_UNEXPECTED) << op;
        EXPECT_TRUE(lineLogged(log.TakeLines(), "0x8000ffff\tDevice info buffer has zero length.")) << op;
    }
}

// The limits guard the read buffer. A read that announces more is cancelled early, while a read
// into a sink may be larger because it does not fill that buffer.
TEST(MtpOperations, AnnouncedDataAboveTheLimitFailsBeforeItIsRead) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    const uint32_t big = cam.fake.addFile(cam.storage, cam.folder, "BIG.MP4", mtptest::bytes(6u << 20));
    int32_t de = 0;
    uint32_t rc = 0;
    cam.ops.SetParameter(0, big);
    // The counter keeps running over the fake's lifetime, so the test measures the difference.
    const uint64_t before = cam.fake.bytesSent();
    EXPECT_EQ(cam.ops.RunOperation(0x1009, &de, &rc), E_OUTOFMEMORY);
    EXPECT_LE(cam.fake.bytesSent() - before, 1u << 20);  // one transfer, not the object
    const std::vector<FakeRecord> records = cam.fake.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const FakeRecord& r) { return r.kind == FakeRecord::Kind::Cancel; }));

    // Streamed into a sink the same object arrives whole, and the read buffer is left alone.
    uint64_t streamed = 0;
    // Returning true asks for the next piece; a sink that returns false cancels the transfer.
    cam.ops.SetReadSink([&](const uint8_t*, size_t n) {
        streamed += n;
        return true;
    });
    cam.ops.SetParameter(0, big);
    EXPECT_EQ(cam.ops.RunOperation(0x1009, &de, &rc), S_OK);
    EXPECT_EQ(streamed, 6u << 20);
    EXPECT_EQ(rc, 0x2001u);

    // The analytics file has its own, larger limit.
    cam.fake.setAnalytics({}, std::vector<uint8_t>(5u << 20, 1));
    cam.ops.SetParameter(0, 5u << 20);
    EXPECT_EQ(cam.ops.RunOperation(0x9005, &de, &rc), S_OK);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    cam.ops.GetReadData(&data, &size);
    EXPECT_EQ(size, 5u << 20);
    // Both limits drop to 4 MiB, so the 5 MiB file that was just read now fails.
    cam.ops.SetTransferLimits({4u << 20, 4u << 20});
    EXPECT_EQ(cam.ops.RunOperation(0x9005, &de, &rc), E_OUTOFMEMORY);
}

TEST(MtpOperations, ClosedDeviceAndBadParameterIndexes) {
    // Emptied so that the check after the loop sees only what the closed device logged.
    mtptest::testLog().TakeLines();
    DeviceOperations closed;
    for (const OperationDescription& row : OperationTable()) {
        // 77 is neither a start value nor a result used elsewhere, so finding it again shows that
        // the outputs were left alone.
        int32_t de = 77;
        uint32_t rc = 77;
        EXPECT_EQ(closed.ExecuteCommand(row.code, &de, &rc), E_POINTER);
        EXPECT_EQ(de, 77);
        EXPECT_EQ(rc, 77u);
    }
    EXPECT_TRUE(mtptest::testLog().TakeLines().empty());
    // Valid indexes run from 0 to 4, so 5 is the first one refused and 4, tried below, the last
    // one accepted. Setting a parameter needs no open device.
    EXPECT_EQ(closed.SetParameter(5, 1), E_INVALIDARG);
    uint32_t v = 0;
    EXPECT_EQ(closed.GetResponseParameter(5, &v), E_INVALIDARG);
    EXPECT_EQ(closed.SetParameter(4, 1), S_OK);
    int32_t de = 0;
    uint32_t rc = 0;
    // The rows above gave E_POINTER on this same closed device, so the opcode is looked up before
    // the device is checked.
    EXPECT_EQ(closed.ExecuteCommand(0x1017, &de, &rc), E_INVALIDARG);  // not in the table
}

// Checks how format, association and size are derived from a local path, and that a path which
// cannot be described fails before any container is sent.
TEST(MtpOperations, SendObjectInfoDescribesTheLocalFile) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    kztest::TempDir dir;
    kztest::writeFile(dir.file("clip.MP4"), std::string(1234, 'c'));
    kztest::writeFile(dir.file("notes.xyz"), "n");
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    // Larger than 4 GiB without using the disk.
    ASSERT_EQ(kztest::runCommand({"truncate", "-s", "5G", dir.file("huge.bin")}).exitCode, 0);
    // Something stat can see but open cannot read.
    const std::string socketPath = dir.file("sock.jpg");
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is cut to the size of sun_path, so the temporary folder's path has to be short
    // enough for the socket to land where the case expects it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        HRESULT hr;
        // This and the next two fields are compared only for cases that succeed; the failing ones
        // leave them 0.
        uint16_t format;
        uint16_t association;
        // The field on the wire has 32 bits. 5 GiB is 5368709120, above 4294967295, so huge.bin is
        // announced as 0xFFFFFFFF.
        uint32_t size;
    } const cases[] = {
        {dir.file("clip.MP4"), S_OK, 0x300B, 0, 1234},
        {dir.file("notes.xyz"), S_OK, 0, 0, 1},
        {dir.file("huge.bin"), S_OK, 0x3003, 0, 0xFFFFFFFF},
        {dir.file("folder"), S_OK, 0x3001, 1, 0},
        {dir.file("update"), E_INVALIDARG, 0, 0, 0},   // not the folder name: looked up, missing
        {dir.file("UPDATEx"), E_INVALIDARG, 0, 0, 0},
        {socketPath, HResultFromErrno(ENXIO), 0, 0, 0},
        {dir.file(std::string(128, 'x') + ".bin"), E_UNEXPECTED, 0, 0, 0},  // name too long for the data set
    };
    // Index 7 is the long name, 132 characters, so it must follow any reordering of the cases. The
    // file has to exist, or the case would fail as missing instead.
    kztest::writeFile(cases[7].path, "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        cam.fake.clearRecords();
        cam.ops.SetParameter(0, cam.storage);
        cam.ops.SetParameter(1, cam.folder);
        cam.ops.SetLocalFilePath(c.path);
        int32_t de = 0;
        uint32_t rc = 0;
        ASSERT_EQ(cam.ops.RunOperation(0x100C, &de, &rc), c.hr);
        if (c.hr != S_OK) {
            EXPECT_TRUE(cam.fake.records().empty()) << "nothing may reach the camera";
            continue;
        }
        const std::vector<uint8_t> sent = cam.fake.lastDataFromHost();
        // The fixed fields of a PTP ObjectInfo data set take 52 bytes, with the strings after
        // them. Format is at offset 4, size at 8 and association type at 42.
        ASSERT_GE(sent.size(), 52u);
        EXPECT_EQ(sent[4] | (sent[5] << 8), c.format);
        // Little-endian: 1234 is 0x04D2 and arrives as D2 04 00 00.
        EXPECT_EQ(static_cast<uint32_t>(sent[8] | (sent[9] << 8) | (sent[10] << 16) | (sent[11] << 24)), c.size);
        EXPECT_EQ(sent[42] | (sent[43] << 8), c.association);
        // The answer to SendObjectInfo names the storage, the parent and the handle the camera
        // gave the new object.
        uint32_t storage = 0, parent = 0, handle = 0;
        cam.ops.GetResponseParameter(0, &storage);
        cam.ops.GetResponseParameter(1, &parent);
        cam.ops.GetResponseParameter(2, &handle);
        EXPECT_EQ(storage, cam.storage);
        EXPECT_EQ(parent, cam.folder);
        EXPECT_TRUE(cam.fake.hasObject(handle));
    }
    ::close(fd);
}

TEST(MtpOperations, SendObjectStreamsTheFileAndGetPartialObjectCountsBytes) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    kztest::TempDir dir;
    std::string content(3u << 20, '\0');
    // i * 13 modulo 256 takes 256 different values in a row, so bytes that were shifted or dropped
    // show up in the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
    kztest::writeFile(dir.file("fw.bin"), content);
    cam.ops.SetParameter(0, cam.storage);
    cam.ops.SetParameter(1, cam.folder);
    cam.ops.SetLocalFilePath(dir.file("fw.bin"));
    int32_t de = 0;
    uint32_t rc = 0;
    // SendObjectInfo has to come first: it creates the object and returns its handle, and
    // SendObject, which sends no parameters, then fills that object.
    ASSERT_EQ(cam.ops.RunOperation(0x100C, &de, &rc), S_OK);
    uint32_t handle = 0;
    cam.ops.GetResponseParameter(2, &handle);
    ASSERT_EQ(cam.ops.RunOperation(0x100D, &de, &rc), S_OK);
    EXPECT_EQ(rc, 0x2001u);
    const FakeObject stored = cam.fake.object(handle);
    ASSERT_TRUE(stored.data);
    ASSERT_EQ(stored.data->size(), content.size());
    EXPECT_EQ(std::string(stored.data->begin(), stored.data->end()), content);

    cam.fake.clearRecords();
    cam.ops.SetLocalFilePath(dir.file("missing.bin"));
    // The caller gets a general E_FAIL while status() keeps the precise cause. The empty records
    // show that the file is opened before the command goes out.
    EXPECT_EQ(cam.ops.RunOperation(0x100D, &de, &rc), E_FAIL);
    EXPECT_EQ(cam.ops.status(), HResultFromErrno(ENOENT)) << "the system error stays as the status";
    EXPECT_TRUE(cam.fake.records().empty());

    // Handle, offset and byte count: the read covers bytes 100 to 149 of the file sent above.
    cam.ops.SetParameter(0, handle);
    cam.ops.SetParameter(1, 100);
    cam.ops.SetParameter(2, 50);
    ASSERT_EQ(cam.ops.RunOperation(0x101B, &de, &rc), S_OK);
    uint32_t sent = 0;
    // The camera reports the number of bytes it sent in the first response parameter.
    cam.ops.GetResponseParameter(0, &sent);
    EXPECT_EQ(sent, 50u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    cam.ops.GetReadData(&data, &size);
    ASSERT_EQ(size, 50u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 50), content.substr(100, 50));
}
