#pragma once
// The engine's fixed vocabulary: well-known data-type keys, the element and
// attribute names of its XML files, the lap statistics, folder and tool names
// and the calculators' parameter keys and choices. Every text is compared
// exactly and case-sensitively; where a choice is stored as its position in a
// list, the order is binding.
#include <array>
#include <cstddef>
#include <string>

namespace Kinetrax {
namespace Names {

// Well-known data types (the special keys of the data-types file).
inline constexpr char kGlobalTime[] = "GlobalTime";
inline constexpr char kRunningTimeSecs[] = "RunningTimeSecs";
inline constexpr char kDate[] = "Date";
inline constexpr char kTimeOfDay[] = "TimeOfDay";
inline constexpr char kLatitude[] = "Latitude";
inline constexpr char kLongitude[] = "Longitude";
inline constexpr char kGpsXFeet[] = "GpsXFeet";
inline constexpr char kGpsYFeet[] = "GpsYFeet";
inline constexpr char kAltitudeFeet[] = "AltitudeFeet";
inline constexpr char kSpeedMetersPerSec[] = "SpeedMetersPerSec";
inline constexpr char kHeading[] = "Heading";
inline constexpr char kDistanceFeet[] = "DistanceFeet";
inline constexpr char kDistanceMeters[] = "DistanceMeters";
inline constexpr char kDistanceMiles[] = "DistanceMiles";
inline constexpr char kDistanceKilometers[] = "DistanceKilometers";
inline constexpr char kLapIndicator[] = "LapIndicator";
inline constexpr char kLapRunningTime[] = "LapRunningTime";
inline constexpr char kAccelG[] = "AccelG";
inline constexpr char kLatG[] = "LatG";
inline constexpr char kLeanAngle[] = "LeanAngle";
inline constexpr char kMaxTurnLeanAngle[] = "MaxTurnLeanAngle";
inline constexpr char kAccelerometerX[] = "AccelerometerX";
inline constexpr char kAccelerometerY[] = "AccelerometerY";
inline constexpr char kAccelerometerZ[] = "AccelerometerZ";
inline constexpr char kGyroX[] = "GyroX";
inline constexpr char kGyroY[] = "GyroY";
inline constexpr char kGyroZ[] = "GyroZ";
inline constexpr char kMagnetometerX[] = "MagnetometerX";
inline constexpr char kMagnetometerY[] = "MagnetometerY";
inline constexpr char kMagnetometerZ[] = "MagnetometerZ";
inline constexpr char kSensorGain[] = "SensorGain";
inline constexpr char kShutterSpeed[] = "ShutterSpeed";
inline constexpr char kOther[] = "Other";

// The 32 keys engine code fetches by GetSpecialDataType ("GlobalTime" names a
// column, not a data type).
inline constexpr std::array<const char*, 32> kSpecialDataTypeKeys = {
    kRunningTimeSecs, kDate, kTimeOfDay, kOther, kLapIndicator, kLapRunningTime, kLatitude, kLongitude,
    kGpsXFeet, kGpsYFeet, kHeading, kSpeedMetersPerSec, kLeanAngle, kMaxTurnLeanAngle, kLatG, kAccelG,
    kAltitudeFeet, kDistanceFeet, kDistanceMeters, kDistanceMiles, kDistanceKilometers, kAccelerometerX,
    kAccelerometerY, kAccelerometerZ, kGyroX, kGyroY, kGyroZ, kMagnetometerX, kMagnetometerY, kMagnetometerZ,
    kShutterSpeed, kSensorGain};

// Data-types file.
inline constexpr char kDataTypesElement[] = "DataTypes";
inline constexpr char kCategoryElement[] = "Category";
inline constexpr char kNameAttribute[] = "name";
inline constexpr char kDataTypeElement[] = "DataType";
inline constexpr char kSpecialAttribute[] = "special";
inline constexpr char kRequiredCategory[] = "Required";
inline constexpr char kLapTimingInputsCategory[] = "LapTimingInputs";
inline constexpr char kLapRelatedCategory[] = "<Calculated, Lap-Related>";
inline constexpr char kSettingsFolder[] = "Settings";
inline constexpr char kDataTypesFile[] = "/DataTypes.xml";
inline constexpr char kDataProfilesFolder[] = "DataProfiles";

// Lap statistics: the position is the statistic's code and the lap
// calculator's output index.
inline constexpr std::array<const char*, 27> kLapStatisticNames = {
    "Total Lap Count",
    "Laps Remaining",
    "Current Lap #",
    "Current Lap Time",
    "Current Lap Distance",
    "Previous Lap Time",
    "Fastest Lap, Time",
    "Fastest Lap, #",
    "Fastest Lap, Same Pos, Time Diff",
    "Fastest Lap So Far, Time",
    "Fastest Lap So Far, #",
    "Fastest Lap So Far, Same Pos, Time Diff",
    "Total Segment Count",
    "Segments Remaining",
    "Current Segment #",
    "Current Segment Time",
    "Previous Segment Time",
    "Same Segment, Fastest Lap, Time",
    "Same Segment, Fastest Lap, Same Pos, Time Diff",
    "Same Segment, Fastest Lap So Far, Time",
    "Same Segment, Fastest Lap So Far, Same Pos, Time Diff",
    "Same Segment, Fastest, Time",
    "Same Segment, Fastest, Lap #",
    "Same Segment, Fastest, Same Pos, Time Diff",
    "Same Segment, Fastest So Far, Time",
    "Same Segment, Fastest So Far, Lap #",
    "Same Segment, Fastest So Far, Same Pos, Time Diff",
};

// Data profiles.
inline constexpr char kDataProfileElement[] = "DataProfile";
inline constexpr char kVersionAttribute[] = "version";
inline constexpr char kTypeAttribute[] = "type";
inline constexpr char kKxmfProfileType[] = "kxmf";
inline constexpr char kReadOnlyAttribute[] = "readOnly";
inline constexpr char kSortByTimeAttribute[] = "sortByTime";
inline constexpr char kAutoSyncAttribute[] = "autoSync";
inline constexpr char kAutoSyncOffsetAttribute[] = "autoSyncOffset";
inline constexpr char kCalculatorsElement[] = "Calculators";
inline constexpr char kColumnMappingsElement[] = "ColumnMappings";
inline constexpr char kDefaultPriorityAttribute[] = "defaultPriority";
inline constexpr char kColumnMappingElement[] = "ColumnMapping";
inline constexpr char kInputColumnTextAttribute[] = "inputColumnText";
inline constexpr char kInputColumnMatchModeAttribute[] = "inputColumnMatchMode";
inline constexpr char kInputColumnIgnoreCaseAttribute[] = "inputColumnIgnoreCase";
inline constexpr char kDataCategoryAttribute[] = "dataCategory";
inline constexpr char kDataTypeAttribute[] = "dataType";
inline constexpr char kPriorityAttribute[] = "priority";
inline constexpr char kDeviceNameElement[] = "DeviceName";

// Track database.
inline constexpr char kTrackDBElement[] = "TrackDB";
inline constexpr char kTracksElement[] = "Tracks";
inline constexpr char kTrackElement[] = "Track";
inline constexpr char kClosedCourseAttribute[] = "closedCourse";
inline constexpr char kStartLatitudeAttribute[] = "startLatitude";
inline constexpr char kStartLongitudeAttribute[] = "startLongitude";
inline constexpr char kFinishLatitudeAttribute[] = "finishLatitude";
inline constexpr char kFinishLongitudeAttribute[] = "finishLongitude";
inline constexpr char kTopLeftLatitudeAttribute[] = "topLeftLatitude";
inline constexpr char kTopLeftLongitudeAttribute[] = "topLeftLongitude";
inline constexpr char kBottomRightLatitudeAttribute[] = "bottomRightLatitude";
inline constexpr char kBottomRightLongitudeAttribute[] = "bottomRightLongitude";
inline constexpr char kTrackDatabaseFile[] = "Settings/trackDB.xml";

// File lists: several files of one recording joined into one path text.
inline constexpr char kFileListSeparator = '|';

// Engine folders and the tool programs beside the program folder. The tools'
// names carry no ".exe": programs on Linux have no such suffix.
inline constexpr char kXdataTool[] = "xdata/xdata";
inline constexpr char kFfmpegTool[] = "ffmpeg";
inline constexpr char kFfprobeTool[] = "ffprobe";
inline constexpr char kFitConverterTool[] = "FIT2KinetraxCSV";
inline constexpr char kTemplatesFolder[] = "Templates";
inline constexpr char kFontsFolder[] = "Fonts";

// Calculator parameter keys.
inline constexpr char kInputUnit[] = "inputUnit";
inline constexpr char kOutputUnit[] = "outputUnit";
inline constexpr char kInputUnits[] = "inputUnits";
inline constexpr char kOutputUnits[] = "outputUnits";
inline constexpr char kMakeRelativeToAtmosphere[] = "makeRelativeToAtmosphere";
inline constexpr char kCylinderCount[] = "cylinderCount";
inline constexpr char kPromptForCylinderCount[] = "promptForCylinderCount";
inline constexpr char kAlgorithm[] = "algorithm";
inline constexpr char kGForceThreshold[] = "gForceThreshold";
inline constexpr char kFilterValues[] = "filterValues";
inline constexpr char kStandardDevCeiling[] = "standardDevCeiling";
inline constexpr char kMathOperation[] = "mathOperation";
inline constexpr char kUseConstantParameter[] = "useConstantParameter";
inline constexpr char kParameter[] = "parameter";
inline constexpr char kDirection[] = "direction";
inline constexpr char kMode[] = "mode";
inline constexpr char kGearCount[] = "gearCount";
inline constexpr std::array<const char*, 6> kGearRatioKeys = {"gear1ratio", "gear2ratio", "gear3ratio",
                                                             "gear4ratio", "gear5ratio", "gear6ratio"};
inline constexpr char kFinalDriveRatio[] = "finalDriveRatio";
inline constexpr char kTireDiameter[] = "tireDiameter";
inline constexpr char kUseResistanceCalculation[] = "useResistanceCalculation";
inline constexpr char kMass[] = "mass";
inline constexpr char kDragCoefficient[] = "dragCoefficient";
inline constexpr char kFrontalArea[] = "frontalArea";
inline constexpr char kRollingResistance[] = "rollingResistance";
inline constexpr char kSpeedThreshold[] = "speed_threshold";

// Calculator choices.
inline constexpr std::array<const char*, 5> kSpeedUnits = {"MPH", "KPH", "Knots", "m/s", "FPM"};
inline constexpr std::array<const char*, 4> kDistanceUnits = {"Miles", "Kilometers", "Feet", "Meters"};
inline constexpr std::array<const char*, 3> kAngleUnits = {"Degrees", "Radians", "Grade Percentage"};
inline constexpr std::array<const char*, 3> kTemperatureUnits = {"Fahrenheit", "Celsius", "Kelvin"};
inline constexpr std::array<const char*, 3> kPressureUnits = {"psi", "kPa", "bar"};
// One standard atmosphere in each pressure unit, in the order of kPressureUnits.
inline constexpr std::array<double, 3> kReferencePressures = {14.695950254, 101.32501, 1.0132501};
inline constexpr std::array<const char*, 2> kCartesianAlgorithms = {"Old", "SphericalMercator"};
inline constexpr std::array<const char*, 1> kCartesianInputUnits = {"Degrees"};
inline constexpr std::array<const char*, 4> kCartesianOutputUnits = {"Feet", "Meters", "Miles", "Kilometers"};
inline constexpr std::array<const char*, 3> kDistanceTravelledUnits = {"Feet", "Meters", "Degrees"};
inline constexpr std::array<const char*, 4> kDistanceToSpeedInputUnits = {"Feet", "Meters", "Miles", "Kilometers"};
inline constexpr std::array<const char*, 2> kDistanceToSpeedOutputUnits = {"MPH", "KPH"};
inline constexpr std::array<const char*, 2> kGPSAccelerationUnits = {"MPH", "KPH"};
inline constexpr std::array<const char*, 3> kAveragingDirections = {"Backwards and Forwards", "Backwards", "Forwards"};
inline constexpr std::array<const char*, 2> kAveragingModes = {"Simple", "Angle"};
inline constexpr std::array<const char*, 2> kUnitSystems = {"Standard", "Metric"};

// Math operations of the math calculator: the position is the operation code.
struct MathOperationName {
    const char* key;
    const char* displayText;
};
inline constexpr std::array<MathOperationName, 16> kMathOperations = {{
    {"Add", "Add (Input Value + Parameter)"},
    {"Subtract", "Subtract (Input Value - Parameter)"},
    {"Multiply", "Multiply (Input Value * Parameter)"},
    {"Divide", "Divide (Input Value / Parameter)"},
    {"SquareRoot", "Square Root (Parameter n/a)"},
    {"Exponent", "Exponent (Input Value to the Power of Parameter)"},
    {"Modulus", "Modulus (Input Value mod Parameter)"},
    {"Log", "Log (log(Input Value) to the Base of Parameter"},
    {"Pythagorean", "Pythagorean (SqRoot[Input Value^2 + Parameter^2])"},
    {"Sin", "Sine (Parameter n/a)"},
    {"Cos", "Cosine (Parameter n/a)"},
    {"Tan", "Tangent (Parameter n/a)"},
    {"ASin", "Arc Sine (Parameter n/a)"},
    {"ACos", "Arc Cosine (Parameter n/a)"},
    {"ATan", "Arc Tangent (Parameter n/a)"},
    {"Inverse", "Inverse (1 / Input Value; Parameter n/a)"},
}};

// Position of the text in a list (exact comparison), -1 when absent.
template <std::size_t N>
int PositionOf(const std::array<const char*, N>& list, const std::string& text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == list[i])
            return int(i);
    return -1;
}

}  // namespace Names
}  // namespace Kinetrax
