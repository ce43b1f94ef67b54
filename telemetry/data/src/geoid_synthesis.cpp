/*
 * Supplies the numerical parts of the geoid series: a point's geocentric frame and the normalised
 * Legendre functions. The order of calls matters: FillRootTables first, then Sectorials for a
 * point, then OrderColumn for each order, which starts from the sectorial of that order.
 */
#include "geoid_synthesis.h"

#include <cmath>

namespace Kinetrax {
namespace geoid {

namespace {
// WGS 84: semi-major axis, first eccentricity squared (and 1 - e^2 as the
// model's procedure writes it), normal gravity at the equator and Somigliana's k.
constexpr double kSemiMajorAxis = 6378137;
constexpr double kEccentricitySquared = 0.00669437999013;
constexpr double kOneMinusEccentricitySquared = 0.99330562000987;
constexpr double kEquatorGravity = 9.7803253359;
constexpr double kSomigliana = 0.00193185265246;
constexpr double kHalfPi = 1.5707963267948966;
}  // namespace

void FillRootTables(double* sqrtTable, double* inverseSqrtTable) {
    sqrtTable[0] = 0;
    inverseSqrtTable[0] = 0;
    for (int i = 1; i < kRootTableSize; ++i) {
        sqrtTable[i] = std::sqrt(double(i));
        inverseSqrtTable[i] = 1 / std::sqrt(double(i));
    }
}

// On the equator this gives a radius of 6,378,137 metres, a colatitude of half pi and gravity
// 9.7803253359. Longitude cancels out of all three results apart from rounding.
PointFrame FrameOf(double latitude, double longitude) {
    const double sinLatitude = std::sin(latitude);
    const double t = sinLatitude * sinLatitude;
    const double primeVertical = kSemiMajorAxis / std::sqrt(1 - kEccentricitySquared * t);
    const double p = primeVertical * std::cos(latitude);
    const double x = p * std::cos(longitude);
    const double y = p * std::sin(longitude);
    const double z = primeVertical * kOneMinusEccentricitySquared * sinLatitude;
    const double horizontal = std::sqrt(x * x + y * y);
    PointFrame frame;
    frame.radius = std::sqrt(x * x + y * y + z * z);
    frame.colatitude = kHalfPi - std::atan(z / horizontal);
    frame.normalGravity = kEquatorGravity * (1 + kSomigliana * t) / std::sqrt(1 - kEccentricitySquared * t);
    return frame;
}

// Each diagonal term comes from the one before. With sinTheta = 1 the first three are 1, sqrt(3)
// and sqrt(5) / sqrt(4) * sqrt(3), about 1.936.
void Sectorials(const double* sqrtTable, const double* inverseSqrtTable, double sinTheta, int maxDegree,
                double* sectorials) {
    sectorials[0] = 1;
    if (maxDegree >= 1)
        sectorials[1] = sqrtTable[3] * sinTheta;
    for (int n = 2; n <= maxDegree; ++n)
        sectorials[n] = sqrtTable[2 * n + 1] * inverseSqrtTable[2 * n] * sinTheta * sectorials[n - 1];
}

void OrderColumn(const double* sqrtTable, const double* inverseSqrtTable, int m, double cosTheta, int maxDegree,
                 const double* sectorials, double* column) {
    column[m] = sectorials[m];
    // The test also protects the table: for m = 360 the index would be 723, while the last entry
    // is 721.
    if (m + 1 <= maxDegree)
        column[m + 1] = sqrtTable[2 * m + 3] * cosTheta * sectorials[m];
    // Each term needs the two below it, so n must rise. For m = 0 and cosTheta = 1 the column
    // begins 1, sqrt(3), sqrt(5).
    for (int n = m + 2; n <= maxDegree; ++n)
        column[n] = sqrtTable[2 * n + 1] * inverseSqrtTable[n + m] * inverseSqrtTable[n - m] *
                    (sqrtTable[2 * n - 1] * cosTheta * column[n - 1] -
                     sqrtTable[n + m - 1] * sqrtTable[n - m - 1] * inverseSqrtTable[2 * n - 3] * column[n - 2]);
}

}  // namespace geoid
}  // namespace Kinetrax
