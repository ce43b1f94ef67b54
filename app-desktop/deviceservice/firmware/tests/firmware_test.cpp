/*
 * Checks the two version classes and the state names against literal tables and single
 * comparisons. The camera version cases run from text to numbers and back to text, then through
 * Compare; the four-number cases cover parsing, printing and order. No test shares state with
 * another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/deviceservice/firmware/device_state_name.h"
#include "app-desktop/deviceservice/firmware/version_numbers.h"

using KavexDevice::KXCameraVersion;

namespace {

// One input text with everything a parsed version should report; a kind of 0 marks a text that
// must be rejected, with zero numbers and empty texts.
struct IdentifierCase {
    const char* text;
    int32_t kind;
    uint32_t major, minor, build;
    const char* modelCode;
    const char* numbers;
    const char* identifier;
};

// Covers three-number and two-number kinds, VR2 without a model part, a model number missing from
// the table (VR4.03), a family that accepts any model (QVR), and texts on both sides of the
// 12-character minimum.
const IdentifierCase kIdentifiers[] = {
    {"VR5.02.02.51.00", 15, 2, 51, 0, "VR5.02", "02.51.00", "VR5.02.02.51.00"},
    {"VR3.10.03.02", 7, 3, 2, 0, "VR3.10", "03.02", "VR3.10.03.02"},
    {"VR2.08.12.70", 2, 8, 12, 70, "VR2", "08.12.70", "VR2.08.12.70"},
    {"VR4.03.01.02.03", 0, 0, 0, 0, "", "", ""},
    {"QVR.07.01.02.03", 22, 1, 2, 3, "QVR.01", "01.02.03", "QVR.01.01.02.03"},
    {"VR5.02.01", 0, 0, 0, 0, "", "", ""},                  // nine characters
    {"VX1.01.7.9xyz", 14, 7, 9, 0, "VX1.01", "07.09", "VX1.01.07.09"},
    {"V18.01.1.23", 0, 0, 0, 0, "", "", ""},                // eleven characters
    {"V18.01.01.02", 17, 1, 2, 0, "V18.01", "01.02.00", "V18.01.01.02.00"},  // part 4 missing
    {"ABC.01.02.03.04", 0, 0, 0, 0, "", "", ""},
};

}  // namespace

// SCOPED_TRACE adds the input text to a failure, since all cases share the same expectations.
TEST(KXCameraVersion, ParsesAndPrintsTheModelCodeTable) {
    for (const IdentifierCase& c : kIdentifiers) {
        KXCameraVersion v;
        v.Parse(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.major(), c.major);
        EXPECT_EQ(v.minor(), c.minor);
        EXPECT_EQ(v.build(), c.build);
        EXPECT_EQ(v.GetModelCode(), c.modelCode);
        EXPECT_EQ(v.GetVersionNumberString(), c.numbers);
        EXPECT_EQ(v.GetFirmwareIdentifier(), c.identifier);
        // What prints parses back to the same version.
        if (c.kind != 0) {
            KXCameraVersion again;
            again.Parse(v.GetFirmwareIdentifier());
            // Compare also gives 0 for two different known kinds, so the kind is checked
            // separately on the next line.
            EXPECT_EQ(again.Compare(v), 0);
            EXPECT_EQ(again.kind(), v.kind());
        }
    }
    // The update service builds versions from a model code and a numbers text.
    KXCameraVersion built("VR5.02", "02.60.00");
    EXPECT_EQ(built.kind(), 15);
    EXPECT_EQ(built.GetVersionNumberString(), "02.60.00");
}

TEST(KXCameraVersion, ComparesVersionsOfOneKindOnly) {
    auto v = [](const char* text) {
        KXCameraVersion r;
        r.Parse(text);
        return r;
    };
    EXPECT_EQ(v("VR5.02.02.51.00").Compare(v("VR5.02.02.60.00")), 1);
    EXPECT_EQ(v("VR5.02.02.60.00").Compare(v("VR5.02.02.51.00")), -1);
    EXPECT_EQ(v("VR5.02.02.51.00").Compare(v("VR5.02.02.51.00")), 0);
    // Kinds 15 and 16: the numbers 51 and 60 differ, yet they are never compared.
    EXPECT_EQ(v("VR5.02.02.51.00").Compare(v("VR5.03.02.60.00")), 0);
    // A default-constructed version counts as older than a known one.
    EXPECT_EQ(KXCameraVersion().Compare(v("VR5.02.02.51.00")), 1);
    EXPECT_EQ(v("VR2.08.12.70").Compare(v("VR2.08.12.71")), 1);  // build counts
    EXPECT_EQ(v("VR3.10.03.02").Compare(v("VR3.10.03.10")), 1);  // numbers, not texts
}

// The cases cover missing places, a fifth number, a stop at a non-digit, empty text, negative
// values, leading zeros and clamping to the 32-bit maximum.
TEST(KXVersionNumbers, ParsesDottedNumbers) {
    struct Case {
        const char* text;
        int32_t a, b, c, d;
        const char* printed;
    } const cases[] = {
        {"3.2.1", 3, 2, 1, 0, "3.2.1.0"},  {"1.2.3.4.5", 1, 2, 3, 4, "1.2.3.4"}, {"2.x.1", 2, 0, 0, 0, "2.0.0.0"},
        {"", 0, 0, 0, 0, "0.0.0.0"},       {"-1.-1.-1.-1", -1, -1, -1, -1, "-1.-1.-1.-1"},
        {"007.8", 7, 8, 0, 0, "7.8.0.0"},  {"99999999999.1", 2147483647, 1, 0, 0, "2147483647.1.0.0"},
    };
    for (const Case& c : cases) {
        KXVersionNumbers v;
        v.Parse(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(v.a, c.a);
        EXPECT_EQ(v.b, c.b);
        EXPECT_EQ(v.c, c.c);
        EXPECT_EQ(v.d, c.d);
        EXPECT_EQ(v.ToString(), c.printed);
    }
    KXVersionNumbers unset;
    EXPECT_TRUE(unset.isUnknown());
    EXPECT_EQ(unset.ToString(), "-1.-1.-1.-1");
    // Parse zeroes every place first, so a single "0" replaces all four -1 values and the version
    // is no longer unknown.
    unset.Parse("0");
    EXPECT_FALSE(unset.isUnknown());
}

// Only operator< is exercised here; EXPECT_LT uses it as well.
TEST(KXVersionNumbers, OrdersPlaceByPlace) {
    auto v = [](const char* text) {
        KXVersionNumbers n;
        n.Parse(text);
        return n;
    };
    EXPECT_LT(v("1.2.3.4"), v("1.2.3.10"));  // numbers, not texts
    EXPECT_LT(v("1.9.9.9"), v("2.0.0.0"));
    EXPECT_LT(KXVersionNumbers(), v("0.0.0.0"));  // the unset value is older than any
    // Missing places read as 0, so the two are equal and neither is less.
    EXPECT_FALSE(v("2.0") < v("2.0.0.0"));
    // The second place decides, 1 against 0, and the nines after it are not looked at.
    EXPECT_FALSE(v("3.1") < v("3.0.9.9"));
}

TEST(DeviceStateName, NamesTheFiveStatesAndNothingElse) {
    const char* const names[] = {"Unknown", "Discovering", "Ready", "Offloading", "Deleting", "UpdatingFirmware",
                                 "Unknown"};
    // Index 0 and index 6 lie just outside the named range 1 to 5, so both ends of the bounds
    // check are tested.
    for (int s = 0; s <= 6; ++s) EXPECT_EQ(KavexDeviceService::DeviceStateName(s), names[s]) << s;
    EXPECT_EQ(KavexDeviceService::DeviceStateName(-1), "Unknown");
    EXPECT_TRUE(TextEqualsIgnoreCase("TRUE", "true"));
    // Only case is ignored; the trailing space still makes the texts differ.
    EXPECT_FALSE(TextEqualsIgnoreCase("true ", "true"));
}
