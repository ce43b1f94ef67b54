#pragma once
// The desktop update's files in the "Updates" folder beside the installers:
// release-notes archives and their pages, and the clean-up of older versions.
// Stateless; each call is used by one thread.
#include <string>

#include "app-desktop/updateservice/download_helper.h"

class UpdateFolderHelper;

// "Kavex_Zuno-LinuxInstaller-<version>-<language>-ReleaseNotes.html".
std::string releaseNotesPageName(const std::string& version, const std::string& language);

struct ReleaseNotesSource {
    std::string version;      // printed form, also the folder name
    std::string language;     // two letters; "en" is the fallback
    std::string archiveUrl;   // where the zip is downloaded from when it is not here
    DownloadSettings transfer;
    DownloadProgressCallbackBase* stop = nullptr;  // may stop the download; may be null
};

// The archive steps of ZMRUpdateController::GetReleaseNotes, kept with the
// other update-file steps here (folders, checked unzip); the controller builds
// the source and keeps the notes.
// The release-notes page of the language (else of "en") from the version's
// archive, downloaded first when it is not here; an archive whose size differs
// from the server's is not used. Unpacked only through the file manager's
// checked unzip. Empty on any failure (logged).
std::string fetchReleaseNotes(const UpdateFolderHelper& releaseNotesFolder, const ReleaseNotesSource& source);
