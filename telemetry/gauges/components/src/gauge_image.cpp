/*
 * Shows a picture file as a gauge component. Configure loads the picture and scales it once into a
 * bitmap, and Draw then only copies that bitmap with the stored opacity. A change of size, source
 * or transparency therefore shows after the next Configure.
 */
#include "telemetry/gauges/components/gauge_image.h"

#include <pugixml.hpp>

#include <cmath>

#include "telemetry/data/log_message.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

constexpr char kImageElement[] = "Image";

}  // namespace

std::string GaugeImage::GetTypeName() const { return CatalogueTypeName(kImageElement); }
std::string GaugeImage::GetElementName() const { return kImageElement; }
std::string GaugeImage::GetDescription() const { return CatalogueDescription(kImageElement); }
ComponentPtr GaugeImage::CreateInstance() const { return std::make_shared<GaugeImage>(); }

void GaugeImage::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    Component::LoadFromXml(gaugeFolder, element);
    const pugi::xpath_node e(element);
    transparency = GetRequiredFloatAttribute(e, "transparency");
    src = GetRequiredStringAttribute(e, "src");
    // -1 marks a size that was not given.
    width = GetOptionalFloatAttribute(e, "width", -1);
    height = GetOptionalFloatAttribute(e, "height", -1);
}

void GaugeImage::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    Component::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "transparency", transparency);
    SetStringAttribute(document, element, "src", src);
    SetFloatAttribute(document, element, "width", width);
    SetFloatAttribute(document, element, "height", height);
}

void GaugeImage::CopyFrom(const Component& source) {
    const auto& s = static_cast<const GaugeImage&>(source);
    transparency = s.transparency;
    src = s.src;
    width = s.width;
    height = s.height;
    Component::CopyFrom(source);
}

// Starts from nothing, so a failed load cannot leave the previous picture on show. An exception
// while loading or creating the bitmap clears src, and the component then counts as having no
// picture.
void GaugeImage::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                           const std::string& language) {
    bitmap.reset();
    opacityAttributes.reset();
    if (!src.empty()) {
        // The two factors multiply: 0.5 and 0.5 give 0.25.
        opacityAttributes = CreateOpacityAttributes(opacity * transparency);
        ImagePtr picture;
        try {
            LoadImage(picture, GetGaugeDirectory(), src);
            // Rounded up so a fractional edge still fits: a width of 40.2 gets 41 pixels.
            bitmap = CreateBitmap(int(std::ceil(width)), int(std::ceil(height)), 0);
        } catch (const std::exception&) {
            src.clear();
        }
        if (!src.empty()) {
            // A null bitmap, unlike an exception, keeps src and returns before the base class is
            // configured.
            if (!bitmap) {
                LogMessage("Error creating Bitmap.");
                return;
            }
            bitmap->SetResolution(96, 96);
            // A picture with no area is not drawn, leaving the bitmap blank.
            if (picture && picture->GetWidth() > 0 && picture->GetHeight() > 0)
                CreateGraphics(bitmap)->DrawImage(picture, 0, 0, width, height, CreateImageAttributes(1));
        }
    }
    // Without a picture, a size below zero becomes 50; zero or more is kept.
    if (src.empty()) {
        if (width < 0) width = 50;
        if (height < 0) height = 50;
    }
    Component::Configure(opacity, inputs, collections, language);
}

void GaugeImage::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                      bool useCapturedValues) {
    // src can be set while bitmap is null, so both are tested.
    if (!src.empty() && bitmap) graphics->DrawImage(bitmap, offsetX + X, offsetY + Y, opacityAttributes);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void GaugeImage::SetDefaults() {
    Component::SetDefaults();
    transparency = 1;
}

}  // namespace Kinetrax
