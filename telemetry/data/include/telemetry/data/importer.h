#pragma once
// A data file: the source of one file (or one recording of several files),
// the telemetry streams imported from it and the file's synchronisation
// settings. Created and imported once by the data-profile manager, then
// shared read-only between every collection that loads the same path (a sync
// offset set here holds for all of them).
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/telemetry_source.h"

namespace Kinetrax {

class TelemetryStream;

class Importer {
public:
    explicit Importer(TelemetrySourcePtr source);
    virtual ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // Reads the whole source and fills the streams; failures throw KTException.
    virtual void Import() = 0;

    // The source's path text.
    std::string GetFileName() const;
    // The earliest running time at the first row of any stream (latest at the
    // last row for the end); 0 without streams.
    double GetStartTime() const;
    double GetEndTime() const;
    double GetSyncOffset() const { return syncOffset; }
    void SetSyncOffset(double seconds) { syncOffset = seconds; }
    bool IsSyncSet() const { return syncSet; }
    void SetSyncSet(bool set) { syncSet = set; }
    const std::vector<std::shared_ptr<TelemetryStream>>& GetStreams() const { return m_streams; }
    const TelemetrySourcePtr& GetSource() const { return m_source; }

protected:
    TelemetrySourcePtr m_source;
    std::vector<std::shared_ptr<TelemetryStream>> m_streams;
    bool syncSet = true;
    double syncOffset = 0;
};

using ImporterPtr = std::shared_ptr<Importer>;

}  // namespace Kinetrax
