#pragma once
// The overlay engine's entry: one telemetry collection holding the clip's
// data files, the gauges of the applied template with their settings (two
// parallel lists, index = drawing order), and the frame size and language.
//
// Thread-safety: every operation takes the entry's mutex, so a draw on the
// render thread and an edit from the pages never overlap on one entry. The
// mutex is not recursive; operations call unlocked steps internally. Gauges
// of a shallow copy are shared with its source and guarded by neither
// entry's mutex: callers keep the two from drawing one gauge at once.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/gauges/telemetry_entry.h"

namespace Kinetrax {

class Component;
class GaugeSettings;
struct Point;
class Graphics;

class TelemetryEntryImpl : public TelemetryEntry {
public:
    TelemetryEntryImpl();
    // What the copy throws once it has logged its own failure.
    struct CopyFailed : std::exception {
        const char* what() const noexcept override;
    };
    // Shallow (deep false) shares the other's gauges and settings; deep clones
    // and reconfigures them. A failure is logged as the copy's and ends in
    // CopyFailed (nothing half-built escapes).
    TelemetryEntryImpl(const TelemetryEntryImpl& other, bool deep);
    TelemetryEntryImpl& operator=(const TelemetryEntryImpl&) = delete;
    ~TelemetryEntryImpl() override;

    // The template list as JSON ([{"template_name", "template_localized_name",
    // "template_metric": "true"|"false"}]); 0, or 1 on an error.
    static int GetGaugeTemplateListJSON(const std::string& language, std::string* json);
    // The gauges of one template ([{"gauge_name", "gauge_localized_name"}]);
    // 2 (json untouched) when no template has exactly that name.
    static int GetGaugeNamesFromTemplateJSON(const std::string& language, const std::string& templateName,
                                             std::string* json);

    int GetLanguage(std::string* language) override;
    int SetLanguage(const char* language) override;
    int SetGPSPrecisionFiltering(bool on) override;
    int GetGPSPrecisionFiltering(bool* on) override;
    int SetGPSPrecisionThreshold(double value) override;
    int GetGPSPrecisionThreshold(double* value) override;
    // Regular files only (each of a '|'-joined recording): anything else gives 1.
    int AddDataFile(const char* path, int* index) override;
    int GetDataFileCount(int* count) override;
    int GetDataFileAt(unsigned int index, char* buffer, unsigned int capacity) override;
    int RemoveDataFileAt(unsigned int index) override;
    int ClearDataFiles() override;
    int GetDataFileGPSPrecisionRatio(unsigned int index, double* ratio) override;
    int GetDataFileSyncOffset(unsigned int index, double* seconds) override;
    int SetDataFileSyncOffset(unsigned int index, double seconds) override;
    int GetDataFileSyncSet(unsigned int index, bool* set) override;
    int SetDataFileSyncSet(unsigned int index, bool set) override;
    int GetDataFileDuration(unsigned int index, double* start, double* end) override;
    int SetDataFileTime(unsigned int index, double value) override;
    int GetDataFileTime(unsigned int index, double* value) override;
    int SetDataFileStartLinePosition(unsigned int index, double seconds) override;
    int SetDataFileFinishLinePosition(unsigned int index, double seconds) override;
    int SetDataFileClosedCourse(unsigned int index, bool closed) override;
    int GetDataFileClosedCourse(unsigned int index, bool* closed) override;
    int SetResolution(int width, int height) override;
    int GetResolution(int* width, int* height) override;
    // Builds the new gauges aside: a failure keeps the previous gauges, name
    // and layout.
    int ApplyGaugeTemplate(const char* name) override;
    int GetGaugeTemplate(char* buffer, unsigned int capacity) override;
    int GetLocalizedGaugeTemplate(char* buffer, unsigned int capacity) override;
    int ConfigureGauges() override;
    int DrawGauges(int target, int width, int height, double seconds, float offsetX, float offsetY,
                   bool clear) override;
    // Pixels that cannot be wrapped (a stride below width x 4 among them) are
    // logged as "Error creating Bitmap." and answered 1.
    int DrawGauges(unsigned char* pixels, int width, int height, int stride, double seconds, float offsetX,
                   float offsetY, bool clear) override;
    int DrawGauges(int index, unsigned char* pixels, int stride, int width, int height, double seconds,
                   bool clear) override;
    int Serialize(char* buffer, unsigned int capacity) override;
    int SerializeJson(char* buffer, unsigned int capacity) override;
    int DeSerialize(const char* xml) override;
    int GetLapTimeRange(int unused, double* first, double* second) override;
    int GetTelemetryCollection(std::shared_ptr<TelemetryCollection>* collection) override;
    int GetGaugeIndexAtPoint(float x, float y, int* index) override;
    int SetGaugeSelected(int index, int style) override;
    int SetGaugePosition(int index, float x, float y) override;
    int GetGaugePosition(int index, float* x, float* y) override;
    int GetGaugeSelectionBox(int index, float* x, float* y, float* width, float* height) override;
    // Scales and sizes must be above 0 (2 otherwise, as for an old scale of 0).
    int SetAbsoluteGaugeScale(int index, float scale) override;
    int SetGaugeSize(int index, double width, double height) override;
    int SetGaugeScale(int index, float factor) override;
    int GetGaugeScale(int index, float* scale) override;
    // The buffer is taken to hold 256 bytes: a longer name gives 2.
    int GetGaugeName(int index, char* buffer) override;
    int GetLocalizedGaugeName(int index, char* buffer) override;
    int GetGaugeIndexByName(const char* name, int* index) override;
    int SetGaugeVisible(int index, bool visible) override;
    int GetGaugeVisible(int index, bool* visible) override;
    int GetGaugeTransparency(int index, float* alpha) override;
    int SetGaugeAlpha(int index, float alpha) override;
    int GetGaugeRotation(int index, float* degrees) override;
    int SetGaugeRotation(int index, float degrees) override;
    int GetGaugeCount(int* count) override;
    int SetEnabled(bool enabled) override;
    int GetEnabled(bool* enabled) override;
    std::vector<std::shared_ptr<Gauge>> GetGauges() override;
    int GetMaximumSpeed(double* first, double* maximum, double* third) override;
    int Reserved() override;
    int ScaleGauges(int oldWidth, int oldHeight, int newWidth, int newHeight) override;
    int GetGaugeInputCount(int index, int64_t* count) override;

private:
    // Steps run with m_lock held.
    bool hasFile(unsigned int index) const;
    bool hasGauge(int index) const;
    int addDataFile(const char* path, int* index);
    int clearDataFiles();
    int applyGaugeTemplate(const std::string& name);
    int configureGauges();
    int scaleGauges(int oldWidth, int oldHeight, int newWidth, int newHeight);
    int ScaleGauge(size_t i, int oldWidth, int oldHeight, int newWidth, int newHeight);
    int ScaleGauge(int index, float value, bool absolute);
    // Each component and its children to the new scale; a failure is logged
    // and leaves the rest of that branch as it was.
    static void ScaleComponents(Component& component, double sx, double sy, double s);
    void BindGaugeInputs(size_t i);
    void BindAllGaugeInputs();
    void positionData(double seconds);
    int drawAll(const std::shared_ptr<Graphics>& graphics, float offsetX, float offsetY);
    // The planar GPS position of the collection's row at that time; the row in *row.
    std::shared_ptr<Point> GetPositionAtTime(double seconds, int* row) const;
    int setLinePosition(unsigned int index, double seconds, bool start);

    std::shared_ptr<TelemetryCollection> m_collection;
    std::vector<std::shared_ptr<TelemetryCollection>> m_collections;
    std::vector<std::shared_ptr<Gauge>> m_gauges;
    std::vector<std::shared_ptr<GaugeSettings>> m_gaugeSettings;
    std::string m_templateName;
    bool m_enabled = false;
    double m_version = 1.0;
    int m_width = 1920;
    int m_height = 1080;
    std::string m_language = "en";
    mutable std::mutex m_lock;
};

}  // namespace Kinetrax
