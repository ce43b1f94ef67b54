#include "telemetry/data/telemetry_source.h"

#include "telemetry/data/kt_exception.h"

namespace Kinetrax {

namespace {
constexpr char kNotImplemented[] = "Not implemented for source type.";
constexpr std::chrono::milliseconds kProgressInterval{500};
}  // namespace

TelemetrySource::TelemetrySource(ProgressCallback progress) : m_progress(std::move(progress)) {}

TelemetrySource::~TelemetrySource() = default;

double TelemetrySource::GetCurrentSampleTime() { throw KTException(kNotImplemented); }
double TelemetrySource::GetSampleDuration() { throw KTException(kNotImplemented); }
uint32_t TelemetrySource::GetSampleCount() { throw KTException(kNotImplemented); }
void TelemetrySource::NextSample() { throw KTException(kNotImplemented); }

void TelemetrySource::ReportProgress(float percent) {
    if (!m_progress)
        return;
    const std::chrono::steady_clock::time_point now = m_clock ? m_clock() : std::chrono::steady_clock::now();
    if (m_reported && now - m_lastProgressTime < kProgressInterval)
        return;
    m_reported = true;
    m_lastProgressTime = now;
    m_progress(percent);
}

void TelemetrySource::SetClock(Clock clock) { m_clock = std::move(clock); }

void TelemetrySource::ReportFinished() {
    if (m_progress)
        m_progress(100.0f);
}

}  // namespace Kinetrax
