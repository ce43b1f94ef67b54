#pragma once
// The engine's colour tables, made once per process and shared by every
// codec colour effect: one-dimensional curve tables for the tonemap filters
// (a transfer curve and its inverse) and 3D lattices read from look files.
// Both caches belong to the shared graphics context and work under its lock:
// curveTables, inverseCurveTables (m_tables[0] and [1]) and looks are
// TRMediaPlayerGLContext's fields, kept in these two classes so that each
// cache's making, look-file reading and counters sit with its look-up, apart
// from the context's own set-up (the context holds one of each, reached
// through curveTables() and looks());
// tables are never evicted, so callers keep the pointers they get (and never
// free them). In GPU mode each new table is uploaded into the shared context
// and the calling pipeline's context is made current again afterwards.
#include <cstdint>
#include <map>
#include <string>

class TRMediaPlayerGLContext;
struct gil_curve_table;
struct gil_lut3d;
struct gil_pipeline;

// The filter library's curve type of a curve code ("lutname" codes), 0 when
// the code has no table.
int32_t curveTableType(int32_t curve, bool inverse);

class TRCurveTableCache {
public:
    TRCurveTableCache() = default;
    ~TRCurveTableCache();
    TRCurveTableCache(const TRCurveTableCache&) = delete;
    TRCurveTableCache& operator=(const TRCurveTableCache&) = delete;

    // The table of the code (inverse: the other direction), made on first
    // use; null for a code without a table (nothing is cached then).
    gil_curve_table* get(TRMediaPlayerGLContext& holder, int32_t curve, bool inverse, gil_pipeline* caller);
    // Deletes the textures (the shared context must be current).
    void deleteTextures();
    // Tables made so far (diagnostics).
    uint64_t tablesMade() const { return m_made; }

private:
    std::map<int32_t, gil_curve_table*> m_tables[2];
    uint64_t m_made = 0;
};

class TRLookCache {
public:
    TRLookCache() = default;
    ~TRLookCache();
    TRLookCache(const TRLookCache&) = delete;
    TRLookCache& operator=(const TRLookCache&) = delete;

    // The lattice of the look file "<folder><name>.look". Null, caching
    // nothing (so the next call reads again), for a name that is not a plain
    // file name (1-255 characters of A-Z a-z 0-9 space _ . -, no ".."), a
    // path that resolves outside the folder, a file that cannot be read, a
    // wrong magic, a cube size outside 8..65 or a cube that does not fit.
    gil_lut3d* get(TRMediaPlayerGLContext& holder, const std::string& name, gil_pipeline* caller);
    void deleteTextures();
    // Look files opened so far (diagnostics).
    uint64_t filesOpened() const { return m_opened; }

private:
    std::map<std::string, gil_lut3d*> m_looks;
    uint64_t m_opened = 0;
};

// Reads a look file's lattice; null for any fault listed above. The file is
// opened read-only and never through a final symlink.
gil_lut3d* readLookFile(const std::string& folder, const std::string& name, uint64_t* opened = nullptr);
// Whether name is usable as a look name (see TRLookCache::get).
bool isPlainLookName(const std::string& name);
