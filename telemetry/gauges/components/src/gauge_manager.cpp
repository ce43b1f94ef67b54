/*
 * Keeps one prototype object for each gauge element name and hands it out by that name. The first
 * use of the singleton runs the constructor, which walks a fixed table of factory functions,
 * builds one component from each and stores it under the name the component itself reports. Later
 * lookups read that map. A component type becomes known here by having a row in the table.
 */
#include "telemetry/gauges/components/gauge_manager.h"

#include "telemetry/data/engine_folders.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/bar_digit.h"
#include "telemetry/gauges/components/chart.h"
#include "telemetry/gauges/components/component.h"
#include "telemetry/gauges/components/g_plot.h"
#include "telemetry/gauges/components/gauge_image.h"
#include "telemetry/gauges/components/gauge_texts.h"
#include "telemetry/gauges/components/maps.h"
#include "telemetry/gauges/components/shapes.h"
#include "telemetry/gauges/components/ticker_tape.h"

namespace Kinetrax {

namespace {

// The signature is the same whatever T is, so the address of any instantiation fits the factory
// slot of a Row. T must derive from Component and be default constructible.
template <typename T>
std::shared_ptr<Component> makeComponent() {
    return std::make_shared<T>();
}

}  // namespace

const std::vector<GaugeManager::Row>& GaugeManager::Rows() {
    static const std::vector<Row> rows = {
        {"Image", &makeComponent<GaugeImage>},
        {"AnalogFace", &makeComponent<AnalogFace>},
        {"Bar", &makeComponent<Bar>},
        {"Digit", &makeComponent<Digit>},
        {"DynamicText", &makeComponent<DynamicGaugeText>},
        {"GPlot", &makeComponent<GPlot>},
        {"ImageNeedle", &makeComponent<ImageNeedle>},
        {"NonLinearImageNeedle", &makeComponent<NonLinearImageNeedle>},
        {"MapDot", &makeComponent<MapDot>},
        {"MapPositionImage", &makeComponent<MapPositionImage>},
        {"GeoMap", &makeComponent<GeoMapComponent>},
        {"PathMap", &makeComponent<PathMapComponent>},
        {"Map", &makeComponent<MapComponent>},
        {"Needle", &makeComponent<Needle>},
        {"NonLinearNeedle", &makeComponent<NonLinearNeedle>},
        {"Text", &makeComponent<StaticGaugeText>},
        {"Ellipse", &makeComponent<EllipseComponent>},
        {"FilledEllipse", &makeComponent<FilledEllipseComponent>},
        {"Rectangle", &makeComponent<RectangleComponent>},
        {"FilledRectangle", &makeComponent<FilledRectangleComponent>},
        {"Arc", &makeComponent<ArcComponent>},
        {"AnimatedArc", &makeComponent<AnimatedArcComponent>},
        {"NonLinearAnimatedArc", &makeComponent<NonLinearAnimatedArcComponent>},
        {"Pie", &makeComponent<PieComponent>},
        {"AnimatedPie", &makeComponent<AnimatedPieComponent>},
        {"NonLinearAnimatedPie", &makeComponent<NonLinearAnimatedPieComponent>},
        {"ChartComponent", &makeComponent<ChartComponent>},
        {"TickerTape", &makeComponent<TickerTapeComponent>},
    };
    return rows;
}

GaugeManager& GaugeManager::GetInstance() {
    // Built on the first call. Code run by the constructor must not call GetInstance() again,
    // because re-entering the initialisation of a local static is undefined behaviour.
    static GaugeManager manager;
    return manager;
}

GaugeManager::GaugeManager() {
    // A standard exception is logged and goes no further, so GetInstance() still returns a
    // manager. It then holds just the prototypes registered before the throw.
    try {
        m_gaugeFolder = Path::Combine(EngineFolders::GetInstance().GetDataFolder(), "Gauges");
        LogMessage("GaugeManager: dir = '" + m_gaugeFolder + "'");
        LogMessage("GaugeManager: Creating our components.");
        for (const Row& row : Rows()) Register(row.make());
        LogMessage("GaugeManager: Constructor finished.");
    } catch (const std::exception& e) {
        LogMessage(std::string("GaugeManager() exception: ") + e.what());
    }
}

// Returns nullptr for an unknown name. Otherwise the result is the registered object itself, not a
// copy, so a change made through it shows up in later lookups.
std::shared_ptr<Component> GaugeManager::FindPrototype(const std::string& elementName) const {
    auto it = m_prototypes.find(elementName);
    return it == m_prototypes.end() ? nullptr : it->second;
}

// The key comes from GetElementName(), not from the name in the row. emplace keeps the first
// entry, so a second prototype with the same element name is dropped silently.
void GaugeManager::Register(const std::shared_ptr<Component>& prototype) {
    if (prototype) m_prototypes.emplace(prototype->GetElementName(), prototype);
}

}  // namespace Kinetrax
