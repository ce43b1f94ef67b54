#pragma once
// The maker's camera models: one table that every reader names cameras from
// (the JPEG still reader, the movie reader and the share service's media
// objects), so a camera has one name wherever it shows.
#include <cstddef>
#include <string>

namespace TessarinQuickTime64Atom {

struct CameraModel {
    // The firmware code: family and generation ("HD5"), optionally a point and
    // the two-digit variant ("HD5.02").
    const char* code;
    const char* exifModel;  // the camera's Exif "Model" text
    const char* name;       // at most 29 characters, like the short name
    const char* shortName;
};

// The rows, in table order.
const CameraModel* cameraModels(size_t* count);

// The names for a firmware text ("HD5.02.01.51.00"): a code with a variant is
// compared with characters 1-3 and 5-6 of the text, one without with the first
// three. False (names emptied) when no row matches.
bool cameraModelShortName(const std::string& firmware, std::string* name, std::string* shortName);
// The names for an Exif "Model" text (whole text, case ignored); false when none.
bool cameraModelFromExifModel(const std::string& model, std::string* name, std::string* shortName);

}  // namespace TessarinQuickTime64Atom
