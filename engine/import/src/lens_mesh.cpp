/*
 * Turns a request for lens, orientation and scale into a map of per-pixel displacements, and keeps
 * recent maps with the GL context holder. On a cache miss, a coarse grid is laid over the output,
 * and its nodes hold the source position to sample there. Rotation, scaling, shifting and lens
 * conversion rewrite those positions in place, so their order changes the result. The grid is then
 * interpolated to one pair of floats per pixel and wrapped as an image. Points must be allocated
 * before init, and init must run before the transforms and the map writer, which rely on the sizes
 * it stores.
 */
#include "engine/import/lens_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"

namespace {

constexpr double kMeshPi = 3.14159265359;
constexpr double kMeshHalfPi = 1.5707963268;

double meshRadians(double d) { return d * kMeshPi / 180.0; }

// The chain's lens codes in the mesh's own codes; -1 where no mapping exists.
int32_t meshSourceLens(int32_t srcLens) {
    // Indexed by the chain's code: 4 stays 4, while 5 gives 16 and 6 gives 32.
    static const int32_t kCodes[] = {0, 1, 2, 3, 4, 16, 32};
    return srcLens >= 0 && srcLens <= 6 ? kCodes[srcLens] : -1;
}

// Codes 1 and 3 have no output model and give -1, on which buildLensMap leaves the lens step out.
int32_t meshOutputLens(int32_t lens) {
    switch (lens) {
    case 0: return kMeshLensRectilinear;
    case 2: return kMeshLensViro3Black;
    case 4: return kMeshLensViro4;
    case 5: return kMeshLensHyperhemi;
    case 6: return kMeshLensEquirect;
    default: return -1;
    }
}

// Polar angle (radians) of an output direction at normalised radius r.
double outputPolarAngle(int32_t lens, double r) {
    // The polynomials yield degrees, hence the conversion. Their coefficients reappear in
    // applyLens, which inverts them for source lenses, so a changed lens figure must be changed in
    // both places.
    switch (lens) {
    case kMeshLensRectilinear: return std::atan(1.65 * r);
    case kMeshLensViro3Black: return meshRadians(80.560547 * r + 5.3339 * r * r - 12.047899 * r * r * r);
    case kMeshLensViro4:
        if (r <= 1)
            return meshRadians(81.39656 * r + 3.7166235 * r * r - 17.983822 * r * r * r +
                                    7.529798 * r * r * r * r);
        // The pieces meet at their borders: at r = 1 both formulas give about 74.659 degrees, and
        // at r = 4 this one gives the 175.1726 from which the next piece starts.
        if (r <= 4) return meshRadians(84.948 * r - 10.28871 * r * r);
        // Linear blend from 175.1726 degrees at r = 4 to 179 at r = 8; r = 6 gives about 177.09.
        // Beyond 8 the angle stays at 179 degrees, written below in radians.
        if (r <= 8) return meshRadians((r / 4 - 1) * 179 + (2 - r / 4) * 175.17263793945313);
        return 3.1241393;
    case kMeshLensHyperhemi:
        r = r < 0.9999 ? r : 0.9999;
        return meshRadians(106.236 * r + 7.749 * r * r - 23.985 * r * r * r);
    default: return 0;
    }
}

void freeMeshPoints(void* points) { std::free(points); }

}  // namespace

GeoMesh::Ptr GeoMesh::create(int32_t columns, int32_t rows) {
    Ptr mesh(new GeoMesh);
    if (mesh->allocatePoints(columns, rows) != 0) return nullptr;
    return mesh;
}

void GeoMesh::destroy(GeoMesh* mesh) {
    if (!mesh) return;
    mesh->releasePoints();
    mesh->releaseExtra();
    delete mesh;
}

int GeoMesh::allocatePoints(int32_t columns, int32_t rows) {
    // The old points go first, so a refused size leaves an empty mesh, not the previous one.
    releasePoints();
    if (columns <= 0 || rows <= 0) return -1;
    m_columns = columns;
    m_rows = rows;
    m_xs.assign(size_t(columns) * size_t(rows), 0.0f);
    m_ys.assign(size_t(columns) * size_t(rows), 0.0f);
    m_allocated = true;
    return 0;
}

void GeoMesh::releasePoints() {
    m_xs.clear();
    m_ys.clear();
    m_columns = m_rows = 0;
    m_allocated = false;
}

bool GeoMesh::getPoint(int32_t column, int32_t row, float* x, float* y) const {
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows || !x || !y) return false;
    // Nodes are stored row by row: in a mesh of 39 columns, column 2 of row 1 is node 41.
    const size_t i = size_t(row) * size_t(m_columns) + size_t(column);
    *x = m_xs[i];
    *y = m_ys[i];
    return true;
}

bool GeoMesh::setPoint(int32_t column, int32_t row, float x, float y) {
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return false;
    const size_t i = size_t(row) * size_t(m_columns) + size_t(column);
    m_xs[i] = x;
    m_ys[i] = y;
    return true;
}

void GeoMesh::init(int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride, int32_t,
                   int32_t destinationWidth, int32_t destinationHeight, int32_t destinationStride, int32_t,
                   bool fill) {
    // A stride of 0 stands for tightly packed rows of four bytes a pixel.
    m_source = {3, sourceWidth, sourceHeight, sourceStride ? sourceStride : sourceWidth * 4};
    m_destination = {3, destinationWidth, destinationHeight, destinationStride ? destinationStride : destinationWidth * 4};
    m_fill = fill;
    // There is one cell fewer than nodes, so the first and last nodes lie exactly on the borders:
    // 79 columns over 1920 pixels make 78 cells of about 24.6. A single column would divide by
    // zero and takes the whole width instead.
    m_cellWidth = m_columns > 1 ? float(destinationWidth) / float(m_columns - 1) : float(destinationWidth);
    m_cellHeight = m_rows > 1 ? float(destinationHeight) / float(m_rows - 1) : float(destinationHeight);
    // Centres the output on the source; with equal sizes the offset is zero and each node starts
    // at its own position.
    const float x0 = float(sourceWidth - destinationWidth) / 2, y0 = float(sourceHeight - destinationHeight) / 2;
    for (int32_t i = 0; i < m_rows; ++i)
        for (int32_t j = 0; j < m_columns; ++j) setPoint(j, i, x0 + float(j) * m_cellWidth, y0 + float(i) * m_cellHeight);
}

// Turns the nodes about the source centre. At 90 degrees a node 10 to the right of the centre ends
// 10 towards larger y. Both coordinates are read before either is written, since each result needs
// both.
void GeoMesh::rotate(double degrees) {
    const double a = meshRadians(degrees), c = std::cos(a), s = std::sin(a);
    const double cx = m_source.width / 2.0, cy = m_source.height / 2.0;
    for (size_t i = 0; i < m_xs.size(); ++i) {
        const double x = m_xs[i] - cx, y = m_ys[i] - cy;
        m_xs[i] = float(x * c - y * s + cx);
        m_ys[i] = float(y * c + x * s + cy);
    }
}

void GeoMesh::translate(double dx, double dy) {
    for (size_t i = 0; i < m_xs.size(); ++i) {
        m_xs[i] = float(m_xs[i] + dx);
        m_ys[i] = float(m_ys[i] + dy);
    }
}

// Divides because the nodes say where to sample: a factor of 2 halves their distance from the
// centre, so a smaller part of the source fills the output. Neither factor may be zero.
void GeoMesh::scale(double sx, double sy) {
    const double cx = m_source.width / 2.0, cy = m_source.height / 2.0;
    for (size_t i = 0; i < m_xs.size(); ++i) {
        m_xs[i] = float((m_xs[i] - cx) / sx + cx);
        m_ys[i] = float((m_ys[i] - cy) / sy + cy);
    }
}

// Reads each node as an output position, turns it into a direction (phi from the optical axis,
// theta around it), applies the orientation, and stores where the source lens shows that
// direction. Angles are in radians, and a scales the radius on the way in and divides it on the
// way out.
void GeoMesh::applyLens(double a, double pan, double tilt, double roll, int32_t sourceLens, int32_t outputLens) {
    if (sourceLens == kMeshLensEquirect && outputLens == kMeshLensEquirect) {
        pan += kMeshPi;
        tilt += kMeshHalfPi;
    }
    const double cx = m_source.width / 2.0, cy = m_source.height / 2.0;
    const double dw = m_destination.width, dh = m_destination.height;
    // Half the output diagonal, so that r is 1 in the corners when a is 1; 1920 by 1080 gives
    // about 1101.5.
    double g = std::sqrt((dw * dw + dh * dh) / 4);
    const bool repoint = pan != 0 || tilt != 0 || roll != 0;
    for (size_t i = 0; i < m_xs.size(); ++i) {
        const double v = m_xs[i] - cx, u = m_ys[i] - cy;
        double phi = 0, theta = 0;
        if (outputLens == kMeshLensEquirect) {
            // Adding cx back restores the plain x. The left edge gives 2.5 pi, folded below to 0.5
            // pi, and the middle gives 1.5 pi.
            theta = (1 - (v + cx) / dw) * 2 * kMeshPi + kMeshHalfPi;
            if (theta > 2 * kMeshPi) theta -= 2 * kMeshPi;
            phi = (u + cy) / dh * kMeshPi;
        } else {
            phi = outputPolarAngle(outputLens, std::sqrt(v * v + u * u) / g * a);
            // atan covers only the right half-plane, so pi is added for the left one, and v = 0 is
            // handled apart to avoid dividing by it.
            if (v > 0)
                theta = std::atan(u / v);
            else if (v < 0)
                theta = std::atan(u / v) + kMeshPi;
            else
                theta = u >= 0 ? kMeshHalfPi : -kMeshHalfPi;
        }
        if (repoint) {
            // Each call moves the polar axis on to the next coordinate axis, so adding to the
            // azimuth turns about a different axis each time. Three calls come back to the first
            // frame: with no tilt or pan the direction is unchanged. Dropping one would leave the
            // angles in the wrong frame.
            auto p1 = sphericalToPolar(phi, theta);
            auto p2 = sphericalToPolar(p1.first, p1.second + tilt);
            auto p3 = sphericalToPolar(p2.first, p2.second + pan);
            phi = p3.first;
            theta = p3.second + roll;
        }
        // The source models below work in degrees.
        const double p = phi * 180 / kMeshPi;
        double radius = 0;
        switch (sourceLens) {
        case kMeshLensRectilinear:
        case kMeshLensFisheye: radius = p / 180 * g / a; break;
        case kMeshLensViro3Black:
            // Runs the polynomial of outputPolarAngle backwards, from angle to normalised radius,
            // then scales that to pixels.
            radius = solvePolynomial(float(p), 0, 0, 0, -12.047899f, 5.3339f, 80.560547f, 0.001f) * g / a;
            break;
        case kMeshLensViro4:
            radius = solvePolynomial(float(p), 0, 0, 7.529798f, -17.983822f, 3.7166235f, 81.39656f, 0.001f) * g / a;
            break;
        case kMeshLensHyperhemi:
            g = dw / 2;
            radius = solvePolynomial(float(p), 0, 0, 0, -23.985f, 7.749f, 106.236f, 0.001f) * g / a;
            break;
        case kMeshLensEquirect: {
            // This projection gives x and y directly, so it stores the node itself and skips the
            // polar placement after the switch. The quarter-width shift can carry x past the right
            // edge; one subtraction is enough, as x is at most 1.25 dw.
            double x = (0.5 - std::atan2(std::cos(phi), std::cos(theta) * std::sin(phi)) / (2 * kMeshPi)) * dw +
                       std::floor(dw / 4);
            if (x > dw) x -= dw;
            const double y = dh * (std::atan2(std::sin(theta) * std::sin(phi),
                                              std::hypot(std::cos(theta) * std::sin(phi), std::cos(phi))) /
                                       kMeshPi +
                                   0.5);
            m_xs[i] = float(x);
            m_ys[i] = float(y);
            continue;
        }
        default: continue;  // no model for this source: the node stays
        }
        m_xs[i] = float(cx + std::cos(theta) * radius);
        m_ys[i] = float(cy + std::sin(theta) * radius);
    }
}

void GeoMesh::writeDisplacementMap(int32_t width, int32_t height, float* out) const {
    // Interpolation needs a cell with two nodes each way; otherwise out is left untouched. The
    // size must be the destination size given to init, because the cell sizes come from there.
    if (!out || width <= 0 || height <= 0 || m_columns < 2 || m_rows < 2) return;
    // Nodes are continuous positions (the image spans 0..width); each pixel is
    // looked up at its centre, and the displacement is divided by the side as
    // the displacement filter multiplies it back, so the filter samples the
    // node's very position.
    const float nx = float(width), ny = float(height);
    // Every column's cell and weight, worked out once for all rows.
    std::vector<int32_t> cellOfColumn(static_cast<size_t>(width));
    std::vector<float> weightOfColumn(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        const float gx = (float(x) + 0.5f) / m_cellWidth;
        int32_t j = int32_t(std::floor(gx));
        // Keeps j + 1 inside the row even if rounding puts the last pixel on the border node.
        if (j > m_columns - 2) j = m_columns - 2;
        cellOfColumn[size_t(x)] = j;
        // Weight of the left node: with cells of 24.615, pixel 100 has its centre at 4.083 cells,
        // so it takes cell 4 with weight 0.917.
        weightOfColumn[size_t(x)] = 1 - (gx - float(j));
    }
    for (int32_t y = 0; y < height; ++y) {
        const float cy = float(y) + 0.5f;
        const float gy = cy / m_cellHeight;
        int32_t i = int32_t(std::floor(gy));
        if (i > m_rows - 2) i = m_rows - 2;
        const float by = 1 - (gy - float(i));
        const float* ys0 = &m_ys[size_t(i) * size_t(m_columns)];
        const float* xs0 = &m_xs[size_t(i) * size_t(m_columns)];
        const float* ys1 = ys0 + m_columns;
        const float* xs1 = xs0 + m_columns;
        float* row = out + size_t(y) * size_t(width) * 2;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t j = cellOfColumn[size_t(x)];
            const float bx = weightOfColumn[size_t(x)];
            const float w00 = bx * by, w10 = (1 - bx) * by, w01 = bx * (1 - by), w11 = (1 - bx) * (1 - by);
            const float X = w00 * xs0[j] + w10 * xs0[j + 1] + w01 * xs1[j] + w11 * xs1[j + 1];
            const float Y = w00 * ys0[j] + w10 * ys0[j + 1] + w01 * ys1[j] + w11 * ys1[j + 1];
            // Centre minus sampled position, so an unmoved mesh gives about zero. A centre at
            // 100.5 that samples 196.5 in a width of 1920 stores -0.05.
            row[2 * x] = (float(x) + 0.5f - X) / nx;
            row[2 * x + 1] = (cy - Y) / ny;
        }
    }
}

// Searches for x by stepping from 0.1, reversing and shrinking the step around the target. It
// stops after 100 rounds at the latest and then returns the x it has reached.
float solvePolynomial(float target, float c6, float c5, float c4, float c3, float c2, float c1, float tolerance) {
    auto f = [&](float x) {
        return ((((c6 * x + c5) * x + c4) * x + c3) * x + c2) * x * x + c1 * x;
    };
    auto strictlyBetween = [](float v, float a, float b) { return (a < v && v < b) || (b < v && v < a); };
    float x = 0.1f, step = 0.1f, previous = 0.0f;
    for (int i = 0; i < 100; ++i) {
        const float y = f(x);
        // Accepts only values just below the target, within the tolerance.
        if (y < target && target < y + tolerance) break;
        if (strictlyBetween(target, previous, y)) {
            // The target was crossed: one more step is taken before turning back at three quarters
            // of the length. Crossing at 0.5 with step 0.1 moves x to 0.6 and makes the step
            // -0.075.
            x += step;
            step = -0.75f * step;
        } else if (strictlyBetween(previous, target, y)) {
            // The value is moving away from the target, so here the step turns before it is
            // applied.
            step = -0.75f * step;
            x += step;
        } else {
            x += step;
        }
        previous = y;
    }
    // For a target of 0 the accepted value lies just under zero, and so does x; a radius must not
    // be negative.
    return x < 0 ? 0.0f : x;
}

// Re-expresses a direction with the x axis as the pole: the new polar angle is measured from x,
// the new azimuth from y towards z.
std::pair<double, double> sphericalToPolar(double polar, double azimuth) {
    return {std::acos(std::cos(azimuth) * std::sin(polar)), std::atan2(std::cos(polar), std::sin(azimuth) * std::sin(polar))};
}

void lensMeshGrid(int32_t width, int32_t* columns, int32_t* rows) {
    if (width > 2880) {
        *columns = 159;
        *rows = 119;
    } else if (width >= 1920) {
        *columns = 79;
        *rows = 59;
    } else {
        *columns = 39;
        *rows = 29;
    }
}

namespace {

std::shared_ptr<gil_image> buildLensMap(const TRLensMeshRequest& r) {
    const int32_t W = r.width, H = r.height;
    int32_t columns = 0, rows = 0;
    lensMeshGrid(W, &columns, &rows);
    GeoMesh::Ptr mesh = GeoMesh::create(columns, rows);
    if (!mesh) return nullptr;
    mesh->init(W, H, 3 * W, 0, W, H, 3 * W, 0, r.fill);
    const int32_t sourceLens = meshSourceLens(r.srcLens), outputLens = meshOutputLens(r.lens);
    if (r.spherical) {
        // These run before the lens step because applyLens reads the nodes as output positions.
        mesh->rotate(r.rotation);
        mesh->scale(r.sx, r.sy);
        if (sourceLens >= 0 && outputLens >= 0)
            mesh->applyLens(r.sensorCrop, r.horizontal, r.vertical, r.horizontal2, sourceLens, outputLens);
    } else {
        mesh->scale(r.sx, r.sy);
        // The shift is a fraction of the picture size. After scaling it is not divided by the
        // factors, and before rotation it is turned along with the picture.
        mesh->translate(W * r.horizontal, H * r.vertical);
        mesh->rotate(r.rotation);
    }
    // Two floats a pixel, rounded up because aligned_alloc wants a multiple of the alignment: 3 by
    // 3 pixels need 72 bytes and get 80.
    const size_t bytes = (size_t(W) * size_t(H) * 8 + 15) / 16 * 16;
    auto* points = static_cast<float*>(std::aligned_alloc(16, bytes));
    if (!points) return nullptr;
    mesh->writeDisplacementMap(W, H, points);
    gil_image_holder* wrapped = gil_opengl_image_wrap(W, H, 8 * W, points, 0);
    if (!wrapped) {
        // No image has taken the points over yet, so they are freed here.
        freeMeshPoints(points);
        return nullptr;
    }
    std::shared_ptr<gil_image_holder> owner(wrapped, gil_opengl_image_unwrap);
    // Shares ownership with the holder while pointing at its image, so the holder lives as long as
    // any user of the image.
    return std::shared_ptr<gil_image>(owner, wrapped->image);
}

}  // namespace

std::shared_ptr<gil_image> lensMeshCache(TRMediaPlayerGLContext* holder, const TRLensMeshRequest& r) {
    // A filter image holds its byte count (8 a pixel) in 32 bits and its row
    // stride as an int: a larger map would be described wrongly and read or
    // written past its memory.
    constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
    if (!holder || r.width <= 0 || r.height <= 0 || uint64_t(r.width) * uint64_t(r.height) > kMaxPixels ||
        r.width > std::numeric_limits<int32_t>::max() / 8)
        return nullptr;
    char key[512];
    // Size and fill belong to the key: a map of another size would be read
    // past its end by the filter.
    std::snprintf(key, sizeof key, "%d %d %g %g %g %g %g %g %g %g %d %g %d %d %d", r.lens, r.spherical ? 1 : 0,
                  r.rotation, r.vertical, r.rotation, r.sx, r.sy, r.sensorCrop, r.horizontal, r.vertical, r.srcLens,
                  r.horizontal2, r.width, r.height, r.fill ? 1 : 0);
    // Held during the build too, so two callers asking for the same map do not both build it.
    holder->lock();
    std::shared_ptr<gil_image> map;
    auto found = holder->meshes.find(key);
    if (found != holder->meshes.end()) {
        holder->stamps[key] = holder->stampCounter++;
        map = found->second;
    } else {
        // Makes room before building, so at most six maps stay cached. An evicted map lives on
        // while a caller still holds it.
        if (holder->meshes.size() > 5) {
            auto oldest = holder->stamps.begin();
            for (auto it = holder->stamps.begin(); it != holder->stamps.end(); ++it)
                if (it->second < oldest->second) oldest = it;
            // The stamp entry goes last, since its key is still needed to find the map.
            holder->meshes.erase(oldest->first);
            holder->stamps.erase(oldest);
        }
        if (!holder->context) holder->isGPU();
        map = buildLensMap(r);
        // A failed build is not stored, so the next request tries again.
        if (map) {
            holder->meshes[key] = map;
            holder->stamps[key] = holder->stampCounter++;
            ++holder->meshMapsBuilt;
        }
    }
    holder->unlock();
    return map;
}
