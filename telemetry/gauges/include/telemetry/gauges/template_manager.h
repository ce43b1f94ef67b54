#pragma once
// Gauge templates: ready-made arrangements of gauges, one folder each below
// the engine's "Templates" folder ("template.cdp" or "project.cdp" and a
// "Gauges" folder with one folder per gauge). Loaded once at engine start
// into the process-wide list and only read afterwards (no lock).
#include <memory>
#include <string>
#include <vector>

namespace Kinetrax {

class Gauge;
class GaugeSettings;

class Template {
public:
    explicit Template(std::string folderPath) : folder(std::move(folderPath)) {}
    Template(const Template&) = delete;
    Template& operator=(const Template&) = delete;

    // Reads the template file and every gauge; throws on any failure (a
    // template loads completely or not at all).
    void Load();
    // The folder's last component.
    std::string GetName() const;
    // The localised display name, or the name.
    std::string GetLocalizedName(const std::string& language) const;

    int version = 1;
    std::string localizationKey;
    std::string folder;
    std::vector<std::shared_ptr<GaugeSettings>> gaugeSettings;
    std::vector<std::shared_ptr<Gauge>> gauges;
    int width = 1920;
    int height = 1080;
    bool metric = false;
};

class TemplateManager {
public:
    // Created on first use with the engine's templates folder as it stands then.
    static TemplateManager& GetInstance();

    // Loads the list afresh; templates that fail are logged and left out.
    // Sorted by folder path in byte order.
    void EnumerateTemplates();
    std::vector<std::shared_ptr<Template>> GetTemplates() const { return m_templates; }
    // Exact, case-sensitive; the first of that name, or empty.
    std::shared_ptr<Template> FindTemplate(const std::string& name) const;
    const std::string& GetTemplatesRootDir() const { return m_templatesRootDir; }

private:
    TemplateManager();

    std::string m_templatesRootDir;
    std::vector<std::shared_ptr<Template>> m_templates;
};

}  // namespace Kinetrax
