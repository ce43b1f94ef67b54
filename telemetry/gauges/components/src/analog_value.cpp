/*
 * Turns an input value into a dial angle for components that follow a value. DrawnValue picks the
 * live or captured value, and AngleOf wraps it if looping and maps it through the range and any
 * steps. The range must have been resolved beforehand, because the mapping reads rangeMin and
 * rangeMax.
 */
#include <pugixml.hpp>

#include <cmath>

#include "telemetry/gauges/components/analog_components.h"

namespace Kinetrax {

double WrapAnalogValue(double v, double lo, double hi) {
    // An empty range would make fmod divide by zero.
    if (hi == lo) return lo;
    if (hi > lo) {
        const double r = std::fmod(v - lo, hi - lo);
        // fmod keeps the sign of its first operand, so a negative remainder is counted back from
        // hi: on 0 to 360, -30 gives 330. A value equal to hi becomes lo.
        return r >= 0 ? r + lo : r + hi;
    }
    if (v >= lo) return v;
    const double r = std::fmod(v - hi, lo - hi);
    return r >= 0 ? r + hi : r + lo;
}

float AnalogValueAngle(Component& owner, const AnalogRangeSettings& range, const AnalogStepSettings* steps, double v,
                       bool loop) {
    const double lo = range.rangeMin, hi = range.rangeMax;
    if (loop) v = WrapAnalogValue(v, lo, hi);
    double lowValue = lo, highValue = hi;
    float lowAngle = range.minAngle, highAngle = range.maxAngle;
    if (steps) {
        for (const auto& step : steps->GetSteps()) {
            // Finds the segment around v; the range ends serve where no step bounds it. With range
            // 0 to 100, angles 0 to 180 and a step of 50 at 30 degrees, v = 75 uses 50 to 100 and
            // 30 to 180, so a fraction of 0.5 gives 105 degrees.
            if (step->value > v) {
                highValue = step->value;
                highAngle = step->angle;
                break;
            }
            lowValue = step->value;
            lowAngle = step->angle;
        }
    }
    const double f = owner.GetRangeFraction(lowValue, highValue, v);
    return float(lowAngle + (double(highAngle) - lowAngle) * f);
}

const std::vector<std::string>& AnalogValueComponent::GetInputNames() const { return ValueInputNames(); }

void AnalogValueComponent::CaptureValues(int64_t context, const CollectionList& collections) {
    capturedValue = InputValue(0, collections);
    Component::CaptureValues(context, collections);
}

void AnalogValueComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const AnalogValueComponent&>(source);
    loop = s.loop;
    capturedValue = s.capturedValue;
    steps = s.steps ? s.steps->Clone() : nullptr;
    AnalogRangeComponentWithInputs::CopyFrom(source);
}

void AnalogValueComponent::SetDefaults() {
    AnalogRangeComponentWithInputs::SetDefaults();
    loop = false;
    if (m_nonLinear) steps = std::make_shared<AnalogStepSettings>();
}

double AnalogValueComponent::DrawnValue(const CollectionList& collections, bool useCapturedValues) const {
    // Without collections there is no input to read, so the last captured or default value is
    // drawn.
    return collections.empty() || useCapturedValues ? capturedValue : InputValue(0, collections);
}

float AnalogValueComponent::AngleOf(double v) {
    if (!rangeSettings) return 0;
    return AnalogValueAngle(*this, *rangeSettings, m_nonLinear ? steps.get() : nullptr, v, loop);
}

void AnalogValueComponent::ReadSteps(const pugi::xml_node& element) {
    // Linear kinds return before stepCount is looked up, as that attribute is required once
    // reading starts.
    if (!m_nonLinear) return;
    steps = std::make_shared<AnalogStepSettings>();
    steps->Read(element);
}

void AnalogValueComponent::WriteSteps(pugi::xml_document& document, pugi::xml_node& element) const {
    if (m_nonLinear && steps) steps->Write(document, element);
}

}  // namespace Kinetrax
