#pragma once
// Stateless choices of axis ranges and tick steps: a linear scale for values
// and a calendar-like time scale for seconds.

namespace Kinetrax {

enum class TimeUnit { Year = 0, Month = 1, Day = 2, Hour = 3, Minute = 4, Second = 5, Millisecond = 6 };

struct LinearScale {
    double min = 0;
    double max = 0;
    double majorStep = 0;
    double minorStep = 0;
};

struct AutoRange {
    double min = 0;
    double max = 0;
};

struct TimeStep {
    double majorStep = 0;
    TimeUnit majorUnit = TimeUnit::Second;
    double minorStep = 0;
    TimeUnit minorUnit = TimeUnit::Second;
};

// 1, 2 or 5 times a power of ten dividing range into about targetSteps parts;
// not above zero for a range of zero, NaN for a negative or NaN range.
double CalcStepSize(double range, double targetSteps);
// A column's extremes as an automatic range takes them: an end that is not a
// finite number (a column without values, a calculator's NaN) takes the other
// end's value; with neither, the range is (noDataMin, noDataMax).
AutoRange DataExtremes(double min, double max, double noDataMin, double noDataMax);
// Cleans up a data range and widens its automatic ends by a tenth.
AutoRange PadAutoRange(double min, double max, bool minAuto, bool maxAuto);
// A whole linear axis; a target below one step counts as one.
LinearScale PickLinearScale(double min, double max, bool minAuto, bool maxAuto, int targetSteps);
// Steps of a time axis whose range is given in days (a year 365, a month 30).
TimeStep CalcTimeStep(double rangeDays, int targetSteps);
double TimeUnitToSeconds(double step, TimeUnit unit);

}  // namespace Kinetrax
