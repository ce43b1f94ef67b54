#pragma once
// The names the files of one offload take in their destination folders. A camera
// file keeps its own name made one safe path component; when another file holds
// that name (two KAVX0001.JPG of one day after the camera's counter wrapped), it
// takes the first free "<stem> (n)<ext>" from n = 2 on, as a desktop copy does,
// unless one of those names already holds this very file from an earlier import.
// No two records of one offload are ever given one path. Owned by one camera
// machine and used on its strand only.
#include <functional>
#include <string>
#include <unordered_map>

#include "app-desktop/deviceservice/core/camera_file_dto.h"

namespace KavexDeviceService {

// "<stem> (n)<ext>", n before the last dot (or at the end without one).
std::string NumberedFileName(const std::string& name, int n);

class DestinationNames {
public:
    // What is at a path now: nothing, another file (or a folder), or the record's own file.
    enum class Found { Nothing, Other, Same };
    using Look = std::function<Found(const KavexFileURI& file)>;

    // The record's name in the folder, taken for it until Clear; empty when its
    // camera name leaves no safe component or every numbered name is taken. A
    // record asked again for the same folder keeps its name (its copy may be there).
    std::string Choose(const KavexFileURI& folder, const KXCameraFileDTO* record, const Look& look);
    // Forgets every name taken: the next offload places its records afresh.
    void Clear();

private:
    void Release(const KXCameraFileDTO* record);

    struct Taken {
        std::string folder, name, path;
    };
    std::unordered_map<std::string, const KXCameraFileDTO*> m_owners;  // full path -> record
    std::unordered_map<const KXCameraFileDTO*, Taken> m_names;
};

}  // namespace KavexDeviceService
