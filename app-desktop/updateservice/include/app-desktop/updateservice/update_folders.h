#pragma once
// Layout of the service's download folders: a strategy names the root folder,
// the file of an identifier (a firmware or program version) and the identifiers
// present; UpdateFolderHelper turns an identifier into root/id/file and its
// partial (".partial") twin. Identifiers come from servers, so each is reduced
// to one safe path component first (an unusable one gives an empty path).
// No mutable state after construction: safe to share between threads.
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/platform/file_uri.h"

class KavexFileManager;

class UpdateFolderStrategyBaseObj {
public:
    virtual ~UpdateFolderStrategyBaseObj() = default;
    virtual KavexFileURI GetRootFolder() const = 0;
    virtual std::string GetFileName(const std::string& id) const = 0;
    virtual std::vector<std::string> ListIds() const = 0;
};

// The firmware folder; its sub-folders are the identifiers. Not created here.
class FirmwareCatalogStrategyObj : public UpdateFolderStrategyBaseObj {
public:
    KavexFileURI GetRootFolder() const override;
    std::string GetFileName(const std::string& id) const override { return id; }
    std::vector<std::string> ListIds() const override;
};

// "Updates" in the application-data folder (made, mode 0700, when missing):
// one sub-folder per program version holding its installer.
class UpdateFolderZMRStrategyObj : public UpdateFolderStrategyBaseObj {
public:
    static constexpr const char* kInstallerPrefix = "Kavex_Zuno-LinuxInstaller-";
    static constexpr const char* kInstallerExtension = ".run";

    KavexFileURI GetRootFolder() const override;
    std::string GetFileName(const std::string& id) const override;
    std::vector<std::string> ListIds() const override;
};

// The same folder, for the release-notes archives; lists nothing.
class UpdateFolderZMRReleaseNotesStrategyObj : public UpdateFolderStrategyBaseObj {
public:
    KavexFileURI GetRootFolder() const override;
    std::string GetFileName(const std::string& id) const override;
    std::vector<std::string> ListIds() const override { return {}; }
};

class UpdateFolderHelper {
public:
    explicit UpdateFolderHelper(std::shared_ptr<UpdateFolderStrategyBaseObj> strategy);
    virtual ~UpdateFolderHelper();
    UpdateFolderHelper(const UpdateFolderHelper&) = delete;
    UpdateFolderHelper& operator=(const UpdateFolderHelper&) = delete;

    // root/id/GetFileName(id); an empty path when the id is no safe component.
    KavexFileURI GetFinalPath(const std::string& id) const;
    // The final path with ".partial" added.
    KavexFileURI GetPartialPath(const std::string& id) const;
    std::vector<std::string> ListIds() const { return m_strategy->ListIds(); }
    KavexFileURI GetRootFolder() const { return m_strategy->GetRootFolder(); }

private:
    std::unique_ptr<KavexFileManager> m_fileManager;
    std::shared_ptr<UpdateFolderStrategyBaseObj> m_strategy;
};

// Names of the folder's sub-folders (not "." names), in the system's order.
std::vector<std::string> subFolderNames(const KavexFileURI& folder);
