#pragma once
// The EGM96 geoid: undulation N (metres above the WGS 84 ellipsoid) by full
// spherical-harmonic synthesis to degree 360 from the coefficient files
// "CORCOEF" and "EGM96". One shared model serves every converter of the
// process and is loaded once; other instances serve tools and tests.
// Undulation may run on several threads at once, also while the shared model
// loads (it then answers as an unloaded model).
#include <atomic>
#include <string>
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
    double Undulation(double latitudeDegrees, double longitudeDegrees) const;

private:
    std::vector<double> m_modelC, m_modelS, m_correctionC, m_correctionS;
    int m_maxDegree = 0;
    std::atomic<bool> m_loaded{false};
};

}  // namespace Kinetrax
