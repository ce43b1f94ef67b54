#pragma once
// The order in which an offload takes a camera's files: JPG files first, then
// new-style MP4 names by name, then the other MP4: first chapters followed by
// their later chapters (KAVX0012, KX010012, KX020012, KAVX0013), K-numbered
// names by group and number, names outside these families by name; then every
// other extension by extension and name. Pure functions, thread-safe.
#include "app-desktop/deviceservice/core/camera_file_dto.h"

namespace KavexDeviceService {

// The pairwise relation: true when a goes before b. It leaves files of two
// extensions other than JPG unordered and is no strict weak order over a mixed
// list, so it must never drive std::sort.
bool CompareMediaFiles(const KXCameraFileDTO* a, const KXCameraFileDTO* b);

// Sorts in place by CompareMediaFiles, an insertion inside each extension's
// bucket (JPG, MP4, then each other extension); records without an item go
// last. Ends and keeps every record whatever the relation answers.
void SortMediaFiles(KXCameraFileList& list);

}  // namespace KavexDeviceService
