#pragma once
// The identity service's three credential entries: the account's user name
// and password, the outside-service tokens and the computer's device
// credentials. Each store reads its entry once, when it is made: isStored()
// says whether the entry existed then (and has not been cleared since); a
// save during the run does not change it, and get() of the account store
// keeps returning what was there at the start.
//
// Used by the identity service's bus thread only.
#include <memory>
#include <string>
#include <utility>

class CredentialStore;

constexpr const char* kAccountCredentialTarget = "Kavex_Desktop_App";
constexpr const char* kExternalCredentialTarget = "Kavex_External_Credentials";
constexpr const char* kDeviceCredentialTarget = "Kavex_Device_Credentials";

// True when the store has an entry of that target that reads.
bool credentialExists(CredentialStore& store, const std::string& target);

class IdentityStorage {
public:
    virtual ~IdentityStorage() = default;
    // (user name, password): 0, or -1 for an empty text or a refused write.
    virtual int save(const std::pair<std::string, std::string>& credentials) = 0;
    virtual bool isStored() const { return m_stored; }
    virtual int get(std::pair<std::string, std::string>* credentials) = 0;
    virtual int clear() = 0;

protected:
    bool m_stored = false;
};

// The outside-service tokens: one text.
class IdentityExternSvcStorage {
public:
    virtual ~IdentityExternSvcStorage() = default;
    // 0, or -1 for an empty text or a refused write.
    virtual int save(const std::string& text) = 0;
    virtual bool isStored() const { return m_stored; }
    virtual std::string get() = 0;
    // Deletes the entry; get() still returns the text held.
    virtual int clear() = 0;

protected:
    bool m_stored = false;
};

// The computer's device credentials: one text.
class IdentityDeviceStorage {
public:
    virtual ~IdentityDeviceStorage() = default;
    // 0, or -1 for an empty text or a refused write.
    virtual int save(const std::string& text) = 0;
    virtual bool isStored() const { return m_stored; }
    virtual std::string get() = 0;
    // Deletes the entry; get() still returns the text held.
    virtual int clear() = 0;

protected:
    bool m_stored = false;
};

// Over an entry of the system's credential store.
class CredentialIdentityStorage : public IdentityStorage {
public:
    explicit CredentialIdentityStorage(std::shared_ptr<CredentialStore> store);
    ~CredentialIdentityStorage() override;
    int save(const std::pair<std::string, std::string>& credentials) override;
    int get(std::pair<std::string, std::string>* credentials) override;
    // Deletes the entry and forgets the held user name and password.
    int clear() override;

private:
    std::shared_ptr<CredentialStore> m_store;
    std::string m_username, m_password;
};

// The outside-service and device entries: the entry's user name is its target.
template <class Interface>
class CredentialTextStorage : public Interface {
public:
    CredentialTextStorage(std::shared_ptr<CredentialStore> store, const char* target);
    ~CredentialTextStorage() override;
    int save(const std::string& text) override;
    std::string get() override { return m_text; }
    int clear() override;

private:
    std::shared_ptr<CredentialStore> m_store;
    const char* m_target;
    std::string m_text;
};

class CredentialIdentityExternSvcStorage : public CredentialTextStorage<IdentityExternSvcStorage> {
public:
    explicit CredentialIdentityExternSvcStorage(std::shared_ptr<CredentialStore> store)
        : CredentialTextStorage(std::move(store), kExternalCredentialTarget) {}
};

class CredentialIdentityDeviceStorage : public CredentialTextStorage<IdentityDeviceStorage> {
public:
    explicit CredentialIdentityDeviceStorage(std::shared_ptr<CredentialStore> store)
        : CredentialTextStorage(std::move(store), kDeviceCredentialTarget) {}
};

// Used when no credential store can be had: nothing is kept.
class DummyIdentityStorage : public IdentityStorage {
public:
    int save(const std::pair<std::string, std::string>&) override { return 0; }
    int get(std::pair<std::string, std::string>*) override { return -1; }
    int clear() override { return 0; }
};

class DummyIdentityExternSvcStorage : public IdentityExternSvcStorage {
public:
    int save(const std::string&) override { return 0; }
    std::string get() override { return std::string(); }
    int clear() override { return 0; }
};
