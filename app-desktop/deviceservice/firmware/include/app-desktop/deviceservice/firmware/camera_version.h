#pragma once
// A firmware identifier such as "VR5.02.02.51.00": a three-character family, a
// model number and two or three version numbers. The family and model pick a
// kind (a row of the model-code table; 0 = not recognised). A plain value,
// safe to copy between threads.
#include <cstdint>
#include <string>

namespace KavexDevice {

class KXCameraVersion {
public:
    KXCameraVersion() = default;
    // Parses modelCode + "." + versionNumbers ("VR5.02", "02.51.00").
    KXCameraVersion(const std::string& modelCode, const std::string& versionNumbers);
    virtual ~KXCameraVersion() = default;

    // Resets to kind 0 and reads the text; anything not recognised stays kind 0.
    void Parse(std::string text);
    // "VR5.02" for kind 15, "VR2" for kind 2; empty for kind 0.
    std::string GetModelCode() const;
    // "02.51.00" or "03.02" (two-number kinds); empty for kind 0.
    std::string GetVersionNumberString() const;
    // Model code and numbers: the text Parse reads back; empty for kind 0.
    std::string GetFirmwareIdentifier() const;
    // Same kind: -1 when this one is newer, 1 when other is newer, 0 when equal.
    // Different kinds: 1 when this one is kind 0, else 0.
    int Compare(KXCameraVersion other) const;

    uint32_t major() const { return m_major; }
    uint32_t minor() const { return m_minor; }
    uint32_t build() const { return m_build; }
    int32_t kind() const { return m_kind; }

private:
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_build = 0;
    int32_t m_kind = 0;
};

}  // namespace KavexDevice
