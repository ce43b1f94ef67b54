/*
 * Maps a version id to its place on disk. A strategy supplies the root folder and the file name,
 * and UpdateFolderHelper joins them as root, id and file name, then derives the partial path from
 * that. The installer and release notes strategies share one Updates folder, so both files of a
 * version lie side by side, and the names of the subfolders serve as the list of local versions.
 */
#include "app-desktop/updateservice/update_folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"

namespace {

// Installers wait here before they are checked and run: only the user may write.
KavexFileURI updatesFolder() {
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    KavexFileURI appData = fm ? fm->appDataDirectory() : KavexFileURI();
    // Failure is a URI with an empty path and not a null one, so callers can test
    // getPath().empty() straight away.
    if (!appData || appData->getPath().empty()) return makeFileURI("");
    KavexFileURI updates = appData->withChild("Updates");
    bool isFolder = false;
    if (!fm->pathExists(updates, &isFolder)) {
        // mkdir makes a single level, so the parent must exist first. EEXIST is accepted below
        // because another thread or process may make the folder between the test and the call.
        fm->createFolder(appData);
        // Logged: GetRootFolder has no failure result, so a folder that cannot be made would
        // otherwise show only later, as a write error without its cause.
        if (mkdir(updates->getAbsolutePath().c_str(), 0700) != 0 && errno != EEXIST)
            KX_LOG_ERROR("%s: cannot make %s\n", "UpdateFolderZMRStrategyObj::GetRootFolder",
                         updates->getAbsolutePath().c_str());
    }
    return updates;
}

}  // namespace

// Gives the names of direct subfolders and leaves out plain files. A null or empty folder gives an
// empty list.
std::vector<std::string> subFolderNames(const KavexFileURI& folder) {
    std::vector<std::string> names;
    if (!folder || folder->getPath().empty()) return names;
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    for (const KavexFileURI& entry : fm->listFolder(folder)) {
        bool isFolder = false;
        if (fm->pathExists(entry, &isFolder) && isFolder) names.push_back(entry->getFileName());
    }
    return names;
}

KavexFileURI FirmwareCatalogStrategyObj::GetRootFolder() const {
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    return fm->firmwareDirectory();
}

std::vector<std::string> FirmwareCatalogStrategyObj::ListIds() const { return subFolderNames(GetRootFolder()); }

KavexFileURI UpdateFolderZMRStrategyObj::GetRootFolder() const { return updatesFolder(); }

// The controller also appends this name to the base address, so the file on disk and the one on
// the server share it.
std::string UpdateFolderZMRStrategyObj::GetFileName(const std::string& id) const {
    return kInstallerPrefix + id + kInstallerExtension;
}

std::vector<std::string> UpdateFolderZMRStrategyObj::ListIds() const { return subFolderNames(GetRootFolder()); }

KavexFileURI UpdateFolderZMRReleaseNotesStrategyObj::GetRootFolder() const { return updatesFolder(); }

std::string UpdateFolderZMRReleaseNotesStrategyObj::GetFileName(const std::string& id) const {
    return std::string(UpdateFolderZMRStrategyObj::kInstallerPrefix) + id + "-ReleaseNotes.zip";
}

UpdateFolderHelper::UpdateFolderHelper(std::shared_ptr<UpdateFolderStrategyBaseObj> strategy)
    : m_fileManager(newFileManager()), m_strategy(std::move(strategy)) {}

UpdateFolderHelper::~UpdateFolderHelper() = default;

KavexFileURI UpdateFolderHelper::GetFinalPath(const std::string& id) const {
    const std::optional<std::string> safe = safePathComponent(id);
    KavexFileURI root = m_strategy->GetRootFolder();
    // An id that safePathComponent would change is refused, not used in its changed form, so two
    // different ids cannot end up in one folder.
    if (!safe || *safe != id || !root || root->getPath().empty()) return makeFileURI("");
    return root->withChild(id)->withChild(m_strategy->GetFileName(id));
}

KavexFileURI UpdateFolderHelper::GetPartialPath(const std::string& id) const {
    KavexFileURI final = GetFinalPath(id);
    // An empty final path is passed on, which lets a caller test the partial path alone.
    if (final->getPath().empty()) return final;
    return makeFileURI(final->getPath() + ".partial");
}
