#pragma once
// The component factory: one prototype per component class, keyed by its XML
// element name. Built once per process on first use and only read afterwards,
// so look-ups from several threads need no lock.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kinetrax {

class Component;

class GaugeManager {
public:
    using Maker = std::shared_ptr<Component> (*)();
    struct Row {
        const char* elementName;
        Maker make;
    };

    static GaugeManager& GetInstance();
    // The factory's table in registration order.
    static const std::vector<Row>& Rows();

    // Exact, case-sensitive; null when no class is registered under the name.
    std::shared_ptr<Component> FindPrototype(const std::string& elementName) const;
    // The first registration of a name stays.
    void Register(const std::shared_ptr<Component>& prototype);

    GaugeManager();

private:
    std::unordered_map<std::string, std::shared_ptr<Component>> m_prototypes;
    std::string m_gaugeFolder;
};

}  // namespace Kinetrax
