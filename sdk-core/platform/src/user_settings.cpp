#include "sdk-core/platform/user_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/set_aside.h"

namespace {

constexpr size_t kMaxSettingsFileSize = 16 * 1024 * 1024;

// Damaged: the file is there but holds no settings (no JSON object, too large,
// no file at all); Failed: it could not be read now; Empty: it holds nothing
// but blanks (a new store, nothing written to it yet), which reads as the
// empty object rather than as a damaged file to move aside.
enum class ReadResult { Ok, Empty, Missing, Failed, Damaged };

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Holds the lock of CreateLockedFile for one scope.
class LockedFile {
public:
    explicit LockedFile(const std::string& settingsPath)
        : m_fd(KXUserSettings_Win::CreateLockedFile(settingsPath)), m_error(m_fd < 0 ? errno : 0) {}
    ~LockedFile() {
        if (m_fd >= 0) KXUserSettings_Win::CloseLockedFile(m_fd);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    bool locked() const { return m_fd >= 0; }
    int error() const { return m_error; }  // the system error of a failed CreateLockedFile

private:
    int m_fd;
    int m_error;
};

// Damaged files are reported by setAsideDamagedFile, which moves them.
ReadResult readSettingsFile(const std::string& path, const char* who, rapidjson::Document* doc) {
    doc->SetObject();
    FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", who, errno);
        return ReadResult::Failed;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return ReadResult::Failed;
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxSettingsFileSize) return ReadResult::Damaged;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            KX_LOG_ERROR("%s: Failed to read settings file", who);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (text.size() > kMaxSettingsFileSize) return ReadResult::Damaged;
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return ReadResult::Empty;
    rapidjson::Document parsed;
    parsed.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (parsed.HasParseError() || !parsed.IsObject()) return ReadResult::Damaged;
    doc->Swap(parsed);
    return ReadResult::Ok;
}

// With the lock held: reads the file, and moves a damaged one aside so that
// the settings start from the defaults and changes are kept again.
ReadResult readOrSetAside(const std::string& path, const char* who, rapidjson::Document* doc) {
    const ReadResult result = readSettingsFile(path, who, doc);
    if (result != ReadResult::Damaged) return result;
    if (!setAsideDamagedFile(path)) return ReadResult::Failed;
    doc->SetObject();
    return ReadResult::Missing;
}

bool writeAll(int fd, const char* data, size_t size, size_t* written = nullptr) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        if (written) *written += size_t(n);
    }
    return true;
}

bool writeSettingsFile(const std::string& path, const std::string& tmpPath, const std::string& folder,
                       const rapidjson::Document& doc) {
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(sb);
    if (!doc.Accept(writer)) {
        // A value the printer refuses: nothing is written, and without this line nothing says so.
        KX_LOG_ERROR("KXUserSettings: settings could not be printed\n");
        return false;
    }
    // The temporary name is fixed: only the lock holder writes it, and a leftover
    // of a writer that died is simply overwritten.
    FdCloser fd(::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    size_t written = 0;
    bool ok = fd.get() >= 0 && writeAll(fd.get(), sb.GetString(), sb.GetSize(), &written) && ::fsync(fd.get()) == 0;
    if (fd.get() >= 0 && written == 0)
        KX_LOG_ERROR("KXUserSettings_Win::Synchronize: Wrote 0 bytes to settings file");
    int closeResult = fd.get() >= 0 ? ::close(fd.release()) : -1;
    if (!ok || closeResult != 0 || ::rename(tmpPath.c_str(), path.c_str()) != 0) {
        // The replace by rename can fail where an in-place write would not (a full disk at fsync,
        // a rename refused); the file is then left as it was, and only this line says the change is lost.
        KX_LOG_ERROR("KXUserSettings: writing %s failed (%s)\n", path.c_str(), std::strerror(errno));
        ::unlink(tmpPath.c_str());
        return false;
    }
    FdCloser dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

bool makeFolders(const std::string& folder) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool keyEquals(const rapidjson::Value& name, const std::string& key) {
    if (name.GetStringLength() != key.size()) return false;
    const char* s = name.GetString();
    for (size_t i = 0; i < key.size(); ++i) {
        char a = s[i], b = key[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

rapidjson::Value::MemberIterator findKey(rapidjson::Value& obj, const std::string& key) {
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it)
        if (keyEquals(it->name, key)) return it;
    return obj.MemberEnd();
}

// A float is stored through its shortest decimal form, so 0.1f reads back as 0.1 in the file.
double floatForJson(float value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    double d = value;
    std::from_chars(buf, res.ptr, d);
    return d;
}

using Change = std::function<bool(rapidjson::Document&)>;  // false: nothing to write

}  // namespace

// settings_json (with hasDocument standing for a null document) is KXUserSettings_Win's own;
// it lives here, with the paths and the lookup/update bodies, to keep RapidJSON out of the header.
struct KXUserSettings_Win::Impl {
    std::string folder;
    std::string tmpPath;
    bool hasDocument = false;
    rapidjson::Document settings_json;  // the parsed file; meaningful only with hasDocument

    const rapidjson::Value* lookup(const std::string& key, const char* who) {
        if (!hasDocument) {
            KX_LOG_ERROR("%s: NULL settings_json object\n", who);
            return nullptr;
        }
        auto it = findKey(settings_json, key);
        return it == settings_json.MemberEnd() ? nullptr : &it->value;
    }

    // One locked read-modify-write. The change is applied to what is on disk now,
    // not to this object's older copy, so other writers' keys survive.
    bool update(const std::string& path, const char* who, const Change& change) {
        if (!hasDocument) {
            KX_LOG_ERROR("%s: NULL settings_json object\n", who);
            return false;
        }
        LockedFile lock(path);
        if (!lock.locked()) {
            KX_LOG_ERROR("%s: CreateFile failed (%d)\n", "KXUserSettings_Win::Synchronize", lock.error());
            return false;
        }
        rapidjson::Document fresh;
        if (readOrSetAside(path, who, &fresh) == ReadResult::Failed) return false;
        bool write = change(fresh);
        if (write && !writeSettingsFile(path, tmpPath, folder, fresh)) return false;
        // The path only, without the file's contents that would follow it:
        // values are never logged (they hold tokens and user paths).
        if (write) KX_LOG_INFO("Writing to settings file %s\n", path.c_str());
        settings_json.Swap(fresh);
        return true;
    }

    bool set(const std::string& path, const char* who, const std::string& key, bool onlyWhenMissing,
             const std::function<void(rapidjson::Value*, rapidjson::Document::AllocatorType&)>& make) {
        return update(path, who, [&](rapidjson::Document& d) {
            auto& alloc = d.GetAllocator();
            auto it = findKey(d, key);
            if (it != d.MemberEnd() && onlyWhenMissing) return false;
            rapidjson::Value value;
            make(&value, alloc);
            if (it != d.MemberEnd()) {
                it->name.SetString(key.data(), rapidjson::SizeType(key.size()), alloc);
                it->value = value;
            } else {
                d.AddMember(rapidjson::Value(key.data(), rapidjson::SizeType(key.size()), alloc), value, alloc);
            }
            return true;
        });
    }
};

KXUserSettings_Win::KXUserSettings_Win(const std::string& folder) : m_impl(std::make_unique<Impl>()) {
    m_impl->folder = folder;
    m_impl->settings_json.SetObject();
    m_impl->hasDocument = GetAppSettings();
}

std::string KXUserSettings_Win::settingsFilePath() {
    if (m_impl->folder.empty()) {
        std::unique_ptr<KavexFileManager> fm(newFileManager());
        KavexFileURI appData = fm ? fm->appDataDirectory() : KavexFileURI();
        if (appData) m_impl->folder = appData->getAbsolutePath();
    }
    m_settingsPath = m_impl->folder.empty() ? std::string() : m_impl->folder + "/" + fileName;
    m_impl->tmpPath = m_settingsPath.empty() ? std::string() : m_settingsPath + ".tmp";
    return m_settingsPath;
}

// The lock lives on a file of its own beside the settings: writes replace the
// settings file by a rename, which a lock on the file itself would not survive.
// flock belongs to the open file description, so threads of one process exclude
// each other too, and the kernel drops it when a writer dies.
int KXUserSettings_Win::CreateLockedFile(const std::string& path) {
    static const char* fn = "KXUserSettings_Win::CreateLockedFile";
    const std::string lockPath = path + ".lock";
    int fd;
    do fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;  // kept for the caller's own line; logging may change errno
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", fn, error);
        errno = error;
        return -1;
    }
    // Another holder shows here as a held flock, not on the open: it is the sharing wait, with its
    // texts (silent retries of 100 ms, each 100 ms longer, up to 1900 ms). Other lock errors are
    // lock failures.
    int result = ::flock(fd, LOCK_EX | LOCK_NB);
    int attempts = 1;
    for (int wait = 100; result != 0 && errno == EWOULDBLOCK && wait < 2000; wait += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        result = ::flock(fd, LOCK_EX | LOCK_NB);
        ++attempts;
        if (result == 0) KX_LOG_INFO("%s: CreateFile success, waited %d ms\n", fn, 100 * attempts);
    }
    if (result == 0) return fd;
    int error = errno;
    if (error == EWOULDBLOCK) {
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", fn, error);
        ::close(fd);
        errno = error;
        return -1;
    }
    KX_LOG_ERROR("%s: LockFile failed (%d)\n", fn, error);
    int waited = 0;
    for (int wait = 100; wait < 2000; wait += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        waited += wait;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            KX_LOG_INFO("%s: LockFile success, waited %d ms\n", fn, waited);
            return fd;
        }
        error = errno;
    }
    KX_LOG_ERROR("%s: LockFile failed after retrying for %d ms\n", fn, 2000);
    ::close(fd);
    errno = error;
    return -1;
}

void KXUserSettings_Win::CloseLockedFile(int handle) {
    if (handle < 0) return;
    if (::flock(handle, LOCK_UN) != 0)
        KX_LOG_ERROR("%s: LockFile failed (%d)\n", "KXUserSettings_Win::CloseLockedFile", errno);
    ::close(handle);
}

bool KXUserSettings_Win::GetAppSettings() {
    static const char* fn = "KXUserSettings_Win::GetAppSettings";
    if (settingsFilePath().empty()) {
        // The one trace of a system that names no application-data folder: every setting then reads as missing.
        KX_LOG_ERROR("KXUserSettings: no application-data folder; settings are unavailable\n");
        return false;
    }
    // The application-data folder may not exist yet on a fresh account.
    if (!makeFolders(m_impl->folder)) {
        // The store makes the folder it needs; this line is the only trace when it cannot.
        KX_LOG_ERROR("KXUserSettings: cannot create folder %s (%s)\n", m_impl->folder.c_str(), std::strerror(errno));
        return false;
    }
    // What nothing could be read from starts as the empty object, and says so.
    auto startEmpty = [this]() {
        KX_LOG_ERROR("%s: Failed to read settings file", fn);
        KX_LOG_INFO("Settings file does not exist. Created empty file at %s\n", m_settingsPath.c_str());
        return true;
    };
    // Read without the lock first: writers replace the file by a rename, so a
    // read sees one whole file, old or new.
    switch (readSettingsFile(m_settingsPath, fn, &m_impl->settings_json)) {
        case ReadResult::Ok: return true;
        case ReadResult::Empty: return startEmpty();
        case ReadResult::Failed: return false;
        case ReadResult::Missing:
        case ReadResult::Damaged: break;
    }
    LockedFile lock(m_settingsPath);
    if (!lock.locked()) {
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", fn, lock.error());
        return false;
    }
    // Looked at again under the lock: another program may have replaced it meanwhile.
    switch (readOrSetAside(m_settingsPath, fn, &m_impl->settings_json)) {
        case ReadResult::Ok: return true;
        case ReadResult::Empty: return startEmpty();
        case ReadResult::Failed:
        case ReadResult::Damaged: return false;
        case ReadResult::Missing: break;
    }
    // Created, never truncated: another process may have written it meanwhile.
    FdCloser fd(::open(m_settingsPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", fn, errno);
        return false;
    }
    const ReadResult created = readSettingsFile(m_settingsPath, fn, &m_impl->settings_json);
    if (created == ReadResult::Empty) return startEmpty();
    return created == ReadResult::Ok;
}

KXUserSettings_Win::~KXUserSettings_Win() = default;

bool KXUserSettings_Win::loaded() const { return m_impl->hasDocument; }

bool KXUserSettings_Win::Synchronize() {
    return m_impl->update(m_settingsPath, "KXUserSettings_Win::Synchronize", [](rapidjson::Document&) { return true; });
}

bool KXUserSettings_Win::Reset() {
    if (m_settingsPath.empty()) return false;
    // Reset is the way out of a damaged file, so it works without a document
    // too. This object's own document stays as it was, but is not written back by a later
    // write: every write re-reads the file under the lock (so other writers' keys survive),
    // and that now gives the empty file.
    LockedFile lock(m_settingsPath);
    if (!lock.locked()) {
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", "KXUserSettings_Win::Reset", lock.error());
        return false;
    }
    // Replaced by an empty file in one rename: a reader sees the old or the empty one.
    FdCloser fd(::open(m_impl->tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0 || ::rename(m_impl->tmpPath.c_str(), m_settingsPath.c_str()) != 0) {
        KX_LOG_ERROR("%s: CreateFile failed (%d)\n", "KXUserSettings_Win::Reset", errno);
        ::unlink(m_impl->tmpPath.c_str());
        return false;
    }
    return true;
}

bool KXUserSettings_Win::RemoveValueForKey(const std::string& key) {
    return m_impl->update(m_settingsPath, "KXUserSettings_Win::RemoveValueForKey", [&](rapidjson::Document& d) {
        auto it = findKey(d, key);
        if (it != d.MemberEnd()) d.EraseMember(it);
        return true;
    });
}

bool KXUserSettings_Win::ValueExistsForKey(const std::string& key) {
    return m_impl->lookup(key, "KXUserSettings_Win::ValueExistsForKey") != nullptr;
}

bool KXUserSettings_Win::ValueForKeyBool(const std::string& key) {
    const rapidjson::Value* v = m_impl->lookup(key, "KXUserSettings_Win::ValueForKeyBool");
    if (!v) return false;
    if (!v->IsBool()) {
        KX_LOG_ERROR("Value for key %s is not a Boolean\n", key.c_str());
        return false;
    }
    return v->GetBool();
}

int32_t KXUserSettings_Win::ValueForKeyInt(const std::string& key) {
    const rapidjson::Value* v = m_impl->lookup(key, "KXUserSettings_Win::ValueForKeyInt");
    if (!v) return 0;
    if (!v->IsNumber()) {
        KX_LOG_ERROR("Value for key %s is not an Integer.\n", key.c_str());
        return 0;
    }
    if (v->IsInt()) return v->GetInt();
    // A number beyond the 32-bit range has no integer value (its cast is undefined).
    double d = std::trunc(v->GetDouble());
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
        KX_LOG_ERROR("Value for key %s is out of the Integer range.\n", key.c_str());
        return 0;
    }
    return int32_t(d);
}

float KXUserSettings_Win::ValueForKeyFloat(const std::string& key) {
    const rapidjson::Value* v = m_impl->lookup(key, "KXUserSettings_Win::ValueForKeyFloat");
    if (!v) return 0.0f;
    if (!v->IsNumber()) {
        KX_LOG_ERROR("Value for key %s is not a Float.\n", key.c_str());
        return 0.0f;
    }
    return float(v->GetDouble());
}

std::string KXUserSettings_Win::ValueForKeyString(const std::string& key) {
    const rapidjson::Value* v = m_impl->lookup(key, "KXUserSettings_Win::ValueForKeyString");
    if (!v) return {};
    if (!v->IsString()) {
        KX_LOG_ERROR("Value for key %s is not a String.\n", key.c_str());
        return {};
    }
    return std::string(v->GetString(), v->GetStringLength());
}

std::shared_ptr<std::vector<uint8_t>> KXUserSettings_Win::ValueForKeyData(const std::string& key) {
    KX_LOG_ERROR("Binary data is not supported on Windows - Key %s.\n", key.c_str());
    return nullptr;
}

bool KXUserSettings_Win::SetValueForKey(const std::string& key, const std::vector<uint8_t>&) {
    KX_LOG_ERROR("Setting binary data for key %s is not supported on Windows.\n", key.c_str());
    return false;
}

bool KXUserSettings_Win::SetDefaultValueForKey(const std::string& key, const std::vector<uint8_t>&) {
    KX_LOG_ERROR("Setting default binary data for key %s is not supported on Windows.\n", key.c_str());
    return false;
}

namespace {
constexpr const char* kSet = "KXUserSettings_Win::SetValueForKey";
constexpr const char* kSetDefault = "KXUserSettings_Win::SetDefaultValueForKey";

// NaN and the infinities have no JSON form: a file holding one would no longer parse.
bool finiteFloat(float value, const std::string& key, const char* who) {
    if (std::isfinite(value)) return true;
    KX_LOG_ERROR("%s: value for key %s is not a finite number\n", who, key.c_str());
    return false;
}
}  // namespace

namespace {
using Alloc = rapidjson::Document::AllocatorType;
auto textValue(const std::string& text) {
    return [&text](rapidjson::Value* v, Alloc& a) { v->SetString(text.data(), rapidjson::SizeType(text.size()), a); };
}
auto floatValue(float f) {
    return [f](rapidjson::Value* v, Alloc&) { v->SetDouble(floatForJson(f)); };
}
auto intValue(int32_t i) {
    return [i](rapidjson::Value* v, Alloc&) { v->SetInt(i); };
}
auto boolValue(bool b) {
    return [b](rapidjson::Value* v, Alloc&) { v->SetBool(b); };
}
}  // namespace

bool KXUserSettings_Win::SetValueForKey(const std::string& key, const std::string& value) {
    return m_impl->set(m_settingsPath, kSet, key, false, textValue(value));
}
bool KXUserSettings_Win::SetValueForKey(const std::string& key, float value) {
    return finiteFloat(value, key, kSet) && m_impl->set(m_settingsPath, kSet, key, false, floatValue(value));
}
bool KXUserSettings_Win::SetValueForKey(const std::string& key, int32_t value) {
    return m_impl->set(m_settingsPath, kSet, key, false, intValue(value));
}
bool KXUserSettings_Win::SetValueForKey(const std::string& key, bool value) {
    return m_impl->set(m_settingsPath, kSet, key, false, boolValue(value));
}
bool KXUserSettings_Win::SetDefaultValueForKey(const std::string& key, const std::string& value) {
    return m_impl->set(m_settingsPath, kSetDefault, key, true, textValue(value));
}
bool KXUserSettings_Win::SetDefaultValueForKey(const std::string& key, float value) {
    return finiteFloat(value, key, kSetDefault) &&
           m_impl->set(m_settingsPath, kSetDefault, key, true, floatValue(value));
}
bool KXUserSettings_Win::SetDefaultValueForKey(const std::string& key, int32_t value) {
    return m_impl->set(m_settingsPath, kSetDefault, key, true, intValue(value));
}
bool KXUserSettings_Win::SetDefaultValueForKey(const std::string& key, bool value) {
    return m_impl->set(m_settingsPath, kSetDefault, key, true, boolValue(value));
}

KXUserSettings newUserSettings(const std::string& folder) { return std::make_shared<KXUserSettings_Win>(folder); }

bool isPageWritableSettingKey(const std::string& key) {
    static const char* const kPrefixes[] = {"LocalStorageDomain_", "CameraSyncDontShowDialog"};
    for (const char* prefix : kPrefixes) {
        size_t n = std::strlen(prefix);
        if (key.size() > n && key.compare(0, n, prefix) == 0) return true;
    }
    return false;
}
