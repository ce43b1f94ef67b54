/*
 * Keeps each credential entry as a small JSON object with "user" and "secret", in a file named
 * after its target. write builds the text in memory and hands it to replaceFileContents with mode
 * 0600; read takes it back through a reader with a size limit. openCredentialStore turns to these
 * files when KAVEX_CREDENTIAL_STORE is "file" or the Secret Service does not open, and returns
 * null when no configuration directory is found.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "app-desktop/identityservice/credential_store.h"
#include "plugin/proxies/identity_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/no_replace_writer.h"

namespace {

// A whole small file, refused when it is a link or not a regular file.
bool readEntryFile(const std::string& path, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    // The limit is exclusive and is tested once, before the first read; a folder or a device fails
    // the S_ISREG test.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20);
    while (ok) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt read before any byte has arrived, so the same read is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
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
    return it != object.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}

}  // namespace

FileCredentialStore::FileCredentialStore(std::string folder) : m_folder(std::move(folder)) {}

std::string FileCredentialStore::pathOf(const std::string& target) const { return m_folder + "/" + target + ".json"; }

bool FileCredentialStore::read(const std::string& target, CredentialEntry* entry) {
    std::string text;
    // A file that is absent or refused ends here without a log line; only text that was read but
    // is not a JSON object is logged below.
    if (!readEntryFile(pathOf(target), &text))
        return false;
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    // Parse copies the strings into the document, so the text can be wiped before the members are
    // fetched.
    wipeSecret(text);
    if (doc.HasParseError() || !doc.IsObject()) {
        KX_LOG_ERROR("%s: the entry %s is not readable\n", "FileCredentialStore::read", target.c_str());
        return false;
    }
    // A missing member becomes an empty string and the result is still true, so true does not
    // promise a filled secret.
    entry->user = stringMember(doc, "user");
    entry->secret = stringMember(doc, "secret");
    return true;
}

bool FileCredentialStore::write(const std::string& target, const CredentialEntry& entry) {
    std::error_code ignored;
    // mkdir makes only one level, so the parents come first. An error here can be dropped: if a
    // parent is still missing, the mkdir below fails and is logged.
    std::filesystem::create_directories(std::filesystem::path(m_folder).parent_path(), ignored);
    // The mode 0700 applies only to a folder made by this call; one that exists already keeps its
    // mode.
    if (mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        KX_LOG_ERROR("%s: cannot make %s: %s\n", "FileCredentialStore::write", m_folder.c_str(), std::strerror(errno));
        return false;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("user");
    // The length is passed along so that a NUL inside the text does not cut it short.
    writer.String(entry.user.c_str(), rapidjson::SizeType(entry.user.size()));
    writer.Key("secret");
    writer.String(entry.secret.c_str(), rapidjson::SizeType(entry.secret.size()));
    writer.EndObject();
    std::string text(buffer.GetString(), buffer.GetSize());
    // The buffer held the secret too.
    std::memset(const_cast<char*>(buffer.GetString()), 0, buffer.GetSize());
    const WriteFileResult r = replaceFileContents(pathOf(target), text, 0600);
    // Wiped before the result is examined, so the failure path is covered as well.
    wipeSecret(text);
    if (!r.ok()) {
        KX_LOG_ERROR("%s: %s\n", "FileCredentialStore::write", r.message.c_str());
        return false;
    }
    return true;
}

bool FileCredentialStore::remove(const std::string& target) {
    // An entry that was not there counts as removed.
    return unlink(pathOf(target).c_str()) == 0 || errno == ENOENT;
}

std::shared_ptr<CredentialStore> openCredentialStore() {
    const char* choice = std::getenv("KAVEX_CREDENTIAL_STORE");
    // Only the exact text "file" skips the Secret Service; another value acts like an unset
    // variable.
    if (!choice || std::strcmp(choice, "file") != 0) {
        if (std::unique_ptr<SecretServiceCredentialStore> secrets = SecretServiceCredentialStore::open())
            return std::shared_ptr<CredentialStore>(std::move(secrets));
    }
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (!files)
        return nullptr;
    const KavexFileURI folder = files->configDirectory();
    if (!folder || folder->getAbsolutePath().empty())
        return nullptr;
    KX_LOG_INFO("%s: credentials are kept in files of %s\n", "openCredentialStore", folder->getAbsolutePath().c_str());
    return std::make_shared<FileCredentialStore>(folder->getAbsolutePath());
}
