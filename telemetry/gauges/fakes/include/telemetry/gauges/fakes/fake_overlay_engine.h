#pragma once
// For tests only: a recording stand-in for the overlay engine. While a
// FakeOverlayEngine lives, KinetraxApi creates and copies FakeTelemetryEntry
// objects and lists the fake's template catalogue. Each entry appends every
// call it receives to `calls` ("SetLanguage(de)") and answers from plain
// state that tests may set (the knobs below). Shallow copies share their
// gauge objects with the source, as the engine's do, and neither the entry
// nor its gauges take a lock, so unsynchronised use shows under TSan.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "telemetry/gauges/telemetry_entry.h"

namespace Kinetrax {

class FakeOverlayEngine;

struct FakeGauge {
    std::string name;
    float x = 0, y = 0;
    float width = 100, height = 50;
    float scale = 1, alpha = 1, rotation = 0;
    bool visible = true;
    int selection = 0;
};

struct FakeDataFile {
    std::string path;
    double syncOffset = 0, time = 0;
    bool syncSet = false;
    double start = 0, end = 10;
};

class FakeTelemetryEntry : public TelemetryEntry {
public:
    explicit FakeTelemetryEntry(FakeOverlayEngine* engine);
    FakeTelemetryEntry(const FakeTelemetryEntry& other, bool deep);
    ~FakeTelemetryEntry() override;

    int GetLanguage(std::string* language) override;
    int SetLanguage(const char* language) override;
    int SetGPSPrecisionFiltering(bool on) override;
    int GetGPSPrecisionFiltering(bool* on) override;
    int SetGPSPrecisionThreshold(double value) override;
    int GetGPSPrecisionThreshold(double* value) override;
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
    int ApplyGaugeTemplate(const char* name) override;
    int GetGaugeTemplate(char* buffer, unsigned int capacity) override;
    int GetLocalizedGaugeTemplate(char* buffer, unsigned int capacity) override;
    int ConfigureGauges() override;
    int DrawGauges(int target, int width, int height, double seconds, float offsetX, float offsetY,
                   bool clear) override;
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
    int SetAbsoluteGaugeScale(int index, float scale) override;
    int SetGaugeSize(int index, double width, double height) override;
    int SetGaugeScale(int index, float factor) override;
    int GetGaugeScale(int index, float* scale) override;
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

    // What was asked of this entry, in order (a copy starts with none).
    std::vector<std::string> calls;
    // State.
    std::string language = "en";
    std::string templateName;
    int width = 1920, height = 1080;
    bool enabled = false;
    std::vector<FakeDataFile> files;
    std::vector<std::shared_ptr<FakeGauge>> gauges;
    int draws = 0;
    // Knobs, copied into clones: what Serialize and SerializeJson write
    // (empty: a short text made from the state), a maximum speed (below 0:
    // no speed column), and operations made to fail with 1.
    std::string xml;
    std::string json;
    double maximumSpeed = -1;
    bool failConfigure = false;
    bool failDraw = false;
    bool failDeserialize = false;
    bool failRemove = false;

private:
    void record(const std::string& call) { calls.push_back(call); }
    FakeGauge* gauge(int index);
    bool hasFile(unsigned int index) const { return index < files.size(); }
    std::string xmlText() const;

    FakeOverlayEngine* m_engine;
};

class FakeOverlayEngine {
public:
    // Installs itself behind KinetraxApi; one at a time.
    FakeOverlayEngine();
    ~FakeOverlayEngine();
    FakeOverlayEngine(const FakeOverlayEngine&) = delete;
    FakeOverlayEngine& operator=(const FakeOverlayEngine&) = delete;

    // The template catalogue, in order, and the gauges every template gives.
    std::vector<std::string> templates = {"Speed"};
    std::vector<std::string> gaugeNames = {"speed", "map"};
    // Data files that fail to import.
    std::set<std::string> unreadableFiles;
    // CreateTelemetryEntry answers none.
    bool refuseCreate = false;
    // GetGaugeTemplateListCount answers 1.
    bool failTemplateCount = false;

    // Pixel draws write the drawing time in milliseconds into the first
    // pixel (B, G, R: its low, middle and high byte; A 255), so a test can
    // tell which drawing an image shows.
    bool stampDrawTime = false;
    // Pixel draws of every entry, and the size of the last one.
    std::atomic<int> pixelDraws{0};
    std::atomic<int> lastDrawWidth{0};
    std::atomic<int> lastDrawHeight{0};

    std::atomic<int> created{0};
    std::atomic<int> copied{0};
    std::atomic<int> destroyed{0};
};

}  // namespace Kinetrax
