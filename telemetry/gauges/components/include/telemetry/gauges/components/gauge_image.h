#pragma once
// A picture that ships with the gauge (a background or decoration), scaled
// once per Configure into a bitmap of the component's size and copied onto
// the frame with the gauge's opacity.
#include <string>

#include "telemetry/gauges/components/component.h"

namespace Kinetrax {

class GaugeImage : public Component {
public:
    std::string GetTypeName() const override;
    // "transparency" and "src" required; "width" and "height" default to -1.
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    // "src" is one file name inside the gauge's folder; anything else, or a
    // file that is not there, draws nothing. Outside a gauge "src" is cleared.
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    bool IsComplete() const override { return bitmap != nullptr; }

    // The picture at the component's size, made by Configure.
    ImagePtr GetBitmap() const { return bitmap; }

    float transparency = 1;
    std::string src;

private:
    ImagePtr bitmap;
    ImageAttributesPtr opacityAttributes;
};

}  // namespace Kinetrax
