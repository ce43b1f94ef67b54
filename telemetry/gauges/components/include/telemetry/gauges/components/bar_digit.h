#pragma once
// Two read-outs of one value: a bar filled with a gradient by the value's
// fraction of a range, and one decimal digit shown as one of ten pictures.
// Not thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component_with_inputs.h"

namespace Kinetrax {

enum class BarDirection { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3 };

class Bar : public ComponentWithInputs {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void CaptureValues(int64_t context, const CollectionList& collections) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    const std::vector<std::string>& GetInputNames() const override;
    // The filled part, in the bar's own coordinates, for a value.
    RectF FilledRect(double value);

    double minValue = -1;
    double maxValue = -1;
    BarDirection direction = BarDirection::LeftToRight;
    std::shared_ptr<ColorSettings> start;
    std::shared_ptr<ColorSettings> end;
    PointF gradientStart;
    PointF gradientEnd;
    double storedValue = 0;
};

enum class DigitValueType { Number = 0, Minutes = 1, Seconds = 2 };

class Digit : public ComponentWithInputs {
public:
    Digit();
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    // Throws when the digit has no gauge folder.
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void CaptureValues(int64_t context, const CollectionList& collections) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    bool IsComplete() const override;
    const std::vector<std::string>& GetInputNames() const override;
    // The picture shown for a value: 0 to 9 (0 for a NaN or infinite quotient).
    int DigitIndex(double value) const;

    float transparency = -1;
    DigitValueType valueType = DigitValueType::Number;
    double divisor = -1;
    std::vector<std::string> imageFiles;
    std::vector<ImagePtr> digitBitmaps;
    ImageAttributesPtr digitImageAttributes;
    double storedValue = 0;
};

}  // namespace Kinetrax
