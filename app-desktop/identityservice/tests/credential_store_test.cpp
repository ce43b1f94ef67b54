// The three credential entries over both stores: one table of cases run over
// the file store here and over the Secret Service in a private D-Bus session
// with an unlocked gnome-keyring (a child of this test program).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/identityservice/credential_store.h"
#include "app-desktop/identityservice/identity_storage.h"
#include "testsupport/testsupport.h"

namespace {

const std::string kNonAscii = "J\xC3\xBCrgen.\xC3\x98stergaard@example.com \xE2\x9C\x93";
const std::string kPassword = "p\xC3\xA4ss w\xC3\xB6rd \"quoted\" \\ back";

// The cases every store must pass; failures come back as texts (the Secret
// Service half runs outside GoogleTest).
std::vector<std::string> storeTable(const std::function<std::shared_ptr<CredentialStore>()>& open) {
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"an absent entry is not stored and gives nothing",
         [&] {
             CredentialIdentityStorage account(open());
             std::pair<std::string, std::string> got{"x", "y"};
             check(!account.isStored(), "absent account reads as stored");
             check(account.get(&got) == 0 && got.first.empty() && got.second.empty(), "absent account gives texts");
             CredentialIdentityDeviceStorage device(open());
             check(!device.isStored() && device.get().empty(), "absent device entry reads as stored");
         }},
        {"empty texts are refused",
         [&] {
             CredentialIdentityStorage account(open());
             check(account.save({"", "pw"}) == -1 && account.save({"user", ""}) == -1, "empty user or password saved");
             CredentialIdentityExternSvcStorage external(open());
             check(external.save("") == -1, "empty text saved");
             check(!CredentialIdentityStorage(open()).isStored(), "a refused save wrote the entry");
         }},
        {"a non-ASCII user name and password read back unchanged in the next run",
         [&] {
             CredentialIdentityStorage first(open());
             check(first.save({kNonAscii, kPassword}) == 0, "save failed");
             std::pair<std::string, std::string> held;
             first.get(&held);
             check(!first.isStored() && held.first.empty(), "a save changed what was held since opening");
             CredentialIdentityStorage next(open());
             std::pair<std::string, std::string> got;
             check(next.isStored(), "saved entry not found by the next run");
             check(next.get(&got) == 0 && got.first == kNonAscii, "user name changed: " + got.first);
             check(got.second == kPassword, "password changed");
             next.clear();
             check(!next.isStored() && next.get(&got) == 0 && got.first.empty(), "clear kept the held texts");
             check(!CredentialIdentityStorage(open()).isStored(), "clear left the entry");
         }},
        {"clear deletes the outside-service entry and keeps the held text",
         [&] {
             check(CredentialIdentityExternSvcStorage(open()).save(R"({"externalServicesCredentials":[]})") == 0,
                   "save failed");
             CredentialIdentityExternSvcStorage external(open());
             check(external.isStored() && external.get() == R"({"externalServicesCredentials":[]})",
                   "stored text not read");
             external.clear();
             check(!external.isStored() && external.get() == R"({"externalServicesCredentials":[]})",
                   "clear changed the held text");
             check(!CredentialIdentityExternSvcStorage(open()).isStored(), "clear left the entry");
         }},
        {"the three entries are apart",
         [&] {
             CredentialIdentityDeviceStorage(open()).save("device text");
             CredentialIdentityExternSvcStorage(open()).save("external text");
             check(CredentialIdentityDeviceStorage(open()).get() == "device text", "device entry overwritten");
             check(CredentialIdentityExternSvcStorage(open()).get() == "external text", "external entry overwritten");
             CredentialIdentityDeviceStorage(open()).clear();
             check(CredentialIdentityExternSvcStorage(open()).isStored(), "clearing one entry removed another");
         }},
    };
    for (const Case& c : cases) {
        const size_t before = failures.size();
        c.run();
        for (size_t i = before; i < failures.size(); ++i)
            failures[i] = std::string(c.name) + ": " + failures[i];
    }
    // The last run leaves the account entry behind for the outside look-up.
    CredentialIdentityStorage(open()).save({kNonAscii, kPassword});
    return failures;
}

TEST(CredentialStores, FileStoreTable) {
    kztest::TempDir dir;
    const std::string folder = dir.file("config/Kavex");
    for (const std::string& f : storeTable([&] { return std::make_shared<FileCredentialStore>(folder); }))
        ADD_FAILURE() << f;
    struct stat st;
    ASSERT_EQ(0, stat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    for (const char* target : {kAccountCredentialTarget, kExternalCredentialTarget}) {
        ASSERT_EQ(0, stat(FileCredentialStore(folder).pathOf(target).c_str(), &st)) << target;
        EXPECT_EQ(0600u, st.st_mode & 0777) << target;
    }
    if (kztest::haveProgram("jq")) {
        const auto r = kztest::runCommand({"jq", "-r", ".user", FileCredentialStore(folder).pathOf(kAccountCredentialTarget)});
        EXPECT_EQ(kNonAscii + "\n", r.output);
    }
}

// A folder that cannot be written, and (which holds also for root) a file
// where the folder belongs: the save reports -1 and nothing is half-written.
TEST(CredentialStores, AnUnwritableFolderRefusesTheSave) {
    kztest::TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("ro").c_str(), 0500));
    ASSERT_TRUE(kztest::writeFile(dir.file("blocked"), "a file where the folder belongs"));
    std::vector<std::string> folders = {dir.file("blocked")};
    if (geteuid() != 0)
        folders.push_back(dir.file("ro"));
    for (const std::string& folder : folders) {
        auto store = std::make_shared<FileCredentialStore>(folder);
        EXPECT_EQ(-1, CredentialIdentityStorage(store).save({"user", "pw"})) << folder;
        EXPECT_EQ(-1, CredentialIdentityDeviceStorage(store).save("text")) << folder;
        EXPECT_FALSE(CredentialIdentityStorage(store).isStored()) << folder;
    }
    EXPECT_EQ("a file where the folder belongs", kztest::readFile(dir.file("blocked")));
}

TEST(CredentialStores, WithoutASessionBusTheFileStoreIsChosen) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved ? saved : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("KAVEX_CREDENTIAL_STORE");
    std::shared_ptr<CredentialStore> store = openCredentialStore();
    ASSERT_NE(nullptr, store);
    EXPECT_STREQ("file", store->kind());
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

KZTEST_CHILD_ROLE(SecretServiceStoreTable) {
    if (!SecretServiceCredentialStore::open()) {
        std::cout << "no usable Secret Service\n";
        return 2;
    }
    const std::vector<std::string> failures =
        storeTable([] { return std::shared_ptr<CredentialStore>(SecretServiceCredentialStore::open()); });
    for (const std::string& f : failures)
        std::cout << "FAILED " << f << "\n";
    unsetenv("KAVEX_CREDENTIAL_STORE");
    std::cout << "chosen store: " << openCredentialStore()->kind() << "\n";
    return failures.empty() ? 0 : 1;
}

TEST(CredentialStores, SecretServiceTable) {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
        if (!kztest::haveProgram(tool)) {
            kztest::reportMissingTool(tool);
            return;
        }
    }
    // A private session whose keyring is unlocked with a throw-away password;
    // secret-tool, which nobody here wrote, then finds what the table left.
    const std::string script =
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 3\n"
        "KZTEST_CHILD_ROLE=SecretServiceStoreTable /proc/" + std::to_string(getpid()) + "/exe || exit $?\n"
        "printf 'looked up: '; secret-tool lookup target Kavex_Desktop_App\n";
    const kztest::CommandResult r = kztest::runCommand({"dbus-run-session", "--", "sh", "-c", script});
    if (r.exitCode == 3 || r.output.find("no usable Secret Service") != std::string::npos) {
        kztest::reportMissingTool("an unlockable gnome-keyring (" + r.output + ")");
        return;
    }
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("chosen store: Secret Service")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("looked up: " + kPassword)) << r.output;
}

}  // namespace
