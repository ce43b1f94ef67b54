/*
 * Adds a device name to the XML form of a data profile, after the base class has handled its own
 * part. Load and Save share one element name.
 */
#include "telemetry/data/kxmf_data_profile.h"

#include <pugixml.hpp>

#include "telemetry/data/vocabulary.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

void KXMFDataProfile::Load(const pugi::xpath_node& element) {
    DataProfile::Load(element);
    m_deviceName = GetRequiredNodeText(element, Names::kDeviceNameElement);
}

// Copies through the derived type, so the device name is kept.
std::shared_ptr<DataProfile> KXMFDataProfile::Clone() const {
    return std::shared_ptr<DataProfile>(new KXMFDataProfile(*this));
}

void KXMFDataProfile::Save(pugi::xml_document& document, pugi::xml_node element) const {
    DataProfile::Save(document, element);
    AppendChildNode(document, element, Names::kDeviceNameElement)->text().set(m_deviceName.c_str());
}

}  // namespace Kinetrax
