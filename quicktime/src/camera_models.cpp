/*
 * Looks up a camera's names in a fixed table, either by firmware string or by Exif model text.
 * Both lookups scan the rows in order, take the first match and finish through found() or
 * notFound(), so the optional outputs are filled on success and emptied on failure.
 */
#include "quicktime/camera_models.h"

#include <strings.h>

namespace TessarinQuickTime64Atom {

namespace {

// Rows of our own; the two family codes are "HD" (cameras) and "HX" (spheres).
constexpr CameraModel kModels[] = {
    {"HD2", "Zuno Cam 2", "Kavex Zuno Cam 2", "Zuno 2"},
    {"HD3.01", "Zuno Cam 3 Core", "Kavex Zuno Cam 3 Core", "Zuno 3"},
    {"HD3.02", "Zuno Cam 3 Plus", "Kavex Zuno Cam 3 Plus", "Zuno 3+"},
    {"HD4.01", "Zuno Cam 4 Core", "Kavex Zuno Cam 4 Core", "Zuno 4"},
    {"HD4.02", "Zuno Cam 4 Lite", "Kavex Zuno Cam 4 Lite", "Zuno 4L"},
    {"HD5.01", "Zuno Cam 5", "Kavex Zuno Cam 5", "Zuno 5"},
    {"HD5.02", "Zuno Cam 5 Lite", "Kavex Zuno Cam 5 Lite", "Zuno 5L"},
    {"HD6.01", "Zuno Cam 6", "Kavex Zuno Cam 6", "Zuno 6"},
    {"HD7.01", "Zuno Cam 7", "Kavex Zuno Cam 7", "Zuno 7"},
    {"HD7.02", "Zuno Cam 7 Lite", "Kavex Zuno Cam 7 Lite", "Zuno 7L"},
    {"HD8.01", "Zuno Cam 8", "Kavex Zuno Cam 8", "Zuno 8"},
    {"HD9.01", "Zuno Cam 9", "Kavex Zuno Cam 9", "Zuno 9"},
    {"HD9.02", "Zuno Cam 10", "Kavex Zuno Cam 10", "Zuno 10"},
    {"HX1.01", "Zuno Sphere", "Kavex Zuno Sphere", "Sphere"},
    {"HX2.01", "Zuno Sphere 2", "Kavex Zuno Sphere 2", "Sphere 2"},
};

bool found(const CameraModel& m, std::string* name, std::string* shortName) {
    if (name) *name = m.name;
    if (shortName) *shortName = m.shortName;
    return true;
}

// Clearing the outputs keeps text from an earlier lookup from passing as a result of this one.
bool notFound(std::string* name, std::string* shortName) {
    if (name) name->clear();
    if (shortName) shortName->clear();
    return false;
}

}  // namespace

const CameraModel* cameraModels(size_t* count) {
    if (count) *count = sizeof kModels / sizeof kModels[0];
    return kModels;
}

// Compares the three-character family, then for six-character codes the two variant digits at
// index 4. "HD3.02.10" passes the family test at HD3.01, fails there on "02" against "01", and
// matches at HD3.02. A three-character code such as HD2 accepts any variant.
bool cameraModelShortName(const std::string& firmware, std::string* name, std::string* shortName) {
    for (const CameraModel& m : kModels) {
        const std::string code = m.code;
        const bool withVariant = code.size() == 6;
        if (firmware.compare(0, 3, code, 0, 3) != 0 || firmware.size() < 3) continue;
        // The length test must come first, because compare() throws when its start index lies
        // beyond the end of the string.
        if (withVariant && (firmware.size() < 6 || firmware.compare(4, 2, code, 4, 2) != 0)) continue;
        return found(m, name, shortName);
    }
    return notFound(name, shortName);
}

// The whole model text must match, ignoring case; a prefix is not enough.
bool cameraModelFromExifModel(const std::string& model, std::string* name, std::string* shortName) {
    for (const CameraModel& m : kModels)
        if (strcasecmp(model.c_str(), m.exifModel) == 0) return found(m, name, shortName);
    return notFound(name, shortName);
}

}  // namespace TessarinQuickTime64Atom
