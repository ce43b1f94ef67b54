#pragma once
// The order in which an offload takes a camera's files: JPG files first, then
// new-style MP4 names by name, then first chapters followed by their later
// chapters (KAVX0012, KX010012, KX020012, KAVX0013), K-numbered MP4 by group
// and number, the other MP4 by name, then every other extension by extension
// and name. Pure functions, thread-safe.
#include "app-desktop/deviceservice/core/camera_file_dto.h"

namespace KavexDeviceService {

// The pairwise relation: true when a goes before b. It leaves files of two
// extensions other than JPG unordered and is no strict weak order over a mixed
// list (it even has cycles), so it must never drive std::sort.
bool CompareMediaFiles(const KXCameraFileDTO* a, const KXCameraFileDTO* b);

// Sorts in place with CompareMediaFiles as the less-than, by insertion: no
// neighbours end up with the later one first, a list already so ordered is
// left unchanged, and records without an item go last.
void SortMediaFiles(KXCameraFileList& list);

}  // namespace KavexDeviceService
