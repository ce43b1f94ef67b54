#include "telemetry/data/telemetry_source.h"

#include "telemetry/data/kt_exception.h"

namespace Kinetrax {

namespace {
constexpr char kNotImplemented[] = "Not implemented for source type.";
constexpr std::chrono::milliseconds kProgressInterval{500};
}  // namespace

TelemetrySource::TelemetrySource(ProgressCallback progress) : progressCallback(std::move(progress)) {}

TelemetrySource::~TelemetrySource() = default;

double TelemetrySource::GetCurrentSampleTime() { throw KTException(kNotImplemented); }
double TelemetrySource::GetSampleDuration() { throw KTException(kNotImplemented); }
uint32_t TelemetrySource::GetSampleCount() { throw KTException(kNotImplemented); }
void TelemetrySource::NextSample() { throw KTException(kNotImplemented); }

void TelemetrySource::ReportProgress(float percent) {
    if (!progressCallback)
        return;
    const std::chrono::steady_clock::time_point now = m_clock ? m_clock() : std::chrono::steady_clock::now();
    if (m_reported && now - lastProgressTime < kProgressInterval)
        return;
    m_reported = true;
    lastProgressTime = now;
    progressCallback(percent);
}

void TelemetrySource::SetClock(Clock clock) { m_clock = std::move(clock); }

void TelemetrySource::ReportFinished() {
    if (progressCallback)
        progressCallback(100.0f);
}

}  // namespace Kinetrax
