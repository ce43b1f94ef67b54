#pragma once
// The reader an importer takes its bytes from. A source knows one kind of
// input and offers bytes, lines and, for sample-based inputs, the timing of
// the current sample. Failures and the end of the data are reported by
// throwing KTException; IsEndOfFile is true once the end was reached. A
// source belongs to one importer and is used on one thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Kinetrax {

// Receives reading progress in percent (0 to 100); may be empty.
using ProgressCallback = std::function<void(float)>;

class TelemetrySource {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TelemetrySource(ProgressCallback progress);
    virtual ~TelemetrySource();
    TelemetrySource(const TelemetrySource&) = delete;
    TelemetrySource& operator=(const TelemetrySource&) = delete;

    // The path text the source was made from.
    virtual std::string GetFileName() const = 0;
    // (Re)opens the input at its start.
    virtual void Open() = 0;
    // Harmless when closed.
    virtual void Close() = 0;
    virtual uint8_t ReadByte() = 0;
    virtual void ReadBytes(void* destination, size_t count) = 0;
    // The next text line; empty at the end.
    virtual std::shared_ptr<std::string> ReadLine() = 0;
    virtual void Skip(uint64_t count) = 0;
    virtual bool IsEndOfFile() = 0;
    // Sample operations; the base throws "Not implemented for source type.".
    virtual double GetCurrentSampleTime();
    virtual double GetSampleDuration();
    virtual uint32_t GetSampleCount();
    // Drops the rest of the current sample and loads the next.
    virtual void NextSample();

    // Hands the percent to the callback unless an earlier report passed less
    // than 500 ms ago; the first report always passes.
    void ReportProgress(float percent);
    // The clock the 500 ms limit is measured on (steady_clock::now unless set).
    void SetClock(Clock clock);

protected:
    bool HasProgressCallback() const { return static_cast<bool>(progressCallback); }
    // The end of the data: the callback hears 100 at once, whatever the limit.
    void ReportFinished();

private:
    ProgressCallback progressCallback;
    Clock m_clock;
    // The first report always passes; with a steady time point there is no
    // tick 0 of the wall clock to start from.
    bool m_reported = false;
    // On the steady clock, as every duration here: a change of the wall clock
    // must neither silence the reports nor let them flood.
    std::chrono::steady_clock::time_point lastProgressTime;
};

using TelemetrySourcePtr = std::shared_ptr<TelemetrySource>;

}  // namespace Kinetrax
