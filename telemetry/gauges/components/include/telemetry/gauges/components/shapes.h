/*
 * Draws a gauge's fixed decoration from stored settings: the classes derive from Component,
 * directly or through CentredShape, not from ComponentWithInputs, and declare no telemetry inputs.
 * Geometry and colour enter through LoadFromXml, SetDefaults, CopyFrom or SetBounds; Configure has
 * to follow before Draw. That order matters most for the centre-placed shapes, whose reported
 * corner depends on half extents that hold a placeholder until the extent has been worked out.
 * Outlined shapes hold a PenSettings and filled ones a ColorSettings.
 */
#pragma once
// The six fixed shapes of a gauge, drawn in one colour: outlined and filled
// rectangles (optionally rounded), outlined and filled ellipses, an arc and a
// pie slice. Rectangles are placed by their top-left corner, the others by
// their centre, with their extent worked out by Configure.
#include <memory>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component.h"

namespace Kinetrax {

// X and Y need no half-extent correction here, so GetX and GetY are left as the base has them.
class RectangleComponent : public Component {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    // The source arrives as a plain Component, so the corner fields and the pen can be reached
    // only after a cast to this class. A field added below needs its own handling here, as well as
    // in loading, saving and the defaults.
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    // The signature is the one all components share; this class has no field for a captured value
    // that useCapturedValues could select.
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;

    bool roundCorners = false;
    float cornerRadius = 5;
    // Null in a newly constructed object, so it must be set before anything dereferences it.
    // Copying the pointer alone would make two components share one pen, and a change through
    // either would show in both.
    std::shared_ptr<PenSettings> pen;
};

// Declares its own corner fields instead of sharing RectangleComponent's, so a change to the
// rounding has to be made in both classes.
class FilledRectangleComponent : public Component {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;

    bool roundCorners = false;
    float cornerRadius = 5;
    std::shared_ptr<ColorSettings> fill;
};

// The common ground of the centre-placed shapes: GetX and GetY report the
// top-left corner of the extent that Configure worked out.
class CentredShape : public Component {
public:
    // With X = 60 and halfWidth = 50 this reports 10, the left edge of a box 100 wide. The result
    // follows the stored half extent, not a radius: after a radius changes, the old corner is
    // reported until halfWidth is set again.
    float GetX() const override { return X - halfWidth; }
    float GetY() const override { return Y - halfHeight; }

    // The -1 is only a starting value. Read before the extent is known, it moves the reported
    // corner the wrong way: X = 60 gives 61.
    float halfWidth = -1;
    float halfHeight = -1;

protected:
    void setExtent(float w, float h);
    // The centre of the bounds, after the base has applied them.
    void centreOn(const RectF& bounds);
};

// Does not override IsRadial, unlike the arc and the pie, although it too is placed by its centre.
class EllipseComponent : public CentredShape {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;

    // One radius per axis lets the shape follow bounds whose width and height scale differently.
    // The starting -1 is no usable radius, so both need real values before Configure.
    float horizontalRadius = -1;
    float verticalRadius = -1;
    std::shared_ptr<PenSettings> pen;
};

// Shares only the centre placement with EllipseComponent; the radii are declared again here, so
// changes to them belong in both classes.
class FilledEllipseComponent : public CentredShape {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;

    float horizontalRadius = -1;
    float verticalRadius = -1;
    std::shared_ptr<ColorSettings> fill;
};

class ArcComponent : public CentredShape {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    bool IsRadial() const override { return true; }

    // Both angles start equal, which spans nothing. Since -1 can also be an ordinary angle, the
    // value alone does not tell whether an angle has been set.
    float minAngle = -1;
    float maxAngle = -1;
    // A single radius serves both axes, so unequal x and y scales cannot both be kept, as they can
    // with the two radii of an ellipse.
    float radius = -1;
    std::shared_ptr<PenSettings> pen;
};

// Has the same angle and radius fields as ArcComponent but no common base for them beyond
// CentredShape; only the fill in place of a pen sets its data apart.
class PieComponent : public CentredShape {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    bool IsRadial() const override { return true; }

    float minAngle = -1;
    float maxAngle = -1;
    float radius = -1;
    // Starts null like the pens, and is likewise shared, not duplicated, when only the pointer is
    // copied.
    std::shared_ptr<ColorSettings> fill;
};

}  // namespace Kinetrax
