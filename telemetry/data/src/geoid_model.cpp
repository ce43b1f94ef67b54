/*
 * Computes the height of the EGM96 geoid above the WGS 84 ellipsoid, in metres, from two files of
 * spherical harmonic coefficients. Load reads them into triangular arrays and raises m_loaded
 * last. Undulation interpolates between grid nodes, NodeUndulation caches those nodes, and
 * SynthesisedUndulation evaluates the full series for a node that is not cached. Several threads
 * can ask at once: the coefficients are only read after loading, the root tables are built once,
 * and the node cache has its own mutex.
 */
#include "telemetry/data/geoid_model.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "geoid_synthesis.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"

namespace Kinetrax {

namespace {

constexpr double kGeoidDegreesPerRadian = 57.29577951308232;
// In m^3/s^2, so that division by a gravity in m/s^2 and a radius in metres leaves metres.
constexpr double kGravitationalConstant = 3.986004418e14;
constexpr double kSemiMajorAxisMetres = 6378137;
// Refers the undulation to the WGS 84 ellipsoid.
constexpr double kZeroDegreeTerm = -0.53;

// Closes the file on every way out of Load. The pointer is null when opening failed, which the
// caller has to check; copying is barred because two owners would close the same file twice.
struct ClosingFile {
    explicit ClosingFile(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~ClosingFile() {
        if (file)
            std::fclose(file);
    }
    ClosingFile(const ClosingFile&) = delete;
    ClosingFile& operator=(const ClosingFile&) = delete;
    std::FILE* file;
};

// Guards the array index. Pair (361, 0) would land on 65,341, one past the end, and (2, 3) would
// overwrite the slot of (3, 0), as both map to 6.
bool inModelRange(int n, int m) { return n >= 0 && n <= geoid::kMaxDegree && m >= 0 && m <= n; }

}  // namespace

GeoidModel& GeoidModel::Shared() {
    static GeoidModel model;
    return model;
}

void GeoidModel::LoadSharedOnce(const std::string& folder) {
    // Never retried: a model that failed to load stays the zero-degree term.
    GeoidModel& shared = Shared();
    // Threads arriving during the first load wait for it to end; the folder given by later calls
    // is ignored.
    std::call_once(shared.loadAttempted, [&shared, &folder] { shared.Load(folder); });
}

void GeoidModel::BuildTables() const {
    std::call_once(tablesBuilt, [this] {
        sqrtTable.assign(size_t(geoid::kRootTableSize), 0);
        inverseSqrtTable.assign(size_t(geoid::kRootTableSize), 0);
        geoid::FillRootTables(sqrtTable.data(), inverseSqrtTable.data());
    });
}

bool GeoidModel::Load(const std::string& folder) {
    const std::string correctionPath = Path::Combine(folder, kCorrectionFile);
    const std::string modelPath = Path::Combine(folder, kModelFile);
    ClosingFile corrections(correctionPath);
    ClosingFile model(modelPath);
    if (!corrections.file || !model.file) {
        // Logged, though the converter reports nothing else: without the files
        // every altitude is off by the local undulation (up to about 100 m),
        // and this line is the only trace of why.
        LogMessage("EGM96Converter: cannot open the geoid coefficient files " + correctionPath + " and " + modelPath +
                   "; altitudes are corrected by the zero-degree term only");
        return false;
    }
    const size_t count = size_t(geoid::kCoefficientCount);
    // Starting from zero means that a pair the files do not list adds nothing to the sums.
    m_correctionC.assign(count, 0);
    m_correctionS.assign(count, 0);
    m_modelC.assign(count, 0);
    m_modelS.assign(count, 0);

    int n = 0, m = 0;
    double c = 0, s = 0;
    // Reading ends at the first record that does not parse in full, or at the end of the file. %i
    // takes a leading 0 as octal, so a degree written 010 would be read as 8.
    while (std::fscanf(corrections.file, "%i %i %lg %lg", &n, &m, &c, &s) == 4) {
        if (!inModelRange(n, m))
            continue;
        m_correctionC[size_t(geoid::CoefficientIndex(n, m))] = c;
        m_correctionS[size_t(geoid::CoefficientIndex(n, m))] = s;
    }
    double sigmaC = 0, sigmaS = 0;
    // The two sigmas are not used, but they must be read so that the next record starts at its
    // degree.
    while (std::fscanf(model.file, "%i %i %lf %lf %lf %lf", &n, &m, &c, &s, &sigmaC, &sigmaS) == 6) {
        if (!inModelRange(n, m))
            continue;
        m_modelC[size_t(geoid::CoefficientIndex(n, m))] = c;
        m_modelS[size_t(geoid::CoefficientIndex(n, m))] = s;
    }
    // The reference ellipsoid's even zonals (J2, J4 / 3, J6, J8, J10), fully normalised.
    m_modelC[size_t(geoid::CoefficientIndex(2, 0))] += 0.00108262982131 / std::sqrt(5.0);
    // This constant already contains the division by sqrt(2 * 4 + 1) = 3; the other lines divide
    // by their own sqrt(2n + 1). These adjustments leave only the field's departure from the
    // ellipsoid, and they must follow the reading loop, which assigns and would overwrite them.
    m_modelC[size_t(geoid::CoefficientIndex(4, 0))] -= 7.9030373351e-07;
    m_modelC[size_t(geoid::CoefficientIndex(6, 0))] += 6.08346498882e-09 / std::sqrt(13.0);
    m_modelC[size_t(geoid::CoefficientIndex(8, 0))] -= 1.4268108792e-11 / std::sqrt(17.0);
    m_modelC[size_t(geoid::CoefficientIndex(10, 0))] += 1.21439275882e-14 / std::sqrt(21.0);
    m_maxDegree = geoid::kMaxDegree;
    // Set last, with release order, so that a thread that sees the flag through an acquire load
    // also sees the finished coefficients.
    m_loaded.store(true, std::memory_order_release);
    return true;
}

double GeoidModel::Undulation(double latitudeDegrees, double longitudeDegrees) const {
    if (!IsLoaded())
        return kZeroDegreeTerm;
    // Written as a negation so that a NaN latitude is caught too. Such input skips the grid,
    // because converting a NaN to an integer index is undefined.
    if (!(std::fabs(latitudeDegrees) <= 90) || !std::isfinite(longitudeDegrees))
        return SynthesisedUndulation(latitudeDegrees, longitudeDegrees);
    // fmod keeps the sign, so -10 stays -10 and then becomes 350; equivalent longitudes thus share
    // cached nodes.
    double longitude = std::fmod(longitudeDegrees, 360);
    if (longitude < 0)
        longitude += 360;
    const double y = latitudeDegrees / kNodeDegrees, x = longitude / kNodeDegrees;
    const int64_t i0 = int64_t(std::floor(y)), j0 = int64_t(std::floor(x));
    // Four-point Lagrange weights at the offsets -1, 0, 1, 2 from the node below.
    auto weights = [](double t, double w[4]) {
        // The weights sum to 1. At t = 0 they are 0, 1, 0, 0, which returns the node itself; at t
        // = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
        w[0] = -t * (t - 1) * (t - 2) / 6;
        w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
        w[2] = -(t + 1) * t * (t - 2) / 2;
        w[3] = (t + 1) * t * (t - 1) / 6;
    };
    double wy[4], wx[4];
    weights(y - double(i0), wy);
    weights(x - double(j0), wx);
    double sum = 0;
    // Sixteen nodes in all: four along longitude are blended for each of four latitudes, then the
    // four results are blended along latitude.
    for (int a = 0; a < 4; ++a) {
        double row = 0;
        for (int b = 0; b < 4; ++b)
            row += wx[b] * NodeUndulation(i0 - 1 + a, j0 - 1 + b);
        sum += wy[a] * row;
    }
    return sum;
}

double GeoidModel::NodeUndulation(int64_t latitudeIndex, int64_t longitudeIndex) const {
    constexpr size_t kMaxNodes = 250000;
    constexpr int64_t kBias = int64_t(1) << 30;
    // Indices can be negative next to the equator, the zero meridian or in the south. The bias
    // makes them positive, so -1 is stored as 1,073,741,823; otherwise a negative longitude index
    // would spill into the latitude half of the key.
    const uint64_t key = uint64_t(latitudeIndex + kBias) << 32 | uint64_t(longitudeIndex + kBias);
    {
        std::lock_guard<std::mutex> lock(m_nodesMutex);
        auto found = m_nodes.find(key);
        if (found != m_nodes.end())
            return found->second;
    }
    // A node beyond a pole is the point over it, half way round: the surface goes on smoothly there.
    double latitude = double(latitudeIndex) * kNodeDegrees, longitude = double(longitudeIndex) * kNodeDegrees;
    // For example, latitude 90.5 becomes 89.5 on the opposite meridian. The longitude may now pass
    // 360, which is harmless as it only enters sines and cosines.
    if (latitude > 90) {
        latitude = 180 - latitude;
        longitude += 180;
    } else if (latitude < -90) {
        latitude = -180 - latitude;
        longitude += 180;
    }
    // Computed without the lock, so that a slow synthesis does not hold up other threads. Two
    // threads may work out the same node; emplace then keeps the first value.
    const double value = SynthesisedUndulation(latitude, longitude);
    std::lock_guard<std::mutex> lock(m_nodesMutex);
    // Bounds the memory by dropping the whole cache. Callers receive values, not references, so
    // nothing they hold is lost.
    if (m_nodes.size() >= kMaxNodes)
        m_nodes.clear();
    m_nodes.emplace(key, value);
    return value;
}

// Summed order by order so that one Legendre column at a time is alive: the
// scratch stays on the stack and several threads can evaluate at once. So
// each term's P(n, m) is read from the order's column as it is summed, and no
// array of the point's 65,341 functions is kept.
double GeoidModel::SynthesisedUndulation(double latitudeDegrees, double longitudeDegrees) const {
    if (!IsLoaded())
        return kZeroDegreeTerm;
    const int maxDegree = m_maxDegree;
    const double latitude = latitudeDegrees / kGeoidDegreesPerRadian;
    const double longitude = longitudeDegrees / kGeoidDegreesPerRadian;
    const geoid::PointFrame frame = geoid::FrameOf(latitude, longitude);
    const double cosTheta = std::cos(frame.colatitude), sinTheta = std::sin(frame.colatitude);
    BuildTables();
    const double* roots = sqrtTable.data();
    const double* inverseRoots = inverseSqrtTable.data();

    double sectorials[geoid::kMaxDegree + 1];
    double orderColumn[geoid::kMaxDegree + 1];
    double cosMultiples[geoid::kMaxDegree + 1];
    double sinMultiples[geoid::kMaxDegree + 1];
    double radiusPowers[geoid::kMaxDegree + 1];
    geoid::Sectorials(roots, inverseRoots, sinTheta, maxDegree, sectorials);
    const double s1 = std::sin(longitude), c1 = std::cos(longitude);
    cosMultiples[0] = 1;
    sinMultiples[0] = 0;
    cosMultiples[1] = c1;
    sinMultiples[1] = s1;
    // Multiple-angle recurrence, which needs just one sine and one cosine call. At 90 degrees c1
    // is 0, so the entries for m = 2 are sine 0 and cosine -1.
    for (int m = 2; m <= maxDegree; ++m) {
        sinMultiples[m] = 2 * c1 * sinMultiples[m - 1] - sinMultiples[m - 2];
        cosMultiples[m] = 2 * c1 * cosMultiples[m - 1] - cosMultiples[m - 2];
    }
    const double q = kSemiMajorAxisMetres / frame.radius;
    radiusPowers[0] = 1;
    for (int n = 1; n <= maxDegree; ++n)
        radiusPowers[n] = radiusPowers[n - 1] * q;

    const double* modelC = m_modelC.data();
    const double* modelS = m_modelS.data();
    const double* correctionC = m_correctionC.data();
    const double* correctionS = m_correctionS.data();
    double potential = 0, correction = 0;
    for (int m = 0; m <= maxDegree; ++m) {
        // Fills the column from index m upwards only; lower entries are left from earlier orders,
        // which is why the inner loop starts at m.
        geoid::OrderColumn(roots, inverseRoots, m, cosTheta, maxDegree, sectorials, orderColumn);
        const double cm = cosMultiples[m], sm = sinMultiples[m];
        for (int n = m; n <= maxDegree; ++n) {
            const size_t k = size_t(geoid::CoefficientIndex(n, m));
            const double legendre = orderColumn[n];
            // Degrees 0 and 1 carry corrections only.
            correction += legendre * (correctionC[k] * cm + correctionS[k] * sm);
            if (n >= 2)
                potential += radiusPowers[n] * legendre * (modelC[k] * cm + modelS[k] * sm);
        }
    }
    // The correction series is in centimetres, hence the 100. Dividing the potential by normal
    // gravity turns it into a height (Bruns' formula).
    return correction / 100 + potential * kGravitationalConstant / (frame.normalGravity * frame.radius) +
           kZeroDegreeTerm;
}

}  // namespace Kinetrax
