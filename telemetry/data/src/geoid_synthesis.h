#pragma once
// The pieces of the geoid synthesis that the converter and the coefficient
// build tool share: the point's geocentric frame on the WGS 84 ellipsoid and
// the fully normalised associated Legendre functions by the three-term
// recursion in degree. Pure functions over caller-owned arrays; no state.
namespace Kinetrax {
namespace geoid {

inline constexpr int kMaxDegree = 360;
// Pairs (n, m) with 0 <= m <= n <= 360.
inline constexpr int kCoefficientCount = (kMaxDegree + 1) * (kMaxDegree + 2) / 2;

// Zero-based position of the pair (n, m) in coefficient-shaped arrays.
inline constexpr int CoefficientIndex(int n, int m) { return n * (n + 1) / 2 + m; }

// Entries of the square-root tables: index 0 holds 0, then i = 1 ... 2 * 360 + 1.
inline constexpr int kRootTableSize = 2 * kMaxDegree + 2;
// sqrtTable[i] = sqrt(i) and inverseSqrtTable[i] = 1/sqrt(i), kRootTableSize entries each.
void FillRootTables(double* sqrtTable, double* inverseSqrtTable);

struct PointFrame {
    double colatitude;     // geocentric, radians
    double radius;         // geocentric, metres
    double normalGravity;  // m/s^2
};

// The frame of a geodetic latitude and longitude in radians.
PointFrame FrameOf(double latitude, double longitude);

// sectorials[n] = P(n, n)(cos theta) for n = 0 ... maxDegree, over filled root tables.
void Sectorials(const double* sqrtTable, const double* inverseSqrtTable, double sinTheta, int maxDegree,
                double* sectorials);
// column[n] = P(n, m)(cos theta) for n = m ... maxDegree, from the sectorials.
void OrderColumn(const double* sqrtTable, const double* inverseSqrtTable, int m, double cosTheta, int maxDegree,
                 const double* sectorials, double* column);

}  // namespace geoid
}  // namespace Kinetrax
