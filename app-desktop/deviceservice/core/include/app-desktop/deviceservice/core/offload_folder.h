#pragma once
// How an offload groups a camera's media and where each file lands:
//   <offload location>/<capture day>/<friendly name> <id>/[<sequence folder>/]<file name>
// Multi-shot photos of one group share a "Burst Sequence N" (3, 5, 10 or 30
// photos) or "Time Lapse N" folder; videos share one folder and later chapters
// are linked to their first chapter. Every name from outside (the day from the
// camera, the friendly name from the bus) must be one safe path component, so
// nothing lands outside the offload location; file names are DestinationNames'.
// Pure functions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/camera_file_dto.h"
#include "app-desktop/deviceservice/core/media_kind.h"

namespace KavexDeviceService {

class OffloadFolder {
public:
    explicit OffloadFolder(int32_t kind = MediaKind::NotMedia, int32_t number = -1) : m_kind(kind), m_number(number) {}
    virtual ~OffloadFolder() = default;

    // "Time Lapse N", "Burst Sequence N", or empty for every other kind.
    std::string GetFolderName() const;
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetNumber() const { return m_number; }
    void SetNumber(int32_t number) { m_number = number; }

    std::vector<KXCameraFileDTO*> files;  // records of the media list, not owned

private:
    int32_t m_kind;
    int32_t m_number;

public:
    // The folder texts; only the first two ever name a folder.
    const std::string m_burstSequenceText = "Burst Sequence";
    const std::string m_timeLapseText = "Time Lapse";
    const std::string m_photoSequenceText = "Photo Sequence";
    const std::string m_picturesText = "Pictures";
    const std::string m_videosText = "Videos";
};

using OffloadFolderList = std::vector<std::unique_ptr<OffloadFolder>>;

// Characters 1 to 3 of the name as a decimal number; -1 when they are not one.
int32_t GetSequenceGroupNumber(const std::string& itemName);
OffloadFolder* FindOrAddOffloadFolder(OffloadFolderList& folders, int32_t kind, int32_t number);
// Groups the (sorted) records: multi-shot groups become bursts or time lapses
// numbered from 1 each, videos share one folder with chapters linked.
void BuildOffloadFolderList(OffloadFolderList& folders, const KXCameraFileList& media);

// The type stored for a camera that names none, and the folder name of one with
// neither a name nor a number.
constexpr const char* kUnknownCameraType = "Camera";
// "<friendly name> <id>" (" <id>" for an empty name); a camera without a stored
// number gets the name alone.
std::string CameraFolderName(const std::string& friendlyName, int32_t id);
// The folder of a file: location/day/camera folder[/sequence]. Null when a
// component is not one safe path component (or the location is null).
KavexFileURI BuildDestinationPath(const KavexFileURI& location, const std::string& creationDate,
                                  const std::string& cameraFolder, const std::string& sequenceFolder);

}  // namespace KavexDeviceService
