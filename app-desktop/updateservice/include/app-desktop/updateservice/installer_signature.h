#pragma once
// The check a downloaded installer passes before it may run: a detached
// Ed25519 signature (64 bytes, over the whole file) made with the publisher's
// key that the installed configuration pins, and a place only the user can
// change. Stateless and thread-safe.
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kInstallerKeyBytes = 32;

struct InstallerCheck {
    bool ok = false;
    std::string reason;  // why it failed, for the log
};

// True when the raw Ed25519 public key can vouch for an installer: 32 bytes
// that decode canonically to a point of the curve's prime-order group (so not
// the all-zero key, nor any other key of small order). Otherwise false, with
// the reason in why (may be null).
bool usableInstallerKey(const std::vector<uint8_t>& publicKey, std::string* why);

// Verifies the installer at root/relativePath against signaturePath. root and
// every folder below it on the way must be real folders (no symbolic link)
// owned by this user and writable by nobody else; the installer a regular file
// of this user, reached without following a link. A key that
// usableInstallerKey refuses fails every installer. On success, and only then,
// the installer is made executable (mode 0700) through the same open file.
InstallerCheck verifyInstaller(const std::string& root, const std::string& relativePath,
                               const std::string& signaturePath, const std::vector<uint8_t>& publicKey);

// Makes the folder (mode 0700) when missing, or narrows an existing one of this
// user to 0700; false when it cannot, or it is no folder of this user.
bool makePrivateFolder(const std::string& path);
