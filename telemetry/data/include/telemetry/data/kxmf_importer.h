#pragma once
// The camera metadata-track importer. The track is a flat sequence of
// big-endian key-length-value entries (8-byte header: key, type character,
// struct size, 16-bit repeat count; payload padded to 4 bytes), grouped by
// DEVC (device) and STRM (stream) headers whose lengths are not used. Every
// data key of a device that the device's camera-track data profile asks for
// becomes a TelemetryStream "<device>:<key>" with a time column and one column
// per channel, one row per recorded sample spread evenly over the sample's
// duration. After reading, GPS fixes of poor precision are removed and each
// stream is finished (calculated columns, time columns, calculators, ranges).
//
// A damaged entry costs the rest of its sample ("Error reading KXMF data,
// going to try next sample: <why>"); a failure before any row was stored ends
// the import with "Could not load KXMF data.". Import runs once, on the
// caller's thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/importer.h"

namespace Kinetrax {

class KXMFDataProfile;

class KXMFImporter : public Importer {
public:
    struct StreamInfo {
        uint32_t fourCC = 0;
        double lastSampleTime = 0;
        // Empty when the key is not wanted.
        std::shared_ptr<TelemetryStream> stream;
    };

    explicit KXMFImporter(TelemetrySourcePtr source);
    ~KXMFImporter() override;

    void Import() override;

    // Process-wide; imports that start later use them.
    static void SetGPSPrecisionFiltering(bool on);
    static bool GetGPSPrecisionFiltering();
    static void SetGPSPrecisionThreshold(double threshold);
    static double GetGPSPrecisionThreshold();
    // Share of position rows kept by the GPS precision filter; 0 until it ran.
    double GetGPSPrecisionRatio() const { return gpsPrecisionRatio; }

    const std::map<std::string, std::shared_ptr<StreamInfo>>& GetStreamInfos() const { return streamInfos; }

private:
    void ResetDevice();
    void ResetStream();
    void ReadEntries();
    // Reads one entry's payload when the entry is a wanted data key; false
    // declines it (the caller skips the payload).
    bool ReadDataEntry(uint32_t key, char type, uint8_t structSize, uint16_t repeat);
    std::shared_ptr<TelemetryStream> CreateStream(const std::string& streamKey, uint32_t key,
                                                  const KXMFDataProfile& profile, int channels);
    void ReadRows(TelemetryStream& stream, char type, uint8_t structSize, uint16_t repeat, int channels);
    // Reads one value of a known type; NaN without reading for an unknown one.
    double ReadValue(char type);
    void FilterGpsPrecision();

    // The two process-wide settings. Atomic, as the overlay engine may set them
    // from another thread while an import runs; no lock.
    static std::atomic<bool> gpsPrecisionFiltering;
    static std::atomic<double> gpsPrecisionThreshold;

    std::string deviceName;
    std::vector<double> scales;
    std::vector<std::string> units;
    std::string complexTypes;
    std::map<std::string, std::shared_ptr<StreamInfo>> streamInfos;
    bool gotData = false;
    double gpsPrecisionRatio = 0;
    // Of the last sample rows were read from; the filter's window.
    double m_sampleDuration = 1.001;
};

}  // namespace Kinetrax
