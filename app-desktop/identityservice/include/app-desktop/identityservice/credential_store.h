#pragma once
// The system's credential store as the identity service uses it: entries
// named by a target ("Kavex_Desktop_App", ...), each holding a user name and
// a secret text, both UTF-8.
//
// Two stores: the Secret Service (libsecret; one schema, the target and the
// user name as attributes "target" and "user"), used when a session bus and
// an unlocked default keyring answer; otherwise one file per entry (mode
// 0600, written through a temporary file) in the user's configuration folder.
// Objects are used by one thread at a time.
#include <memory>
#include <string>

struct CredentialEntry {
    std::string user;
    std::string secret;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // "Secret Service" or "file", for log lines.
    virtual const char* kind() const = 0;
    // True with the entry when it exists and reads.
    virtual bool read(const std::string& target, CredentialEntry* entry) = 0;
    // Replaces the entry; false (logged, never with the secret) when the store refuses.
    virtual bool write(const std::string& target, const CredentialEntry& entry) = 0;
    // True when no entry of that target is left.
    virtual bool remove(const std::string& target) = 0;
};

// "<folder>/<target>.json": {"user": ..., "secret": ...}. The folder is made
// (0700) on the first write.
class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(std::string folder);
    const char* kind() const override { return "file"; }
    bool read(const std::string& target, CredentialEntry* entry) override;
    bool write(const std::string& target, const CredentialEntry& entry) override;
    bool remove(const std::string& target) override;
    std::string pathOf(const std::string& target) const;

private:
    std::string m_folder;
};

class SecretServiceCredentialStore : public CredentialStore {
public:
    // Null when no session bus, no Secret Service, or no unlocked default
    // collection answers (storing would then need a prompt nobody sees).
    static std::unique_ptr<SecretServiceCredentialStore> open();
    ~SecretServiceCredentialStore() override;
    const char* kind() const override { return "Secret Service"; }
    bool read(const std::string& target, CredentialEntry* entry) override;
    bool write(const std::string& target, const CredentialEntry& entry) override;
    bool remove(const std::string& target) override;

private:
    SecretServiceCredentialStore() = default;
};

// The Secret Service when it answers, else the file store in the user's
// configuration folder. KAVEX_CREDENTIAL_STORE=file chooses the file store.
std::shared_ptr<CredentialStore> openCredentialStore();
