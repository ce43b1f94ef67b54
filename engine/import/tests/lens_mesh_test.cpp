/*
 * Checks the warped grids and displacement maps used for lens, zoom and rotation effects against
 * positions worked out by hand. A request goes through lensMeshCache, which returns a shared float
 * map, either newly built or kept from an earlier equal request. Other tests drive GeoMesh
 * directly, with init first and the transforms after it, to get reference values. The cached maps
 * and the build counter live in the context made for each test, so the expected counts start from
 * zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/import/lens_mesh.h"

namespace {

// A new context for each test gives an empty map cache and a build counter at zero, which the
// counts asserted below depend on.
class MeshCache : public ::testing::Test {
protected:
    void SetUp() override {
        gil_set_runmode(1);
        holder.reset(new TRMediaPlayerGLContext(nullptr));
    }
    std::unique_ptr<TRMediaPlayerGLContext> holder;
};

TRLensMeshRequest flatMeshRequest(int32_t w, int32_t h, double zoom) {
    TRLensMeshRequest r;
    r.width = w;
    r.height = h;
    r.sx = r.sy = zoom;
    return r;
}

// The source position the map gives an output pixel's centre, as the
// displacement filter reads it.
void meshSourceOf(const gil_image* map, int32_t x, int32_t y, float* sx, float* sy) {
    // Each pixel holds two floats, and rows are rowstride bytes apart. The floats are offsets as
    // fractions of the map's size, subtracted from the pixel centre. If the centre 960.5 is to
    // read from 960.25 in a 1920-wide map, the stored value is 0.25 / 1920.
    const float* d = reinterpret_cast<const float*>(static_cast<const uint8_t*>(map->pixels) + size_t(y) * size_t(map->rowstride)) + 2 * x;
    *sx = float(x) + 0.5f - d[0] * float(map->width);
    *sy = float(y) + 0.5f - d[1] * float(map->height);
}

float cubicValue(float x, float c3, float c2, float c1) { return ((c3 * x + c2) * x + c1) * x; }

}  // namespace

TEST(LensMesh, GridFollowsTheWidth) {
    struct Case {
        int32_t width, columns, rows;
    };
    // The widths sit on both sides of each limit: below 1920 the grid is 39 x 29, from 1920 up to
    // and including 2880 it is 79 x 59, and above that 159 x 119.
    for (const Case& c : {Case{1920, 79, 59}, Case{1919, 39, 29}, Case{2880, 79, 59}, Case{2881, 159, 119}}) {
        int32_t columns = 0, rows = 0;
        lensMeshGrid(c.width, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.width;
        EXPECT_EQ(rows, c.rows) << c.width;
    }
    auto mesh = GeoMesh::create(79, 59);
    ASSERT_TRUE(mesh);
    mesh->init(1920, 1080, 0, 0, 1920, 1080, 0, 0, false);
    // 79 counts the nodes across, so there are 78 cells, each about 24.6 pixels wide. Valid node
    // indices run from 0 to 78, and index 79 is refused below.
    EXPECT_FLOAT_EQ(mesh->cellWidth(), 1920.0f / 78);
    float x = 0, y = 0;
    ASSERT_TRUE(mesh->getPoint(78, 58, &x, &y));
    EXPECT_NEAR(x, 1920, 1e-3);
    EXPECT_NEAR(y, 1080, 1e-3);
    EXPECT_FALSE(mesh->getPoint(79, 0, &x, &y));
    EXPECT_FALSE(GeoMesh::create(0, 5));
}

TEST_F(MeshCache, ZoomTwoMapsCornersHalfwayToTheCentre) {
    std::shared_ptr<gil_image> map = lensMeshCache(holder.get(), flatMeshRequest(1920, 1080, 2));
    ASSERT_TRUE(map);
    ASSERT_EQ(map->width, 1920);
    ASSERT_EQ(map->height, 1080);
    float sx = 0, sy = 0;
    // Pixel centres: (x + 0.5 - 960) / 2 + 960.
    meshSourceOf(map.get(), 960, 540, &sx, &sy);
    EXPECT_NEAR(sx, 960.25, 1e-2);
    EXPECT_NEAR(sy, 540.25, 1e-2);
    meshSourceOf(map.get(), 0, 0, &sx, &sy);
    EXPECT_NEAR(sx, 480.25, 1e-2);
    EXPECT_NEAR(sy, 270.25, 1e-2);
    meshSourceOf(map.get(), 1919, 1079, &sx, &sy);
    EXPECT_NEAR(sx, 1439.75, 1e-2);
    EXPECT_NEAR(sy, 809.75, 1e-2);
    // The far corner node lies at (1920, 1080): halfway to it from the centre.
    auto mesh = GeoMesh::create(79, 59);
    mesh->init(1920, 1080, 0, 0, 1920, 1080, 0, 0, false);
    // The same zoom on the bare mesh, without a map: (1920 - 960) / 2 + 960 is 1440, and (1080 -
    // 540) / 2 + 540 is 810.
    mesh->scale(2, 2);
    float x = 0, y = 0;
    mesh->getPoint(78, 58, &x, &y);
    EXPECT_NEAR(x, 1440, 1e-2);
    EXPECT_NEAR(y, 810, 1e-2);
}

TEST_F(MeshCache, KeepsSixMapsAndEvictsTheLeastRecentlyUsed) {
    auto request = [](int i) {
        // Zooms 1.0, 1.25 and so on up to 2.5 for request 6. The steps are exact in binary, so the
        // same index always gives an equal key.
        TRLensMeshRequest r = flatMeshRequest(64, 48, 1.0 + 0.25 * i);
        return r;
    };
    std::shared_ptr<gil_image> first = lensMeshCache(holder.get(), request(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(lensMeshCache(holder.get(), request(0)), first);
    EXPECT_EQ(holder->meshMapsBuilt, 1u);
    for (int i = 1; i < 6; ++i) lensMeshCache(holder.get(), request(i));
    lensMeshCache(holder.get(), request(0));  // now the most recently used
    lensMeshCache(holder.get(), request(6));  // a seventh key: request 1 goes
    EXPECT_EQ(holder->meshes.size(), 6u);
    EXPECT_EQ(holder->meshMapsBuilt, 7u);
    // A hit returns the very same map. It also makes request 0 recent again, so bringing back
    // request 1 below pushes out request 2.
    EXPECT_EQ(lensMeshCache(holder.get(), request(0)), first);
    EXPECT_EQ(holder->meshMapsBuilt, 7u);
    lensMeshCache(holder.get(), request(1));
    EXPECT_EQ(holder->meshMapsBuilt, 8u);
    // An evicted map stays valid for whoever still holds it.
    EXPECT_EQ(first->width, 64);

    // Equal values at another size get a map of their own size.
    std::shared_ptr<gil_image> other = lensMeshCache(holder.get(), flatMeshRequest(96, 40, 1.0));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->width, 96);
    EXPECT_EQ(other->height, 40);
    EXPECT_NE(other, first);
    EXPECT_FALSE(lensMeshCache(holder.get(), flatMeshRequest(0, 40, 1.0)));
}

TEST_F(MeshCache, SphericalLensesWithoutAModelGetRotationAndScaleOnly) {
    for (int32_t lens : {1, 3}) {
        TRLensMeshRequest r = flatMeshRequest(320, 180, 1.5);
        r.spherical = true;
        r.lens = lens;
        r.rotation = 12;
        r.horizontal = 0.2;  // pan: not applied without a lens mapping
        std::shared_ptr<gil_image> map = lensMeshCache(holder.get(), r);
        ASSERT_TRUE(map);
        // 39 x 29 is the grid for a width of 320. The reference mesh needs the same one, since the
        // values between nodes depend on it.
        auto mesh = GeoMesh::create(39, 29);
        mesh->init(320, 180, 0, 0, 320, 180, 0, 0, false);
        // Rotation first, then scale. The comparison below is bit for bit, so even a reordering
        // that is equal on paper could fail through rounding.
        mesh->rotate(12);
        mesh->scale(1.5, 1.5);
        std::vector<float> expected(size_t(320) * 180 * 2);
        mesh->writeDisplacementMap(320, 180, expected.data());
        // Comparing one block assumes map rows without padding: 320 pixels of two floats are 2560
        // bytes.
        EXPECT_EQ(std::memcmp(map->pixels, expected.data(), expected.size() * 4), 0) << lens;
    }
}

TEST(LensMesh, EquirectangularToItselfIsNearlyTheIdentity) {
    // Pan and tilt by half turns bring the sphere back onto itself.
    auto mesh = GeoMesh::create(39, 29);
    mesh->init(720, 360, 0, 0, 720, 360, 0, 0, false);
    mesh->applyLens(1, 0, 0, 0, kMeshLensEquirect, kMeshLensEquirect);
    float worst = 0;
    // The two outermost rows and columns on each side are left out, which keeps the poles and the
    // seam out of the measure.
    for (int32_t i = 2; i < 27; ++i)
        for (int32_t j = 2; j < 37; ++j) {
            float x = 0, y = 0;
            mesh->getPoint(j, i, &x, &y);
            const float dx = std::fabs(x - j * mesh->cellWidth()), dy = std::fabs(y - i * mesh->cellHeight());
            // Longitude wraps at the full width of 720, so a point at 719.9 that should be at 0.1
            // is off by 0.2 and not by 719.8.
            worst = std::max(worst, std::min(dx, std::fabs(dx - 720)) + dy);
        }
    EXPECT_LT(worst, 0.5f);
}

TEST(LensMesh, SolvePolynomial) {
    const float c3 = -12.047899f, c2 = 5.3339f, c1 = 80.560547f;
    const float x = solvePolynomial(45, 0, 0, 0, c3, c2, c1, 0.001f);
    EXPECT_NEAR(x, 0.5644, 0.001);
    const float y = cubicValue(x, c3, c2, c1);
    // The search approaches from below: the cubic at the result stays under the target, but by
    // less than the given step of 0.001.
    EXPECT_LT(y, 45.0f);
    EXPECT_GT(y + 0.001f, 45.0f);
    // Targets of zero or less give exactly 0 and no negative root.
    EXPECT_EQ(solvePolynomial(0, 0, 0, 0, c3, c2, c1, 0.001f), 0.0f);
    EXPECT_EQ(solvePolynomial(-5, 0, 0, 0, c3, c2, c1, 0.001f), 0.0f);
    // Above the maximum (about 93.3 near 1.65) the search gives up near it.
    const float top = solvePolynomial(1000, 0, 0, 0, c3, c2, c1, 0.001f);
    EXPECT_NEAR(top, 1.65, 0.05);

    const auto p = sphericalToPolar(1.5707963268, 0);
    EXPECT_NEAR(p.first, 0, 1e-6);
}

TEST_F(MeshCache, ThreadsShareOneMapPerKey) {
    // Effects of several render threads ask for the same maps at once.
    std::vector<std::shared_ptr<gil_image>> seen(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed here. The index is captured by value because the loop goes on
    // changing it.
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) lensMeshCache(holder.get(), flatMeshRequest(48, 32, 1.0 + 0.5 * (i % 3)));
            seen[t] = lensMeshCache(holder.get(), flatMeshRequest(48, 32, 1.5));
        });
    for (std::thread& t : threads) t.join();
    for (const auto& map : seen) EXPECT_EQ(map, seen[0]);
    // The loops use the zooms 1.0, 1.5 and 2.0. Eight threads missing the same key at once must
    // still lead to one build, so the total is three.
    EXPECT_EQ(holder->meshMapsBuilt, 3u);
}
