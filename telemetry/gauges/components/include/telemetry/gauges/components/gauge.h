#pragma once
// The root of a gauge's component tree, read from the "gauge.xml" of the
// gauge's folder: the gauge-level inputs, overall size, opacity, visibility,
// rotation and localised name, and the drawing of the whole tree into the
// frame (through a cached bitmap of its own when faded or turned). A gauge
// belongs to one entry and takes no lock: it is never drawn by two threads at
// once nor edited while drawn (the entry sees to that).
#include <memory>
#include <string>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component.h"
#include "telemetry/gauges/components/input.h"

namespace Kinetrax {

class Gauge : public Component {
public:
    Gauge();

    std::string GetTypeName() const override { return "Gauge"; }
    ComponentPtr CreateInstance() const override { return std::make_shared<Gauge>(); }
    // Copies all but the version, the rotation and the drawing caches.
    void CopyFrom(const Component& source) override;
    // Gauges are configured only through ApplySettings: throws KTException.
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    std::string GetElementName() const override { return "Gauge"; }
    std::string GetDescription() const override;

    // Reads "gauge.xml" of the folder; throws on failure (logged for a file
    // that cannot be read).
    virtual void Load(const std::string& folder);
    // Writes "gauge.xml" into the gauge's folder; nothing reports whether it could.
    virtual void Save();

    // Takes position, opacity and input bindings from the settings (none:
    // opacity 1, position kept) and configures the tree.
    void ApplySettings(const std::shared_ptr<GaugeSettings>& settings, const CollectionList& collections,
                       const std::string& language);
    std::string GetLocalizedName(const std::string& language) const;
    InputList GetInputs() const { return inputs; }
    // The bitmap a faded or turned gauge draws through; empty before the first such draw.
    ImagePtr GetCachedBitmap() const { return bitmap; }

    int version = 3;
    std::string localizationKey;
    bool readOnly = false;
    std::string gaugeDirectory;
    std::string name;
    int selectionStyle = 0;
    bool visible = true;
    InputList inputs;
    std::shared_ptr<ColorSettings> thumbnailBackground;
    float transparency = 1;
    float rotation = 0;

private:
    void Reset();

    ImagePtr bitmap;
    ImageAttributesPtr bitmapAttributes;
    float bitmapOpacity = -1;
};

}  // namespace Kinetrax
