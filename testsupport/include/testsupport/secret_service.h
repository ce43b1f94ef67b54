#pragma once
// A private D-Bus session bus with an unlocked gnome-keyring on it, for the
// tests of programs that keep secrets in the Secret Service. One per test
// process: libsecret and GDBus keep their session connection for the life of
// the process, so the session is made once and lasts until the process ends.
// The test process (and every program it starts) sees it through
// DBUS_SESSION_BUS_ADDRESS.
#include <string>

namespace kztest {

class SecretServiceSession {
public:
    // Starts the session the first time (bounded waits); null when
    // dbus-daemon or gnome-keyring-daemon is missing or does not come up, which
    // is reported as a missing tool.
    static SecretServiceSession* shared();

    const std::string& address() const { return m_address; }
    // Where the daemons keep their files (the keyring among them).
    const std::string& folder() const { return m_folder; }
    // Sets DBUS_SESSION_BUS_ADDRESS to this session again (a test may have
    // unset it to look like a desktop without one).
    void useForThisProcess() const;
    // What secret-tool (a tool nobody here wrote) finds for the attributes,
    // "" when nothing.
    std::string lookup(const std::string& attribute, const std::string& value) const;

private:
    SecretServiceSession() = default;
    bool start();
    std::string m_address;
    std::string m_folder;
};

}  // namespace kztest
