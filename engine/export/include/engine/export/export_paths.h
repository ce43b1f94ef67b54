#pragma once
// Where export jobs may write (checkOutputsAreConfined, export_job.h): the
// suite's data folder (exports, the media cache, share transcodes, music and
// firmware downloads), the user's pictures and videos folders, the offload
// folder of the settings, the media folders the media library watches, and
// the temporary folder. Read afresh on each call.
#include <string>
#include <vector>

std::vector<std::string> defaultExportWriteRoots();
