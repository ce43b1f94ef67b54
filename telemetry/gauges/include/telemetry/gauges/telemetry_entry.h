#pragma once
// The overlay engine's entry: the telemetry data files of one video clip, the
// gauges of the applied template with their placement, and the frame size,
// language and enabled flag of the overlay. Callers hold entries only through
// this interface; KinetraxApi creates and copies them, and the caller deletes
// them through the virtual destructor.
//
// Every operation answers 0 done, 1 failed (an error raised inside and logged)
// or 2 for a rejected argument (a null output or buffer, an index out of range,
// a text that does not fit its capacity with its terminating zero). Data-file
// indexes are unsigned, gauge indexes signed. The engine's entries lock one
// mutex per entry; callers serialise work on entries that share gauges (the
// engine's telemetry entry holds one process-wide lock around them).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kinetrax {

class TelemetryCollection;
class Gauge;

class TelemetryEntry {
public:
    virtual ~TelemetryEntry() = default;

    virtual int GetLanguage(std::string* language) = 0;
    virtual int SetLanguage(const char* language) = 0;
    // The GPS precision switch and threshold are process-wide settings of the
    // camera metadata importer, not of the entry.
    virtual int SetGPSPrecisionFiltering(bool on) = 0;
    virtual int GetGPSPrecisionFiltering(bool* on) = 0;
    virtual int SetGPSPrecisionThreshold(double value) = 0;
    virtual int GetGPSPrecisionThreshold(double* value) = 0;

    // index receives -1 first, then the new file's index.
    virtual int AddDataFile(const char* path, int* index) = 0;
    virtual int GetDataFileCount(int* count) = 0;
    virtual int GetDataFileAt(unsigned int index, char* buffer, unsigned int capacity) = 0;
    virtual int RemoveDataFileAt(unsigned int index) = 0;
    virtual int ClearDataFiles() = 0;
    virtual int GetDataFileGPSPrecisionRatio(unsigned int index, double* ratio) = 0;
    virtual int GetDataFileSyncOffset(unsigned int index, double* seconds) = 0;
    virtual int SetDataFileSyncOffset(unsigned int index, double seconds) = 0;
    virtual int GetDataFileSyncSet(unsigned int index, bool* set) = 0;
    virtual int SetDataFileSyncSet(unsigned int index, bool set) = 0;
    virtual int GetDataFileDuration(unsigned int index, double* start, double* end) = 0;
    virtual int SetDataFileTime(unsigned int index, double value) = 0;
    virtual int GetDataFileTime(unsigned int index, double* value) = 0;
    virtual int SetDataFileStartLinePosition(unsigned int index, double seconds) = 0;
    virtual int SetDataFileFinishLinePosition(unsigned int index, double seconds) = 0;
    virtual int SetDataFileClosedCourse(unsigned int index, bool closed) = 0;
    virtual int GetDataFileClosedCourse(unsigned int index, bool* closed) = 0;

    virtual int SetResolution(int width, int height) = 0;
    virtual int GetResolution(int* width, int* height) = 0;

    virtual int ApplyGaugeTemplate(const char* name) = 0;
    virtual int GetGaugeTemplate(char* buffer, unsigned int capacity) = 0;
    virtual int GetLocalizedGaugeTemplate(char* buffer, unsigned int capacity) = 0;
    virtual int ConfigureGauges() = 0;

    // Onto a drawing target (no pixels of its own).
    virtual int DrawGauges(int target, int width, int height, double seconds, float offsetX, float offsetY,
                           bool clear) = 0;
    // Every gauge into 8-bit B, G, R, A pixels with the given row stride in bytes.
    virtual int DrawGauges(unsigned char* pixels, int width, int height, int stride, double seconds, float offsetX,
                           float offsetY, bool clear) = 0;
    // One gauge at the buffer's top left, unrotated (a preview). Note the
    // order of stride, width and height.
    virtual int DrawGauges(int index, unsigned char* pixels, int stride, int width, int height, double seconds,
                           bool clear) = 0;

    // The saved forms: XML (2 without writing anything when the text with its
    // zero does not fit) and JSON; DeSerialize replaces the entry's state.
    virtual int Serialize(char* buffer, unsigned int capacity) = 0;
    virtual int SerializeJson(char* buffer, unsigned int capacity) = 0;
    virtual int DeSerialize(const char* xml) = 0;

    virtual int GetLapTimeRange(int unused, double* first, double* second) = 0;
    virtual int GetTelemetryCollection(std::shared_ptr<TelemetryCollection>* collection) = 0;

    // The topmost visible gauge whose box holds the point, or -1.
    virtual int GetGaugeIndexAtPoint(float x, float y, int* index) = 0;
    // Styles 0 none, 1 rectangle, 2 rounded rectangle, 3 corner marks.
    virtual int SetGaugeSelected(int index, int style) = 0;
    virtual int SetGaugePosition(int index, float x, float y) = 0;
    virtual int GetGaugePosition(int index, float* x, float* y) = 0;
    virtual int GetGaugeSelectionBox(int index, float* x, float* y, float* width, float* height) = 0;
    virtual int SetAbsoluteGaugeScale(int index, float scale) = 0;
    virtual int SetGaugeSize(int index, double width, double height) = 0;
    virtual int SetGaugeScale(int index, float factor) = 0;
    virtual int GetGaugeScale(int index, float* scale) = 0;
    virtual int GetGaugeName(int index, char* buffer) = 0;
    virtual int GetLocalizedGaugeName(int index, char* buffer) = 0;
    // index receives -1, then the last gauge of that name.
    virtual int GetGaugeIndexByName(const char* name, int* index) = 0;
    virtual int SetGaugeVisible(int index, bool visible) = 0;
    virtual int GetGaugeVisible(int index, bool* visible) = 0;
    virtual int GetGaugeTransparency(int index, float* alpha) = 0;
    virtual int SetGaugeAlpha(int index, float alpha) = 0;
    virtual int GetGaugeRotation(int index, float* degrees) = 0;
    virtual int SetGaugeRotation(int index, float degrees) = 0;
    virtual int GetGaugeCount(int* count) = 0;

    virtual int SetEnabled(bool enabled) = 0;
    virtual int GetEnabled(bool* enabled) = 0;
    // A new list sharing the entry's gauges, in drawing order.
    virtual std::vector<std::shared_ptr<Gauge>> GetGauges() = 0;
    // maximum receives the largest "SpeedMetersPerSec" value (first and third
    // -1.0), or -1.0 with the result 1 when there is no speed column.
    virtual int GetMaximumSpeed(double* first, double* maximum, double* third) = 0;
    virtual int Reserved() = 0;
    virtual int ScaleGauges(int oldWidth, int oldHeight, int newWidth, int newHeight) = 0;
    virtual int GetGaugeInputCount(int index, int64_t* count) = 0;
};

}  // namespace Kinetrax
