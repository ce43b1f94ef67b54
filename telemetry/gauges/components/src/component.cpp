/*
 * Implements the base of the component tree that makes up a gauge: loading, saving, cloning,
 * drawing, measuring and selecting. A component keeps its children in a list and points back to
 * its parent, and positions are relative to that parent, so recursive calls add X and Y to the
 * offset on the way down. Calls such as Configure, CaptureValues and Draw do nothing here but pass
 * to the children, and derived types add their own work. Lookups such as the gauge directory or
 * the tree index climb the parent pointers instead, so the parent must be set before they are
 * used.
 */
#include "telemetry/gauges/components/component.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

#include "telemetry/data/catalogue.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/contained_path.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/gauge_manager.h"

namespace Kinetrax {

namespace {

// Smallest length a component may have. It stays above zero because GetBounds reads a width of 0
// as an empty rectangle.
constexpr float kMinLength = 0.000001f;
const Color kSkyBlue{255, 135, 206, 235};
const Color kGrey{255, 128, 128, 128};
const Color kWhite{255, 255, 255, 255};
const Color kYellow{255, 255, 255, 0};
const Color kDarkBlue{255, 0, 0, 139};

struct HandleLine {
    float x1, y1, x2, y2;
};

// The wide dark lines go first and the thin light ones over them, so a dark edge stays visible
// around each light stroke.
void drawHandleMark(const GraphicsPtr& g, const PenPtr& dark, const PenPtr& light, const HandleLine (&outer)[2],
                    const HandleLine (&inner)[2]) {
    for (const HandleLine& l : outer) g->DrawLine(dark, l.x1, l.y1, l.x2, l.y2);
    for (const HandleLine& l : inner) g->DrawLine(light, l.x1, l.y1, l.x2, l.y2);
}

}  // namespace

std::string Component::GetTypeName() const { return kComponentBaseDisplayName; }

// An element name without a catalogue row gives an empty string, not an error.
std::string Component::CatalogueTypeName(const char* elementName) {
    const ComponentText* row = FindComponentText(elementName);
    return row ? row->displayName : std::string();
}

std::string Component::CatalogueDescription(const char* elementName) {
    const ComponentText* row = FindComponentText(elementName);
    return row ? row->description : std::string();
}

// A value of 50 at scale 0.5 gives 25. Zero, negative and NaN products fail the comparison and
// give kMinLength.
float ScaledGaugeLength(double value, double scale) {
    const double v = value * scale;
    return v > double(kMinLength) ? float(v) : kMinLength;
}

// Sets both directions of the link together. GetTreeIndex throws if a child has a parent whose
// list does not hold it.
void Component::AppendChild(const ComponentPtr& child) {
    child->parent = this;
    children.push_back(child);
}

void Component::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    X = GetOptionalFloatAttribute(element, "x", 0);
    Y = GetOptionalFloatAttribute(element, "y", 0);
    // Children are created in document order, which is also the order in which they are drawn and
    // saved.
    for (const pugi::xpath_node& selected : element.select_nodes("Components/*")) {
        const pugi::xml_node childElement = selected.node();
        const std::string name = childElement.name();
        const ComponentPtr prototype = GaugeManager::GetInstance().FindPrototype(name);
        // An unknown element is logged and skipped so that the rest of the gauge still loads. It
        // gets no place in the tree, so a later save does not write it.
        if (!prototype) {
            LogMessage("Unknown component type '" + name + "'");
            continue;
        }
        ComponentPtr child = prototype->CreateInstance();
        // The parent is set before the child loads, because loading may need to climb the tree,
        // for example to find the gauge directory for an image. The child joins the list only
        // after its load succeeds, so GetTreeIndex cannot be used on it until then.
        child->parent = this;
        child->LoadFromXml(gaugeFolder, childElement);
        children.push_back(child);
    }
}

void Component::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    SetFloatAttribute(document, element, "x", X);
    SetFloatAttribute(document, element, "y", Y);
    // A component without children gets no Components element, which loads back as an empty list.
    if (children.empty()) return;
    pugi::xml_node list = *AppendChildNode(document, element, "Components");
    for (const ComponentPtr& child : children) {
        pugi::xml_node childElement = *AppendChildNode(document, list, child->GetElementName());
        child->SaveToXml(gaugeFolder, document, childElement);
    }
}

// CreateInstance supplies an object of the same type, which lets the CopyFrom overrides cast their
// source to their own class.
ComponentPtr Component::Clone() const {
    ComponentPtr copy = CreateInstance();
    copy->CopyFrom(*this);
    return copy;
}

void Component::CopyFrom(const Component& source) {
    X = source.X;
    Y = source.Y;
    marked = source.marked;
    // Children are cloned recursively and linked to this component. The copy's own parent is not
    // set here; that happens when it is appended somewhere.
    for (const ComponentPtr& child : source.children) AppendChild(child->Clone());
}

void Component::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                          const std::string& language) {
    for (ComponentPtr child : children) child->Configure(opacity, inputs, collections, language);
}

void Component::CaptureValues(int64_t context, const CollectionList& collections) {
    for (ComponentPtr child : children) child->CaptureValues(context, collections);
}

void Component::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                     bool useCapturedValues) {
    for (ComponentPtr child : children)
        child->Draw(graphics, offsetX + X, offsetY + Y, collections, useCapturedValues);
}

void Component::DrawSizingHandles(const GraphicsPtr& g, float offsetX, float offsetY) {
    // The root has no parent and so gets no handles, but its children are still visited below.
    if (parent) {
        // Edges are rounded after the sum to land on whole pixels. With offset 10, GetX 5.4 and
        // width 20, the left edge is 15, the right 35 and the centre 25.
        const float L = std::round(GetX() + offsetX), T = std::round(GetY() + offsetY);
        const float R = std::round(GetWidth() + GetX() + offsetX), B = std::round(GetHeight() + GetY() + offsetY);
        const float CX = std::round(GetWidth() / 2 + GetX() + offsetX);
        const float CY = std::round(GetHeight() / 2 + GetY() + offsetY);
        const PenPtr dark = CreatePen(kDarkBlue, 3), light = CreatePen(kYellow, 1);
        drawHandleMark(g, dark, light, {{L - 1, T, L + 7, T}, {L, T - 1, L, T + 7}},
                       {{L, T, L + 5, T}, {L, T, L, T + 5}});
        drawHandleMark(g, dark, light, {{R + 1, T, R - 6, T}, {R, T - 1, R, T + 7}},
                       {{R, T, R - 5, T}, {R, T, R, T + 5}});
        drawHandleMark(g, dark, light, {{L - 1, B, L + 7, B}, {L, B + 1, L, B - 6}},
                       {{L, B, L + 5, B}, {L, B, L, B - 5}});
        drawHandleMark(g, dark, light, {{R + 2, B, R - 6, B}, {R, B + 2, R, B - 6}},
                       {{R, B, R - 5, B}, {R, B, R, B - 5}});
        drawHandleMark(g, dark, light, {{CX - 6, CY, CX + 7, CY}, {CX, CY - 6, CX, CY + 7}},
                       {{CX - 5, CY, CX + 5, CY}, {CX, CY - 5, CX, CY + 5}});
    }
    for (ComponentPtr child : children) child->DrawSizingHandles(g, offsetX + X, offsetY + Y);
}

void Component::DrawSelectionRectangle(const GraphicsPtr& g) {
    RectF r;
    GetBounds(0, 0, true, r);
    g->DrawRectangle(CreatePen(kSkyBlue, 5), r.X, r.Y, r.Width, r.Height);
}

// Unlike the rounded shapes, the selection outline is left open.
void Component::DrawSelectionRoundedRectangle(const GraphicsPtr& g) {
    RectF r;
    GetBounds(0, 0, true, r);
    // The corner radius is a tenth of the shorter side: a 200 by 50 box gets a radius of 5.
    g->DrawPath(CreatePen(kSkyBlue, 5),
                RoundedRectanglePath(r.X, r.Y, r.Width, r.Height, std::min(r.Height / 10, r.Width / 10), false));
}

void Component::DrawSelectionCorners(const GraphicsPtr& g) {
    RectF r;
    GetBounds(0, 0, true, r);
    g->DrawRectangle(CreatePen(kGrey, 2), r.X, r.Y, r.Width, r.Height);
    const PointF corners[] = {
        {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
    // Grey squares of 18 are painted at the four corners first, then white ones of 12 on the same
    // centres, leaving a grey border 3 wide.
    for (const auto& [brush, side] : {std::pair{CreateSolidBrush(kGrey), 18.0f}, {CreateSolidBrush(kWhite), 12.0f}})
        for (const PointF& c : corners) g->FillRectangle(brush, c.X - side / 2, c.Y - side / 2, side, side);
}

// Grows r to cover the children, or only the marked ones when includeAll is false. The component's
// own box is not added. Callers pass an empty rectangle to start, since whatever r already holds
// is kept in the union.
void Component::GetBounds(float offsetX, float offsetY, bool includeAll, RectF& r) {
    const float ox = offsetX + X, oy = offsetY + Y;
    for (ComponentPtr child : children) {
        if (includeAll || child->marked) {
            const RectF c{child->GetX() + ox, child->GetY() + oy, child->GetWidth(), child->GetHeight()};
            // Width 0 means nothing has been collected yet, so the first box replaces r; a union
            // would wrongly pull in the origin.
            if (r.Width == 0) {
                r = c;
            } else {
                const float left = std::min(r.X, c.X), top = std::min(r.Y, c.Y);
                // The union is taken on edges, not sizes: boxes spanning 0 to 10 and 5 to 20 give
                // left 0, right 20 and width 20.
                const float right = std::max(r.X + r.Width, c.X + c.Width);
                const float bottom = std::max(r.Y + r.Height, c.Y + c.Height);
                r = RectF{left, top, right - left, bottom - top};
            }
        }
        // Descends even into unmarked children, so a marked grandchild still counts.
        child->GetBounds(ox, oy, includeAll, r);
    }
}

void Component::SetDefaults() {
    X = 0;
    Y = 0;
}

bool Component::Validate(int64_t, std::string& message) {
    // Clears the text so that a message from an earlier check is not taken for this one's.
    message.clear();
    return true;
}

void Component::ClearInputReferences(const std::string& inputName, std::vector<std::vector<int>>& treeIndexes,
                                     std::vector<int>& inputPositions) {
    for (ComponentPtr child : children) child->ClearInputReferences(inputName, treeIndexes, inputPositions);
}

void Component::SetInputSource(const std::string& inputName, int inputPosition) {
    for (ComponentPtr child : children) child->SetInputSource(inputName, inputPosition);
}

void Component::RenameInputReferences(const std::string& oldName, const std::string& newName) {
    for (ComponentPtr child : children) child->RenameInputReferences(oldName, newName);
}

void Component::SetBounds(const RectF& bounds, double, double, double) {
    // Shifts X by the distance between the wanted and the reported left edge, which also works
    // where GetX differs from X. With X 50, GetX 30 and a wanted edge of 40, X becomes 60.
    X = X + (bounds.X - GetX());
    Y = Y + (bounds.Y - GetY());
    width = bounds.Width > kMinLength ? bounds.Width : kMinLength;
    height = bounds.Height > kMinLength ? bounds.Height : kMinLength;
}

// Returns how far value lies from min towards max, from 0 to 1, and clamps the caller's value to
// the range on the way. For 0 to 200, a value of 50 gives 0.25, and 250 is changed to 200 and
// gives 1.
double Component::GetRangeFraction(double min, double max, double& value) {
    // An empty range would divide by zero, so it acts as a threshold and leaves value unclamped.
    // At 5, a value of 5 gives 1 and 4 gives 0; at -5, a value of -6 gives 1 and -4 gives 0.
    if (min == max) return (min >= 0 && value >= min) || (min < 0 && value <= min) ? 1 : 0;
    if (max > min) {
        if (value < min)
            value = min;
        else if (value > max)
            value = max;
        return (value - min) / (max - min);
    }
    // A reversed range runs downwards: with min 100 and max 0, a value of 25 gives 75 / 100 =
    // 0.75.
    if (value < max)
        value = max;
    else if (value > min)
        value = min;
    return (min - value) / (min - max);
}

// Sums the positions of the ancestors only; the component's own X and Y are left out.
PointF Component::GetParentOffset() const {
    PointF p;
    for (const Component* c = parent; c; c = c->parent) {
        p.X += c->X;
        p.Y += c->Y;
    }
    return p;
}

std::string Component::GetGaugeDirectory() const {
    // The search starts at the parent and the nearest gauge wins. A component outside any gauge
    // ends in the exception.
    for (const Component* c = parent; c; c = c->parent)
        if (auto* gauge = dynamic_cast<const Gauge*>(c)) return gauge->gaugeDirectory;
    throw KTException("Unable to determine gauge directory.");
}

void Component::LoadImage(ImagePtr& out, const std::string& folder, const std::string& fileName) const {
    // Dropping the old image first means that a failure or an empty name leaves out null rather
    // than holding a stale picture.
    out.reset();
    if (fileName.empty()) return;
    // This lookup can throw too, and being outside the try block its message reaches the caller
    // unchanged.
    const std::string base = folder.empty() ? GetGaugeDirectory() : folder;
    const std::string path = Path::Combine(base, fileName);
    try {
        // Picture names come from gauge files: a name that is not one path
        // component is refused as an opening failure (it could reach outside
        // the folder); one that names no regular file inside the folder (gone,
        // a folder, a link out, a device that could block) is not opened and
        // gives what an unopenable file gives, a 0 x 0 image.
        if (!IsSingleComponentName(fileName)) throw KTException("not a file name in the folder");
        const std::string contained = ResolveContainedPath(base, fileName, ContainedKind::RegularFile);
        if (ImagePtr image = contained.empty() ? CreateBitmap(0, 0, 0) : CreateImageFromFile(contained)) {
            // Gives loaded images one common resolution, whatever the file itself declares.
            image->SetResolution(96, 96);
            out = image;
        }
    } catch (const std::exception& e) {
        throw KTException("Error opening image file '" + path + "': " + e.what());
    }
}

// Lists sibling positions from this component up to the root, deepest first: the third child of
// the root's first child gives {2, 0}. The root itself gives an empty list.
std::vector<int> Component::GetTreeIndex() const {
    std::vector<int> index;
    for (const Component* c = this; c->parent; c = c->parent) {
        const auto& siblings = c->parent->children;
        size_t i = 0;
        while (i < siblings.size() && siblings[i].get() != c) ++i;
        if (i == siblings.size()) throw KTException("Error building TreeIndex for component.");
        index.push_back(int(i));
    }
    return index;
}

ImageAttributesPtr Component::CreateOpacityAttributes(float opacity) const { return CreateImageAttributes(opacity); }

}  // namespace Kinetrax
