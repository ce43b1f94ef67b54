/*
 * Gets the release notes page of a version as text and removes folders of installers older than a
 * given version. fetchReleaseNotes looks on disk first: an archive already at its final path is
 * unpacked and read with no request to the server. Otherwise the archive is downloaded under a
 * partial name, compared with the size the server gave, moved to its final name and unpacked
 * beside itself. A failure gives an empty string, so a caller can still show its prompt without
 * notes. The clean-up relies on the same layout, one folder for each version id.
 */
#include "app-desktop/updateservice/update_files.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "app-desktop/deviceservice/firmware/version_numbers.h"
#include "app-desktop/updateservice/installer_signature.h"
#include "app-desktop/updateservice/update_folders.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace {

// Unpacks the archive unless every entry of it is already in the folder.
void unpackReleaseNotes(const KavexFileManager& fm, const KavexFileURI& archive, const KavexFileURI& folder) {
    bool isFolder = false;
    if (!fm.pathExists(archive, &isFolder) || isFolder) return;
    // One missing entry is enough to unpack the whole archive again, so a page deleted after an
    // earlier run can come back.
    bool allThere = true;
    for (const std::string& entry : fm.listArchiveEntries(archive))
        if (!fm.pathExists(folder->withChild(entry))) allThere = false;
    // Logged: a damaged archive would otherwise show only as a prompt without release notes.
    if (!allThere && !fm.unzipArchive(archive, folder))
        KX_LOG_ERROR("Could not unpack release notes %s\n", archive->getAbsolutePath().c_str());
}

// Gives false when the file cannot be opened, and then leaves text as it was, so the caller can
// use the same string for its second try. An empty file counts as read and gives an empty string.
bool readWholeFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    *text = out.str();
    return true;
}

// For version 5.1.0 and language "de" this tries the page with "-5.1.0-de-" in its name and then
// the one with "-5.1.0-en-". The fallback depends on the first file failing to open: an empty page
// in the wanted language is returned as it is.
std::string readReleaseNotesPage(const KavexFileURI& folder, const std::string& version, const std::string& language) {
    std::string text;
    const std::string page = folder->withChild(releaseNotesPageName(version, language))->getAbsolutePath();
    KX_LOG_INFO("Try to read release note [%s]", page.c_str());
    if (readWholeFile(page, &text)) return text;
    const std::string fallback = folder->withChild(releaseNotesPageName(version, "en"))->getAbsolutePath();
    KX_LOG_WARNING("Release note not found, falling back to [%s]", fallback.c_str());
    if (readWholeFile(fallback, &text)) return text;
    KX_LOG_ERROR("Fallback release note not found. [%s]", fallback.c_str());
    return std::string();
}

}  // namespace

// Both parts go into the name unchanged, so they must already be free of path separators. The
// result has to match the name of an entry in the archive, or the page is not found after
// unpacking.
std::string releaseNotesPageName(const std::string& version, const std::string& language) {
    return "Kavex_Zuno-LinuxInstaller-" + version + "-" + language + "-ReleaseNotes.html";
}

std::string fetchReleaseNotes(const UpdateFolderHelper& releaseNotesFolder, const ReleaseNotesSource& source) {
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    // The partial name differs from the final one, so an archive whose download broke off is not
    // taken for a finished one by the test for finalArchive below.
    const KavexFileURI finalArchive = releaseNotesFolder.GetFinalPath(source.version);
    const KavexFileURI partialArchive = releaseNotesFolder.GetPartialPath(source.version);
    // The path is empty when the version is refused as a folder name or there is no root folder.
    // This has to be tested before the parent folder is taken from it.
    if (finalArchive->getPath().empty()) return std::string();
    const KavexFileURI folder = finalArchive->getParent();
    KX_LOG_INFO("Retrieving release notes from url: %s\n", source.archiveUrl.c_str());

    if (fm->pathExists(finalArchive)) {
        KX_LOG_INFO("Unzipping %s to %s", finalArchive->getAbsolutePath().c_str(), folder->getAbsolutePath().c_str());
        unpackReleaseNotes(*fm, finalArchive, folder);
        return readReleaseNotesPage(folder, source.version, source.language);
    }
    // Each failure below ends the fetch: going on would take a missing download's size 0 for an
    // unknown remote size 0 and move a file that is not there.
    if (!makePrivateFolder(folder->getAbsolutePath())) {
        KX_LOG_ERROR("Could not create folder %s for retrieving release notes!\n", folder->getAbsolutePath().c_str());
        return std::string();
    }
    // The size is asked for before the download, to have a figure from the server to hold the
    // finished file against.
    uint64_t expected = 0;
    KXReturnCode rc = DownloadHelper::GetRemoteFileSize(source.archiveUrl, expected, source.transfer, source.stop);
    if (!rc->ok()) {
        KX_LOG_WARNING("File %s not found on server.\n", source.archiveUrl.c_str());
        return std::string();
    }
    DownloadHelper helper(source.transfer);
    // The stop target also watches the size request above, so one flag set by the owner covers
    // both transfers.
    helper.setProgressTarget(source.stop);
    rc = helper.Download(source.archiveUrl, std::make_shared<FileDataWriterObj>(partialArchive, true));
    if (!rc->ok()) {
        KX_LOG_ERROR("Error downloading release notes.\nError is %d\nMessage: %s\n", rc->GetCode(),
                     rc->GetMessage().c_str());
        return std::string();
    }
    KX_LOG_INFO("Downloading release notes from server for version %s.\n", source.version.c_str());
    const uint64_t size = fm->fileSize(partialArchive);
    // If the server gave 52000 bytes and the file has 40000, the call ends here. The bytes stay
    // under the partial name, so the next call finds no final archive and downloads again.
    if (size != expected) {
        KX_LOG_ERROR("Download of release notes failed. File size mismatch ('%s' downloaded %ld bytes. Expected %ld "
                     "bytes.)\n",
                     source.archiveUrl.c_str(), static_cast<long>(size), static_cast<long>(expected));
        return std::string();
    }
    KX_LOG_INFO("Moving downloaded release notes from '%s' to '%s'.\n", partialArchive->getAbsolutePath().c_str(),
                finalArchive->getAbsolutePath().c_str());
    if (fm->moveFile(partialArchive, finalArchive) != 0) {
        KX_LOG_ERROR("Error moving partial file to final.\nSource '%s'\nDestination '%s'\nError Code: %d\n",
                     partialArchive->getAbsolutePath().c_str(), finalArchive->getAbsolutePath().c_str(), -1);
        return std::string();
    }
    unpackReleaseNotes(*fm, finalArchive, folder);
    return readReleaseNotesPage(folder, source.version, source.language);
}

void CleanupPreviousInstallers(const UpdateFolderHelper& installerFolder, const std::string& version) {
    KX_LOG_INFO("Cleaning up previous downloaded installers\n");
    KXVersionNumbers current;
    current.Parse(version);
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    const KavexFileURI root = installerFolder.GetRootFolder();
    for (const std::string& id : installerFolder.ListIds()) {
        KX_LOG_INFO("Local version found: %s\n", id.c_str());
        KXVersionNumbers local;
        local.Parse(id);
        // A folder goes when its version is lower than the current one and its name is exactly
        // what ToString writes for it. The folder of the current version is not lower than itself
        // and stays, as does a folder whose name merely happens to parse as a version.
        if (!(local < current) || local.ToString() != id) continue;
        const KavexFileURI folder = root->withChild(id);
        // The contents are removed first and the folder last. A file that cannot be removed is
        // logged and the loop goes on with the rest.
        for (const KavexFileURI& entry : fm->listFolder(folder))
            if (fm->deletePath(entry) != 0)
                KX_LOG_ERROR("Could not remove file %s\n", entry->getAbsolutePath().c_str());
        if (fm->deletePath(folder) != 0) KX_LOG_INFO("Could not remove folder %s!\n", folder->getAbsolutePath().c_str());
    }
}
