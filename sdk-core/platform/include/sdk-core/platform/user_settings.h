#pragma once
// The user-settings store: one JSON object in "kavexapp.json" in the
// application-data folder, shared by every program of the suite.
//
// Make a fresh store per access (newUserSettings) and drop it afterwards. The
// constructor reads the file; every setter takes an exclusive lock on the
// separate lock file "kavexapp.json.lock", re-reads the file, applies its one
// change and writes the result to a temporary file in the same folder, which
// is fsynced and renamed over the settings file within the same lock hold. So
// two processes writing different keys keep both changes, and a reader sees
// either the old or the new file, never a torn one.
//
// A damaged file (no JSON object, larger than 16 MiB, or no file at all) is
// moved aside under a dated name (setAsideDamagedFile, which also lists it for
// the program to tell the user), and the settings start from the defaults, so
// that changes are kept again. A file that cannot be read now (no permission,
// an I/O error) gives a store without a document: getters return the missing
// value, and that store never writes.
//
// Keys are matched without regard to ASCII letter case (the first match wins);
// setting a key replaces the member in place and takes the new spelling.
// Values are never logged, only key names. A store object is used by one
// thread at a time; threads and processes make their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KXUserSettingsObj {
public:
    static constexpr const char* fileName = "kavexapp.json";

    virtual ~KXUserSettingsObj() = default;

    // Re-reads the file under the lock and writes it back (creating it when
    // missing); false when there is nothing valid to write or the write fails.
    virtual bool Synchronize() = 0;
    // Replaces the file with an empty one; the object's own document stays as it was.
    virtual bool Reset() = 0;
    virtual bool RemoveValueForKey(const std::string& key) = 0;
    virtual bool ValueExistsForKey(const std::string& key) = 0;
    // Getters: a missing key, or a value of another kind (logged), gives
    // false / 0 / 0.0 / "". No caller catches, so a throw would end a program
    // on a hand-edited settings file. A number read as an integer is cut toward zero.
    virtual bool ValueForKeyBool(const std::string& key) = 0;
    // Binary values are not supported: these only log and return false.
    virtual bool SetValueForKey(const std::string& key, const std::vector<uint8_t>& data) = 0;
    // Setters return true when the change is on disk (or, for the default
    // setters, when the key was already present and nothing had to be written).
    virtual bool SetValueForKey(const std::string& key, const std::string& value) = 0;
    virtual bool SetValueForKey(const std::string& key, float value) = 0;
    virtual bool SetValueForKey(const std::string& key, int32_t value) = 0;
    virtual bool SetValueForKey(const std::string& key, bool value) = 0;
    virtual bool SetDefaultValueForKey(const std::string& key, const std::vector<uint8_t>& data) = 0;
    virtual bool SetDefaultValueForKey(const std::string& key, const std::string& value) = 0;
    virtual bool SetDefaultValueForKey(const std::string& key, float value) = 0;
    virtual bool SetDefaultValueForKey(const std::string& key, int32_t value) = 0;
    virtual bool SetDefaultValueForKey(const std::string& key, bool value) = 0;
    virtual int32_t ValueForKeyInt(const std::string& key) = 0;
    virtual float ValueForKeyFloat(const std::string& key) = 0;
    virtual std::string ValueForKeyString(const std::string& key) = 0;
    // Always null: binary values are not supported.
    virtual std::shared_ptr<std::vector<uint8_t>> ValueForKeyData(const std::string& key) = 0;

    // A text literal would otherwise pick the bool overload, a double be ambiguous.
    bool SetValueForKey(const std::string& key, double value) { return SetValueForKey(key, float(value)); }
    bool SetValueForKey(const std::string& key, const char* value) { return SetValueForKey(key, std::string(value)); }
    bool SetDefaultValueForKey(const std::string& key, const char* value) {
        return SetDefaultValueForKey(key, std::string(value));
    }
};

using KXUserSettings = std::shared_ptr<KXUserSettingsObj>;

class KXUserSettings_Win : public KXUserSettingsObj {
public:
    // folder: where "kavexapp.json" lives (tests, tools); empty: the application-data folder, which
    // settingsFilePath asks the file manager for. Created (mode 0700) when missing.
    // Loads the file (GetAppSettings); a missing file is created empty.
    explicit KXUserSettings_Win(const std::string& folder);
    ~KXUserSettings_Win() override;
    KXUserSettings_Win(const KXUserSettings_Win&) = delete;
    KXUserSettings_Win& operator=(const KXUserSettings_Win&) = delete;

    bool Synchronize() override;
    bool Reset() override;
    bool RemoveValueForKey(const std::string& key) override;
    bool ValueExistsForKey(const std::string& key) override;
    bool ValueForKeyBool(const std::string& key) override;
    bool SetValueForKey(const std::string& key, const std::vector<uint8_t>& data) override;
    bool SetValueForKey(const std::string& key, const std::string& value) override;
    bool SetValueForKey(const std::string& key, float value) override;
    bool SetValueForKey(const std::string& key, int32_t value) override;
    bool SetValueForKey(const std::string& key, bool value) override;
    bool SetDefaultValueForKey(const std::string& key, const std::vector<uint8_t>& data) override;
    bool SetDefaultValueForKey(const std::string& key, const std::string& value) override;
    bool SetDefaultValueForKey(const std::string& key, float value) override;
    bool SetDefaultValueForKey(const std::string& key, int32_t value) override;
    bool SetDefaultValueForKey(const std::string& key, bool value) override;
    int32_t ValueForKeyInt(const std::string& key) override;
    float ValueForKeyFloat(const std::string& key) override;
    std::string ValueForKeyString(const std::string& key) override;
    std::shared_ptr<std::vector<uint8_t>> ValueForKeyData(const std::string& key) override;
    using KXUserSettingsObj::SetDefaultValueForKey;
    using KXUserSettingsObj::SetValueForKey;

    // True when the constructor found a usable document (a missing file counts).
    bool loaded() const;
    const std::string& settingsPath() const { return m_settingsPath; }

    // Loads the file into this object's document (a damaged one moved aside
    // first); false when there is none (no folder, or unreadable now).
    bool GetAppSettings();
    // The settings file's full path, also kept in settingsPath().
    std::string settingsFilePath();
    // Takes the exclusive lock of the settings file at path, waiting up to 19 s
    // for another holder: a handle for CloseLockedFile, or -1.
    static int CreateLockedFile(const std::string& path);
    static void CloseLockedFile(int handle);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::string m_settingsPath;
};

// A new store over the suite's settings file, loaded now. With a folder, that
// folder is used instead of the application-data folder (tests, tools).
KXUserSettings newUserSettings(const std::string& folder = std::string());

// Pages may write only keys under these prefixes, each followed by a name of
// their own ("LocalStorageDomain_", "CameraSyncDontShowDialog"); every other
// key is written through the host's typed setters.
bool isPageWritableSettingKey(const std::string& key);
