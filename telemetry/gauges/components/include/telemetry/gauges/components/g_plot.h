#pragma once
// The G-force plot: a ball on a round target showing lateral and
// longitudinal G, with rings at G steps, a stick from the centre and an
// optional fading tail of where the ball was. Not thread-safe; the tail moves
// the data file's current time while it samples and puts it back.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component_with_inputs.h"

namespace Kinetrax {

class GaugeTextSettings;

class GPlot : public ComponentWithInputs {
public:
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    const std::vector<std::string>& GetInputNames() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void CaptureValues(int64_t context, const CollectionList& collections) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    float GetX() const override { return X - halfWidth; }
    float GetY() const override { return Y - halfHeight; }
    bool IsRadial() const override { return true; }
    // The G values of the major (labelled) and the minor rings.
    std::vector<double> MajorRings() const;
    std::vector<double> MinorRings() const;
    // Where the ball stands for the two values, relative to the centre.
    PointF BallOffset(double lateral, double acceleration) const;

    bool autoScale = false;
    int autoScaleMajorCount = 1;
    int autoScaleMinorCount = 3;
    float radius = -1;
    double maxG = -1;
    bool flipXAxis = false;
    bool flipYAxis = false;
    double minorUnit = -1;
    double majorUnit = -1;
    std::shared_ptr<PenSettings> axesPen, minorPen, majorPen, stickPen;
    float ballRadius = -1;
    std::shared_ptr<ColorSettings> ballColor;
    std::shared_ptr<GaugeTextSettings> textSettings;
    bool showTail = false;
    double tailDuration = 1;
    float tailStartRadius = -1;
    std::shared_ptr<ColorSettings> tailStartColor;
    float tailEndRadius = -1;
    std::shared_ptr<ColorSettings> tailEndColor;
    float halfWidth = -1;
    float halfHeight = -1;
    double capturedLateral = 1;
    double capturedAcceleration = 1;

private:
    void drawTail(const GraphicsPtr& graphics, float cx, float cy, const CollectionList& collections);
    void setDefaultTailColours();
};

}  // namespace Kinetrax
