/*
 * Holds the value-to-angle settings of dials: a list of steps for uneven scales, and the range
 * with its optional automatic ends. Create or Clone fills the configured values, and UpdateRange
 * derives from them the working range and tick steps that drawing code reads. UpdateRange either
 * copies a parent's resolved range, keeps fixed ends, or picks rounded ends from column data
 * through the axis scale functions. A parent has to be updated before a child that synchronises
 * with it, since the child copies the parent's results.
 */
#include "telemetry/gauges/components/analog_settings.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/axis_scales.h"
#include "telemetry/gauges/components/component.h"
#include "telemetry/gauges/components/component_with_inputs.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

// Raised to low first, then lowered to high: with low > high the result is high.
double limitTo(double x, double low, double high) { return std::min(std::max(x, low), high); }

}  // namespace

void AnalogStepSettings::Read(const pugi::xml_node& element) {
    // Reading replaces any earlier steps. A count of zero or less leaves the list empty.
    m_steps.clear();
    const int count = GetRequiredIntAttribute(element, "stepCount");
    for (int i = 0; i < count; ++i) {
        auto step = std::make_shared<AnalogStepInfo>();
        // Names are numbered from zero (stepValue0, stepAngle0), and file order is kept.
        // AnalogValueAngle stops at the first step above its value, so the steps need to be stored
        // in ascending order of value.
        step->value = GetRequiredDoubleAttribute(element, "stepValue" + std::to_string(i));
        step->angle = GetRequiredFloatAttribute(element, "stepAngle" + std::to_string(i));
        m_steps.push_back(step);
    }
}

void AnalogStepSettings::Write(pugi::xml_document& document, pugi::xml_node element) const {
    SetStringAttribute(document, element, "stepCount", std::to_string(m_steps.size()));
    for (size_t i = 0; i < m_steps.size(); ++i) {
        SetDoubleAttribute(document, element, "stepValue" + std::to_string(i), m_steps[i]->value);
        SetFloatAttribute(document, element, "stepAngle" + std::to_string(i), m_steps[i]->angle);
    }
}

std::shared_ptr<AnalogStepSettings> AnalogStepSettings::Clone() const {
    auto copy = std::make_shared<AnalogStepSettings>();
    // Copies every step object, not just the pointers, so editing a step in the clone leaves this
    // list alone.
    for (const auto& step : m_steps) copy->m_steps.push_back(std::make_shared<AnalogStepInfo>(*step));
    return copy;
}

// The returned list is separate, but its pointers still refer to the steps held here.
AnalogStepSettings::StepList AnalogStepSettings::GetSteps() const { return m_steps; }

// Only the two values and two angles are required; the automatic, limit and synchronise attributes
// fall back to defaults. The working range is not set here but by UpdateRange.
std::shared_ptr<AnalogRangeSettings> AnalogRangeSettings::Create(const pugi::xml_node& e) {
    auto r = std::make_shared<AnalogRangeSettings>();
    r->syncValueRangeWithParent = GetOptionalBoolAttribute(e, "syncValueRangeWithParent", false);
    r->syncAngleRangeWithParent = GetOptionalBoolAttribute(e, "syncAngleRangeWithParent", false);
    r->autoMinValue = GetOptionalBoolAttribute(e, "autoMinValue", false);
    r->restrictMinValue = GetOptionalBoolAttribute(e, "restrictMinValue", false);
    r->lowestMinValue = GetOptionalDoubleAttribute(e, "lowestMinValue", 0);
    r->highestMinValue = GetOptionalDoubleAttribute(e, "highestMinValue", 100);
    r->minValue = GetRequiredDoubleAttribute(e, "minValue");
    r->autoMaxValue = GetOptionalBoolAttribute(e, "autoMaxValue", false);
    r->restrictMaxValue = GetOptionalBoolAttribute(e, "restrictMaxValue", false);
    r->lowestMaxValue = GetOptionalDoubleAttribute(e, "lowestMaxValue", 10);
    r->highestMaxValue = GetOptionalDoubleAttribute(e, "highestMaxValue", 1000000);
    r->maxValue = GetRequiredDoubleAttribute(e, "maxValue");
    r->minAngle = GetRequiredFloatAttribute(e, "minAngle");
    r->maxAngle = GetRequiredFloatAttribute(e, "maxAngle");
    return r;
}

// The resolved rangeMin, rangeMax and steps are not stored, since UpdateRange works them out
// again. Values, angles and flags that UpdateRange has changed are written in their changed form.
void AnalogRangeSettings::Write(pugi::xml_document& d, pugi::xml_node e) const {
    SetBoolAttribute(d, e, "syncValueRangeWithParent", syncValueRangeWithParent);
    SetBoolAttribute(d, e, "syncAngleRangeWithParent", syncAngleRangeWithParent);
    SetBoolAttribute(d, e, "autoMinValue", autoMinValue);
    SetBoolAttribute(d, e, "restrictMinValue", restrictMinValue);
    SetDoubleAttribute(d, e, "lowestMinValue", lowestMinValue);
    SetDoubleAttribute(d, e, "highestMinValue", highestMinValue);
    SetDoubleAttribute(d, e, "minValue", minValue);
    SetBoolAttribute(d, e, "autoMaxValue", autoMaxValue);
    SetBoolAttribute(d, e, "restrictMaxValue", restrictMaxValue);
    SetDoubleAttribute(d, e, "lowestMaxValue", lowestMaxValue);
    SetDoubleAttribute(d, e, "highestMaxValue", highestMaxValue);
    SetDoubleAttribute(d, e, "maxValue", maxValue);
    SetFloatAttribute(d, e, "minAngle", minAngle);
    SetFloatAttribute(d, e, "maxAngle", maxAngle);
}

std::shared_ptr<AnalogRangeSettings> AnalogRangeSettings::Clone() const {
    return std::make_shared<AnalogRangeSettings>(*this);
}

void AnalogRangeSettings::UpdateRange(Component* parent, const std::shared_ptr<TelemetryCollection>& collection,
                                      int column) {
    // Starts from the fixed ends, so every early return below leaves a usable working range.
    rangeMin = minValue;
    rangeMax = maxValue;
    // A parent of another kind, or none, makes the cast null and is treated as having no range to
    // follow.
    auto* analog = dynamic_cast<AnalogRangeComponentWithInputs*>(parent);
    std::shared_ptr<AnalogRangeSettings> p = analog ? analog->GetAnalogRangeSettings() : nullptr;
    if (p) {
        if (syncValueRangeWithParent) {
            // The configured ends are overwritten as well as the working ones, so this range then
            // carries the parent's values itself.
            minValue = p->minValue;
            maxValue = p->maxValue;
            rangeMin = p->rangeMin;
            rangeMax = p->rangeMax;
            majorStep = p->majorStep;
            minorStep = p->minorStep;
        }
        // Done before the division count below, which depends on the final sweep. A range may
        // follow the parent's angles and still choose its own values.
        if (syncAngleRangeWithParent) {
            minAngle = p->minAngle;
            maxAngle = p->maxAngle;
        }
        if (syncValueRangeWithParent) return;
    } else {
        // With nothing to follow, the flags are switched off, and callers that test them
        // afterwards see an independent range.
        syncValueRangeWithParent = false;
        syncAngleRangeWithParent = false;
    }
    // With both ends fixed the steps are not touched, so whatever the owner put there stays in
    // force.
    if (!autoMinValue && !autoMaxValue) return;

    // This range stands in when there is no collection or no valid column.
    double dataMin = 0, dataMax = 100;
    if (collection && column >= 0) {
        // A column end that is not a number takes the other end, or the
        // no-data range, so that the dial still draws.
        const AutoRange data = DataExtremes(collection->GetMinimum(column), collection->GetMaximum(column), 0, 100);
        dataMin = data.min;
        dataMax = data.max;
    }
    double lo = minValue, hi = maxValue;
    bool autoLo = false, autoHi = false;
    if (autoMinValue) {
        // An end that was moved by its limits is passed on as fixed, so the scale will not pad or
        // round past the limit. A data minimum of -20 with a lowest of 0 gives lo = 0 and autoLo =
        // false.
        lo = restrictMinValue ? limitTo(dataMin, lowestMinValue, highestMinValue) : dataMin;
        autoLo = !restrictMinValue || lo == dataMin;
    }
    if (autoMaxValue) {
        hi = restrictMaxValue ? limitTo(dataMax, lowestMaxValue, highestMaxValue) : dataMax;
        autoHi = !restrictMaxValue || hi == dataMax;
    }
    // One division per 30 degrees of sweep, and at least one.
    const int divisions = std::max(1, int(std::fabs(double(maxAngle) - double(minAngle)) * 12 / 360));
    // Angles 135 to 405 ask for 270 * 12 / 360 = 9 divisions. Data from 3 to 97 with both ends
    // automatic then becomes 0 to 110, with major step 10 and minor step 2.
    const LinearScale scale = PickLinearScale(lo, hi, autoLo, autoHi, divisions);
    rangeMin = scale.min;
    rangeMax = scale.max;
    majorStep = scale.majorStep;
    minorStep = scale.minorStep;
    // A fixed end gets its exact configured value back. A restricted end is limited again, because
    // rounding to a whole step can carry it past a limit that the raw data respected.
    if (!autoMinValue)
        rangeMin = minValue;
    else if (restrictMinValue)
        rangeMin = limitTo(rangeMin, lowestMinValue, highestMinValue);
    if (!autoMaxValue)
        rangeMax = maxValue;
    else if (restrictMaxValue)
        rangeMax = limitTo(rangeMax, lowestMaxValue, highestMaxValue);
}

}  // namespace Kinetrax
