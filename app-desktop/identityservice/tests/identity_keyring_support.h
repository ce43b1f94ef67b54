#pragma once
// The identity tests' view of the credential store the service uses: the
// test process's gnome-keyring, with the three entries emptied for each test.
#include <memory>
#include <string>

#include "app-desktop/identityservice/credential_store.h"
#include "app-desktop/identityservice/identity_storage.h"
#include "identity_test_support.h"

namespace idtest {

class KeyringEnvironment : public Environment {
public:
    explicit KeyringEnvironment(const kztest::HttpsFake& fake, Keyring keyring = WithKeyring)
        : Environment(fake, keyring) {
        if (!kztest::SecretServiceSession::shared())
            return;
        m_keyring = SecretServiceCredentialStore::open();
        if (keyring == WithKeyring && m_keyring)
            for (const char* target : {kAccountCredentialTarget, kExternalCredentialTarget, kDeviceCredentialTarget})
                m_keyring->remove(target);
    }
    // False (reported as a missing tool) when no gnome-keyring came up.
    bool keyringUp() const { return m_keyring != nullptr; }
    CredentialStore& keyring() const { return *m_keyring; }
    // What a keyring entry holds right now, "user|secret" ("" when absent).
    std::string entry(const char* target) const {
        CredentialEntry e;
        return m_keyring && m_keyring->read(target, &e) ? e.user + "|" + e.secret : std::string();
    }

private:
    std::unique_ptr<CredentialStore> m_keyring;
};

}  // namespace idtest
