#include "engine/import/colour_tables.h"

#include <GLES3/gl3.h>

#include <cstring>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "sdk-core/gcore/thread.h"

namespace {

struct CurveTypes {
    int32_t curve, forward, inverse;
};
constexpr CurveTypes kCurveTypes[] = {{0, 4, 3},     {1, 20, 19},   {2, 8, 7},    {3, 10, 9},
                                      {10, 12, 11}, {12, 16, 15}, {13, 18, 17}};

// Gives the new table a texture in the shared context, then hands the thread
// back to the caller's pipeline context (or to none).
bool uploadIntoSharedContext(TRMediaPlayerGLContext& holder, void* table, gil_pipeline* caller) {
    if (!holder.context || gil_opengl_context_make_current(holder.context) != 0) return false;
    const bool ok = gil_opengl_texture_create(table) == 0 && gil_opengl_copy_cpu_to_gpu(table, table) == 0;
    // The pipelines' contexts see the upload only once it is complete.
    glFinish();
    if (caller)
        gil_pipeline_context_set(caller);
    else
        gil_opengl_context_make_current(nullptr);
    return ok;
}

// Makes the shared context when there is none yet; true in GPU mode.
bool sharedContextIsGpu(TRMediaPlayerGLContext& holder) { return holder.isGPU() && holder.context; }

}  // namespace

int32_t curveTableType(int32_t curve, bool inverse) {
    for (const CurveTypes& row : kCurveTypes)
        if (row.curve == curve) return inverse ? row.inverse : row.forward;
    return 0;
}

TRCurveTableCache::~TRCurveTableCache() {
    for (auto& tables : m_tables)
        for (auto& entry : tables) gil_curve_table_destroy(entry.second);
}

void TRCurveTableCache::deleteTextures() {
    for (auto& tables : m_tables)
        for (auto& entry : tables)
            if (entry.second->texture) gil_opengl_table_texture_destroy(entry.second);
}

gil_curve_table* TRCurveTableCache::get(TRMediaPlayerGLContext& holder, int32_t curve, bool inverse,
                                        gil_pipeline* caller) {
    holder.lock();
    std::map<int32_t, gil_curve_table*>& tables = m_tables[inverse ? 1 : 0];
    auto found = tables.find(curve);
    gil_curve_table* table = found == tables.end() ? nullptr : found->second;
    const int32_t type = curveTableType(curve, inverse);
    // The shared context is made current only to upload a new table: made
    // current for a code without one, it would stay current on this thread
    // in place of the caller's pipeline context.
    if (!table && type != 0) {
        table = gil_curve_table_create(type, 0.0);
        // A table without its texture would fail every GPU render of the
        // filter that reads it: not cached, so the next ask tries again.
        if (table && sharedContextIsGpu(holder) && !uploadIntoSharedContext(holder, table, caller)) {
            gil_curve_table_destroy(table);
            table = nullptr;
        }
        if (table) {
            tables[curve] = table;
            ++m_made;
        }
    }
    holder.unlock();
    return table;
}

TRLookCache::~TRLookCache() {
    for (auto& entry : m_looks) gil_lut3d_destroy(entry.second);
}

void TRLookCache::deleteTextures() {
    for (auto& entry : m_looks)
        if (entry.second->texture) gil_opengl_table_texture_destroy(entry.second);
}

gil_lut3d* TRLookCache::get(TRMediaPlayerGLContext& holder, const std::string& name, gil_pipeline* caller) {
    holder.lock();
    auto found = m_looks.find(name);
    gil_lut3d* lut = found == m_looks.end() ? nullptr : found->second;
    if (!lut) {
        lut = readLookFile(holder.lutFolder, name, &m_opened);
        // As for the curve tables: a lattice without its texture is not cached.
        if (lut && sharedContextIsGpu(holder) && !uploadIntoSharedContext(holder, lut, caller)) {
            gil_lut3d_destroy(lut);
            lut = nullptr;
        }
        if (lut) m_looks[name] = lut;
    }
    holder.unlock();
    return lut;
}

gil_curve_table* TRMediaPlayerGLContext::getCurveTable(int32_t curve, gil_pipeline* caller) {
    return m_curveTables->get(*this, curve, false, caller);
}

gil_curve_table* TRMediaPlayerGLContext::getInverseCurveTable(int32_t curve, gil_pipeline* caller) {
    return m_curveTables->get(*this, curve, true, caller);
}

gil_lut3d* TRMediaPlayerGLContext::getLook(const std::string& name, gil_pipeline* caller) {
    return m_looks->get(*this, name, caller);
}
