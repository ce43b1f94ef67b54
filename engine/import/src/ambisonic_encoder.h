#pragma once
// The library's distance encoder without its delay line, which this build of
// libspatialaudio does not ship (its CAmbisonicEncoderDist delays the signal
// by the distance): the library's third-order coefficients with a distance
// rule. Inside the room radius R a source blends from the omnidirectional
// channel (distance 0) to the directional ones; outside it both fall as
// R / (2 d).
#include <spatialaudio/Ambisonics.h>

#include <cmath>

class CAmbisonicEncoderDistSansDelay : public CAmbisonicEncoder {
public:
    static constexpr float kRoomRadius = 0.25f;

    // Its source part is set up for order 3, 3D from the start; Configure
    // sets the encoder itself up afterwards.
    CAmbisonicEncoderDistSansDelay() { CAmbisonicSource::Configure(3, true, 0); }

    // Direction coefficients times the order weights, then the distance gains.
    void refreshWithDistance() {
        CAmbisonicEncoder::Refresh();
        distanceGains(m_polPosition.fDistance, &order0Gain, &directionalGain);
        for (size_t i = 0; i < m_pfCoeff.size(); ++i) m_pfCoeff[i] *= i == 0 ? order0Gain : directionalGain;
    }
    static void distanceGains(float distance, float* order0, float* directional) {
        const float d = std::fabs(distance);
        if (kRoomRadius <= d) {
            *order0 = *directional = kRoomRadius / (2.0f * d);
        } else {
            *order0 = d / (2.0f * kRoomRadius);
            *directional = 1.0f - d / (2.0f * kRoomRadius);
        }
    }

    // The gains of the last refresh; these before the first.
    float directionalGain = 1.0f;
    float order0Gain = 0.2f;
};
