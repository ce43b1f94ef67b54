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
// list, so it must never drive std::sort; it is the reference for the cases
// SortMediaFiles keeps.
bool CompareMediaFiles(const KXCameraFileDTO* a, const KXCameraFileDTO* b);

// Sorts by a computed key (a strict weak order that agrees with
// CompareMediaFiles inside each family); stable, so equal keys keep their order.
// Records without an item go last.
void SortMediaFiles(KXCameraFileList& list);

}  // namespace KavexDeviceService
