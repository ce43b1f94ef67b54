/*
 * Turns a pair of fades into at most four nodes and interpolates between them at one position.
 * evaluateFadeEnvelope works out the nodes in seconds, divides by the total length to get
 * fractions, fills a local FadeNodes in any order and asks it for the value. The first failing
 * step ends the call with its status. No state outlives a call.
 */
#include "fade_envelope.h"

#include <algorithm>

#include "engine/entries/numeric.h"

namespace {

// At most four (position, value) nodes, kept in order; a node at a position
// that already has one replaces its value, as a normalised ramp does.
class FadeNodes {
public:
    TRStatus add(double position, double value) {
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(position >= 0.0 && position <= 1.0)) return kTRBadArgument;
        int i = 0;
        while (i < m_count && m_position[i] < position) ++i;
        if (i < m_count && m_position[i] == position) {
            m_value[i] = value;
            return kTROk;
        }
        // Shifts later nodes up from the end so that none is overwritten. There must be a free
        // slot: evaluateFadeEnvelope adds at most four nodes, as many as the arrays hold.
        for (int j = m_count; j > i; --j) {
            m_position[j] = m_position[j - 1];
            m_value[j] = m_value[j - 1];
        }
        m_position[i] = position;
        m_value[i] = value;
        ++m_count;
        return kTROk;
    }

    // Flat before the first and after the last node, linear in between.
    TRStatus evaluate(double x, double* value) const {
        if (!value || !(x >= 0.0 && x <= 1.0)) return kTRBadArgument;
        if (m_count == 0) return kTRFailed;
        int b = 0;
        while (b < m_count && m_position[b] < x) ++b;
        if (b == m_count) {
            *value = m_value[m_count - 1];
        } else if (b == 0 || m_position[b] == x) {
            *value = m_value[b];
        } else {
            // Here node a lies strictly before x and node b strictly after it, so the divisor is
            // above 0.
            const int a = b - 1;
            *value = m_value[a] + (x - m_position[a]) / (m_position[b] - m_position[a]) * (m_value[b] - m_value[a]);
        }
        return kTROk;
    }

private:
    double m_position[4] = {};
    double m_value[4] = {};
    int m_count = 0;
};

double clampUnit(double x) { return std::min(1.0, std::max(0.0, x)); }

}  // namespace

TRStatus evaluateFadeEnvelope(double g, double in, double out, double fi, double fo, double position, double* value) {
    FadeNodes nodes;
    TRStatus s = kTROk;
    // The fades overlap when together they outlast the played span. With g 10, in 0, out 1, fi 8
    // and fo 4, the rising and falling lines cross at 6.67 seconds, giving a peak of about 0.83 at
    // fraction 0.667.
    if (fi + fo > g * (out - in)) {
        double x = 0, y = 0;
        if ((s = intersectLines(in * g, 0.0, in * g + fi, 1.0, out * g - fo, 1.0, out * g, 0.0, &x, &y)) != kTROk)
            return s;
        const double rise = std::max(0.0, x - in * g);
        if ((s = nodes.add(in, 0.0)) != kTROk) return s;
        // The clamp absorbs rounding that would push the peak outside 0..1, where add refuses it.
        if ((s = nodes.add(clampUnit(rise / g + in), std::max(0.0, y))) != kTROk) return s;
        if ((s = nodes.add(out, 0.0)) != kTROk) return s;
    } else {
        // With a single fade, the node at 1.0 is the first or last one, and evaluate's flat ends
        // hold full level over the rest.
        if (fi > 0) {
            if ((s = nodes.add(in, 0.0)) != kTROk) return s;
            if ((s = nodes.add(clampUnit(fi / g + in), 1.0)) != kTROk) return s;
        }
        if (fo > 0) {
            if ((s = nodes.add(clampUnit(out - fo / g), 1.0)) != kTROk) return s;
            if ((s = nodes.add(out, 0.0)) != kTROk) return s;
        }
    }
    return nodes.evaluate(position, value);
}
