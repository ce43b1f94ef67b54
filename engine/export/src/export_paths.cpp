#include "engine/export/export_paths.h"

#include <sqlite3.h>

#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_folders.h"
#include "sdk-core/platform/user_settings.h"

namespace {

// The folders the media folder service watches, read from its database
// without waiting on (or changing) it. Only the user's own media folders: a row
// of "/" or /etc must not open the whole disk to exports.
void addWatchedFolders(const std::string& databases, std::vector<std::string>* roots) {
    const std::string path = databases + "/MediaFolders.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT MediaFolderPath FROM tblMediaFolders", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                if (const unsigned char* text = sqlite3_column_text(stmt, 0)) {
                    const std::string folder = reinterpret_cast<const char*>(text);
                    if (isUserMediaFolder(folder))
                        roots->push_back(folder);
                    else
                        KX_LOG_WARNING("Exports are not written into the watched folder %s: not a media folder\n",
                                       folder.c_str());
                }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

}  // namespace

std::vector<std::string> defaultExportWriteRoots() {
    std::vector<std::string> roots;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (!files) return roots;
    for (const KavexFileURI& folder : {files->appDataDirectory(), files->picturesDirectory(), files->videosDirectory(),
                                       files->tempDirectory()})
        if (folder) roots.push_back(folder->getPath());
    if (KXUserSettings settings = newUserSettings()) {
        const std::string offload = settings->ValueForKeyString("OffloadDirectoryURI");
        if (!offload.empty()) roots.push_back(makeFileURI(offload)->getPath());
    }
    if (KavexFileURI databases = files->databasesDirectory()) addWatchedFolders(databases->getPath(), &roots);
    return roots;
}
