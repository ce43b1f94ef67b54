#pragma once
// One record per media file of a camera: the camera's item, what happened to
// it in the current offload and where it goes. Owned by the camera's media list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_item.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"

namespace KavexDeviceService {

namespace FileState {
constexpr int32_t Discovered = 0;
constexpr int32_t Transferred = 1;             // copied in this offload and verified
constexpr int32_t PreviouslyTransferred = 2;   // already at the destination
constexpr int32_t Deleted = 3;                 // the camera no longer has it
constexpr int32_t Failed = 4;
// An earlier import took it and it is no longer at its destination (the user
// deleted it): an automatic import leaves it on the camera.
constexpr int32_t ImportedBefore = 5;
}  // namespace FileState

// The item's size in bytes; 0 for an item that is not a file.
inline uint64_t CameraItemSize(const KavexDevice::KXCameraItem* item) {
    const auto* file = dynamic_cast<const KavexDevice::KXCameraFile*>(item);
    return file ? file->GetSize() : 0;
}

class KXCameraFileDTO {
public:
    // The item is not owned; kind stays Video until the list sets it.
    explicit KXCameraFileDTO(KavexDevice::KXCameraItem* cameraItem = nullptr)
        : item(cameraItem), size(CameraItemSize(cameraItem)) {}
    virtual ~KXCameraFileDTO() = default;

    KavexFileURI GetDestinationFolder() const { return destinationFolder; }
    // The file it is copied to: the folder and the name the offload gave it; null without a folder.
    KavexFileURI DestinationFile() const {
        return destinationFolder && !destinationName.empty() ? destinationFolder->withChild(destinationName) : nullptr;
    }
    KavexFileURI GetParentFile() const { return parentFile; }
    void SetParentFile(KavexFileURI file) { parentFile = std::move(file); }

    KXReturnCode error;
    int32_t state = FileState::Discovered;
    KavexDevice::KXCameraItem* item = nullptr;
    KavexFileURI destinationFolder;
    // Its name there: the camera's name made one safe path component, numbered when
    // another file holds that name (DestinationNames).
    std::string destinationName;
    int32_t kind = 0;
    KavexFileURI parentFile;
    uint64_t bytesTransferred = 0;
    uint64_t size = 0;
    int32_t parentIndex = -1;  // the group parent's index inside its offload folder
};

using KXCameraFileList = std::vector<std::unique_ptr<KXCameraFileDTO>>;

}  // namespace KavexDeviceService
