/*
 * Checks a detached Ed25519 signature over an installer file and marks the file executable when it
 * matches. verifyInstaller first has the key judged by usableInstallerKey, then opens the path
 * folder by folder from root, maps the file and verifies the mapped bytes. Every step after the
 * open works on the descriptor and not on the name. The first failed step ends the check with its
 * reason.
 */
#include "app-desktop/updateservice/installer_signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kSignatureBytes = 64;

// Owns one descriptor and closes it on scope exit. It may hold the negative result of a failed
// open, and it cannot be copied because two owners would close the same number twice.
class InstallerFd {
public:
    explicit InstallerFd(int fd) : m_fd(fd) {}
    ~InstallerFd() {
        if (m_fd >= 0) close(m_fd);
    }
    InstallerFd(const InstallerFd&) = delete;
    InstallerFd& operator=(const InstallerFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// 022 covers the write bits of group and others: mode 0755 passes, 0775 does not.
bool privateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

InstallerCheck failed(std::string reason) { return InstallerCheck{false, std::move(reason)}; }

// Accepts only a regular file of exactly 64 bytes. read may return fewer bytes than asked for,
// hence the loop; an early end or an error fails the whole read.
bool readSignature(const std::string& path, unsigned char out[kSignatureBytes]) {
    InstallerFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kSignatureBytes)
        return false;
    size_t got = 0;
    while (got < kSignatureBytes) {
        const ssize_t n = read(fd.get(), out + got, kSignatureBytes - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool ed25519Verify(const std::vector<uint8_t>& key, const unsigned char* signature, const unsigned char* data,
                   size_t length) {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing and OpenSSL takes the
    // message in a single call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match; OpenSSL reports errors with 0 or negative values, which count as a
    // mismatch here.
    return EVP_DigestVerify(ctx.get(), signature, kSignatureBytes, data, length) == 1;
}

}  // namespace

// An existing folder is accepted if it belongs to this user, and its mode is tightened: 0755
// becomes 0700. lstat looks at the entry itself, so a symbolic link is refused.
bool makePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

InstallerCheck verifyInstaller(const std::string& root, const std::string& relativePath,
                               const std::string& signaturePath, const std::vector<uint8_t>& publicKey) {
    if (std::string why; !usableInstallerKey(publicKey, &why)) return failed(why);
    // openat ignores its folder descriptor for an absolute path, so a leading slash would bypass
    // the walk from root.
    if (relativePath.empty() || relativePath[0] == '/') return failed("bad installer path");

    // Walk down from root without following links, checking each folder on the way.
    InstallerFd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (rootFd.get() < 0 || fstat(rootFd.get(), &st) != 0 || !privateFolder(st))
        return failed(root + " is not a folder only this user can write");
    std::unique_ptr<InstallerFd> dir(new InstallerFd(dup(rootFd.get())));
    size_t start = 0;
    // For "a/b/setup" the loop opens and checks "a" and "b", leaving start at "setup". Empty
    // parts, "." and ".." are refused so that each step goes down one level.
    for (size_t slash; (slash = relativePath.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = relativePath.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return failed("bad installer path");
        auto next = std::make_unique<InstallerFd>(
            openat(dir->get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next->get() < 0 || fstat(next->get(), &st) != 0 || !privateFolder(st))
            return failed(part + " is not a folder only this user can write");
        dir = std::move(next);
    }
    const std::string leaf = relativePath.substr(start);
    InstallerFd file(openat(dir->get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return failed("cannot open the installer: " + std::string(strerror(errno)));
    // This fills st with the file's own data, which the length below relies on. The regular-file
    // test also stops a last part of ".."; an empty file is refused because mmap cannot map zero
    // bytes.
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size <= 0)
        return failed("the installer is not a regular file of this user");

    unsigned char signature[kSignatureBytes];
    if (!readSignature(signaturePath, signature)) return failed("no signature of 64 bytes");

    const size_t length = static_cast<size_t>(st.st_size);
    void* data = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (data == MAP_FAILED) return failed("cannot read the installer: " + std::string(strerror(errno)));
    const bool valid = ed25519Verify(publicKey, signature, static_cast<const unsigned char*>(data), length);
    // Unmapped before the result is examined, so both outcomes release the mapping.
    munmap(data, length);
    if (!valid) return failed("the signature does not match the publisher's key");
    // Changing the mode through the descriptor reaches the file that was mapped, even if its name
    // now points elsewhere.
    if (fchmod(file.get(), 0700) != 0) return failed("cannot make the installer executable");
    return InstallerCheck{true, std::string()};
}
