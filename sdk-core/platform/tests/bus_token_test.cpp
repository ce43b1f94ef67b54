#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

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

// For a test of the user's own key: no override, and the configuration folder
// given back as it was when the test ends.
class OwnKeyFolders {
public:
    OwnKeyFolders() : m_override(saved("KAVEX_BUS_TOKEN_CONFIG")), m_config(saved("XDG_CONFIG_HOME")) {
        unsetenv("KAVEX_BUS_TOKEN_CONFIG");
    }
    ~OwnKeyFolders() {
        restore("KAVEX_BUS_TOKEN_CONFIG", m_override);
        restore("XDG_CONFIG_HOME", m_config);
    }

private:
    static std::string saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty()) unsetenv(name);
        else setenv(name, value.c_str(), 1);
    }
    std::string m_override, m_config;
};

class BusTokenTest : public ::testing::Test {
protected:
    void SetUp() override { setBusTokenConfigPath(writeConfig(m_dir, "a.json", kKeyA, kIv)); }
    void TearDown() override { setBusTokenConfigPath(""); }
    kztest::TempDir m_dir;
};

}  // namespace

// Each user gets a key of their own at the first start; programs starting
// together agree on one.
TEST(BusTokenConfig, EachUserGetsOneKeyMadeAtFirstUse) {
    const OwnKeyFolders saved;

    kztest::TempDir userA, userB;
    setenv("XDG_CONFIG_HOME", userA.path().c_str(), 1);
    const std::string path = userA.path() + "/Kavex/com.kavex.bustoken.json";
    // Several programs of one user start at once: all end up with the same key.
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(encryptBusToken("x").empty() ? 1 : 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(busTokenConfigPath(), path);
    struct stat file {}, folder {};
    ASSERT_EQ(0, stat(path.c_str(), &file));
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    ASSERT_EQ(0, stat((userA.path() + "/Kavex").c_str(), &folder));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string keyA = kztest::readFile(path);
    EXPECT_TRUE(std::regex_match(keyA, std::regex("\\{\"busTokenKey\": \"[0-9a-f]{64}\", \"busTokenIV\": \"[0-9a-f]{32}\"\\}\n")))
        << keyA;
    const std::string prot = encryptBusToken("p@ss word");
    EXPECT_EQ(decryptBusToken(prot), "p@ss word");
    EXPECT_EQ(kztest::readFile(path), keyA) << "made once, then only read";
    EXPECT_EQ(kztest::runCommand({"ls", "-A", userA.path() + "/Kavex"}).output, "com.kavex.bustoken.json\n")
        << "no temporary file is left behind";

    setenv("XDG_CONFIG_HOME", userB.path().c_str(), 1);
    std::string out;
    EXPECT_FALSE(decryptBusToken(prot, &out) && out == "p@ss word") << "another user's key";
    EXPECT_NE(kztest::readFile(userB.path() + "/Kavex/com.kavex.bustoken.json"), keyA);

    // The key comes before the text is read: a first call with a text that is no
    // protected form still leaves the user's key behind.
    kztest::TempDir userC;
    setenv("XDG_CONFIG_HOME", userC.path().c_str(), 1);
    EXPECT_EQ(decryptBusToken("!!not base64!!"), "");
    EXPECT_EQ(0, access((userC.path() + "/Kavex/com.kavex.bustoken.json").c_str(), F_OK));

    // The override names a file of its own and is never written to.
    setenv("KAVEX_BUS_TOKEN_CONFIG", userB.file("given.json").c_str(), 1);
    EXPECT_EQ(busTokenConfigPath(), userB.file("given.json"));
    EXPECT_EQ(encryptBusToken("x"), "");
    EXPECT_NE(0, access(userB.file("given.json").c_str(), F_OK));

}

// The user's own key file that holds no key is made again like a missing one;
// the old file is kept beside it.
TEST(BusTokenConfig, AnUnreadableOwnKeyIsMadeAgain) {
    const OwnKeyFolders saved;
    const struct {
        const char* name;
        std::string content;  // empty: a folder in its place
    } cases[] = {
        {"truncated", "{\"busTokenKey\": \"0011"},
        {"not JSON", "key=1"},
        {"short key", "{\"busTokenKey\": \"" + kKeyA.substr(2) + "\", \"busTokenIV\": \"" + kIv + "\"}"},
        {"a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kztest::TempDir user;
        setenv("XDG_CONFIG_HOME", user.path().c_str(), 1);
        const std::string folder = user.path() + "/Kavex", path = folder + "/com.kavex.bustoken.json";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        if (c.content.empty())
            ASSERT_EQ(0, mkdir(path.c_str(), 0700));
        else
            kztest::writeFile(path, c.content);
        EXPECT_EQ("p@ss", decryptBusToken(encryptBusToken("p@ss")));
        EXPECT_TRUE(std::regex_match(kztest::readFile(path), std::regex("\\{\"busTokenKey\": \"[0-9a-f]{64}\".*\n")));
        const std::string listed = kztest::runCommand({"ls", "-A", folder}).output;
        EXPECT_TRUE(std::regex_search(listed, std::regex("^com\\.kavex\\.bustoken\\.json\\.damaged-[0-9]{8}-[0-9]{6}$",
                                                         std::regex::multiline)))
            << listed;
    }
}

TEST_F(BusTokenTest, RoundTripsAndPadsToWholeBlocks) {
    struct Case {
        std::string plain;
        size_t base64Length;
    } cases[] = {
        {std::string(15, 'x'), 24}, {std::string(16, 'x'), 44}, {"a", 24},
        {"p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x98\x80", 24}, {std::string(1000, 'z'), 1344},
        {std::string("a\0b", 3), 24},  // a zero byte does not end the text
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
