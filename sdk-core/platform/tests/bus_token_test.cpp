#include <gtest/gtest.h>

#include <string>

#include "sdk-core/platform/bus_token.h"
#include "testsupport/testsupport.h"

namespace {

std::string writeConfig(const kztest::TempDir& dir, const std::string& name, const std::string& key,
                        const std::string& iv) {
    std::string path = dir.file(name);
    kztest::writeFile(path, "{\"busTokenKey\": \"" + key + "\", \"busTokenIV\": \"" + iv + "\"}");
    return path;
}

const std::string kKeyA = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kKeyB = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
const std::string kIv = "0f0e0d0c0b0a09080706050403020100";

class BusTokenTest : public ::testing::Test {
protected:
    void SetUp() override { setBusTokenConfigPath(writeConfig(m_dir, "a.json", kKeyA, kIv)); }
    void TearDown() override { setBusTokenConfigPath(""); }
    kztest::TempDir m_dir;
};

}  // namespace

TEST(BusTokenConfig, InstalledFileIsFoundBesideTheProgram) {
    std::string path = busTokenConfigPath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(kztest::readFile(path).find("busTokenKey"), std::string::npos);
    std::string plain = "p@ss word";
    EXPECT_EQ(decryptBusToken(encryptBusToken(plain)), plain);
}

TEST_F(BusTokenTest, RoundTripsAndPadsToWholeBlocks) {
    struct Case {
        std::string plain;
        size_t base64Length;
    } cases[] = {
        {std::string(15, 'x'), 24}, {std::string(16, 'x'), 44}, {"a", 24},
        {"p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x98\x80", 24}, {std::string(1000, 'z'), 1344},
    };
    for (const Case& c : cases) {
        std::string prot = encryptBusToken(c.plain);
        EXPECT_EQ(prot.size(), c.base64Length) << c.plain.size();
        EXPECT_EQ(decryptBusToken(prot), c.plain);
    }
    EXPECT_EQ(encryptBusToken(std::string(15, 'x')).substr(22), "==");
    std::string two = encryptBusToken(std::string(16, 'x'));
    EXPECT_EQ(two[43], '=');
    EXPECT_NE(two[42], '=');
}

TEST_F(BusTokenTest, EmptyTextNeedsNoKey) {
    setBusTokenConfigPath(m_dir.file("missing.json"));
    std::string out = "junk";
    EXPECT_TRUE(encryptBusToken("", &out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(decryptBusToken("", &out));
    EXPECT_EQ(out, "");
}

TEST_F(BusTokenTest, FailuresAreReportedNotGuessed) {
    std::string prot = encryptBusToken("secret-token-1234");
    std::string tampered = prot;
    tampered[tampered.size() - 4] = tampered[tampered.size() - 4] == 'A' ? 'B' : 'A';
    std::string out = "unchanged";

    struct Case {
        const char* name;
        std::string config;
        std::string text;
    } cases[] = {
        {"not Base64", m_dir.file("a.json"), "!!not base64!!"},
        {"not whole blocks", m_dir.file("a.json"), "Zm9vYmFy"},
        {"tampered last block", m_dir.file("a.json"), tampered},
        {"another installation's key", writeConfig(m_dir, "b.json", kKeyB, kIv), prot},
        {"missing configuration", m_dir.file("missing.json"), prot},
        {"short key", writeConfig(m_dir, "short.json", kKeyA.substr(2), kIv), prot},
        {"not JSON", (kztest::writeFile(m_dir.file("bad.json"), "key=1"), m_dir.file("bad.json")), prot},
    };
    for (const Case& c : cases) {
        setBusTokenConfigPath(c.config);
        EXPECT_FALSE(decryptBusToken(c.text, &out)) << c.name;
        EXPECT_EQ(out, "unchanged") << c.name;
        EXPECT_EQ(decryptBusToken(c.text), "") << c.name;
    }
    setBusTokenConfigPath(m_dir.file("missing.json"));
    EXPECT_FALSE(encryptBusToken("secret", &out));
    EXPECT_EQ(encryptBusToken("secret"), "");
}
