/*
 * Holds the telemetry source and reports the time span covered by all imported streams together.
 * Start and end both go through one helper, which takes a row from each stream and keeps the
 * smallest or the largest time.
 */
#include "telemetry/data/importer.h"

#include <cmath>

#include "telemetry/data/telemetry_stream.h"

namespace Kinetrax {

namespace {

// The running time of each stream at a row chosen per stream, reduced by
// keep(candidate, kept); NaN never replaces a number.
template <typename RowOf, typename Keep>
double pickStreamTime(const std::vector<std::shared_ptr<TelemetryStream>>& streams, RowOf rowOf, Keep keep) {
    // The first number is taken without asking keep, so the initial 0 never competes: starts of 5
    // and 8 give 5. With no streams, or only NaN times, the result is 0.
    bool have = false;
    double kept = 0;
    for (const std::shared_ptr<TelemetryStream>& stream : streams) {
        const double t = stream->GetValue(rowOf(*stream), stream->GetTimeColumnIndex());
        if (std::isnan(t))
            continue;
        if (!have || keep(t, kept)) {
            kept = t;
            have = true;
        }
    }
    return have ? kept : 0;
}

}  // namespace

Importer::Importer(TelemetrySourcePtr source) : m_source(std::move(source)) {}

Importer::~Importer() = default;

std::string Importer::GetFileName() const { return m_source ? m_source->GetFileName() : std::string(); }

double Importer::GetStartTime() const {
    return pickStreamTime(
        m_streams, [](TelemetryStream&) { return 0; }, [](double t, double kept) { return t < kept; });
}

double Importer::GetEndTime() const {
    return pickStreamTime(
        m_streams, [](TelemetryStream& s) { return s.GetRowCount() == 0 ? -1 : s.GetRowCount() - 1; },
        [](double t, double kept) { return t > kept; });
}

}  // namespace Kinetrax
