/*
 * Holds the display names and descriptions of calculators and gauge components in two fixed
 * tables, and looks up a single row by its key. Each table is built the first time its catalogue
 * function is called, and later calls share it. The two lookup functions go through those
 * catalogue functions, so they need no setup call and can be used in any order. The pointer they
 * return refers into the shared table, and null means that no row carries the given key.
 */
#include "telemetry/data/catalogue.h"

namespace Kinetrax {

// Gives out the shared table by const reference, so callers can walk it without copying the
// strings but cannot change it. The rows stand in ascending byte order of their first string,
// which is why HPAndTorqueCalculator comes before HeadingCalculator: a capital P sorts before a
// small e.
const std::vector<CalculatorText>& CalculatorCatalogue() {
    // A function-local static is constructed once, on the first call, and the language guarantees
    // this even when several threads arrive together. It also removes any dependence on the order
    // in which globals of different source files are initialised. The strings of a row are taken
    // by position: two identifiers, the title, then the description, so a new row has to follow
    // the same order. Adjacent literals are joined without a separator, so a description broken
    // over lines needs its space before the closing quote.
    static const std::vector<CalculatorText> rows = {
        {"AngleConverter", "AngleConverter", "Angle Converter",
         "A calculator used to convert between angle units such as degrees, radians, and slope percentage."},
        {"AscentDescentCalculator", "AscentDescentCalculator", "Ascent / Descent Calculator",
         "A calculator that computes total ascent and total descent from your altitude / elevation data."},
        {"AveragingCalculator", "AveragingCalculator", "Averaging Calculator",
         "A calculator that smooths data sets by averaging using previous and/or future values"},
        {"CurrentGearCalculator", "CurrentGearCalculator", "Current Gear Calculator",
         "Calculator that estimates the current gear based off of gear ratios and speed."},
        {"DegreesToCartesianConverter", "DegreesToCartesianConverter", "Degrees To Cartesian Converter",
         "A calculator used to convert GPS coordinates from degrees to cartesian coordinates."},
        {"DeltaValueCalculator", "DeltaValueCalculator", "Delta Value Calculator",
         "A calculator used to compute the delta between a previous value and the current value."},
        {"DistanceConverter", "DistanceConverter", "Distance Converter",
         "A calculator used to convert between distance units such as miles, kilometers, feet, and meters."},
        {"DistanceToSpeedCalculator", "DistanceToSpeedCalculator", "Distance to Speed Calculator",
         "A calculator used to calculate speed from distance travelled over time."},
        {"DistanceTravelledCalculator", "DistanceTravelledCalculator", "Distance Travelled Calculator",
         "A calculator used to determine distance travelled based on GPS coordinate movement."},
        {"EGM96Converter", "EGM96Converter", "EGM96 Converter",
         "A calculator used to convert GPS altitude to EGM96 altitude."},
        {"GPSAccelerationCalculator", "GPSAccelerationCalculator", "GPS-Based Acceleration Calculator",
         "A calculator used to determine acceleration and lateral G-Forces based on GPS position movement over "
         "time."},
        {"HPAndTorqueCalculator", "HPAndTorqueCalculator", "HP and Torque Calculator",
         "Calculates Horsepower from RPM, tire diamater, gear, and gear ratio"},
        {"HeadingCalculator", "HeadingCalculator", "Heading Calculator",
         "A calculator used to determine heading based on GPS coordinate movement."},
        {"LapSummaryCalculator", "LapSummaryCalculator", "Lap Summary Calculator",
         "A calculator used to compute the minimum, maximum and average values of a given input column in each "
         "lap."},
        {"LinearInterpolator", "LinearInterpolator", "Linear Interpolator",
         "A calculator used to fill in empty values with interpolated values (interpolated between the last "
         "non-empty value and the next non-empty value)."},
        {"MathCalculator", "MathCalculator", "Math Calculator",
         "A calculator used to perform basic math operations, such as addition, square root, etc. on a single "
         "column, or across two columns."},
        {"PpmToRpmConverter", "PpmToRpmConverter", "PPM to RPM Converter",
         "A calculator used to convert from PPM (Pulses Per Minute) to RPM."},
        {"PressureConverter", "PressureConverter", "Pressure Converter",
         "A calculator used to convert between pressure units such as kPa, psi and bar."},
        {"SpeedConverter", "SpeedConverter", "Speed Converter",
         "A calculator used to convert between speed units such as MPH, KPH, Knots, m/s, and FPM."},
        {"TemperatureConverter", "TemperatureConverter", "Temperature Converter",
         "A calculator used to convert between temperature units such as F, C and K."},
        {"UsePreviousValueCalculator", "UsePreviousValueCalculator", "Use Previous Value Calculator",
         "A calculator used to fill in empty values with the previous non-empty value."},
    };
    // The reference stays valid until the program ends, because the vector is static. Being const,
    // it also never grows or reallocates, so the addresses of its elements stay put.
    return rows;
}

// Finds the row whose typeName equals the argument exactly, including upper and lower case. The
// title is not searched: "AngleConverter" is found, "Angle Converter" with a space is not. The
// caller gets a pointer into the table and must not delete it.
const CalculatorText* FindCalculatorText(const std::string& typeName) {
    // The loop variable has to be a reference, because its address is returned. With a copy per
    // iteration the pointer would refer to a local that is gone once the function returns.
    for (const CalculatorText& row : CalculatorCatalogue())
        if (row.typeName == typeName)
            return &row;
    // An unknown name is an ordinary result here, neither logged nor thrown, so callers have to
    // test for null before they read the row.
    return nullptr;
}

// Works like the calculator table, but the first two strings of a row often differ.
// AnimatedArcComponent stands beside AnimatedArc, GaugeImage beside Image and StaticGaugeText
// beside Text. No single rule such as dropping a suffix turns one into the other, so both are
// written out in each row, also where they are equal, as for Needle.
const std::vector<ComponentText>& ComponentCatalogue() {
    // Sorted by the first string only. The second strings are not in order, since Image stands
    // between Gauge and GeoMap. This means a binary search over the second string would not work
    // without sorting first.
    static const std::vector<ComponentText> rows = {
        {"AnalogFace", "AnalogFace", "Analog Gauge Face",
         "This is a face component for an analog gauge or dial gauge that works great as a speedometer or "
         "tachometer background. You specify the parameters and Kinetrax will draw it for you."},
        {"AnimatedArcComponent", "AnimatedArc", "Animated Arc",
         "An animated arc component is often used for an analog gauge. You would typically place one of these "
         "over top of an analog gauge background, such as an analog face component or an image. You specify the "
         "parameters and Kinetrax will draw it for you."},
        {"AnimatedPieComponent", "AnimatedPie", "Animated Pie",
         "An animated pie component is often used for an analog gauge. You would typically place one of these "
         "over top of an analog gauge background, such as an analog face component or an image. You specify the "
         "parameters and Kinetrax will draw it for you."},
        {"ArcComponent", "Arc", "Arc",
         "An arc component is used to draw a simple curved arc. This can be useful for highlighting the redline "
         "zone on a tachometer."},
        {"Bar", "Bar", "Animated Bar",
         "An animated bar component can be used to show how hard you are on the gas and brakes, suspension "
         "travel, etc. You specify the parameters and Kinetrax will draw it for you."},
        {"ChartComponent", "ChartComponent", "Chart",
         "A chart component used to display a line or area chart. Useful for showing graphs of your data."},
        {"Digit", "Digit", "Digit",
         "A digital component is used for a digital gauge. You would typically use multiple digit components to "
         "create a digital gauge, one for each digit you want to appear in the gauge. You need to have a sequence "
         "of image files to go along with this component, one for each number 0 through 9."},
        {"DynamicGaugeText", "DynamicText", "Dynamic Text",
         "A dynamic text component is used for displaying a data value. This is useful when you just want to "
         "quickly get something displayed."},
        {"EllipseComponent", "Ellipse", "Ellipse", "An ellipse component is used to draw a simple empty ellipse."},
        {"FilledEllipseComponent", "FilledEllipse", "Filled Ellipse",
         "A filled ellipse component is used to draw a simple filled-in ellipse."},
        {"FilledRectangleComponent", "FilledRectangle", "Filled Rectangle",
         "A filled rectangle is used to draw a simple filled-in rectangle."},
        {"GPlot", "GPlot", "G-Force Plot",
         "A circular G-force plot component is used to show the direction and strength of lateral and "
         "acceleration G-forces. You specify the parameters and Kinetrax will draw it for you."},
        {"Gauge", "Gauge", "Gauge",
         "A gauge is simply a container for gauge components. Gauges may include other gauges. You specify the "
         "parameters and we will draw it for you."},
        {"GaugeImage", "Image", "Image",
         "An image component is used to show an image in a gauge. These are typically used as gauge backgrounds "
         "or decorations. You must have an image file to go along with this component."},
        {"GeoMapComponent", "GeoMap", "Geo Map",
         "An Geo map component is used to show an image of a streetmap in a gauge. An example is a google map "
         "image. You must have an image file to act as a background until the real map is loaded."},
        {"ImageNeedle", "ImageNeedle", "Image Needle",
         "An image-based needle component is often used for an analog gauge. You would typically place one of "
         "these over top of an analog gauge background, such as an analog face component or an image."},
        {"MapComponent", "Map", "Map",
         "A map component is drawn from your GPS data and is typically used in conjunction with a map position "
         "dot."},
        {"MapDot", "MapDot", "Map Position Dot",
         "An indicator dot component shows your position on a map. This must be added as a child of a map "
         "component. You specify the parameters and Kinetrax will draw it for you."},
        {"MapPositionImage", "MapPositionImage", "Map Position Image",
         "An indicator image component shows your position and heading on a map. This must be added as a child "
         "of a map component."},
        {"Needle", "Needle", "Needle",
         "A needle component is often used for an analog gauge. You would typically place one of these over top "
         "of an analog gauge background, such as an analog face component or an image. You specify the "
         "parameters and Kinetrax will draw it for you."},
        {"NonLinearAnimatedArcComponent", "NonLinearAnimatedArc", "Non-Linear Animated Arc",
         "A non-linear animated arc component is often used for an analog gauge. You would typically place one "
         "of these over top of an analog gauge background image that contains a non-linear scale."},
        {"NonLinearAnimatedPieComponent", "NonLinearAnimatedPie", "Non-Linear Animated Pie",
         "A non-linear animated pie component is often used for an analog gauge. You would typically place one "
         "of these over top of an analog gauge background image that contains a non-linear scale."},
        {"NonLinearImageNeedle", "NonLinearImageNeedle", "Non-Linear Image Needle",
         "An image-based, non-linear needle component is often used for an analog gauge. You would typically "
         "place one of these over top of an analog gauge background image that contains a non-linear scale."},
        {"NonLinearNeedle", "NonLinearNeedle", "Non-Linear Needle",
         "A non-linear needle component is often used for an analog gauge. You would typically place one of "
         "these over top of an analog gauge background image that contains a non-linear scale. You specify the "
         "parameters and Kinetrax will draw it for you."},
        {"PathMapComponent", "PathMap", "Path Map",
         "A path map component is drawn from your GPS data and grows as you play through the data."},
        {"PieComponent", "Pie", "Pie",
         "A pie component is used to draw a simple filled-in pie shape. This can be useful for coloring the "
         "redline region of a tachometer."},
        {"RectangleComponent", "Rectangle", "Rectangle",
         "A rectangle component is used to draw a simple empty rectangle."},
        {"StaticGaugeText", "Text", "Text",
         "A text component is used for displaying static text. This can be useful as a label, title, or "
         "watermark."},
        {"TickerTapeComponent", "TickerTape", "Ticker Tape",
         "The ticker tape component can be used to display a value on a sliding ticker tape scale. You specify "
         "the parameters and Kinetrax will draw it for you."},
    };
    // Each call hands out the same vector, so two lookups of one component give equal pointers,
    // and a caller may keep such a pointer instead of copying the texts.
    return rows;
}

// Compares with elementName alone. Where a component has two different identifiers, a caller must
// pass the one stored in that field, because the other spelling gives null although the row
// exists.
const ComponentText* FindComponentText(const std::string& elementName) {
    // A linear scan that stops at the first match. If two rows shared an elementName, the later
    // one could never be reached, so the names have to stay unique. With a few dozen rows no index
    // is needed, and the scan does not rely on the row order.
    for (const ComponentText& row : ComponentCatalogue())
        if (row.elementName == elementName)
            return &row;
    // Reached only after the whole table has been compared, so null means the name is not in the
    // catalogue rather than that loading failed.
    return nullptr;
}

}  // namespace Kinetrax
