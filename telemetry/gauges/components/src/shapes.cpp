/*
 * Draws the simple geometric gauge parts (outlined and filled rectangles and ellipses, arcs and
 * pie slices) and handles their XML, copying, defaults and scaling. Values come from LoadFromXml,
 * SetDefaults or CopyFrom; SetBounds rescales them in place, Configure applies the opacity and,
 * for the round shapes, derives the extent, and Draw paints from what is stored. Rectangles keep X
 * and Y as their top left corner, while the round shapes keep them as the centre. Outlined shapes
 * hold a pen and filled ones a colour, and either may be null.
 */
#include "telemetry/gauges/components/shapes.h"

#include <pugixml.hpp>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

// Each name serves both as the XML element name and as the key for the catalogue's type name and
// description, so changing one alters the saved format as well as the lookup.
constexpr char kRectangle[] = "Rectangle";
constexpr char kFilledRectangle[] = "FilledRectangle";
constexpr char kEllipse[] = "Ellipse";
constexpr char kFilledEllipse[] = "FilledEllipse";
constexpr char kArc[] = "Arc";
constexpr char kPie[] = "Pie";
const Color kOpaqueWhite{255, 255, 255, 255};

// A missing fill still yields a brush, made from a default constructed Color, so the Draw methods
// need no null check. The brush is made anew on each call and so takes the colour as it stands
// after Configure.
BrushPtr fillBrush(const std::shared_ptr<ColorSettings>& fill) {
    return CreateSolidBrush(fill ? fill->DrawingColor() : Color{});
}


// Treats a missing pen as zero width, so the extents computed in Configure shrink to the bare
// shape.
float penWidthOf(const std::shared_ptr<PenSettings>& pen) { return pen ? pen->penWidth : 0; }

// Guards only the colour. Callers that reach it through a pen must check the pen first, because
// pen->color is evaluated before this null test runs.
void configureColour(const std::shared_ptr<ColorSettings>& colour, float opacity) {
    if (colour) colour->Configure(opacity);
}

// Overwrites the stored width, so repeated calls compound: each one scales the result of the last.
void scalePen(const std::shared_ptr<PenSettings>& pen, double sizeScale) {
    if (pen) pen->penWidth = ScaledGaugeLength(pen->penWidth, sizeScale);
}


// The rectangles' own attributes, shared by the outlined and filled class.
void readRectangle(Component& c, bool& roundCorners, float& cornerRadius, const pugi::xml_node& e) {
    // Width and height go through the setters because only the Component base is passed in; the
    // corner fields belong to the derived classes and so come by reference.
    c.SetWidth(GetRequiredFloatAttribute(e, "width"));
    c.SetHeight(GetRequiredFloatAttribute(e, "height"));
    // Both corner attributes may be absent from the element. The fallbacks, false and 5, match
    // SetDefaults in the two rectangle classes and should be kept in step with them.
    roundCorners = GetOptionalBoolAttribute(e, "roundCorners", false);
    cornerRadius = GetOptionalFloatAttribute(e, "cornerRadius", 5);
}

// Writes the corner attributes even when they hold the fallback values, so an element loaded
// without them gains them on the next save.
void writeRectangle(const Component& c, bool roundCorners, float cornerRadius, pugi::xml_document& d,
                    pugi::xml_node& e) {
    SetFloatAttribute(d, e, "width", c.GetWidth());
    SetFloatAttribute(d, e, "height", c.GetHeight());
    SetBoolAttribute(d, e, "roundCorners", roundCorners);
    SetFloatAttribute(d, e, "cornerRadius", cornerRadius);
}

}  // namespace

// The half sizes are stored next to the full ones and must agree with them, so the round shapes
// set their size through here. A width of 22 gives a halfWidth of 11.
void CentredShape::setExtent(float w, float h) {
    width = w;
    height = h;
    halfWidth = w / 2;
    halfHeight = h / 2;
}

// Moves the anchor to the middle of the bounds, since round shapes are positioned by their centre.
// Bounds at 10, 20 with a size of 100 by 50 give X = 60 and Y = 45.
void CentredShape::centreOn(const RectF& bounds) {
    X = bounds.X + bounds.Width * 0.5f;
    Y = bounds.Y + bounds.Height * 0.5f;
}

// Rectangle

std::string RectangleComponent::GetTypeName() const { return CatalogueTypeName(kRectangle); }
std::string RectangleComponent::GetElementName() const { return kRectangle; }
std::string RectangleComponent::GetDescription() const { return CatalogueDescription(kRectangle); }
// SetDefaults is not run here, so a caller that wants the standard pen and size must ask for them,
// or fill the object through LoadFromXml or CopyFrom.
ComponentPtr RectangleComponent::CreateInstance() const { return std::make_shared<RectangleComponent>(); }

void RectangleComponent::LoadFromXml(const std::string& folder, const pugi::xml_node& e) {
    Component::LoadFromXml(folder, e);
    readRectangle(*this, roundCorners, cornerRadius, e);
    pen = PenSettings::Create(e, "");
}

void RectangleComponent::SaveToXml(const std::string& folder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(folder, d, e);
    writeRectangle(*this, roundCorners, cornerRadius, d, e);
    // The last argument has to match the one given to PenSettings::Create in LoadFromXml, so that
    // the pen is read back from the attributes written here. A null pen writes nothing.
    if (pen) pen->Write(d, e, "");
}

void RectangleComponent::CopyFrom(const Component& source) {
    // static_cast does no check at run time, so the source must really be a RectangleComponent.
    // The same holds for the matching cast in the other shapes.
    const auto& s = static_cast<const RectangleComponent&>(source);
    width = s.width;
    height = s.height;
    roundCorners = s.roundCorners;
    cornerRadius = s.cornerRadius;
    // A clone keeps the two components independent. SetBounds writes to pen->penWidth, so with a
    // shared pen, scaling the copy would change the original's outline too.
    pen = s.pen ? s.pen->Clone() : nullptr;
    Component::CopyFrom(source);
}

void RectangleComponent::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                                   const std::string& language) {
    // Only the colour needs preparing. Width and height are stored directly and not derived from a
    // radius, so no extent is computed as it is for the round shapes.
    if (pen) configureColour(pen->color, opacity);
    Component::Configure(opacity, inputs, collections, language);
}

void RectangleComponent::Draw(const GraphicsPtr& g, float offsetX, float offsetY, const CollectionList& collections,
                              bool useCapturedValues) {
    const float left = offsetX + X, top = offsetY + Y;
    // The corner radius matters only in this branch. With roundCorners false it is still scaled,
    // copied and saved, but has no effect on the drawing.
    if (roundCorners)
        g->DrawPath(DrawingPenOf(pen), RoundedRectanglePath(left, top, width, height, cornerRadius));
    else
        g->DrawRectangle(DrawingPenOf(pen), left, top, width, height);
    // The base gets the caller's offsets unchanged, not left and top, which already include X and
    // Y.
    Component::Draw(g, offsetX, offsetY, collections, useCapturedValues);
}

// Gives a square cornered white outline, one unit thick, at the origin. Component::SetDefaults is
// not called, so the position has to be set here. The radius is filled in as well, ready for
// roundCorners to be switched on.
void RectangleComponent::SetDefaults() {
    width = height = 50;
    X = Y = 0;
    pen = PenSettings::Make(1, kOpaqueWhite);
    roundCorners = false;
    cornerRadius = 5;
}

// Without the centreOn call of the round shapes, the position stays as Component::SetBounds leaves
// it. Pen width and corner radius belong to neither axis, so both take the single sizeScale.
void RectangleComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    scalePen(pen, sizeScale);
    cornerRadius = ScaledGaugeLength(cornerRadius, sizeScale);
}

// Filled rectangle

std::string FilledRectangleComponent::GetTypeName() const { return CatalogueTypeName(kFilledRectangle); }
std::string FilledRectangleComponent::GetElementName() const { return kFilledRectangle; }
std::string FilledRectangleComponent::GetDescription() const { return CatalogueDescription(kFilledRectangle); }
ComponentPtr FilledRectangleComponent::CreateInstance() const { return std::make_shared<FilledRectangleComponent>(); }

void FilledRectangleComponent::LoadFromXml(const std::string& folder, const pugi::xml_node& e) {
    Component::LoadFromXml(folder, e);
    readRectangle(*this, roundCorners, cornerRadius, e);
    // The geometry is read by the same helper as for the outlined class, so the two elements
    // differ only in carrying a fill colour in place of a pen.
    fill = ColorSettings::Read(e, "");
}

void FilledRectangleComponent::SaveToXml(const std::string& folder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(folder, d, e);
    writeRectangle(*this, roundCorners, cornerRadius, d, e);
    if (fill) fill->Write(d, e, "");
}

void FilledRectangleComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const FilledRectangleComponent&>(source);
    width = s.width;
    height = s.height;
    roundCorners = s.roundCorners;
    cornerRadius = s.cornerRadius;
    // Cloned because Configure applies this component's opacity to the fill; a shared object would
    // let one component's opacity reach the other.
    fill = s.fill ? s.fill->Clone() : nullptr;
    Component::CopyFrom(source);
}

void FilledRectangleComponent::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                                         const std::string& language) {
    configureColour(fill, opacity);
    Component::Configure(opacity, inputs, collections, language);
}

void FilledRectangleComponent::Draw(const GraphicsPtr& g, float offsetX, float offsetY,
                                    const CollectionList& collections, bool useCapturedValues) {
    const float left = offsetX + X, top = offsetY + Y;
    if (roundCorners)
        g->FillPath(fillBrush(fill), RoundedRectanglePath(left, top, width, height, cornerRadius));
    else
        g->FillRectangle(fillBrush(fill), left, top, width, height);
    Component::Draw(g, offsetX, offsetY, collections, useCapturedValues);
}

void FilledRectangleComponent::SetDefaults() {
    width = height = 50;
    X = Y = 0;
    fill = ColorSettings::FromColor(kOpaqueWhite);
    roundCorners = false;
    cornerRadius = 5;
}

void FilledRectangleComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // With no pen to thicken, the corner radius is all that is scaled here. The result replaces
    // the old value, so a second call scales the already scaled radius.
    cornerRadius = ScaledGaugeLength(cornerRadius, sizeScale);
}

// Ellipse

std::string EllipseComponent::GetTypeName() const { return CatalogueTypeName(kEllipse); }
std::string EllipseComponent::GetElementName() const { return kEllipse; }
std::string EllipseComponent::GetDescription() const { return CatalogueDescription(kEllipse); }
ComponentPtr EllipseComponent::CreateInstance() const { return std::make_shared<EllipseComponent>(); }

void EllipseComponent::LoadFromXml(const std::string& folder, const pugi::xml_node& e) {
    Component::LoadFromXml(folder, e);
    // Both radii are required. Width and height are not read here, because Configure works them
    // out from the radii.
    horizontalRadius = GetRequiredFloatAttribute(e, "horizontalRadius");
    verticalRadius = GetRequiredFloatAttribute(e, "verticalRadius");
    pen = PenSettings::Create(e, "");
}

void EllipseComponent::SaveToXml(const std::string& folder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(folder, d, e);
    SetFloatAttribute(d, e, "horizontalRadius", horizontalRadius);
    SetFloatAttribute(d, e, "verticalRadius", verticalRadius);
    if (pen) pen->Write(d, e, "");
}

void EllipseComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const EllipseComponent&>(source);
    horizontalRadius = s.horizontalRadius;
    verticalRadius = s.verticalRadius;
    pen = s.pen ? s.pen->Clone() : nullptr;
    Component::CopyFrom(source);
}

void EllipseComponent::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                                 const std::string& language) {
    if (pen) configureColour(pen->color, opacity);
    // Allows one pen width on each side. The default radii of 10 and pen of 1 give 2 * 10 + 2 * 1
    // = 22 each way. The extent is set ahead of the base call so that Component::Configure runs
    // with the new size.
    const float w = penWidthOf(pen);
    setExtent(2 * horizontalRadius + 2 * w, 2 * verticalRadius + 2 * w);
    Component::Configure(opacity, inputs, collections, language);
}

void EllipseComponent::Draw(const GraphicsPtr& g, float offsetX, float offsetY, const CollectionList& collections,
                            bool useCapturedValues) {
    // X and Y are the centre, so the radii are subtracted to reach the corner of the enclosing
    // box. With the default centre of 11 and radius of 10, the box starts at 1 and spans 20, which
    // leaves one unit around it for the pen.
    g->DrawEllipse(DrawingPenOf(pen), offsetX + X - horizontalRadius, offsetY + Y - verticalRadius,
                   2 * horizontalRadius, 2 * verticalRadius);
    Component::Draw(g, offsetX, offsetY, collections, useCapturedValues);
}

void EllipseComponent::SetDefaults() {
    horizontalRadius = verticalRadius = 10;
    pen = PenSettings::Make(1, kOpaqueWhite);
    // Radius plus pen width, 10 + 1, puts the padded extent against the origin: 11 - 22 / 2 = 0.
    X = Y = 11;
}

void EllipseComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // Has to follow Component::SetBounds, so that the centre is what remains in X and Y.
    centreOn(bounds);
    // Each radius follows its own axis, so unequal scales can turn a circle into an ellipse. The
    // pen has one width for both directions and takes sizeScale. Configure must run again before
    // the extent reflects the new radii and pen.
    horizontalRadius = ScaledGaugeLength(horizontalRadius, xScale);
    verticalRadius = ScaledGaugeLength(verticalRadius, yScale);
    scalePen(pen, sizeScale);
}

// Filled ellipse

std::string FilledEllipseComponent::GetTypeName() const { return CatalogueTypeName(kFilledEllipse); }
std::string FilledEllipseComponent::GetElementName() const { return kFilledEllipse; }
std::string FilledEllipseComponent::GetDescription() const { return CatalogueDescription(kFilledEllipse); }
ComponentPtr FilledEllipseComponent::CreateInstance() const { return std::make_shared<FilledEllipseComponent>(); }

void FilledEllipseComponent::LoadFromXml(const std::string& folder, const pugi::xml_node& e) {
    Component::LoadFromXml(folder, e);
    horizontalRadius = GetRequiredFloatAttribute(e, "horizontalRadius");
    verticalRadius = GetRequiredFloatAttribute(e, "verticalRadius");
    fill = ColorSettings::Read(e, "");
}

void FilledEllipseComponent::SaveToXml(const std::string& folder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(folder, d, e);
    SetFloatAttribute(d, e, "horizontalRadius", horizontalRadius);
    SetFloatAttribute(d, e, "verticalRadius", verticalRadius);
    if (fill) fill->Write(d, e, "");
}

void FilledEllipseComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const FilledEllipseComponent&>(source);
    horizontalRadius = s.horizontalRadius;
    verticalRadius = s.verticalRadius;
    fill = s.fill ? s.fill->Clone() : nullptr;
    Component::CopyFrom(source);
}

void FilledEllipseComponent::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                                       const std::string& language) {
    configureColour(fill, opacity);
    // There is no outline to allow for, so the extent is just the two diameters: radii of 10 and 5
    // give 20 by 10.
    setExtent(2 * horizontalRadius, 2 * verticalRadius);
    Component::Configure(opacity, inputs, collections, language);
}

void FilledEllipseComponent::Draw(const GraphicsPtr& g, float offsetX, float offsetY,
                                  const CollectionList& collections, bool useCapturedValues) {
    // This box has the same size as the extent set in Configure, so the fill reaches all four of
    // its sides.
    g->FillEllipse(fillBrush(fill), offsetX + X - horizontalRadius, offsetY + Y - verticalRadius,
                   2 * horizontalRadius, 2 * verticalRadius);
    Component::Draw(g, offsetX, offsetY, collections, useCapturedValues);
}

void FilledEllipseComponent::SetDefaults() {
    horizontalRadius = verticalRadius = 10;
    fill = ColorSettings::FromColor(kOpaqueWhite);
    X = Y = 11;
}

void FilledEllipseComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    centreOn(bounds);
    horizontalRadius = ScaledGaugeLength(horizontalRadius, xScale);
    verticalRadius = ScaledGaugeLength(verticalRadius, yScale);
}

// Arc

std::string ArcComponent::GetTypeName() const { return CatalogueTypeName(kArc); }
std::string ArcComponent::GetElementName() const { return kArc; }
std::string ArcComponent::GetDescription() const { return CatalogueDescription(kArc); }
ComponentPtr ArcComponent::CreateInstance() const { return std::make_shared<ArcComponent>(); }

void ArcComponent::LoadFromXml(const std::string& folder, const pugi::xml_node& e) {
    Component::LoadFromXml(folder, e);
    // The angles are kept as given, neither normalised nor put in order; Draw turns the pair into
    // a start and a sweep.
    minAngle = GetRequiredFloatAttribute(e, "minAngle");
    maxAngle = GetRequiredFloatAttribute(e, "maxAngle");
    radius = GetRequiredFloatAttribute(e, "radius");
    pen = PenSettings::Create(e, "");
}

void ArcComponent::SaveToXml(const std::string& folder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(folder, d, e);
    SetFloatAttribute(d, e, "minAngle", minAngle);
    SetFloatAttribute(d, e, "maxAngle", maxAngle);
    SetFloatAttribute(d, e, "radius", radius);
    if (pen) pen->Write(d, e, "");
}

void ArcComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const ArcComponent&>(source);
    minAngle = s.minAngle;
    maxAngle = s.maxAngle;
    radius = s.radius;
    pen = s.pen ? s.pen->Clone() : nullptr;
    Component::CopyFrom(source);
}

void ArcComponent::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                             const std::string& language) {
    if (pen) configureColour(pen->color, opacity);
    // The square covers the full circle and not just the visible part, so the centre stays in the
    // middle whatever the angles are. The default radius of 50 and pen of 1 give 2 * 50 + 2 * 1 =
    // 102.
    const float side = 2 * radius + 2 * penWidthOf(pen);
    setExtent(side, side);
    Component::Configure(opacity, inputs, collections, language);
}

void ArcComponent::Draw(const GraphicsPtr& g, float offsetX, float offsetY, const CollectionList& collections,
                        bool useCapturedValues) {
    // The last argument is a sweep, not an end angle. With the default angles it is 45 - (-225) =
    // 270, three quarters of a circle. It turns negative when maxAngle is below minAngle.
    g->DrawArc(DrawingPenOf(pen), RectF{offsetX + X - radius, offsetY + Y - radius, 2 * radius, 2 * radius}, minAngle,
               maxAngle - minAngle);
    Component::Draw(g, offsetX, offsetY, collections, useCapturedValues);
}

void ArcComponent::SetDefaults() {
    // A negative start lets the range pass through zero while minAngle stays below maxAngle, which
    // keeps the sweep positive.
    minAngle = -225;
    maxAngle = 45;
    radius = 50;
    pen = PenSettings::Make(1, kOpaqueWhite);
    X = Y = 51;
}

void ArcComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    centreOn(bounds);
    // One radius cannot follow two axes, so the arc stays circular and takes sizeScale even when
    // xScale and yScale differ.
    radius = ScaledGaugeLength(radius, sizeScale);
    scalePen(pen, sizeScale);
}

// Pie

std::string PieComponent::GetTypeName() const { return CatalogueTypeName(kPie); }
std::string PieComponent::GetElementName() const { return kPie; }
std::string PieComponent::GetDescription() const { return CatalogueDescription(kPie); }
ComponentPtr PieComponent::CreateInstance() const { return std::make_shared<PieComponent>(); }

void PieComponent::LoadFromXml(const std::string& folder, const pugi::xml_node& e) {
    Component::LoadFromXml(folder, e);
    minAngle = GetRequiredFloatAttribute(e, "minAngle");
    maxAngle = GetRequiredFloatAttribute(e, "maxAngle");
    radius = GetRequiredFloatAttribute(e, "radius");
    fill = ColorSettings::Read(e, "");
}

void PieComponent::SaveToXml(const std::string& folder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(folder, d, e);
    SetFloatAttribute(d, e, "minAngle", minAngle);
    SetFloatAttribute(d, e, "maxAngle", maxAngle);
    SetFloatAttribute(d, e, "radius", radius);
    if (fill) fill->Write(d, e, "");
}

void PieComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const PieComponent&>(source);
    minAngle = s.minAngle;
    maxAngle = s.maxAngle;
    radius = s.radius;
    fill = s.fill ? s.fill->Clone() : nullptr;
    Component::CopyFrom(source);
}

void PieComponent::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                             const std::string& language) {
    configureColour(fill, opacity);
    // As with the arc, a narrow slice still takes up the whole circle's square: a radius of 50
    // gives 100 by 100.
    setExtent(2 * radius, 2 * radius);
    Component::Configure(opacity, inputs, collections, language);
}

void PieComponent::Draw(const GraphicsPtr& g, float offsetX, float offsetY, const CollectionList& collections,
                        bool useCapturedValues) {
    // Start and sweep work as in the arc; the default angles of 0 and 45 fill one eighth of a
    // circle.
    g->FillPie(fillBrush(fill), offsetX + X - radius, offsetY + Y - radius, 2 * radius, 2 * radius, minAngle,
               maxAngle - minAngle);
    Component::Draw(g, offsetX, offsetY, collections, useCapturedValues);
}

void PieComponent::SetDefaults() {
    minAngle = 0;
    maxAngle = 45;
    radius = 50;
    fill = ColorSettings::FromColor(kOpaqueWhite);
    X = Y = 51;
}

void PieComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // The centre is the tip of the slice, so it is the tip, not the middle of the visible area,
    // that lands in the middle of the bounds.
    centreOn(bounds);
    radius = ScaledGaugeLength(radius, sizeScale);
}

}  // namespace Kinetrax
