// Build tool: derives the geoid converter's coefficient files from the 15'
// geoid grid that the system's PROJ data ships ("egm96_15.gtx"), since the
// model's own coefficient files come in no package.
//
// The grid holds N(latitude, longitude). For each order m the tool takes the
// longitude Fourier coefficients of 100 * (N + 0.53) along every grid row and
// fits them, by least squares over the rows, with the converter's own Legendre
// functions of degrees m ... 360 at each row's geocentric colatitude. The fit
// becomes the correction coefficients ("CORCOEF"); the potential file
// ("EGM96") holds only the even zonals that cancel the reference field the
// converter takes out. The converter's synthesis then yields B / 100 - 0.53 = N.
//
// Usage: egm96_coefficients <grid.gtx> <output folder>
#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geoid_synthesis.h"

namespace {

using Kinetrax::geoid::CoefficientIndex;
using Kinetrax::geoid::kCoefficientCount;
using Kinetrax::geoid::kMaxDegree;

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kPi = 3.141592653589793;

struct Grid {
    double south = 0, west = 0, latitudeStep = 0, longitudeStep = 0;
    int rows = 0, columns = 0;
    std::vector<float> values;  // row-major, rows from the south
};

uint64_t bigEndian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

double bigEndianDouble(const unsigned char* p) {
    const uint64_t bits = bigEndian(p, 8);
    double d;
    static_assert(sizeof d == sizeof bits, "IEEE double");
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool readGrid(const std::string& path, Grid& grid, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    unsigned char header[40];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        error = "short header in " + path;
        return false;
    }
    grid.south = bigEndianDouble(header);
    grid.west = bigEndianDouble(header + 8);
    grid.latitudeStep = bigEndianDouble(header + 16);
    grid.longitudeStep = bigEndianDouble(header + 24);
    grid.rows = int(bigEndian(header + 32, 4));
    grid.columns = int(bigEndian(header + 36, 4));
    // The fit assumes the whole globe at a step that resolves degree 360.
    if (grid.rows < 2 * kMaxDegree + 1 || grid.columns < 2 * kMaxDegree + 2 || grid.rows > 100000 ||
        grid.columns > 100000 || std::fabs(grid.south + 90) > 1e-9 ||
        std::fabs(grid.latitudeStep * (grid.rows - 1) - 180) > 1e-6 ||
        std::fabs(grid.longitudeStep * grid.columns - 360) > 1e-6) {
        error = "unexpected grid layout in " + path;
        return false;
    }
    const size_t count = size_t(grid.rows) * size_t(grid.columns);
    std::vector<unsigned char> bytes(count * 4);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = "short data in " + path;
        return false;
    }
    grid.values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = uint32_t(bigEndian(&bytes[i * 4], 4));
        std::memcpy(&grid.values[i], &bits, 4);
    }
    return true;
}

// 100 * (N + 0.53) of every row as longitude Fourier coefficients:
// cosines[row][m] and sines[row][m] for m = 0 ... 360.
void fourierRows(const Grid& grid, std::vector<std::vector<double>>& cosines,
                 std::vector<std::vector<double>>& sines) {
    const int columns = grid.columns;
    const size_t width = static_cast<size_t>(columns);
    std::vector<double> cosTable(width), sinTable(width);
    for (int k = 0; k < columns; ++k) {
        cosTable[size_t(k)] = std::cos(2 * kPi * k / columns);
        sinTable[size_t(k)] = std::sin(2 * kPi * k / columns);
    }
    const double west = grid.west / kDegreesPerRadian;
    cosines.assign(size_t(grid.rows), std::vector<double>(kMaxDegree + 1, 0));
    sines.assign(size_t(grid.rows), std::vector<double>(kMaxDegree + 1, 0));
    std::vector<double> f(width);
    for (int row = 0; row < grid.rows; ++row) {
        for (int j = 0; j < columns; ++j)
            f[size_t(j)] = 100.0 * (double(grid.values[size_t(row) * size_t(columns) + size_t(j)]) + 0.53);
        for (int m = 0; m <= kMaxDegree; ++m) {
            // Column j lies at west + 2 pi j / columns: shift the phase by m * west.
            double c = 0, s = 0;
            for (int j = 0; j < columns; ++j) {
                const size_t k = size_t((int64_t(m) * j) % columns);
                c += f[size_t(j)] * cosTable[k];
                s += f[size_t(j)] * sinTable[k];
            }
            const double scale = (m == 0 ? 1.0 : 2.0) / columns;
            const double cw = std::cos(m * west), sw = std::sin(m * west);
            // f = sum a cos(m l) + b sin(m l), l = west + u: rotate (c, s) by m * west.
            cosines[size_t(row)][size_t(m)] = scale * (c * cw - s * sw);
            sines[size_t(row)][size_t(m)] = m == 0 ? 0 : scale * (c * sw + s * cw);
        }
    }
}

bool writeText(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), std::streamsize(text.size())))
            return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

void appendRecord(std::string& text, const char* format, int n, int m, double c, double s) {
    char line[128];
    std::snprintf(line, sizeof line, format, n, m, c, s);
    text += line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <grid.gtx> <output folder>\n", argv[0]);
        return 2;
    }
    Grid grid;
    std::string error;
    if (!readGrid(argv[1], grid, error)) {
        std::fprintf(stderr, "egm96_coefficients: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::vector<double>> cosines, sines;
    fourierRows(grid, cosines, sines);

    double sqrtTable[Kinetrax::geoid::kRootTableSize], inverseSqrtTable[Kinetrax::geoid::kRootTableSize];
    Kinetrax::geoid::FillRootTables(sqrtTable, inverseSqrtTable);
    // Each row's Legendre functions: sectorials once, then one column per order.
    const int rows = grid.rows;
    std::vector<double> cosTheta(static_cast<size_t>(rows)), sectorials(static_cast<size_t>(rows) * (kMaxDegree + 1));
    for (int row = 0; row < rows; ++row) {
        const double latitude = (grid.south + row * grid.latitudeStep) / kDegreesPerRadian;
        const double theta = Kinetrax::geoid::FrameOf(latitude, 0).colatitude;
        cosTheta[size_t(row)] = std::cos(theta);
        Kinetrax::geoid::Sectorials(sqrtTable, inverseSqrtTable, std::sin(theta), kMaxDegree,
                                    &sectorials[size_t(row) * (kMaxDegree + 1)]);
    }

    std::vector<double> correctionC(kCoefficientCount, 0), correctionS(kCoefficientCount, 0);
    std::vector<double> column(kMaxDegree + 1);
    for (int m = 0; m <= kMaxDegree; ++m) {
        const int unknowns = kMaxDegree - m + 1;
        Eigen::MatrixXd design(rows, unknowns);
        Eigen::MatrixXd targets(rows, 2);
        for (int row = 0; row < rows; ++row) {
            Kinetrax::geoid::OrderColumn(sqrtTable, inverseSqrtTable, m, cosTheta[size_t(row)], kMaxDegree,
                                         &sectorials[size_t(row) * (kMaxDegree + 1)], column.data());
            for (int n = m; n <= kMaxDegree; ++n)
                design(row, n - m) = column[size_t(n)];
            targets(row, 0) = cosines[size_t(row)][size_t(m)];
            targets(row, 1) = sines[size_t(row)][size_t(m)];
        }
        const Eigen::MatrixXd solution = design.householderQr().solve(targets);
        for (int n = m; n <= kMaxDegree; ++n) {
            correctionC[size_t(CoefficientIndex(n, m))] = solution(n - m, 0);
            correctionS[size_t(CoefficientIndex(n, m))] = m == 0 ? 0 : solution(n - m, 1);
        }
    }

    std::string corcoef;
    corcoef.reserve(size_t(kCoefficientCount) * 56);
    for (int n = 0; n <= kMaxDegree; ++n)
        for (int m = 0; m <= n; ++m)
            appendRecord(corcoef, "%d %d %.17g %.17g\n", n, m, correctionC[size_t(CoefficientIndex(n, m))],
                         correctionS[size_t(CoefficientIndex(n, m))]);

    // The converter takes the reference even zonals out of what it reads; these
    // records hold exactly what it takes out, so its potential sum is 0.
    std::string egm96;
    const double zonals[5] = {-(0.00108262982131 / std::sqrt(5.0)), 7.9030373351e-07,
                              -(6.08346498882e-09 / std::sqrt(13.0)), 1.4268108792e-11 / std::sqrt(17.0),
                              -(1.21439275882e-14 / std::sqrt(21.0))};
    for (int i = 0; i < 5; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%d %d %.17g %.17g %.17g %.17g\n", 2 * (i + 1), 0, zonals[i], 0.0, 0.0, 0.0);
        egm96 += line;
    }

    const std::string folder = argv[2];
    if (!writeText(folder + "/CORCOEF", corcoef) || !writeText(folder + "/EGM96", egm96)) {
        std::fprintf(stderr, "egm96_coefficients: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
