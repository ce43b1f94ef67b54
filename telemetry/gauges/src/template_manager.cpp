/*
 * Loads gauge templates from the folders under the templates root and keeps those that load,
 * sorted by folder path. Loading one template parses its project file, then reads each listed
 * gauge from its own subfolder, and reports trouble by throwing. Enumeration catches that throw
 * for each folder, so a bad template is logged and left out while the others stay. Lookup by name
 * only searches the list already in memory, so an enumeration has to come first.
 */
#include "telemetry/gauges/template_manager.h"

#include <pugixml.hpp>

#include <algorithm>

#include "telemetry/data/directory.h"
#include "telemetry/data/directory_info.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/file.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/contained_path.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/input.h"
#include "telemetry/gauges/components/localization_manager.h"

namespace Kinetrax {

// Appends to gaugeSettings and gauges without clearing them, so it expects a fresh object. A throw
// part-way leaves the object half filled; the caller must drop it.
void Template::Load() {
    std::string file = Path::Combine(folder, "template.cdp");
    // template.cdp wins when both files exist. With neither, the path stays at project.cdp, and
    // that is the name a load error shows.
    if (!File::Exists(file)) file = Path::Combine(folder, "project.cdp");
    std::shared_ptr<pugi::xml_document> document;
    try {
        document = LoadXmlDocument(file);
    } catch (const std::exception& e) {
        LogMessage("Error loading Template file '" + file + "': " + e.what());
        // Passed on so that EnumerateTemplates skips this folder; it adds a second log line naming
        // the folder.
        throw;
    }
    const pugi::xpath_node top(*document);
    XPathNodePtr root = GetOptionalChildNode(top, "Template");
    // The root element is looked up independently of the file name, so a project.cdp with a
    // "Template" root loads too.
    if (!root) root = GetOptionalChildNode(top, "Project");
    if (!root) throw KTException(std::string("Missing required root node '") + "Template" + "'");
    const pugi::xpath_node context = *root;
    version = GetOptionalIntAttribute(context, "version", 1);
    localizationKey = GetOptionalStringAttribute(context, "localizationKey", "");
    width = GetOptionalIntAttribute(context, "width", 1920);
    height = GetOptionalIntAttribute(context, "height", 1080);
    metric = GetOptionalBoolAttribute(context, "metric", false);
    // A frame size of 0 or less loads; the layout refuses to divide by it, so
    // applying such a template answers 2 and keeps the entry's gauges.
    const XPathNodePtr settingsNode = GetRequiredChildNode(context, "GaugeSettings");
    const std::string gaugesFolder = Path::Combine(folder, "Gauges");
    for (const pugi::xml_node& element : settingsNode->node().children("Gauge")) {
        auto settings = std::make_shared<GaugeSettings>(element, true);
        // Settings go in before their gauge is opened. After a full load both lists have the same
        // length, and index i in each means the same gauge.
        gaugeSettings.push_back(settings);
        // The name comes from the file: only a folder of "Gauges" itself is
        // opened. Any other name (gone, or reaching outside) fails as a gauge
        // file that does not parse, logged under the name the file gives.
        const std::string gaugeFolder = ResolveContainedPath(gaugesFolder, settings->name, ContainedKind::Folder);
        if (gaugeFolder.empty()) {
            const std::string file = Path::Combine(Path::Combine(gaugesFolder, settings->name), "gauge.xml");
            LogMessage("Error loading Gauge file '" + file + "': Error parsing xml doc");
            throw KTException("Error parsing xml doc");
        }
        auto gauge = std::make_shared<Gauge>();
        gauge->Load(gaugeFolder);
        gauges.push_back(gauge);
    }
}

std::string Template::GetName() const { return DirectoryInfo(folder).getName(); }

std::string Template::GetLocalizedName(const std::string& language) const {
    const std::string name = GetName();
    if (localizationKey.empty()) return name;
    // The folder name also goes along as the default text for the lookup.
    return LocalizationManager::GetInstance().GetLocalizedString(language, localizationKey, name);
}

TemplateManager& TemplateManager::GetInstance() {
    // Built at the first call, which is when the constructor reads the templates folder, so
    // EngineFolders must know its folders by then.
    static TemplateManager manager;
    return manager;
}

TemplateManager::TemplateManager() : m_templatesRootDir(EngineFolders::GetInstance().GetTemplatesFolder()) {
    LogMessage("templatesRootDir = '" + m_templatesRootDir + "'");
}

void TemplateManager::EnumerateTemplates() {
    m_templates.clear();
    try {
        for (const std::string& subfolder : Directory::GetDirectories(m_templatesRootDir)) {
            if (!File::Exists(subfolder + "/" + "template.cdp") && !File::Exists(subfolder + "/" + "project.cdp"))
                continue;
            try {
                LogMessage("Attempting to load template '" + subfolder + "'");
                auto loaded = std::make_shared<Template>(subfolder);
                loaded->Load();
                // Reached only when Load returned, so a half-filled template never enters the
                // list.
                m_templates.push_back(loaded);
            } catch (const std::exception& e) {
                LogMessage("Error loading template '" + subfolder + "': " + e.what());
            }
        }
    } catch (const std::exception& e) {
        LogMessage("Error enumerating templates from '" + m_templatesRootDir + "': " + e.what());
        return;
    }
    // Makes the order independent of how the file system lists folders. The comparison is by
    // character code, so "A" comes before "a".
    std::stable_sort(m_templates.begin(), m_templates.end(),
                     [](const std::shared_ptr<Template>& a, const std::shared_ptr<Template>& b) {
                         return a->folder < b->folder;
                     });
}

// The match is exact and case-sensitive, against the folder name and not the localised one. An
// unknown name gives nullptr.
std::shared_ptr<Template> TemplateManager::FindTemplate(const std::string& name) const {
    for (const std::shared_ptr<Template>& t : m_templates)
        if (t->GetName() == name) return t;
    return nullptr;
}

}  // namespace Kinetrax
