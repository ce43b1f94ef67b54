/*
 * Turns a dotted firmware text into a kind and up to three numbers, and prints them back in a
 * fixed two-digit form. One table drives both directions: parsing picks a row by family and model
 * number and keeps only its kind, and the printing methods look that row up again. Kind 0 has no
 * row, so a text that was not recognised prints as empty texts.
 */
#include "app-desktop/deviceservice/firmware/camera_version.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace KavexDevice {

namespace {

constexpr int kAnyModel = -1;

// One row per kind. VR2 takes its numbers from parts 1-3, every other kind
// from parts 2-4 (two-number kinds from parts 2-3).
struct KindRow {
    int32_t kind;
    const char* family;
    // Compared as a number with part 1 of the text, so leading zeros there do not matter.
    int model;
    // Printed as it stands here, not rebuilt from the text: "QVR.07.01.02.03" comes back as
    // "QVR.01.01.02.03".
    const char* modelCode;
    bool twoNumbers;
};

// Parse takes the first row that fits, so a kAnyModel row hides later rows of its family;
// rowForKind needs each kind to be unique.
const KindRow kKinds[] = {
    {2, "VR2", kAnyModel, "VR2", false},   {3, "VR3", 1, "VR3.01", true},      {4, "VR3", 9, "VR3.09", true},
    {5, "VR3", 2, "VR3.02", true},         {6, "VR3", 3, "VR3.03", true},      {7, "VR3", 10, "VR3.10", true},
    {8, "VR3", 11, "VR3.11", true},        {9, "VR4", 1, "VR4.01", false},     {10, "VR4", 2, "VR4.02", false},
    {11, "VR3", 20, "VR3.20", true},       {12, "VR3", 21, "VR3.21", true},    {13, "VR3", 22, "VR3.22", true},
    {14, "VX1", 1, "VX1.01", true},        {15, "VR5", 2, "VR5.02", false},    {16, "VR5", 3, "VR5.03", false},
    {17, "V18", 1, "V18.01", false},       {18, "VR6", 1, "VR6.01", false},    {19, "QGS", kAnyModel, "QGS.01", false},
    {20, "QGB", kAnyModel, "QGB.01", false}, {21, "QMT", kAnyModel, "QMT.01", false},
    {22, "QVR", kAnyModel, "QVR.01", false},
};

const KindRow* rowForKind(int32_t kind) {
    for (const KindRow& r : kKinds)
        if (r.kind == kind) return &r;
    return nullptr;
}

std::vector<std::string> splitAtDots(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

// As atoi reads it: leading digits, 0 when there are none.
long partNumber(const std::vector<std::string>& parts, size_t index) {
    return index < parts.size() ? std::strtol(parts[index].c_str(), nullptr, 10) : 0;
}

std::string format(const char* pattern, long a, long b, long c) {
    char buf[100];
    std::snprintf(buf, sizeof buf, pattern, a, b, c);
    return buf;
}

}  // namespace

KXCameraVersion::KXCameraVersion(const std::string& modelCode, const std::string& versionNumbers) {
    Parse(modelCode + "." + versionNumbers);
}

void KXCameraVersion::Parse(std::string text) {
    m_kind = 0;
    m_major = m_minor = m_build = 0;
    if (text.size() < 12) return;
    const std::string family = text.substr(0, 3);
    const std::vector<std::string> parts = splitAtDots(text);
    const long model = partNumber(parts, 1);
    const KindRow* row = nullptr;
    for (const KindRow& r : kKinds) {
        if (family == r.family && (r.model == kAnyModel || r.model == model)) {
            row = &r;
            break;
        }
    }
    if (!row) return;
    m_kind = row->kind;
    const size_t first = row->kind == 2 ? 1 : 2;
    m_major = static_cast<uint32_t>(partNumber(parts, first));
    m_minor = static_cast<uint32_t>(partNumber(parts, first + 1));
    // Stays 0 for two-number kinds, so the third place always ties in Compare.
    if (!row->twoNumbers) m_build = static_cast<uint32_t>(partNumber(parts, first + 2));
}

std::string KXCameraVersion::GetModelCode() const {
    const KindRow* row = rowForKind(m_kind);
    return row ? row->modelCode : "";
}

std::string KXCameraVersion::GetVersionNumberString() const {
    const KindRow* row = rowForKind(m_kind);
    if (!row) return "";
    return row->twoNumbers ? format("%02ld.%02ld", m_major, m_minor, 0)
                           : format("%02ld.%02ld.%02ld", m_major, m_minor, m_build);
}

std::string KXCameraVersion::GetFirmwareIdentifier() const {
    const KindRow* row = rowForKind(m_kind);
    if (!row) return "";
    return std::string(row->modelCode) + "." + GetVersionNumberString();
}

// The sign tells where the other version lies: 1 when it is higher, -1 when it is lower.
int KXCameraVersion::Compare(KXCameraVersion other) const {
    // Different kinds have no order, so 0 does not prove equality; only kind 0 on this side counts
    // as older than a known kind.
    if (m_kind != other.m_kind) return m_kind == 0 ? 1 : 0;
    const uint32_t mine[3] = {m_major, m_minor, m_build};
    const uint32_t theirs[3] = {other.m_major, other.m_minor, other.m_build};
    for (int i = 0; i < 3; ++i) {
        if (mine[i] > theirs[i]) return -1;
        if (mine[i] < theirs[i]) return 1;
    }
    return 0;
}

}  // namespace KavexDevice
