#pragma once
// Well-known folders, file operations on KavexFileURI values, zip extraction and
// volume kinds. The file manager has no state: one object may be used from any
// thread, and so may several. Failures come back as false, 0, -1 (-2 for the
// Trash), an empty list, an empty text or a URI with an empty path; nothing throws.
//
// Every folder of the suite is decided here, under the XDG base directories:
//   appDataDirectory      $XDG_DATA_HOME/Kavex            (default ~/.local/share/Kavex)
//   logsDirectory         $XDG_STATE_HOME/Kavex/Logs      (default ~/.local/state/Kavex/Logs)
//   debugDirectory        <appData>/Debug/
//   databasesDirectory    <appData>/Databases
//   dumpsDirectory        <appData>/Dumps (host), serviceDumpsDirectory <appData>/Kavex/Dumps
//   firmwareDirectory     <appData>/Firmware
//   picturesDirectory     XDG_PICTURES_DIR (user-dirs.dirs), else ~/Pictures
//   videosDirectory       XDG_VIDEOS_DIR (user-dirs.dirs), else ~/Videos
//   tempDirectory         $TMPDIR, else /tmp (with a trailing "/")
//   runtimeDirectory      $XDG_RUNTIME_DIR/kavex, mode 0700, owned by the user
//   installDirectory      $KAVEX_INSTALL_DIR, else the running program's folder
// A relative XDG variable is ignored, as the XDG specification asks.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk-core/platform/file_uri.h"

// Limits of unzipArchive; {} gives the defaults.
struct UnzipLimits {
    uint64_t maxTotalBytes = 2ull << 30;  // bytes written over all entries
    uint64_t maxEntries = 65536;
};

class KavexFileManager {
public:
    virtual ~KavexFileManager() = default;

    // Depth-first, pre-order: a folder comes before its contents. Names starting
    // with "." are skipped. A symbolic link is listed but never followed, so a link
    // to a folder above cannot make the walk endless. The walk stops (returning what
    // it has) once *cancel is true; the flag is atomic, as another thread sets it.
    virtual std::vector<KavexFileURI> listFolderRecursive(const KavexFileURI& folder,
                                                          const std::atomic<bool>* cancel = nullptr) const = 0;
    // The folder's own entries (no descent), in the system's order, dot names skipped.
    std::vector<KavexFileURI> listFolder(const KavexFileURI& folder) const;
    // Creates the folder and its missing parents; false when it already exists or fails.
    virtual bool createFolder(const KavexFileURI& uri) const = 0;
    // Creates a new empty file; false when it exists or cannot be made.
    virtual bool createEmptyFile(const KavexFileURI& uri) const = 0;
    // Extracts into an existing folder. Entries that are absolute, hold "..", are
    // symbolic links, or would pass through a symbolic link are skipped. No folder is
    // created: "docs/a.txt" lands in docs/ when that exists, else directly in the
    // destination. False when the archive or destination is unusable, an entry fails
    // its checksum, or the limits are exceeded (what was written stays).
    virtual bool unzipArchive(const KavexFileURI& archive, const KavexFileURI& destination,
                              const UnzipLimits& limits = {}) const = 0;
    // Entry names in archive order; empty when the archive cannot be read. The
    // caller's own list, as a value: no raw pointer here owns memory.
    virtual std::vector<std::string> listArchiveEntries(const KavexFileURI& archive) const;
    // True when a file or folder exists at the stored path (one trailing "/" ignored).
    virtual bool pathExists(const KavexFileURI& uri, bool* isFolder = nullptr) const = 0;

    virtual KavexFileURI userProfileDirectory() const = 0;
    virtual KavexFileURI tempDirectory() const = 0;
    virtual KavexFileURI picturesDirectory() const = 0;
    // The same for every file manager (no platform of its own decides it).
    KavexFileURI videosDirectory() const;
    virtual KavexFileURI appDataDirectory() const = 0;
    virtual KavexFileURI certificatesDirectory() const = 0;
    virtual KavexFileURI firmwareDirectory() const = 0;
    // The shipped, read-only folders: 0 <install>/music (default song),
    // 1 <install>/telemetrydata, 2 <install>/videos (default videos);
    // anything else logs a warning and gives installDirectory().
    virtual KavexFileURI InstallDirectoryFor(int32_t specifier) const = 0;
    // 36 lower-case hex characters in groups 8-4-4-4-12.
    virtual std::string newGuidString() const = 0;

    virtual bool hasReadWriteAccess(const KavexFileURI& uri) const = 0;
    virtual bool hasReadWriteAccessToo(const KavexFileURI& uri) const = 0;
    virtual bool isWritable(const KavexFileURI& uri) const = 0;

    // Mount points of the real (block, network or removable) file systems.
    virtual std::vector<KavexFileURI> logicalDrives() const = 0;
    // Both paths lie under the same mount point. A path that does not exist yet is
    // judged by its nearest existing parent.
    virtual bool onSameVolume(const KavexFileURI& a, const KavexFileURI& b) const = 0;
    // Bytes available to the calling user / total bytes of the path's volume; 0 on failure.
    virtual uint64_t freeSpace(const KavexFileURI& uri) const = 0;
    virtual bool VolumeExists(const KavexFileURI& uri) const = 0;
    virtual uint64_t totalSpace(const KavexFileURI& uri) const = 0;
    // "boot" (the volume that holds the process's working directory at the call, or a
    // file system without a disk), "external" (another volume of a fixed or removable disk,
    // a memory file system, an optical drive), "network", or "" when the volume does not exist.
    virtual std::string volumeKind(const KavexFileURI& uri) const;

    // 0 or -1. copyFile replaces an existing destination; moveFile never does.
    virtual int32_t copyFile(const KavexFileURI& source, const KavexFileURI& destination) const = 0;
    virtual int32_t moveFile(const KavexFileURI& source, const KavexFileURI& destination) const = 0;
    // Deletes a file, or else an empty folder; 0 or -1.
    virtual int32_t deletePath(const KavexFileURI& uri) const = 0;
    // freedesktop Trash: 0, -2 when the move fails (a missing path too), -1 for an empty URI.
    virtual int32_t moveToRecycleBin(const KavexFileURI& uri) const = 0;
    // Size of a regular file in bytes; 0 when it cannot be read.
    virtual uint64_t fileSize(const KavexFileURI& uri) const = 0;

    // Folders the other parts of the suite build on (see the list above).
    virtual KavexFileURI logsDirectory() const = 0;
    virtual KavexFileURI debugDirectory() const = 0;
    virtual KavexFileURI databasesDirectory() const = 0;
    virtual KavexFileURI dumpsDirectory() const = 0;
    virtual KavexFileURI serviceDumpsDirectory() const = 0;
    // The user's own configuration of the suite ($XDG_CONFIG_HOME/Kavex).
    virtual KavexFileURI configDirectory() const = 0;
    // Created when missing; empty when it exists with another owner or wider mode.
    virtual KavexFileURI runtimeDirectory() const = 0;
};

class KavexFileManager_Win : public KavexFileManager {
public:
    std::vector<KavexFileURI> listFolderRecursive(const KavexFileURI& folder,
                                                  const std::atomic<bool>* cancel = nullptr) const override;
    bool createFolder(const KavexFileURI& uri) const override;
    bool createEmptyFile(const KavexFileURI& uri) const override;
    bool unzipArchive(const KavexFileURI& archive, const KavexFileURI& destination,
                      const UnzipLimits& limits = {}) const override;
    bool pathExists(const KavexFileURI& uri, bool* isFolder = nullptr) const override;
    KavexFileURI userProfileDirectory() const override;
    KavexFileURI tempDirectory() const override;
    KavexFileURI picturesDirectory() const override;
    KavexFileURI appDataDirectory() const override;
    KavexFileURI certificatesDirectory() const override;
    KavexFileURI firmwareDirectory() const override;
    KavexFileURI InstallDirectoryFor(int32_t specifier) const override;
    std::string newGuidString() const override;
    bool hasReadWriteAccess(const KavexFileURI& uri) const override;
    bool hasReadWriteAccessToo(const KavexFileURI& uri) const override;
    bool isWritable(const KavexFileURI& uri) const override;
    std::vector<KavexFileURI> logicalDrives() const override;
    bool onSameVolume(const KavexFileURI& a, const KavexFileURI& b) const override;
    uint64_t freeSpace(const KavexFileURI& uri) const override;
    bool VolumeExists(const KavexFileURI& uri) const override;
    uint64_t totalSpace(const KavexFileURI& uri) const override;
    std::string volumeKind(const KavexFileURI& uri) const override;
    int32_t copyFile(const KavexFileURI& source, const KavexFileURI& destination) const override;
    int32_t moveFile(const KavexFileURI& source, const KavexFileURI& destination) const override;
    int32_t deletePath(const KavexFileURI& uri) const override;
    int32_t moveToRecycleBin(const KavexFileURI& uri) const override;
    uint64_t fileSize(const KavexFileURI& uri) const override;
    KavexFileURI logsDirectory() const override;
    KavexFileURI debugDirectory() const override;
    KavexFileURI databasesDirectory() const override;
    KavexFileURI dumpsDirectory() const override;
    KavexFileURI serviceDumpsDirectory() const override;
    KavexFileURI configDirectory() const override;
    KavexFileURI runtimeDirectory() const override;
};

// A new file manager owned by the caller; null only when memory runs out.
KavexFileManager* newFileManager();

// The suite's install folder ($KAVEX_INSTALL_DIR, else the program's folder).
KavexFileURI installDirectory();
// True when a file, folder or link exists at the path (a final link is not followed, so a
// dangling one counts). Null gives false.
bool fileExists(const char* path);
// Physical processor cores (distinct core ids per package); falls back to the
// online processor count. 0 on success.
int32_t processorCoreCount(uint32_t* count);
