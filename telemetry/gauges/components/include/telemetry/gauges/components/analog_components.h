#pragma once
// The analog components: needles (a line or a turned picture), animated arcs
// and pies (a sweep that grows with the value) and the analog face (arc, ticks
// and labels). Each shows its one input "Value" through the value and angle
// range, optionally bent by a step table. Not thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component_with_inputs.h"

namespace Kinetrax {

class GaugeTextSettings;

// The angle, in degrees, that a value takes on a dial: wrapped into the range
// when `loop` is set, then linear over the range, or through the steps (in
// their order) when there are any. One function for every analog class.
float AnalogValueAngle(Component& owner, const AnalogRangeSettings& range, const AnalogStepSettings* steps, double v,
                       bool loop);
// The value wrapped into lo..hi (a backwards range wraps only values below lo).
double WrapAnalogValue(double v, double lo, double hi);

// The common ground of the classes that show one value: "Value", `loop`, the
// captured value and, for the non-linear classes, the step table. These are
// the fields of Needle, ImageNeedle and the four sweeps (`steps` those of
// their non-linear forms only, unused by the linear ones): they live here
// because all eight read, wrap and turn their value by the same code.
class AnalogValueComponent : public AnalogRangeComponentWithInputs {
public:
    explicit AnalogValueComponent(bool nonLinear) : m_nonLinear(nonLinear) {}
    const std::vector<std::string>& GetInputNames() const override;
    void CaptureValues(int64_t context, const CollectionList& collections) override;
    void CopyFrom(const Component& source) override;
    // Creates the range record when there is none yet.
    void SetDefaults() override;
    bool IsNonLinear() const { return m_nonLinear; }

    bool loop = false;
    double capturedValue = 0;
    std::shared_ptr<AnalogStepSettings> steps;

protected:
    double DrawnValue(const CollectionList& collections, bool useCapturedValues) const;
    float AngleOf(double v);
    void ReadSteps(const pugi::xml_node& element);
    void WriteSteps(pugi::xml_document& document, pugi::xml_node& element) const;

private:
    bool m_nonLinear;
};

class Needle : public AnalogValueComponent {
public:
    Needle() : Needle(false) {}
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    float GetX() const override { return X - width / 2; }
    float GetY() const override { return Y - width / 2; }
    bool IsRadial() const override { return true; }

    float length = -1;
    float offset = 0;
    std::shared_ptr<PenSettings> pen;

protected:
    explicit Needle(bool nonLinear) : AnalogValueComponent(nonLinear) {}
};

class NonLinearNeedle : public Needle {
public:
    NonLinearNeedle() : Needle(true) {}
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
};

class ImageNeedle : public AnalogValueComponent {
public:
    ImageNeedle() : ImageNeedle(false) {}
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    float GetX() const override { return X - width / 2; }
    float GetY() const override { return Y - width / 2; }
    bool IsComplete() const override { return needleBitmap && HasAllInputSources(); }

    float transparency = -1;
    std::string src;
    // The picture's drawn size ("width", "height"), named apart from the
    // component's own width and height, which the base's operations use.
    float pictureWidth = -1;
    float pictureHeight = -1;
    float axisX = 0;
    float axisY = 0;
    ImagePtr needleBitmap;
    ImageAttributesPtr needleImageAttributes;

protected:
    explicit ImageNeedle(bool nonLinear) : AnalogValueComponent(nonLinear) {}

private:
    void sizeAboutPivot(float w, float h);
};

class NonLinearImageNeedle : public ImageNeedle {
public:
    NonLinearImageNeedle() : ImageNeedle(true) {}
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
};

// An arc (pen) or a pie wedge (colour) from the first angle over the value's sweep.
// The fields and operations are those of AnimatedArcComponent, AnimatedPieComponent
// and their non-linear forms (`pen` the arcs', `color` the pies'); they live
// here because the four differ only in stroking or filling the same sweep.
class AnimatedSweepComponent : public AnalogValueComponent {
public:
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    float GetX() const override { return X - halfWidth; }
    float GetY() const override { return Y - halfHeight; }
    bool IsRadial() const override { return true; }
    // Start and sweep, in degrees, of a value.
    void SweepOf(double v, float& start, float& sweep);

    float radius = -1;
    std::shared_ptr<PenSettings> pen;      // arcs
    std::shared_ptr<ColorSettings> color;  // pies
    float halfWidth = -1;
    float halfHeight = -1;

protected:
    AnimatedSweepComponent(bool pie, bool nonLinear) : AnalogValueComponent(nonLinear), m_pie(pie) {}

private:
    bool m_pie;
};

#define KZ_SWEEP_CLASS(Name, pie, nonLinear)                          \
    class Name : public AnimatedSweepComponent {                      \
    public:                                                           \
        Name() : AnimatedSweepComponent(pie, nonLinear) {}            \
        std::string GetTypeName() const override;                     \
        std::string GetElementName() const override;                  \
        std::string GetDescription() const override;                  \
        ComponentPtr CreateInstance() const override;                 \
    };
KZ_SWEEP_CLASS(AnimatedArcComponent, false, false)
KZ_SWEEP_CLASS(NonLinearAnimatedArcComponent, false, true)
KZ_SWEEP_CLASS(AnimatedPieComponent, true, false)
KZ_SWEEP_CLASS(NonLinearAnimatedPieComponent, true, true)
#undef KZ_SWEEP_CLASS

// One set of ticks: the value step, the line length and the pen, read under a
// key prefix ("minor", "major").
class AnalogTickSettings {
public:
    AnalogTickSettings() { Reset(); }
    virtual ~AnalogTickSettings() = default;
    void LoadFromXml(const pugi::xml_node& element, const std::string& prefix);
    void SaveToXml(pugi::xml_document& document, pugi::xml_node element, const std::string& prefix) const;
    void SetValues(double unit, float length, float penWidth, int alpha, int red, int green, int blue);
    std::shared_ptr<AnalogTickSettings> Clone() const;
    PenPtr CreatePen() const;
    void Reset();

    double tickUnit = -1;
    float tickLength = -1;
    std::shared_ptr<PenSettings> tickPen;
};

// Calls visit(value) for lo, lo + unit, ... up to hi by repeated addition. A
// unit that is not positive and finite visits nothing, and the walk stops
// after 10,000 values.
template <typename Visit>
void WalkTickValues(double lo, double hi, double unit, Visit visit) {
    if (!(unit > 0) || !(unit < 1e308)) return;
    double v = lo;
    for (int turn = 0; turn < 10000 && v <= hi; ++turn, v += unit) visit(v);
}

class AnalogFace : public AnalogRangeComponentWithInputs {
public:
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    const std::vector<std::string>& GetInputNames() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    float GetX() const override { return X - halfWidth; }
    float GetY() const override { return Y - halfHeight; }
    bool IsRadial() const override { return true; }
    void DrawTicks(const GraphicsPtr& graphics, float cx, float cy, const AnalogTickSettings& ticks, bool labels);

    float arcRadius = -1;
    float labelOffset = -1;
    std::shared_ptr<PenSettings> arcPen;
    std::shared_ptr<AnalogTickSettings> minorTicks;
    std::shared_ptr<AnalogTickSettings> majorTicks;
    std::shared_ptr<GaugeTextSettings> textSettings;
    float halfWidth = -1;
    float halfHeight = -1;
};

}  // namespace Kinetrax
