#pragma once
// The node of every gauge tree. Components are shared objects: a parent owns
// its children, each child points back at its parent without owning it.
// Not thread-safe: one tree belongs to one overlay entry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/graphics/graphics.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace Kinetrax {

class Input;
class TelemetryCollection;
class Component;

using ComponentPtr = std::shared_ptr<Component>;
using InputList = std::vector<std::shared_ptr<Input>>;
using CollectionList = std::vector<std::shared_ptr<TelemetryCollection>>;

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual ~Component() = default;
    virtual std::string GetTypeName() const;
    // Reads "x", "y" and the children under every "Components" child; unknown
    // element names are logged and skipped, a child that fails to load throws.
    virtual void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element);
    virtual void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element);
    virtual ComponentPtr CreateInstance() const = 0;
    virtual ComponentPtr Clone() const;
    // Copies X, Y and the marked flag and appends clones of the source's children.
    virtual void CopyFrom(const Component& source);
    virtual void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                           const std::string& language);
    virtual void CaptureValues(int64_t context, const CollectionList& collections);
    virtual void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                      bool useCapturedValues);
    virtual void DrawSizingHandles(const GraphicsPtr& graphics, float offsetX, float offsetY);
    virtual void DrawSelectionRectangle(const GraphicsPtr& graphics);
    virtual void DrawSelectionRoundedRectangle(const GraphicsPtr& graphics);
    virtual void DrawSelectionCorners(const GraphicsPtr& graphics);
    // Unions the descendants' rectangles into `bounds` (never this component's own).
    virtual void GetBounds(float offsetX, float offsetY, bool includeAll, RectF& bounds);
    virtual void SetDefaults();
    virtual bool Validate(int64_t context, std::string& message);
    virtual void ClearInputReferences(const std::string& inputName, std::vector<std::vector<int>>& treeIndexes,
                                      std::vector<int>& inputPositions);
    virtual void SetInputSource(const std::string& inputName, int inputPosition);
    virtual void RenameInputReferences(const std::string& oldName, const std::string& newName);
    // Moves the reported top-left edge to the rectangle's and takes its size
    // (never below 0.000001); the base ignores the scale factors.
    virtual void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale);
    // 0 at min and 1 at max, the value clamped into the range (written back).
    virtual double GetRangeFraction(double min, double max, double& value);
    virtual std::string GetElementName() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual float GetX() const { return X; }
    virtual float GetY() const { return Y; }
    virtual PointF GetParentOffset() const;
    virtual float GetWidth() const { return width; }
    virtual void SetWidth(float value) { width = value; }
    virtual float GetHeight() const { return height; }
    virtual void SetHeight(float value) { height = value; }
    virtual bool IsComplete() const { return true; }
    virtual bool IsRadial() const { return false; }

    // Throws "Unable to determine gauge directory." outside a gauge.
    std::string GetGaugeDirectory() const;
    // Relative to the folder, or to the gauge's folder when it is empty; an
    // empty name gives no image. Throws "Error opening image file '<path>': "
    // when the name is not a file inside the folder or cannot be opened.
    void LoadImage(ImagePtr& out, const std::string& folder, const std::string& fileName) const;
    // Positions from this component up to the root's child.
    std::vector<int> GetTreeIndex() const;
    ImageAttributesPtr CreateOpacityAttributes(float opacity) const;

    Component* GetParent() const { return parent; }
    void SetParent(Component* p) { parent = p; }
    const std::vector<ComponentPtr>& GetChildren() const { return children; }
    void AppendChild(const ComponentPtr& child);
    bool IsMarked() const { return marked; }
    void SetMarked(bool value) { marked = value; }

    float X = 0;
    float Y = 0;

protected:
    // Display name and description of an element name, from the catalogue.
    static std::string CatalogueTypeName(const char* elementName);
    static std::string CatalogueDescription(const char* elementName);
    float width = 0;
    float height = 0;
    Component* parent = nullptr;
    std::vector<ComponentPtr> children;
    bool marked = false;
};

// A length times its scale factor, formed in double precision; results not
// above 0.000001 become 0.000001.
float ScaledGaugeLength(double value, double scale);

}  // namespace Kinetrax
