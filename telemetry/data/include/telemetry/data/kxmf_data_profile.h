#pragma once
#include <string>

#include "telemetry/data/data_profile.h"

namespace Kinetrax {

// The camera metadata-track profile: a data profile for the device whose
// metadata names it (the required child "DeviceName").
class KXMFDataProfile : public DataProfile {
public:
    KXMFDataProfile() = default;

    void Load(const pugi::xpath_node& element) override;
    std::shared_ptr<DataProfile> Clone() const override;
    void Save(pugi::xml_document& document, pugi::xml_node element) const override;

    const std::string& GetDeviceName() const { return m_deviceName; }

private:
    KXMFDataProfile(const KXMFDataProfile& other) = default;

    std::string m_deviceName;
};

}  // namespace Kinetrax
