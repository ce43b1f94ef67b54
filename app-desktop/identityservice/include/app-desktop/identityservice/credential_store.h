#pragma once
// The system's credential store as the identity service uses it: entries
// named by a target ("Kavex_Desktop_App", ...), each holding a user name and
// a secret text, both UTF-8.
//
// Secrets are never written in the clear. They live in the Secret Service
// (libsecret; one schema, the target and the user name as attributes "target"
// and "user") when a session bus and an unlocked default keyring answer;
// otherwise in memory for this run only, and the user signs in again next
// time. Earlier versions kept plain files in the user's configuration folder:
// those are moved into the store at start and deleted either way.
// Objects are used by one thread at a time.
#include <map>
#include <memory>
#include <string>

struct CredentialEntry {
    std::string user;
    std::string secret;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // "Secret Service" or "memory", for log lines.
    virtual const char* kind() const = 0;
    // True when entries outlive this run.
    virtual bool persistent() const = 0;
    // True with the entry when it exists and reads.
    virtual bool read(const std::string& target, CredentialEntry* entry) = 0;
    // Replaces the entry; false (logged, never with the secret) when the store
    // refuses, and then the entry it had stays.
    virtual bool write(const std::string& target, const CredentialEntry& entry) = 0;
    // True when no entry of that target is left.
    virtual bool remove(const std::string& target) = 0;
};

// Entries for this run only; secrets are wiped when replaced or removed.
class MemoryCredentialStore : public CredentialStore {
public:
    ~MemoryCredentialStore() override;
    const char* kind() const override { return "memory"; }
    bool persistent() const override { return false; }
    bool read(const std::string& target, CredentialEntry* entry) override;
    bool write(const std::string& target, const CredentialEntry& entry) override;
    bool remove(const std::string& target) override;

private:
    std::map<std::string, CredentialEntry> m_entries;
};

class SecretServiceCredentialStore : public CredentialStore {
public:
    // Null when no session bus, no Secret Service, or no unlocked default
    // collection answers (storing would then need a prompt nobody sees).
    static std::unique_ptr<SecretServiceCredentialStore> open();
    ~SecretServiceCredentialStore() override;
    const char* kind() const override { return "Secret Service"; }
    bool persistent() const override { return true; }
    bool read(const std::string& target, CredentialEntry* entry) override;
    // Stores the new entry first and only then removes entries of the target
    // under other user names, so a refused store leaves the old one.
    bool write(const std::string& target, const CredentialEntry& entry) override;
    bool remove(const std::string& target) override;

private:
    SecretServiceCredentialStore() = default;
};

// The Secret Service when it answers, else the memory store (logged as a
// warning). KAVEX_CREDENTIAL_STORE=memory chooses the memory store.
std::shared_ptr<CredentialStore> openCredentialStore();

// The plain entry files of earlier versions: "<folder>/<target>.json" with
// {"user": ..., "secret": ...}, read only to move them away.
class LegacyCredentialFiles {
public:
    // The user's configuration folder ($XDG_CONFIG_HOME/Kavex).
    LegacyCredentialFiles();
    explicit LegacyCredentialFiles(std::string folder) : m_folder(std::move(folder)) {}
    std::string pathOf(const std::string& target) const;
    bool read(const std::string& target, CredentialEntry* entry) const;
    // Moves every entry file into the store, unless the store already holds
    // that target, and deletes each file once the store holds its target (or
    // it has no credential to move); a file the store refuses stays. Returns
    // how many files there were.
    int moveInto(CredentialStore& store) const;
    // Deletes every entry file; true when none is left.
    bool removeAll() const;

private:
    std::string m_folder;
};
