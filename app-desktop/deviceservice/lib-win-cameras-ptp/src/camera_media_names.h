#pragma once
// File names as both cameras judge them: by their extension in lower case.
#include <string>

#include "sdk-core/platform/text_utils.h"

namespace KavexDevice {

// ".mp4" for "KAVX0001.MP4"; "" without a dot.
inline std::string lowerExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : toLower(name.substr(dot));
}

// The kinds of file a camera's media list holds (sidecars and others are counted, not listed).
inline bool isCameraMediaExtension(const std::string& extension) {
    return extension == ".mp4" || extension == ".jpg" || extension == ".ses" || extension == ".kxr" ||
           extension == ".wav";
}

}  // namespace KavexDevice
