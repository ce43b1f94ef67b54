#pragma once
// A third-order encoder over libspatialaudio's coefficients with a distance
// rule and no delay line: inside the room radius R a source blends from the
// omnidirectional channel (distance 0) to the directional ones; outside it
// both fall as R / (2 d).
#include <spatialaudio/Ambisonics.h>

#include <cmath>

class TRAmbisonicDistanceEncoder : public CAmbisonicEncoder {
public:
    static constexpr float kRoomRadius = 0.25f;

    // Direction coefficients times the order weights, then the distance gains.
    void refreshWithDistance() {
        CAmbisonicEncoder::Refresh();
        float order0 = 0.0f, directional = 1.0f;
        distanceGains(m_polPosition.fDistance, &order0, &directional);
        for (size_t i = 0; i < m_pfCoeff.size(); ++i) m_pfCoeff[i] *= i == 0 ? order0 : directional;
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
};
