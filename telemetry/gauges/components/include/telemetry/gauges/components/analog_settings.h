#pragma once
// The value-to-angle steps of a non-linear scale and the value and angle
// range of an analog component, with the range computed from the data.
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace Kinetrax {

class Component;
class TelemetryCollection;
class AnalogRangeSettings;

class AnalogStepSettings {
public:
    struct AnalogStepInfo {
        double value = 0;
        float angle = 0;
    };
    using StepList = std::vector<std::shared_ptr<AnalogStepInfo>>;

    // "stepCount", then "stepValue<i>" and "stepAngle<i>", all required.
    void Read(const pugi::xml_node& element);
    void Write(pugi::xml_document& document, pugi::xml_node element) const;
    std::shared_ptr<AnalogStepSettings> Clone() const;
    StepList GetSteps() const;

private:
    StepList m_steps;
};

class AnalogRangeSettings {
public:
    virtual ~AnalogRangeSettings() = default;

    static std::shared_ptr<AnalogRangeSettings> Create(const pugi::xml_node& element);
    void Write(pugi::xml_document& document, pugi::xml_node element) const;
    // Every field, the computed ones included.
    std::shared_ptr<AnalogRangeSettings> Clone() const;
    // rangeMin, rangeMax and the steps from the fixed values, the parent's
    // range or the data of the column (0 to 100 without data). Never fails.
    void UpdateRange(Component* parent, const std::shared_ptr<TelemetryCollection>& collection, int column);

    bool syncValueRangeWithParent = false;
    bool syncAngleRangeWithParent = false;
    bool autoMinValue = false;
    bool restrictMinValue = false;
    double lowestMinValue = 0;
    double highestMinValue = 100;
    double minValue = 0;
    bool autoMaxValue = false;
    bool restrictMaxValue = false;
    double lowestMaxValue = 10;
    double highestMaxValue = 1000000;
    double maxValue = 100;
    float minAngle = -225;
    float maxAngle = 45;
    double rangeMin = -1;
    double rangeMax = -1;
    double majorStep = -1;
    double minorStep = -1;
};

}  // namespace Kinetrax
