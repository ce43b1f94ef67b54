#pragma once
// Lens-warp meshes: the CPU route of a geometry effect (zoom, pan, turn,
// flips and, for spherical footage, re-projection from one lens model to
// another) as a displacement map for the filter library's displacementmap
// filter. A coarse grid of source positions (GeoMesh) is transformed, then
// spread bilinearly over every output pixel. Maps are kept in a small cache
// of the shared graphics context (at most six, least recently used first
// out), keyed by the geometry values, the map's size and its fill flag.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TRMediaPlayerGLContext;
struct gil_image;

// Lens codes of the mesh maths (the chain's codes 5 and 6 become 16 and 32).
enum : int32_t { kMeshLensRectilinear = 0, kMeshLensFisheye = 1, kMeshLensViro3Black = 2, kMeshLensViro4 = 4,
                 kMeshLensHyperhemi = 16, kMeshLensEquirect = 32 };

struct GeoMeshDescription {
    int32_t channels = 3;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes; width x 4 when given as 0
    int32_t constants[2] = {4, 4};  // part of the record; nothing reads them
};

class GeoMesh {
public:
    struct Destroy {
        void operator()(GeoMesh* mesh) const { GeoMesh::destroy(mesh); }
    };
    using Ptr = std::unique_ptr<GeoMesh, Destroy>;

    // A mesh with both point arrays allocated; null for a size not above 0.
    static Ptr create(int32_t columns, int32_t rows);
    // Frees the point arrays, the extra buffer and the record (null is fine).
    static void destroy(GeoMesh* mesh);
    // Frees the old arrays and allocates new ones; -1 for a size not above 0.
    int allocatePoints(int32_t columns, int32_t rows);
    void releasePoints();
    // Both point arrays are held.
    bool allocated() const { return m_allocated; }
    void releaseExtra() { m_extra.clear(); }
    bool getPoint(int32_t column, int32_t row, float* x, float* y) const;
    bool setPoint(int32_t column, int32_t row, float x, float y);

    // The descriptions, cell sizes and the identity grid (the destination
    // centred on the source).
    void init(int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t ignored1,
              int32_t destinationWidth, int32_t destinationHeight, int32_t destinationStride, int32_t ignored2,
              bool fill);
    void rotate(double degrees);
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    // Re-projects every node from the output lens K to the source lens S
    // (mesh lens codes), turned by pan, tilt and roll (radians).
    void applyLens(double sensorCrop, double pan, double tilt, double roll, int32_t sourceLens, int32_t outputLens);
    // Two floats per pixel of width x height: the pixel centre's output minus
    // source position, each divided by the side (what the displacement
    // filter reads back).
    void writeDisplacementMap(int32_t width, int32_t height, float* out) const;

    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }
    float cellWidth() const { return m_cellWidth; }
    float cellHeight() const { return m_cellHeight; }
    bool fill() const { return m_fill; }

private:
    GeoMesh() = default;
    GeoMeshDescription m_source;
    GeoMeshDescription m_destination;
    int32_t m_destinationConstant = 0;  // the destination description's last value
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    bool m_fill = false;
    float m_lensPolynomial[10] = {};  // a custom lens; nothing sets it yet
    std::vector<float> m_xs, m_ys;
    std::vector<float> m_extra;
    char m_tag[8] = {'G', 'e', 'o', 'M', 'e', 's', 'h', '\0'};
    bool m_allocated = false;
    float m_cellWidth = 0;
    float m_cellHeight = 0;
};

// The smallest x >= 0 found by a damped step search with c6x^6 + ... + c1x
// within tolerance below target (single precision, at most 100 steps); 0
// when the search ends below 0.
float solvePolynomial(float target, float c6, float c5, float c4, float c3, float c2, float c1, float tolerance);
// One re-pointing step of a direction: (acos(cos t sin p), atan2(cos p, sin t sin p)).
std::pair<double, double> sphericalToPolar(double polar, double azimuth);

// The geometry values of one map.
struct TRLensMeshRequest {
    int32_t width = 0, height = 0;
    double horizontal = 0, horizontal2 = 0, vertical = 0, rotation = 0;
    double sx = 1, sy = 1;  // x scale (negative: flipped), y scale
    int32_t lens = 4;       // the chain's lens codes
    bool spherical = false;
    double sensorCrop = 1;
    int32_t srcLens = 6;
    bool fill = false;
};

// The grid of a map width: 159 x 119 above 2880, 79 x 59 from 1920, else 39 x 29.
void lensMeshGrid(int32_t width, int32_t* columns, int32_t* rows);
// The displacement map (a two-float image of width x height) of the values,
// from the context's cache (its meshes, stamps and stampCounter, under its
// lock). The caller shares ownership, so an eviction never frees a map in
// use. Null for a size not above 0 or too large for a filter image, or when
// memory runs out.
std::shared_ptr<gil_image> lensMeshCache(TRMediaPlayerGLContext* holder, const TRLensMeshRequest& request);
