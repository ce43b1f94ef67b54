/*
 * Chooses where credentials live for this run and moves plain credential files there.
 * openCredentialStore prefers the Secret Service and otherwise returns a store held in a map, so a
 * caller gets a store either way. The file class derives one path per target from the
 * configuration directory; its moveInto writes a file's entry to the store only where the store
 * has none, and then deletes the file unless that write was refused.
 */
#include "app-desktop/identityservice/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <rapidjson/document.h>

#include "app-desktop/identityservice/identity_storage.h"
#include "plugin/proxies/identity_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace {

constexpr const char* kTargets[] = {kAccountCredentialTarget, kExternalCredentialTarget, kDeviceCredentialTarget};

// A whole small file, refused when it is a link or not a regular file.
bool readEntryFile(const std::string& path, std::string* text) {
    // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link, and O_CLOEXEC
    // keeps the descriptor out of programs started later with exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    // The checks run on the open descriptor, so the file checked is the file read. The size must
    // be below 1 << 20: 1048575 bytes pass, 1048576 do not.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20);
    while (ok) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file and means success. After a negative count the result is
            // false, and *text may already hold the part read before the error.
            ok = n == 0;
            break;
        }
        text->append(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}

std::string stringMember(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    // A missing member and one of another type both give an empty string. The explicit length
    // keeps text that follows an embedded NUL.
    return it != object.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}

void wipeEntry(CredentialEntry& entry) {
    wipeSecret(entry.secret);
    entry.user.clear();
}

}  // namespace

MemoryCredentialStore::~MemoryCredentialStore() {
    for (auto& [target, entry] : m_entries)
        wipeEntry(entry);
}

bool MemoryCredentialStore::read(const std::string& target, CredentialEntry* entry) {
    auto it = m_entries.find(target);
    if (it == m_entries.end())
        return false;
    *entry = it->second;
    return true;
}

bool MemoryCredentialStore::write(const std::string& target, const CredentialEntry& entry) {
    CredentialEntry& kept = m_entries[target];
    // For a new target operator[] has just made an empty entry, so the wipe does nothing. For a
    // known one the old secret must go before the assignment, which may reuse or free its buffer
    // without erasing it.
    wipeEntry(kept);
    kept = entry;
    return true;
}

bool MemoryCredentialStore::remove(const std::string& target) {
    auto it = m_entries.find(target);
    if (it != m_entries.end()) {
        wipeEntry(it->second);
        m_entries.erase(it);
    }
    // An absent target counts as removed, so a repeated call succeeds too.
    return true;
}

std::shared_ptr<CredentialStore> openCredentialStore() {
    const char* choice = std::getenv("KAVEX_CREDENTIAL_STORE");
    // A variable set to an empty text counts as unset. With any other value the Secret Service is
    // not tried at all.
    const bool memoryAsked = choice && *choice;
    if (!memoryAsked) {
        if (std::unique_ptr<SecretServiceCredentialStore> secrets = SecretServiceCredentialStore::open())
            return std::shared_ptr<CredentialStore>(std::move(secrets));
    } else if (std::strcmp(choice, "memory") != 0) {
        KX_LOG_WARNING("%s: KAVEX_CREDENTIAL_STORE=%s is taken as \"memory\": credentials are never kept in files\n",
                       "openCredentialStore", choice);
    }
    KX_LOG_WARNING("%s: no usable Secret Service (no session bus or no unlocked keyring): credentials are kept in "
                   "memory for this run only, and the user signs in again next time\n",
                   "openCredentialStore");
    return std::make_shared<MemoryCredentialStore>();
}

LegacyCredentialFiles::LegacyCredentialFiles() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const KavexFileURI folder = files ? files->configDirectory() : nullptr;
    if (folder)
        m_folder = folder->getAbsolutePath();
}

std::string LegacyCredentialFiles::pathOf(const std::string& target) const {
    return m_folder + "/" + target + ".json";
}

bool LegacyCredentialFiles::read(const std::string& target, CredentialEntry* entry) const {
    std::string text;
    // An empty folder means that no configuration directory was found; without this test the path
    // would start at the root, as "/" plus the target.
    if (m_folder.empty() || !readEntryFile(pathOf(target), &text))
        return false;
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    wipeSecret(text);
    if (doc.HasParseError() || !doc.IsObject())
        return false;
    entry->user = stringMember(doc, "user");
    entry->secret = stringMember(doc, "secret");
    return true;
}

int LegacyCredentialFiles::moveInto(CredentialStore& store) const {
    int found = 0;
    for (const char* target : kTargets) {
        struct stat st;
        // lstat looks at a link itself and not at its target, so a link is counted and reaches the
        // unlink below although read refuses it.
        if (m_folder.empty() || ::lstat(pathOf(target).c_str(), &st) != 0)
            continue;
        ++found;
        CredentialEntry entry, present;
        const bool readable = read(target, &entry) && !entry.secret.empty();
        bool refused = false;
        // An entry already in the store wins: the file's entry is not written over it, and the
        // file is deleted all the same.
        if (readable && !store.read(target, &present)) {
            refused = !store.write(target, entry);
            if (!refused)
                KX_LOG_WARNING("%s: the plain credential file %s of an earlier version was moved into the %s store\n",
                               "LegacyCredentialFiles::moveInto", target, store.kind());
        }
        wipeEntry(entry);
        wipeEntry(present);
        // The file is the only copy of the sign-in until a store holds it.
        if (refused) {
            KX_LOG_ERROR("%s: the %s store refused the credential of the plain file %s; the file stays until a later "
                         "start moves it\n",
                         "LegacyCredentialFiles::moveInto", store.kind(), target);
            continue;
        }
        if (::unlink(pathOf(target).c_str()) != 0 && errno != ENOENT)
            KX_LOG_ERROR("%s: the plain credential file %s could not be deleted: %s\n",
                         "LegacyCredentialFiles::moveInto", target, std::strerror(errno));
        else
            KX_LOG_WARNING("%s: the plain credential file %s was deleted\n", "LegacyCredentialFiles::moveInto",
                           target);
    }
    return found;
}

// One failure does not end the loop, so the other targets are still tried. A file that is already
// absent counts as gone, and without a folder the result is true.
bool LegacyCredentialFiles::removeAll() const {
    bool gone = true;
    for (const char* target : kTargets)
        if (!m_folder.empty() && ::unlink(pathOf(target).c_str()) != 0 && errno != ENOENT)
            gone = false;
    return gone;
}
