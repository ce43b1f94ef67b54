#pragma once
// The firmware folder the update service fills: one model folder per model
// code ("VR5.02"), one folder per version named by its number text
// ("02.00.00"), holding that version's files. Which version is newest, whether
// a device is offered it, which files go to the device, and opening one of
// them safely: a firmware file is a regular file inside its version folder,
// never a link, so nothing placed there can send a file from elsewhere.
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "sdk-core/platform/file_uri.h"

class KavexFileManager;

namespace KavexDeviceService {

// The newest version below a model folder: DeviceStateMachineObj's
// FindLatestFirmwareVersion.

// Whether the device is offered the newest version: forced, newer of the same
// kind, or the device's version is unknown (kind 0).
bool FirmwareUpdateOffered(const KavexDevice::KXCameraVersion& device, const KavexDevice::KXCameraVersion& newest,
                           bool force);

// The version folder of newest inside the model folder.
KavexFileURI FirmwareVersionFolder(const KavexFileURI& modelFolder, const KavexDevice::KXCameraVersion& newest);

// Every entry of the folder tree that is not a folder, depth-first with names
// in byte order; links are listed, never followed. Hidden names ("." first)
// are left out, except "._" names when withAppleDouble is set.
std::vector<KavexFileURI> ListFirmwareFiles(const KavexFileURI& folder, bool withAppleDouble);

// A firmware file opened for reading; closes itself.
class FirmwareFile {
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(FirmwareFile&& other) noexcept;
    FirmwareFile& operator=(FirmwareFile&& other) noexcept;
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // Opens the file without following a link in its last component; it must
    // be a regular file whose real path lies inside the folder. False (with
    // the reason in error()) otherwise.
    bool Open(const KavexFileURI& file, const KavexFileURI& insideFolder);
    int fd() const { return m_fd; }
    uint64_t size() const { return m_size; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_error;
};

enum class FirmwareCopy { Copied, AlreadyThere, Refused, Failed };

// Copies a firmware file (checked as FirmwareFile::Open does) into the folder
// under its own name, never replacing a file: one already there counts as
// copied and stays as it is. A failure leaves nothing behind; error says why.
FirmwareCopy CopyFirmwareFileInto(const KavexFileURI& file, const KavexFileURI& versionFolder,
                                  const KavexFileURI& destinationFolder, std::string* error);

}  // namespace KavexDeviceService
