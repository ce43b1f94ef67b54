// The maker's user-data atoms.
#include <gtest/gtest.h>

#include "qt_test_util.h"
#include "quicktime/user_data.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

std::string lumitag(uint32_t count, std::vector<uint32_t> times, const std::string& extra = "") {
    std::string body = be32(count);
    times.resize(100, 0);
    for (uint32_t t : times) body += be32(t);
    return atom("LMMT", body + extra);
}

}  // namespace

TEST(UserData, AllMakerAtomsRoundTripInFileOrder) {
    const std::string udta =
        atom("udta", atom("\xa9xyz", "unknown first") + atom("FIRM", std::string("HD9.01.00\0\0", 11)) +
                         atom("KXMF", "\x01\x02") + atom("CAME", "camera-id") + atom("SETT", "\x00\x00\x01\x02\x03\x04") +
                         atom("Lens", "L") + atom("LENS", "") + atom(std::string("FOV\0", 4), "W") + atom("KURI", "") +
                         atom("KUSI", "kusi") + lumitag(3, {1000, 2500, 61005}, "tail") + atom("MUID", "") +
                         atom("FOV ", "not the field of view") + be32(0));
    UserDataAtom u;
    MemoryByteReader r = reader(udta);
    ASSERT_EQ(u.Read(r), kAtomOk);
    EXPECT_EQ(written(u), udta);
    ASSERT_TRUE(u.Firmware && u.KXMF && u.CameraID && u.CameraSettings && u.CameraLens && u.CameraLENS && u.CameraFOV &&
                u.CameraKURI && u.CameraKUSI && u.LumitagTags && u.MediaUniqueId);
    EXPECT_EQ(u.Firmware->text(), "HD9.01.00");
    EXPECT_EQ(u.CameraFOV->text(), "W");
    EXPECT_EQ(u.LumitagTags->Count, 3u);
    EXPECT_EQ(u.LumitagTags->Times[2], 61005u);
    EXPECT_EQ(u.MediaUniqueId->GetSize(), 8u) << "an empty payload is the header alone";
    ASSERT_EQ(u.Layout.unknown().size(), 2u);
    EXPECT_EQ(u.Layout.unknown()[1].GetType(), fourcc("FOV ")) << "FOV with a space is not the maker's atom";

    std::string text;
    u.Dump(text, 0);
    // Other children are shown in ascending type order, whatever their order in the file.
    EXPECT_LT(text.find("Type: FOV "), text.find("Type: \xa9xyz"));
    // Milliseconds after the point as they are, not padded to three digits.
    EXPECT_NE(text.find("TAG: 61.5 sec"), std::string::npos);
    EXPECT_NE(text.find("TAG: 2.500 sec"), std::string::npos);
    EXPECT_NE(text.find("FirmwareVersion: HD9.01.00"), std::string::npos);
    UserDataAtom copy = u;
    EXPECT_EQ(written(copy), udta);
}

TEST(UserData, LumitagAndSettingsRules) {
    // Count beyond the table is clamped; slots past the count come back unchanged.
    std::vector<uint32_t> times(100);
    for (uint32_t i = 0; i < 100; ++i) times[i] = i * 7;
    KavexLumitagTagAtom tags;
    const std::string big = lumitag(150, times);
    MemoryByteReader r = reader(big);
    ASSERT_EQ(tags.Read(r), kAtomOk);
    EXPECT_EQ(tags.Count, 100u);
    EXPECT_EQ(written(tags), lumitag(100, times));

    // A short Lumitag atom fails even when bytes follow it: it is bounded by its own size.
    const std::string shortTags = atom("udta", atom("LMMT", be32(1) + be32(5)) + std::string(420, '\0'));
    UserDataAtom u;
    MemoryByteReader r2 = reader(shortTags);
    EXPECT_EQ(u.Read(r2), kAtomReadFailed);
    EXPECT_EQ(r2.position(), 0);

    KavexCameraSettingsAtom sett;
    const std::string six = atom("SETT", std::string("\x00\x00\x01\x02\xAA\xBB", 6));
    MemoryByteReader r3 = reader(six);
    ASSERT_EQ(sett.Read(r3), kAtomOk);
    EXPECT_EQ(sett.words(), (std::vector<uint32_t>{0x00000102, 0xAABB0000}));
    EXPECT_EQ(written(sett), six);
    // The dump shows the words as they lie in memory: in host order, the zero-padded last one whole.
    std::string dump;
    sett.Dump(dump, 0);
    const uint32_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    const std::string hex = littleEndian ? "02 01 00 00 00 00 bb aa " : "00 00 01 02 aa bb 00 00 ";
    EXPECT_NE(dump.find("Camera Settings: |\t|\t" + hex + "\r\n"), std::string::npos) << dump;

    // A read that fails half way keeps nothing of the user data read before it.
    const std::string withId = atom("udta", atom("MUID", "id"));
    MemoryByteReader r5 = reader(withId);
    ASSERT_EQ(u.Read(r5), kAtomOk);
    ASSERT_TRUE(u.MediaUniqueId);
    MemoryByteReader r6 = reader(shortTags);
    EXPECT_EQ(u.Read(r6), kAtomReadFailed);
    EXPECT_FALSE(u.MediaUniqueId);

    // Two camera identifiers: the later one is the held one, the earlier stays raw.
    const std::string two = atom("udta", atom("CAME", "a") + atom("CAME", "b"));
    MemoryByteReader r4 = reader(two);
    ASSERT_EQ(u.Read(r4), kAtomOk);
    EXPECT_EQ(u.CameraID->text(), "b");
    EXPECT_EQ(written(u), two);
    // An unreadable earlier one fails the user data all the same.
    const std::string shortFirst = atom("udta", atom("LMMT", be32(1)) + lumitag(1, {5}));
    MemoryByteReader r7 = reader(shortFirst);
    EXPECT_EQ(u.Read(r7), kAtomReadFailed);
    EXPECT_EQ(r7.position(), 0);
}
