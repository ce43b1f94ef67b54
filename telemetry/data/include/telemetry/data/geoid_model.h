#pragma once
// The EGM96 geoid: undulation N (metres above the WGS 84 ellipsoid) by full
// spherical-harmonic synthesis to degree 360 from the coefficient files
// "CORCOEF" and "EGM96". A read interpolates (cubically in latitude and
// longitude) between nodes 2' apart, each synthesised once and kept, instead of
// synthesising at every point: one synthesis costs 0.4 ms, so a chart walking
// a 10,000-row lap of the geoid column spent 3.8 s on each drawn frame, against
// 1.7 ms with kept nodes (12 ms on the first frame; telemetry_calculators_bench,
// release build). The price is a read within 1 mm of the synthesis at the
// point (at most 0.012 mm where the tests look, steep slopes included), far
// below what a gauge shows and below a GPS altitude's metres of error. One
// shared model serves every converter of the process and is loaded once; other
// instances serve tools and tests. Undulation may run on several threads at
// once, also while the shared model loads (it then answers as an unloaded model).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kinetrax {

class GeoidModel {
public:
    static constexpr char kCorrectionFile[] = "CORCOEF";
    static constexpr char kModelFile[] = "EGM96";

    GeoidModel() = default;
    GeoidModel(const GeoidModel&) = delete;
    GeoidModel& operator=(const GeoidModel&) = delete;

    // The process-wide model; empty until LoadSharedOnce.
    static GeoidModel& Shared();
    // Loads the shared model from the folder on the first call of the process;
    // later calls, whatever the folder, change nothing.
    static void LoadSharedOnce(const std::string& folder);

    // Reads both files of the folder. When either cannot be opened, writes one
    // log line and stays unloaded (false). A malformed record ends its file's
    // reading; records outside degree 360 are skipped. Call once per instance.
    bool Load(const std::string& folder);
    bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    // N at a geodetic latitude and longitude in degrees; -0.53 while unloaded.
    // Interpolated between kept nodes; a position outside [-90, 90] degrees of
    // latitude, or not a number, is synthesised as it is.
    double Undulation(double latitudeDegrees, double longitudeDegrees) const;
    // N by the full synthesis at this very position.
    double SynthesisedUndulation(double latitudeDegrees, double longitudeDegrees) const;

    // Node spacing in degrees.
    static constexpr double kNodeDegrees = 1.0 / 30;

private:
    double NodeUndulation(int64_t latitudeIndex, int64_t longitudeIndex) const;
    // Fills the square-root tables on the first synthesis, whichever thread makes it.
    void BuildTables() const;

    std::vector<double> m_modelC, m_modelS, m_correctionC, m_correctionS;
    int m_maxDegree = 0;
    std::atomic<bool> m_loaded{false};
    // The shared model's load, set by the first LoadSharedOnce; never retried.
    std::once_flag loadAttempted;
    mutable std::once_flag tablesBuilt;
    // sqrt(i) and 1/sqrt(i) for i = 1 ... 2 * 360 + 1.
    mutable std::vector<double> sqrtTable, inverseSqrtTable;
    // Synthesised nodes by (latitude index, longitude index); forgotten all at
    // once when they grow past a bound.
    mutable std::mutex m_nodesMutex;
    mutable std::unordered_map<uint64_t, double> m_nodes;
};

}  // namespace Kinetrax
