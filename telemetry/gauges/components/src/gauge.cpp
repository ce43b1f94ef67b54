/*
 * Loads a gauge from the gauge.xml in its folder, saves it back, binds its inputs to data columns
 * and draws it. Load fills in the fields, ApplySettings then maps the inputs and configures the
 * components, and Draw paints the result, straight to the target or through a cached bitmap.
 * gaugeDirectory, set by Load or CopyFrom, decides where Save writes. Configure is closed to
 * callers; ApplySettings is the way to reach the base class version.
 */
#include "telemetry/gauges/components/gauge.h"

#include <pugixml.hpp>

#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/directory_info.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/contained_path.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/localization_manager.h"

namespace Kinetrax {

namespace {

constexpr char kThumbnailPrefix[] = "thumbnailBackground";

std::shared_ptr<ColorSettings> skyBlueThumbnail() { return ColorSettings::FromColor(Color{255, 135, 206, 235}); }

}  // namespace

Gauge::Gauge() { Reset(); }

void Gauge::Reset() {
    // New gauges start at 3, while Load takes a file without the attribute as 1.
    version = 3;
    readOnly = false;
    localizationKey.clear();
    name.clear();
    selectionStyle = 0;
    visible = true;
    inputs.clear();
    thumbnailBackground = skyBlueThumbnail();
    transparency = 1;
    bitmapAttributes.reset();
    // Together with the empty attributes this makes the next off-screen Draw build new ones.
    bitmapOpacity = -1;
    rotation = 0;
}

std::string Gauge::GetDescription() const {
    return "A gauge is simply a container for gauge components. Gauges may include other gauges. You specify the "
           "parameters and we will draw it for you.";
}

void Gauge::SetDefaults() {
    Component::SetDefaults();
    width = 200;
    height = 200;
    transparency = 1;
}

// Throws for every caller. ApplySettings names Component::Configure explicitly to get past this
// override.
void Gauge::Configure(float, const InputList&, const CollectionList&, const std::string&) {
    throw KTException("Not supported yet...");
}

// Takes the name from the folder, not from the XML. Only a file that cannot be found or parsed is
// logged here before the exception goes on; errors in later steps are not caught, apart from the
// thumbnail colour.
void Gauge::Load(const std::string& folder) {
    gaugeDirectory = folder;
    name = DirectoryInfo(folder).getName();
    const std::string file = Path::Combine(folder, "gauge.xml");
    std::shared_ptr<pugi::xml_document> document;
    try {
        // A FIFO or device named "gauge.xml" would block the reader.
        if (ResolveContainedPath(folder, "gauge.xml", ContainedKind::RegularFile).empty())
            throw KTException("Error parsing xml doc");
        document = LoadXmlDocument(file);
    } catch (const std::exception& e) {
        LogMessage("Error loading Gauge file '" + file + "': " + e.what());
        throw;
    }
    const XPathNodePtr rootNode = GetRequiredChildNode(pugi::xpath_node(*document), "Gauge");
    const pugi::xml_node root = rootNode->node();
    const pugi::xpath_node context(root);
    version = GetOptionalIntAttribute(context, "version", 1);
    LoadFromXml(gaugeDirectory, root);
    readOnly = GetOptionalBoolAttribute(context, "readOnly", false);
    width = GetRequiredFloatAttribute(context, "width");
    height = GetRequiredFloatAttribute(context, "height");
    transparency = GetOptionalFloatAttribute(context, "transparency", 1.0f);
    visible = GetOptionalBoolAttribute(context, "visible", true);
    localizationKey = StringHelper::Trim(GetOptionalStringAttribute(context, "localizationKey", ""));
    // The element's text is the input's own name, while the name attribute, with the category,
    // picks the data type. An empty element gives an empty text.
    for (const pugi::xpath_node& c : root.select_nodes("Inputs/Input")) {
        const pugi::xml_node element = c.node();
        const std::string category = GetRequiredStringAttribute(c, "category");
        const std::string typeName = GetRequiredStringAttribute(c, "name");
        const bool fastest = GetOptionalBoolAttribute(c, "fromFastestLapSamePos", false);
        const DataTypePtr type = DataProfileManager::GetInstance().GetDataType(category, typeName);
        inputs.push_back(std::make_shared<Input>(element.first_child().value(), type, fastest));
    }
    // The transparency attribute tells whether a colour was stored. Any failure in reading it
    // falls back to sky blue, so a bad colour does not stop the gauge from loading.
    try {
        const std::string key = std::string(kThumbnailPrefix) + "Transparency";
        if (!GetOptionalStringAttribute(context, key, "").empty())
            thumbnailBackground = ColorSettings::Read(root, kThumbnailPrefix);
        else
            thumbnailBackground = skyBlueThumbnail();
    } catch (...) {
        thumbnailBackground = skyBlueThumbnail();
    }
}

// Mirrors Load: the same attributes, with inputs as Inputs/Input elements. Null inputs are left
// out, and an input without a data type gets an empty category and name.
void Gauge::Save() {
    pugi::xml_document document;
    pugi::xml_node root = *AppendChildNode(document, document, "Gauge");
    SetIntAttribute(document, root, "version", version);
    SaveToXml(gaugeDirectory, document, root);
    SetBoolAttribute(document, root, "readOnly", readOnly);
    SetFloatAttribute(document, root, "width", width);
    SetFloatAttribute(document, root, "height", height);
    SetFloatAttribute(document, root, "transparency", transparency);
    SetBoolAttribute(document, root, "visible", visible);
    // Load reads a missing key as empty, so nothing is lost by leaving it out.
    if (!localizationKey.empty()) SetStringAttribute(document, root, "localizationKey", localizationKey);
    pugi::xml_node list = *AppendChildNode(document, root, "Inputs");
    for (const std::shared_ptr<Input>& input : inputs) {
        if (!input) continue;
        pugi::xml_node element = *AppendChildNode(document, list, "Input");
        element.text().set(input->name.c_str());
        SetStringAttribute(document, element, "category", input->dataType ? input->dataType->GetCategory() : "");
        SetStringAttribute(document, element, "name", input->dataType ? input->dataType->GetName() : "");
        SetBoolAttribute(document, element, "fromFastestLapSamePos", input->fromFastestLapSamePos);
    }
    if (thumbnailBackground) thumbnailBackground->Write(document, root, kThumbnailPrefix);
    SaveXmlDocument(document, Path::Combine(gaugeDirectory, "gauge.xml"));
}

void Gauge::CopyFrom(const Component& source) {
    const auto& s = static_cast<const Gauge&>(source);
    readOnly = s.readOnly;
    gaugeDirectory = s.gaugeDirectory;
    name = s.name;
    width = s.width;
    height = s.height;
    transparency = s.transparency;
    thumbnailBackground = s.thumbnailBackground ? s.thumbnailBackground->Clone() : skyBlueThumbnail();
    selectionStyle = s.selectionStyle;
    visible = s.visible;
    localizationKey = s.localizationKey;
    // Cloned because ApplySettings rewrites the mapping fields of each input in place.
    for (const std::shared_ptr<Input>& input : s.inputs)
        if (input) inputs.push_back(input->Clone());
    Component::CopyFrom(source);
}

// Matches mappings to inputs by name. An input without one is unbound with index -1 and an empty
// column, so no binding from earlier settings survives. Null settings leave bindings and position
// alone and use opacity 1.
void Gauge::ApplySettings(const std::shared_ptr<GaugeSettings>& settings, const CollectionList& collections,
                          const std::string& language) {
    float opacity = 1.0f;
    if (settings) {
        for (const std::shared_ptr<Input>& input : inputs) {
            if (!input) continue;
            if (const std::shared_ptr<InputMapping> mapping = settings->GetInputMapping(input->name)) {
                input->dataFileIndex = mapping->dataFileIndex;
                input->dataColumn = mapping->dataColumn;
                input->fromFastestLapSamePos = mapping->fromFastestLapSamePos;
            } else {
                input->dataFileIndex = -1;
                input->dataColumn.clear();
                input->fromFastestLapSamePos = false;
            }
        }
        X = settings->x;
        Y = settings->y;
        // Read first, since the settings object gets the gauge's own transparency just below.
        opacity = settings->transparency;
        settings->visible = visible;
        settings->transparency = transparency;
    }
    Component::Configure(opacity, inputs, collections, language);
}

// Without a key the plain name is returned and no lookup is made.
std::string Gauge::GetLocalizedName(const std::string& language) const {
    if (localizationKey.empty()) return name;
    return LocalizationManager::GetInstance().GetLocalizedString(language, localizationKey, name);
}

// At full opacity without rotation the components draw straight onto the target. Otherwise they
// are composed off screen first, so that opacity and rotation act on the finished picture as a
// whole rather than on each overlapping part.
void Gauge::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                 bool useCapturedValues) {
    if (!visible || transparency == 0) return;
    if (transparency == 1.0f && rotation == 0) {
        Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
    } else {
        const int w = int(std::ceil(GetWidth())), h = int(std::ceil(GetHeight()));
        if (!bitmap || bitmap->GetWidth() != w || bitmap->GetHeight() != h) {
            bitmap = CreateBitmap(w, h, 0);
            if (!bitmap) {
                LogMessage("Error creating Bitmap.");
                return;
            }
            bitmap->SetResolution(96, 96);
        }
        if (!bitmapAttributes || bitmapOpacity != transparency) {
            bitmapAttributes = CreateOpacityAttributes(transparency);
            bitmapOpacity = transparency;
        }
        {
            const GraphicsPtr inner = CreateGraphics(bitmap);
            // The bitmap is reused while the size stays the same, so the last frame must be wiped.
            inner->Clear(Color{0, 0, 0, 0});
            // Minus X and Y cancels the gauge's own position, which DrawImageRotated adds back.
            Component::Draw(inner, -X, -Y, collections, useCapturedValues);
        }
        graphics->DrawImageRotated(bitmap, offsetX + X, offsetY + Y, 0, 0, rotation, bitmapAttributes);
    }
    // Marks go onto the target itself, so they are not faded. Other values, such as the 0 set by
    // Reset, draw none.
    switch (selectionStyle) {
    case 1: DrawSelectionRectangle(graphics); break;
    case 2: DrawSelectionRoundedRectangle(graphics); break;
    case 3: DrawSelectionCorners(graphics); break;
    default: break;
    }
}

}  // namespace Kinetrax
