#pragma once
// The course of a ride seen from above: a map drawn once per configuration,
// a path map that grows with playback, a geo map with a background picture,
// and two markers of the current position (a dot and a turned picture).
// Map y grows upwards from the bottom of the map. Not thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component_with_inputs.h"

namespace Kinetrax {

// A track fitted into a box, keeping its proportions.
class MapImage {
public:
    // Throws KTException (after logging) when the data cannot be read.
    MapImage(float width, float height, int align, int vAlign, const PenPtr& evenPen, const PenPtr& oddPen,
             TelemetryCollection& data, int xColumn, int yColumn, bool withMargin);
    // The rows first..end - 1; rows within a pixel of the last kept point are left out.
    void DrawTrack(const GraphicsPtr& graphics, const PenPtr& pen, float offsetX, float offsetY,
                   TelemetryCollection& data, int firstRow, int endRow);
    PointF Project(TelemetryCollection& data, double x, double y) const;
    PointF GetCurrentPosition(TelemetryCollection& data) const;
    PointF GetPositionAtRow(TelemetryCollection& data, int row) const;
    // The kept points of the last DrawTrack, in drawing coordinates: what the
    // one-pixel rule keeps, read by the tests and the frame benchmark. At most
    // one point per pixel moved, the copy is small beside the stroke itself.
    const std::vector<PointF>& LastTrack() const { return m_track; }

    float width, height;
    double margin = 0;
    int xColumn, yColumn;
    double rangeX = 0, rangeY = 0, minXFromStart = 0, minYFromStart = 0;
    double offsetX = 0, offsetY = 0, scaleX = 0, scaleY = 0;

private:
    std::vector<PointF> m_track;
};

class MapBaseComponent : public ComponentWithInputs {
public:
    const std::vector<std::string>& GetInputNames() const override;
    virtual PointF GetCurrentMapPosition(TelemetryCollection& data) = 0;
    virtual PointF GetMapPositionAtRow(TelemetryCollection& data, int row) = 0;
    virtual PointF ProjectToMap(TelemetryCollection& data, double x, double y) = 0;
    virtual double ScaleToMap(double distance) = 0;
    virtual double GetMapHeight() = 0;
};

// The Map and the PathMap: a track fitted into the component's box.
class TrackMapBase : public MapBaseComponent {
public:
    PointF GetCurrentMapPosition(TelemetryCollection& data) override;
    PointF GetMapPositionAtRow(TelemetryCollection& data, int row) override;
    PointF ProjectToMap(TelemetryCollection& data, double x, double y) override;
    double ScaleToMap(double distance) override;

    int align = 1;
    int vAlign = 1;
    bool syncDimensionWithParent = false;
    std::shared_ptr<MapImage> mapImage;

protected:
    void readLayout(const pugi::xml_node& element);
    void writeLayout(pugi::xml_document& document, pugi::xml_node& element) const;
    void copyLayout(const TrackMapBase& source);
    // Takes the geo map parent's inner box; false (no pen margin) when it did.
    bool fitToParent();
    // Makes the fitted track when the data and both inputs allow it.
    std::shared_ptr<TelemetryCollection> trackData(const CollectionList& collections) const;
};

class MapComponent : public TrackMapBase {
public:
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    double GetMapHeight() override { return mapImage ? mapImage->height : 0; }

    std::shared_ptr<PenSettings> evenPen;
    std::shared_ptr<PenSettings> oddPen;
    ImagePtr mapBitmap;
};

class PathMapComponent : public TrackMapBase {
public:
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    double GetMapHeight() override { return height; }

    std::shared_ptr<PenSettings> pen;
};

class GeoMapComponent : public MapBaseComponent {
public:
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    bool IsComplete() const override { return backgroundBitmap != nullptr; }
    // Nothing asks a geo map where data lies: its centre serves.
    PointF GetCurrentMapPosition(TelemetryCollection&) override { return PointF{width / 2, height / 2}; }
    PointF GetMapPositionAtRow(TelemetryCollection&, int) override { return PointF{width / 2, height / 2}; }
    PointF ProjectToMap(TelemetryCollection&, double, double) override { return PointF{width / 2, height / 2}; }
    double ScaleToMap(double) override { return 0; }
    double GetMapHeight() override { return height; }

    float transparency = 1;
    std::string src;
    double xMargin = 0, yMargin = 0;
    double innerWidth = 0, innerHeight = 0;
    ImagePtr backgroundBitmap;
    ImageAttributesPtr backgroundAttributes;
};

class MapDot : public ComponentWithInputs {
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
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    bool Validate(int64_t context, std::string& message) override;
    // The dot's centre in drawing coordinates.
    PointF DotCentre(float offsetX, float offsetY, const CollectionList& collections);

    float radius = -1;
    std::shared_ptr<ColorSettings> color;
};

class MapPositionImage : public ComponentWithInputs {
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
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    bool Validate(int64_t context, std::string& message) override;
    bool IsComplete() const override { return positionBitmap && HasAllInputSources(); }

    float transparency = -1;
    std::string src;
    float imageWidth = -1, imageHeight = -1;
    ImagePtr positionBitmap;
    ImageAttributesPtr imageAttributes;
};

}  // namespace Kinetrax
