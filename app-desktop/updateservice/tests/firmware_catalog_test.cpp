// The firmware catalogue: reading the document, finding a camera's entry, and
// localised texts fetched from the loopback HTTPS fake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/updateservice/firmware_catalog.h"
#include "testsupport/https_fake.h"
#include "testsupport/log_capture.h"
#include "update_fixture.h"

namespace {

KavexDevice::KXCameraVersion cameraVersion(const std::string& text) {
    KavexDevice::KXCameraVersion v;
    v.Parse(text);
    return v;
}

TEST(FirmwareCatalog, ReadsTheInstallFootprintFromNumbersAndTexts) {
    struct Case {
        const char* json;  // the value, or nullptr for a missing key
        float expected;
        bool errorLogged;
    } const cases[] = {
        {"12.5", 12.5f, false},        {"\"12.5\"", 12.5f, false},  {"\"12.5MB\"", 12.5f, false},
        {"\"  7e1 x\"", 70.0f, false}, {"\"abc\"", 0.0f, true},     {"\"\"", 0.0f, true},
        {"4294967295", 4294967295.0f, false},
        {"4294967296", 0.0f, false},  // a 64-bit integer to the reader: no number here
        {"\"1e39\"", 0.0f, true},      {"\"0x10\"", 0.0f, false},   {"true", 0.0f, false},
        {nullptr, 0.0f, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const std::string camera = c.json ? std::string("{\"model_string\": \"VR5.02\", \"install_footprint\": ") +
                                                c.json + "}"
                                          : std::string("{\"model_string\": \"VR5.02\"}");
        FirmwareCatalog catalog("{\"cameras\": [" + camera + "]}");
        ASSERT_EQ(catalog.entries().count("VR5.02"), 1u);
        EXPECT_FLOAT_EQ(catalog.entries().at("VR5.02").InstallFootprint, c.expected) << (c.json ? c.json : "missing");
        EXPECT_EQ(log.contains("error converting key(install_footprint)"), c.errorLogged)
            << (c.json ? c.json : "missing");
    }
}

TEST(FirmwareCatalog, TakesEachValueOnlyFromItsOwnJsonType) {
    FirmwareCatalog catalog(R"({"cameras": [
        {"model_string": "VR5.02", "has_update": "true", "criticalUpdate": 1, "version": 2,
         "languages": ["en", 3, null, "de"], "sha1": "ABC", "url": "https://h/p/fw.zip"},
        {"model_string": "VR6.01", "has_update": true, "criticalUpdate": true, "languages": "en"},
        {"model_string": "VR6.01", "version": "02.00.00"},
        "not an object"
    ]})");
    ASSERT_EQ(catalog.entries().size(), 3u);
    const KXFirmwareInfo& a = catalog.entries().at("VR5.02");
    EXPECT_FALSE(a.HasUpdate);
    EXPECT_FALSE(a.IsCritical);
    EXPECT_EQ(a.LatestFirmwareVersion, "");
    EXPECT_EQ(a.Languages, (std::vector<std::string>{"en", "de"}));
    EXPECT_EQ(a.Sha1, "ABC");
    EXPECT_EQ(a.UpdateURL, "https://h/p/fw.zip");
    // A later entry of one model replaces the earlier one whole.
    const KXFirmwareInfo& b = catalog.entries().at("VR6.01");
    EXPECT_EQ(b.LatestFirmwareVersion, "02.00.00");
    EXPECT_FALSE(b.HasUpdate);
    EXPECT_TRUE(b.Languages.empty());
    // An element that is no object is still an entry, under the empty code.
    EXPECT_EQ(catalog.entries().count(""), 1u);
}

TEST(FirmwareCatalog, TextsWithoutACameraListGiveAnEmptyCatalogue) {
    for (const char* text : {"", "not json", "[]", "{}", "{\"cameras\": {}}", "{\"cameras\": []}"}) {
        FirmwareCatalog catalog(text);
        EXPECT_TRUE(catalog.entries().empty()) << text;
        EXPECT_EQ(catalog.FindEntry(cameraVersion("VR5.02.02.51.00")), nullptr) << text;
    }
}

TEST(FirmwareCatalog, FindsEntriesByTheCamerasModelCodeOnly) {
    FirmwareCatalog catalog(R"({"cameras": [{"model_string": "", "version": "01.00.00"},
        {"model_string": "VR5.02", "version": "02.60.00"}, {"model_string": "QGS.01", "version": "01.02.00"}]})");
    const KXFirmwareInfo* entry = catalog.FindEntry(cameraVersion("VR5.02.02.51.00"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LatestFirmwareVersion, "02.60.00");
    // Any platform number of this family names the one model code.
    ASSERT_NE(catalog.FindEntry(cameraVersion("QGS.07.01.00.00")), nullptr);
    EXPECT_EQ(catalog.FindEntry(cameraVersion("VR5.03.02.51.00")), nullptr);
    // An unknown camera has the empty code, which never finds the entry stored under it.
    EXPECT_EQ(catalog.FindEntry(cameraVersion("short")), nullptr);
    EXPECT_EQ(catalog.FindEntry(KavexDevice::KXCameraVersion()), nullptr);
}

class FirmwareLocalization : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no HTTPS fake";
        ASSERT_TRUE(fake.running()) << fake.error();
        source.releaseNotesBase = fake.url("/notes");
        source.licenseBase = fake.url("/license");
        source.transfer.caFile = fake.caFile();
        source.transfer.connectTimeoutSeconds = 5;
        source.transfer.lowSpeedTimeSeconds = 5;
    }
    void serve(const std::string& path, const std::string& key, const std::string& text) {
        fake.route("GET", path, kztest::HttpsFakeAnswer(200, "{\"" + key + "\": \"" + text + "\"}"));
    }
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& r : fake.requests()) out.push_back(r.target());
        return out;
    }

    kztest::HttpsFake fake;
    FirmwareTextSource source;
};

TEST_F(FirmwareLocalization, FetchesPerEntryInKeyOrderFallingBackToEnglishAndStoppingWithoutIt) {
    FirmwareCatalog catalog(R"({"cameras": [
        {"model_string": "VX1.01", "version": "01.02", "languages": ["de", "en"],
         "release_html": "vx notes", "license_html": "vx license"},
        {"model_string": "VR6.01", "version": "03.00.00", "languages": ["fr"],
         "release_html": "vr6 notes", "license_html": "vr6 license"},
        {"model_string": "VR5.02", "version": "05.00.00", "languages": ["en"],
         "release_html": "vr5 notes", "license_html": "vr5 license"},
        {"model_string": "VR3.01", "version": "02.03", "languages": ["en", "de"],
         "release_html": "vr3 notes", "license_html": "vr3 license"}]})");
    serve("/notes/VR3_01/02_03/de", "release_html", "<p>Hinweise</p>");
    serve("/license/VR3_01/02_03/de", "license_html", "<p>Lizenz</p>");
    serve("/notes/VR5_02/05_00_00/en", "release_html", "<p>notes</p>");
    // The licence address answers with an error: the catalogue's text stays.
    fake.route("GET", "/license/VR5_02/05_00_00/en", kztest::HttpsFakeAnswer(500, "{\"license_html\": \"err\"}"));

    catalog.GetLocalizedLicenseAndReleaseNote("de", source);

    EXPECT_EQ(targets(), (std::vector<std::string>{"/notes/VR3_01/02_03/de", "/license/VR3_01/02_03/de",
                                                   "/notes/VR5_02/05_00_00/en", "/license/VR5_02/05_00_00/en"}));
    const auto& e = catalog.entries();
    EXPECT_EQ(e.at("VR3.01").ReleaseNotes, "<p>Hinweise</p>");
    EXPECT_EQ(e.at("VR3.01").License, "<p>Lizenz</p>");
    EXPECT_EQ(e.at("VR5.02").ReleaseNotes, "<p>notes</p>");
    EXPECT_EQ(e.at("VR5.02").License, "vr5 license");
    // VR6.01 offers neither German nor English: it and every later entry keep their texts.
    EXPECT_EQ(e.at("VR6.01").ReleaseNotes, "vr6 notes");
    EXPECT_EQ(e.at("VX1.01").ReleaseNotes, "vx notes");
    EXPECT_EQ(e.at("VX1.01").License, "vx license");
}

TEST_F(FirmwareLocalization, TheUpdateDebugFileReplacesTheBuiltInBasesWithHttpsAddressesOnly) {
    kztest::TempDir dir;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string before = saved ? saved : "";
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    std::filesystem::create_directories(dir.file("data/Kavex/Debug"));
    ASSERT_TRUE(kztest::writeFile(dir.file("data/Kavex/Debug/com.kavex.update.json"),
                                  "{\"FirmwareReleaseNoteBaseUrl\": \"" + fake.url("/debug-notes") +
                                      "\", \"FirmwareLicenseBaseUrl\": \"http://127.0.0.1:1/license\"}"));
    FirmwareCatalog catalog(R"({"cameras": [{"model_string": "VR5.02", "version": "05.00.00", "languages": ["en"]}]})");
    catalog.GetLocalizedLicenseAndReleaseNote("en", source);
    if (saved)
        setenv("XDG_DATA_HOME", before.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(targets(), (std::vector<std::string>{"/debug-notes/VR5_02/05_00_00/en", "/license/VR5_02/05_00_00/en"}));
}

TEST_F(FirmwareLocalization, ServerTextsCannotReshapeTheAddress) {
    FirmwareCatalog catalog(R"({"cameras": [{"model_string": "VR5.02/../x?y", "version": "05.00.00#z",
        "languages": ["en"], "release_html": "kept"}]})");
    catalog.GetLocalizedLicenseAndReleaseNote("en", source);
    const std::vector<std::string> sent = targets();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "/notes/VR5_02%2F__%2Fx%3Fy/05_00_00%23z/en");
    EXPECT_EQ(catalog.entries().begin()->second.ReleaseNotes, "kept");
}

}  // namespace
