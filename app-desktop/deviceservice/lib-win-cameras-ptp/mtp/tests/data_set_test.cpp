/*
 * Tests the data set layer from the bottom up: the bounded readers, the data sets parsed and
 * written with them, and the JSON reports made from finished operations. Input is built byte by
 * byte with u16, u32 and units, or comes from a fake camera that the operations talk to. Larger
 * results are compared with golden files read through readGolden. The last test runs a separate
 * fuzzer program over a seed corpus when the build provides one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/analytics_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/device_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/object_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operation_report.h"
#include "mtp_test_support.h"

using namespace KavexMtp;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, the byte order of PTP: 0x9801 is stored as 01 98.
void u16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A PTP string of raw code units, count byte first.
void units(Bytes& b, std::vector<uint16_t> us) {
    // The count is in code units, not bytes, and must fit one byte. An empty list gives the single
    // byte 0, which is how PTP writes an empty string.
    b.push_back(static_cast<uint8_t>(us.size()));
    for (uint16_t u : us) u16(b, u);
}

// A file that cannot be opened yields an empty string, so a missing golden shows up as a mismatch
// in the caller.
std::string readGolden(const std::string& name) {
    std::ifstream in(std::string(KZ_MTP_TEST_DIR) + "/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(DataSetReaders, ReadWithinTheBufferOnly) {
    enum Reader { U16, U32, U64, Str };
    struct Case {
        const char* what;
        Bytes bytes;
        Reader reader;
        uint32_t start;
        std::string value;  // text, or the number in decimal
        // Where the position must stand afterwards: behind the item on success, still at the start
        // when the read fails. "string past the end" needs 1 + 3 * 2 = 7 bytes but has 5, so it
        // stays at 0.
        uint32_t endPosition;
        HRESULT hr;
        const char* error;
    } const cases[] = {
        {"16-bit little-endian", {0x34, 0x12}, U16, 0, "4660", 2, S_OK, ""},
        {"64-bit little-endian", {1, 0, 0, 0, 0, 0, 0, 0x80}, U64, 0, "9223372036854775809", 8, S_OK, ""},
        {"32 bits past the end", {1, 2, 3, 4}, U32, 1, "", 1, E_UNEXPECTED, "Item's location outside of buffer boundary"},
        {"empty string", {0}, Str, 0, "", 1, S_OK, ""},
        {"string ends at its NUL", {3, 'A', 0, 0, 0, 'B', 0}, Str, 0, "A", 7, S_OK, ""},
        {"string past the end", {3, 'A', 0, 'B', 0}, Str, 0, "", 0, E_UNEXPECTED,
         "String location is outside of buffer boundary"},
        {"no count byte", {7}, Str, 1, "", 1, E_UNEXPECTED, "Item's location outside of buffer boundary"},
        {"lone surrogate", {2, 0x00, 0xD8, 'x', 0}, Str, 0, "\xEF\xBF\xBDx", 5, S_OK, ""},
        {"surrogate pair", {3, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}, Str, 0, "\xF0\x9F\x98\x80", 7, S_OK, ""},
    };
    // Every row runs through one of two exits. A row that should fail but returns is caught by the
    // check of c.hr after the switch, and a row that should succeed but throws is caught by the
    // code comparison in the handler.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t pos = c.start;
        const uint32_t len = static_cast<uint32_t>(c.bytes.size());
        try {
            std::string got;
            switch (c.reader) {
                case U16: got = std::to_string(ReadUInt16(c.bytes.data(), pos, len)); break;
                case U32: got = std::to_string(ReadUInt32(c.bytes.data(), pos, len)); break;
                case U64: got = std::to_string(ReadUInt64(c.bytes.data(), pos, len)); break;
                case Str: got = ReadString(c.bytes.data(), pos, len); break;
            }
            EXPECT_EQ(c.hr, S_OK);
            EXPECT_EQ(got, c.value);
        } catch (const CException& e) {
            EXPECT_EQ(e.Code(), c.hr);
            EXPECT_EQ(e.Message(), c.error);
        }
        // Checked after both exits, because callers rely on the position after a failure too.
        EXPECT_EQ(pos, c.endPosition);
    }
    // The length of 10 would allow the read, so it is the null pointer alone that has to be
    // refused.
    uint32_t pos = 0;
    try {
        ReadUInt16(nullptr, pos, 10);
        ADD_FAILURE();
    } catch (const CException& e) {
        EXPECT_EQ(e.Code(), E_POINTER);
        EXPECT_EQ(e.Message(), "NULL buffer");
    }
}

TEST(DataSets, DeviceInfoParsesListsAndWritesItsJsonLines) {
    Bytes b;
    // The fields follow in wire order. Up to the operation list they take 2 + 4 + 2 + 5 + 2 = 15
    // bytes, a number the truncated copy further down depends on.
    u16(b, 100);
    u32(b, 6);
    u16(b, 110);
    units(b, {'m', 0});
    u16(b, 0);
    // Count of the operation list; the two codes after it are its elements.
    u32(b, 2);
    u16(b, 0x9801);
    u16(b, 0);
    // Four more lists, each present as a zero count with no elements.
    for (int list = 0; list < 4; ++list) u32(b, 0);
    // The quote and the backslash are there to show that text from the device is escaped in the
    // JSON line.
    units(b, {'K', '"', 'x', '\\', 0});
    units(b, {'V', 0});
    units(b, {});
    units(b, {'S', '1', 0});
    DeviceInfo info;
    ASSERT_EQ(info.Parse(b.data(), static_cast<uint32_t>(b.size())), S_OK);
    info.BuildJsonLines();
    ASSERT_EQ(info.JsonLines.size(), 13u);
    EXPECT_EQ(info.JsonLines[2], "\"MtpVersion\" : 110");
    // A code of 0 is printed as "0" without the 0x prefix, and the odd spelling of the key is part
    // of the expected output.
    EXPECT_EQ(info.JsonLines[4], "\"SupportedtOpcodes\" : [\n      \"0x9801\",\n      \"0\"\n]");
    EXPECT_EQ(info.JsonLines[5], "\"SupportedEvents\" : [\n]");
    EXPECT_EQ(info.JsonLines[9], "\"Manufacturer\" : \"K\\\"x\\\\\"");  // device text escaped
    EXPECT_EQ(info.JsonLines[11], "\"DeviceVersion\" : \"\"");
    EXPECT_EQ(info.JsonLines[12], "\"SerialNumber\": \"S1\"");

    // An operation list longer than the data: the fields before it stay, and
    // so do the elements that were there.
    Bytes truncated(b.begin(), b.begin() + 15);
    // Claims 1000 elements but supplies one, so reading the second runs off the end of the buffer.
    u32(truncated, 1000);
    u16(truncated, 0x1001);
    DeviceInfo partial;
    std::string why;
    EXPECT_EQ(partial.Parse(truncated.data(), static_cast<uint32_t>(truncated.size()), &why), E_UNEXPECTED);
    EXPECT_EQ(why, "Item's location outside of buffer boundary");
    // Parse fills the members as it goes and does not roll back, so a caller that gets an error
    // still finds the fields read before it.
    EXPECT_EQ(partial.StandardVersion, 100);
    EXPECT_EQ(partial.VendorExtensionDesc, "m");
    EXPECT_EQ(partial.OperationsSupported, std::vector<uint16_t>{0x1001});
}

TEST(DataSets, ObjectInfoSizesAndNames) {
    CLogger& log = mtptest::testLog();
    ObjectInfo info;
    // One above the largest signed 32-bit number, so a signed conversion anywhere on the way would
    // print a negative size.
    info.ObjectCompressedSize = 0x80000000u;
    info.Filename = std::string(127, 'n');
    Bytes out;
    ASSERT_EQ(info.Serialize(out), S_OK);
    // 52 bytes of fixed fields, then the name as a count byte and 127 units of two bytes, then one
    // zero byte for each of three empty strings: 310 in all.
    EXPECT_EQ(out.size(), 52u + (1 + 254) + 3);
    EXPECT_EQ(out[52], 127);

    // Empties the log first, so that the count of 21 covers the dump alone.
    log.TakeLines();
    info.LogTextDump(log);
    std::vector<std::string> lines = log.TakeLines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "\n\t *** Object Info ***");
    EXPECT_EQ(lines[4], "Object compressed size = 2147483648");
    EXPECT_EQ(lines[20], "\n\t *** End Object Info ***");
    info.BuildJsonLines();
    EXPECT_EQ(info.JsonLines[3], "\"ObjectCompressedSize\" : 2147483648");
    EXPECT_EQ(info.JsonLines[0], "\"StorageID\" : \"0\"");

    // Written and read back.
    ObjectInfo back;
    ASSERT_EQ(back.Parse(out.data(), static_cast<uint32_t>(out.size())), S_OK);
    EXPECT_EQ(back.Filename, info.Filename);
    EXPECT_EQ(back.ObjectCompressedSize, 0x80000000u);

    // One character more than the longest name accepted above; Serialize must throw rather than
    // write a shortened name.
    info.Filename = std::string(128, 'n');
    try {
        info.Serialize(out);
        ADD_FAILURE() << "a 128-character name was written";
    } catch (const CException& e) {
        EXPECT_EQ(e.Code(), E_UNEXPECTED);
        EXPECT_EQ(e.Message(), "String item too long.");
    }
}

// The data set is a 32-byte identifier, shown as 64 hex digits, followed by a little-endian 32-bit
// size: 10 27 00 00 is 0x2710, or 10000. The 40-byte buffer shows that extra bytes at the end are
// accepted.
TEST(DataSets, AnalyticsInfoNeedsThirtySixBytes) {
    Bytes b(40, 0xEE);
    b[0] = 0x05;
    b[1] = 0xAB;
    b[32] = 0x10;
    b[33] = 0x27;
    b[34] = 0;
    b[35] = 0;
    AnalyticsInfo info;
    ASSERT_EQ(info.Parse(b.data(), 40), S_OK);
    EXPECT_EQ(info.DeviceIdentifier.substr(0, 6), "05abee");
    EXPECT_EQ(info.DeviceIdentifier.size(), 64u);
    EXPECT_EQ(info.FileSize, 10000u);
    info.BuildJsonLines();
    EXPECT_EQ(info.JsonLines[1], "\"FileSize\" : 0x2710");

    AnalyticsInfo shortOne;
    // One byte short is refused before anything is stored, unlike the partial result DeviceInfo
    // keeps.
    EXPECT_EQ(shortOne.Parse(b.data(), 35), E_INVALIDARG);
    EXPECT_TRUE(shortOne.DeviceIdentifier.empty());
    EXPECT_EQ(shortOne.FileSize, 0u);
}

// Announces a folder to the fake camera and compares the bytes sent with a stored dump. The name
// adds 1 + 6 * 2 = 13 bytes to the 52 fixed ones and the 3 for empty strings, which gives 68.
TEST(DataSets, UpdateFolderAnnouncementIsTheSixtyEightByteGolden) {
    mtptest::Camera cam;
    ASSERT_TRUE(cam.open());
    cam.ops.SetParameter(0, cam.storage);
    // As the parent handle, this value places the new object at the root of the storage.
    cam.ops.SetParameter(1, 0xFFFFFFFF);
    cam.ops.SetLocalFilePath("/no/such/folder/UPDATE");  // a folder by name: the disk is not asked
    int32_t de = -1;
    uint32_t rc = 0;
    ASSERT_EQ(cam.ops.RunOperation(0x100C, &de, &rc), S_OK);
    EXPECT_EQ(rc, 0x2001u);
    uint32_t handle = 0;
    // The response carries storage, parent and new handle in that order, so the handle is at index
    // 2.
    cam.ops.GetResponseParameter(2, &handle);
    EXPECT_EQ(cam.fake.object(handle).name, "UPDATE");
    EXPECT_EQ(cam.fake.object(handle).format, 0x3001);

    kztest::TempDir dir;
    const Bytes sent = cam.fake.lastDataFromHost();
    kztest::writeFile(dir.file("update.bin"), std::string(sent.begin(), sent.end()));
    // The golden is the text output of xxd, so that tool must be installed where the test runs.
    kztest::CommandResult xxd = kztest::runCommand({"xxd", dir.file("update.bin")});
    ASSERT_EQ(xxd.exitCode, 0);
    EXPECT_EQ(xxd.output, readGolden("update_object_info.xxd"));
}

TEST(OperationReport, GetDeviceInfoReportIsTheGolden) {
    mtptest::Camera cam;
    // The quotes in the model name must reach the report escaped, while deviceInfo() keeps them as
    // they are.
    cam.fake.setIdentity("Kavex", "VIRO5 \"Black\"", "VR5.02.02.51.00", "C3124");
    int32_t de = -1;
    uint32_t rc = 0;
    ASSERT_EQ(cam.ops.RunOperation(0x1001, &de, &rc), S_OK);
    EXPECT_EQ(cam.ops.deviceInfo().Model, "VIRO5 \"Black\"");
    EXPECT_EQ(OperationReport(&cam.ops, 0x1001).Text(), readGolden("get_device_info_report.txt"));
}

TEST(OperationReport, BodiesByOperation) {
    mtptest::Camera cam;
    ASSERT_TRUE(cam.open());
    // Before the operation has run there are no handles, so the report has its heading and an
    // empty body.
    EXPECT_EQ(OperationReport(&cam.ops, 0x1007).Text(), "{\n  \"GetObjectHandles\" : {\n  }\n}");
    EXPECT_EQ(OperationReport(&cam.ops, 0x1010).Text(), "{\n  UnknownOpcode : {\n  }\n}");
    // A null operations pointer is allowed and gives the same empty body.
    EXPECT_EQ(OperationReport(nullptr, 0x1001).Text(), "{\n  \"GetDeviceInfo\" : {\n  }\n}");

    cam.ops.SetParameter(0, cam.storage);
    cam.ops.SetParameter(1, 0);
    // Limits the listing to one folder, which holds the photo and the clip expected below.
    cam.ops.SetParameter(2, cam.folder);
    int32_t de = -1;
    uint32_t rc = 0;
    ASSERT_EQ(cam.ops.RunOperation(0x1007, &de, &rc), S_OK);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "{\n  \"GetObjectHandles\" : {\n     \"ObjectHandles\" : [\n        \"0x%x\",\n        \"0x%x\"\n    ]\n  }\n}",
                  cam.photo, cam.clip);
    EXPECT_EQ(OperationReport(&cam.ops, 0x1007).Text(), expected);
}

TEST(DataSets, FuzzTargetRunsClean) {
#ifdef MTP_DATA_SET_FUZZER
    kztest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("corpus").c_str(), 0700), 0);
    // Seeds: a data container of three packets' worth, and a response.
    std::string seed;
    // Puts a two-byte little-endian length before each transfer, so one seed file can hold several
    // of them in a row.
    auto transfer = [&](const Bytes& b) {
        seed.push_back(static_cast<char>(b.size() & 0xFF));
        seed.push_back(static_cast<char>(b.size() >> 8));
        seed.append(b.begin(), b.end());
    };
    Bytes data;
    u32(data, 12 + 100);
    u16(data, 2);
    u16(data, 0x1009);
    u32(data, 1);
    // Pads the 12-byte header with 100 payload bytes, to match the length of 112 written at its
    // start.
    data.resize(112, 0x41);
    transfer(data);
    Bytes response;
    // 12 bytes of header and one 4-byte parameter.
    u32(response, 16);
    u16(response, 3);
    u16(response, 0x2001);
    u32(response, 1);
    u32(response, 7);
    transfer(response);
    kztest::writeFile(dir.file("corpus/seed"), seed);
    const auto r = kztest::runCommand({MTP_DATA_SET_FUZZER, "-max_total_time=5", "-max_len=4096",
                                       "-artifact_prefix=" + dir.path() + "/", dir.file("corpus")});
    // On failure prints the last 3000 characters at most, as the fuzzer reports its finding at the
    // end of the output.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
#else
    GTEST_SKIP() << "built without clang";
#endif
}
