// The three credential entries over both stores: one table of cases run over
// the memory store and over the Secret Service of the test process's private
// D-Bus session with an unlocked gnome-keyring.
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
#include "testsupport/secret_service.h"
#include "testsupport/testsupport.h"

namespace {

// Both texts mix multi-byte UTF-8 with spaces, and the password adds quotes and a backslash, so a
// store that re-encodes or escapes on one side only changes them visibly.
const std::string kNonAscii = "J\xC3\xBCrgen.\xC3\x98stergaard@example.com \xE2\x9C\x93";
const std::string kPassword = "p\xC3\xA4ss w\xC3\xB6rd \"quoted\" \\ back";

// The cases every store must pass; failures come back as texts (the Secret
// Service half runs outside GoogleTest).
std::vector<std::string> storeTable(const std::function<std::shared_ptr<CredentialStore>()>& open) {
    std::vector<std::string> failures;
    // Records a failure and carries on, so one run of the table reports all the checks that fail
    // and not just the first.
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };
    // Each case opens its storages through open, so a new storage object stands for a new run of
    // the program over the same entries.
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"an absent entry is not stored and gives nothing",
         [&] {
             CredentialIdentityStorage account(open());
             // Filled with "x" and "y" beforehand so that the check shows get overwriting them
             // with empty texts, not merely leaving them alone.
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
             // Looks through a newly constructed storage, because isStored on the object that
             // saved does not follow a save.
             check(!CredentialIdentityStorage(open()).isStored(), "a refused save wrote the entry");
         }},
        {"a non-ASCII user name and password read back unchanged in the next run",
         [&] {
             CredentialIdentityStorage first(open());
             check(first.save({kNonAscii, kPassword}) == 0, "save failed");
             std::pair<std::string, std::string> held;
             first.get(&held);
             // The first object was constructed over an empty store, so it must go on answering as
             // empty although its save succeeded.
             check(!first.isStored() && held.first.empty(), "a save changed what was held since opening");
             CredentialIdentityStorage next(open());
             std::pair<std::string, std::string> got;
             check(next.isStored(), "saved entry not found by the next run");
             check(next.get(&got) == 0 && got.first == kNonAscii, "user name changed: " + got.first);
             check(got.second == kPassword, "password changed");
             next.clear();
             // Checks the object that cleared; the next line opens another one to show that the
             // store's entry went too, not just the held copy.
             check(!next.isStored() && next.get(&got) == 0 && got.first.empty(), "clear kept the held texts");
             check(!CredentialIdentityStorage(open()).isStored(), "clear left the entry");
         }},
        {"clear deletes the outside-service entry and keeps the held text",
         [&] {
             check(CredentialIdentityExternSvcStorage(open()).save(R"({"externalServicesCredentials":[]})") == 0,
                   "save failed");
             // A second object is needed here: the temporary above wrote the entry, but only a
             // storage constructed afterwards reports it as stored.
             CredentialIdentityExternSvcStorage external(open());
             check(external.isStored() && external.get() == R"({"externalServicesCredentials":[]})",
                   "stored text not read");
             external.clear();
             // Unlike the account storage, this one drops its stored flag on clear and still
             // returns the text it held.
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
             // Deleting by target must hit one target: the external entry written beside it has to
             // survive.
             CredentialIdentityDeviceStorage(open()).clear();
             check(CredentialIdentityExternSvcStorage(open()).isStored(), "clearing one entry removed another");
         }},
    };
    for (const Case& c : cases) {
        // Marks where this case's failures begin. If two were recorded earlier and the case adds
        // one, only index 2 gets this case's name in front.
        const size_t before = failures.size();
        c.run();
        for (size_t i = before; i < failures.size(); ++i)
            failures[i] = std::string(c.name) + ": " + failures[i];
    }
    // The last run leaves the account entry behind for the outside look-up.
    CredentialIdentityStorage(open()).save({kNonAscii, kPassword});
    return failures;
}

TEST(CredentialStores, MemoryStoreTable) {
    // One store stands for the runs of one process.
    auto store = std::make_shared<MemoryCredentialStore>();
    // The lambda hands out the same store each time, so what one storage object writes is there
    // for the next one opened.
    for (const std::string& f : storeTable([&] { return store; }))
        ADD_FAILURE() << f;
    EXPECT_FALSE(store->persistent());
}

TEST(CredentialStores, WithoutASessionBusTheMemoryStoreIsChosen) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied because the pointer from getenv may no longer be valid once unsetenv has
    // run.
    const std::string keep = saved ? saved : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("KAVEX_CREDENTIAL_STORE");
    std::shared_ptr<CredentialStore> store = openCredentialStore();
    ASSERT_NE(nullptr, store);
    EXPECT_STREQ("memory", store->kind());
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

// Refuses every write, as a keyring can.
struct RefusingStore : MemoryCredentialStore {
    // Only write is overridden; read and remove still work on the memory entries, so a test can
    // place an entry through the base class and find it again.
    bool write(const std::string&, const CredentialEntry&) override { return false; }
};

// The texts go into the JSON without escaping, so callers must pass none with quotes or
// backslashes. Raw bytes that are not UTF-8 pass through, which a keyring test below relies on.
std::string legacyFile(const std::string& user, const std::string& secret) {
    return "{\"user\": \"" + user + "\", \"secret\": \"" + secret + "\"}";
}

// A plain credential file of an earlier version goes once the store holds a
// sign-in for its target, and stays, unchanged, while the store refuses it.
TEST(CredentialStores, APlainFileGoesOnlyOnceTheStoreHoldsItsSignIn) {
    const std::string text = legacyFile("old@example.com", "old-pw");
    // The third case uses the refusing store as well: its file can go only because a sign-in is
    // already held, not because a write went through.
    struct Case {
        const char* name;
        std::shared_ptr<MemoryCredentialStore> store;
        bool alreadyHeld, fileStays;
        const char* user;  // what the store then holds, "" for nothing
    } cases[] = {
        {"the store takes it", std::make_shared<MemoryCredentialStore>(), false, false, "old@example.com"},
        {"the store refuses it", std::make_shared<RefusingStore>(), false, true, ""},
        {"the store holds a sign-in already", std::make_shared<RefusingStore>(), true, false, "new@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kztest::TempDir dir;
        const LegacyCredentialFiles files(dir.path());
        ASSERT_TRUE(kztest::writeFile(files.pathOf(kAccountCredentialTarget), text));
        // The qualified call skips the override, which is the one way to get an entry into a
        // RefusingStore.
        if (c.alreadyHeld)
            c.store->MemoryCredentialStore::write(kAccountCredentialTarget, {"new@example.com", "new-pw"});
        // The count is 1 in all three cases, even where the store refuses, so it does not tell
        // whether the file was moved.
        EXPECT_EQ(1, files.moveInto(*c.store));
        EXPECT_EQ(c.fileStays, ::access(files.pathOf(kAccountCredentialTarget).c_str(), F_OK) == 0);
        if (c.fileStays)
            EXPECT_EQ(text, kztest::readFile(files.pathOf(kAccountCredentialTarget)));
        CredentialEntry held;
        // A user text of "" in the table means read must find nothing; held then stays empty and
        // the comparison below still holds.
        EXPECT_EQ(*c.user != 0, c.store->read(kAccountCredentialTarget, &held));
        EXPECT_EQ(c.user, held.user);
    }
}

// Runs against the real keyring of the test process and skips its tests when none came up.
class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        session = kztest::SecretServiceSession::shared();
        if (!session)
            GTEST_SKIP() << "no gnome-keyring";
        unsetenv("KAVEX_CREDENTIAL_STORE");
        // The session is shared between tests and the table leaves an account entry behind, so
        // each test starts by deleting all three entries.
        for (const char* target : {kAccountCredentialTarget, kExternalCredentialTarget, kDeviceCredentialTarget})
            open()->remove(target);
    }
    // Connects anew on each call and hands back a null pointer when the Secret Service cannot be
    // used.
    static std::shared_ptr<CredentialStore> open() {
        return std::shared_ptr<CredentialStore>(SecretServiceCredentialStore::open());
    }
    kztest::SecretServiceSession* session = nullptr;
};

TEST_F(SecretService, StoreTable) {
    // Checked first so that an unusable keyring shows up as one clear failure and not as a whole
    // table of them.
    ASSERT_NE(nullptr, open());
    for (const std::string& f : storeTable(open))
        ADD_FAILURE() << f;
    EXPECT_STREQ("Secret Service", openCredentialStore()->kind());
    // secret-tool, which nobody here wrote, finds what the table left.
    EXPECT_EQ(kPassword, session->lookup("target", kAccountCredentialTarget));
}

// A store the keyring refuses (a user name that is not UTF-8) keeps the entry
// it had; a new user name replaces the old entry instead of standing beside it.
TEST_F(SecretService, TheOldEntryGoesOnlyOnceTheNewOneIsStored) {
    auto store = open();
    ASSERT_TRUE(store->write(kAccountCredentialTarget, {"first@example.com", "pw-1"}));
    // The bytes FF FE cannot occur in UTF-8. The write must answer false and leave pw-1 readable,
    // which the next checks show.
    EXPECT_FALSE(store->write(kAccountCredentialTarget, {"bad \xff\xfe user", "pw-2"}));
    CredentialEntry entry;
    ASSERT_TRUE(store->read(kAccountCredentialTarget, &entry));
    EXPECT_EQ("first@example.com", entry.user);
    EXPECT_EQ("pw-1", entry.secret);

    // The user name is one of the attributes, so the keyring itself would keep both entries; write
    // has to delete the first one.
    ASSERT_TRUE(store->write(kAccountCredentialTarget, {"second@example.com", "pw-3"}));
    // --all matters: without it the search could print a single match and hide a leftover entry.
    const auto found = kztest::runCommand({"secret-tool", "search", "--all", "target", kAccountCredentialTarget});
    EXPECT_EQ(std::string::npos, found.output.find("first@example.com")) << found.output;
    EXPECT_NE(std::string::npos, found.output.find("second@example.com")) << found.output;
    EXPECT_EQ("pw-3", session->lookup("target", kAccountCredentialTarget));
}

// The keyring refuses a user name that is not UTF-8: the plain file keeps
// the sign-in, and a later start with a name it takes moves it.
TEST_F(SecretService, APlainFileTheKeyringRefusesKeepsTheSignIn) {
    kztest::TempDir dir;
    const LegacyCredentialFiles files(dir.path());
    const std::string path = files.pathOf(kAccountCredentialTarget);
    ASSERT_TRUE(kztest::writeFile(path, legacyFile("bad \xff\xfe user", "pw-1")));
    // The answer is 1 although the keyring refuses the entry; what shows the refusal is the file
    // still being there and the failed read.
    EXPECT_EQ(1, files.moveInto(*open()));
    EXPECT_EQ(0, ::access(path.c_str(), F_OK));
    CredentialEntry entry;
    EXPECT_FALSE(open()->read(kAccountCredentialTarget, &entry));

    // Writes the same path again with a name the keyring accepts, which stands for the later
    // start.
    ASSERT_TRUE(kztest::writeFile(path, legacyFile("good@example.com", "pw-2")));
    EXPECT_EQ(1, files.moveInto(*open()));
    EXPECT_NE(0, ::access(path.c_str(), F_OK));
    EXPECT_EQ("pw-2", session->lookup("target", kAccountCredentialTarget));
}

}  // namespace
