#pragma once
// Lookup tables of the filter library: one-dimensional curve tables for the
// tonemap filters and three-dimensional colour lattices for the lut3d filter.
// Both are library records (kind 8 and 11) that the OpenGL layer can mirror as
// textures (gil_opengl_texture_create, gil_opengl_copy_cpu_to_gpu). A table
// carries no lock: fill it before the filters that use it run.
#include "engine/gil/gil_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entry formats of tables: 8-bit, 16-bit words holding 10-bit values, 16-bit,
// and 32-bit float (normalised 0..1).
#define GIL_TABLE_8 0x1u
#define GIL_TABLE_10 0x2u
#define GIL_TABLE_16 0x20u
#define GIL_TABLE_FLOAT 0x2000000u

typedef struct gil_curve_table {
    int32_t kind;       // GIL_KIND_CURVE_TABLE
    uint32_t texture;   // GL texture name, 0 until one is made
    double parameter;   // the parameter the curve was generated with
    int64_t reserved;
    int32_t format;     // GIL_TABLE_*
    int32_t length;     // 256, 1024, 65536, 65536 for the four formats
    // length entries of the format; entry i answers i / (length - 1). The
    // entries follow the record in its own block: C++ (which includes this
    // header) has no flexible array member, so this pointer stands for them,
    // and the filters and the texture upload read through it.
    void* table;
} gil_curve_table;

// Entries of a format (0 for an unknown one).
int gil_curve_table_length(uint32_t format);

// A 256-entry 8-bit table filled with the curve of the type (1..4, 7..20; 19
// stays all zero); null for other types. Entries are clamped to 0..255.
gil_curve_table* gil_curve_table_create(int type, double parameter);
// A zero-filled table of the format with its own entry memory; null for an
// unknown format.
gil_curve_table* gil_curve_table_create_empty(uint32_t format);
// Frees the record and its entries. A texture must have been deleted first
// (gil_opengl_table_texture_destroy) with its context current.
void gil_curve_table_destroy(gil_curve_table* table);

typedef struct gil_lut3d {
    int32_t kind;      // GIL_KIND_LUT3D
    uint32_t texture;  // GL 3D texture name, 0 until one is made
    uint32_t format;   // GIL_TABLE_*; gil_lut3d_create makes float lattices
    int32_t width;     // lattice points along red
    int32_t depth;     // along blue
    int32_t height;    // along green
    void* data;        // r, g, b triples; red index fastest, then green, then blue
} gil_lut3d;

// A zero-filled float lattice of width (red) x height (green) x depth (blue)
// points; null for sizes <= 0, a size product that overflows, or no memory.
gil_lut3d* gil_lut3d_create(int width, int height, int depth);
// Frees the record and its data (see gil_curve_table_destroy for textures).
void gil_lut3d_destroy(gil_lut3d* lut);

#ifdef __cplusplus
}
#endif
