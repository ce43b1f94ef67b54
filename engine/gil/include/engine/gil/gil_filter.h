#pragma once
// Filters: one image operation with a CPU kernel over bands of rows and a GLSL
// fragment that pipelines splice into their programs. Filters are configured by
// string keys with untyped value pointers. A filter record carries no lock:
// configure it on one thread between runs; run_ex may be called from several
// worker threads at once on disjoint row bands.
#include "engine/gil/gil_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// Filter type ids given to gil_filter_create.
enum {
    GIL_FILTER_TONEMAP = 0,
    GIL_FILTER_TONEMAP_RGB = 1,
    GIL_FILTER_FLIPV = 2,
    GIL_FILTER_FLIPH = 3,
    GIL_FILTER_CONVOLUTION3X3 = 4,
    GIL_FILTER_CCMATRIX = 5,
    GIL_FILTER_SHADOWS = 6,
    GIL_FILTER_BRIGHTNESS = 7,
    GIL_FILTER_VIBRANCE = 8,
    GIL_FILTER_LEVELS = 9,
    GIL_FILTER_LGG = 10,
    GIL_FILTER_LUT3D = 11,
    GIL_FILTER_LUT3D_DISSOLVE = 12,
    // Blends: the odd id lays the pipeline image over (or fades it in over)
    // "bg"; the even id swaps the two roles.
    GIL_FILTER_BLEND_INFRONT = 13,
    GIL_FILTER_BLEND_INFRONT_SWAP = 14,
    GIL_FILTER_BLEND_DISSOLVE = 15,
    GIL_FILTER_BLEND_DISSOLVE_SWAP = 16,
    GIL_FILTER_BLEND_MASK_ALPHA = 17,
    GIL_FILTER_BLEND_MASK_ALPHA_SWAP = 18,
    GIL_FILTER_BLEND_MASK_LUMA = 19,
    GIL_FILTER_BLEND_MASK_LUMA_SWAP = 20,
    GIL_FILTER_STORE = 21,
    GIL_FILTER_BLIT = 22,
    GIL_FILTER_BIND = 23,
    GIL_FILTER_COPY_STORED = 24,
    // The displacementmap family (the colour effects and the lens-warp mesh
    // call it by that name); the ids keep the library's prefix.
    GIL_FILTER_DISPLACEMENTMAP = 25,
    GIL_FILTER_DISPLACEMENTMAP_LANCZOS = 26,
    GIL_FILTER_GEOMMATRIX = 27,
    GIL_FILTER_GEOMMATRIX_LANCZOS = 28,
    GIL_FILTER_DEMOSAIC_BGGR = 29,
    GIL_FILTER_DEMOSAIC_GBRG = 30,
    GIL_FILTER_DEMOSAIC_RGGB = 31,
    GIL_FILTER_DEMOSAIC_GRBG = 32,
    GIL_FILTER_DEMOSAIC_LUT = 33,
    GIL_FILTER_DEMOSAIC_LUT3_BGGR = 34,
    GIL_FILTER_DEMOSAIC_LUT3_GBRG = 35,
    GIL_FILTER_DEMOSAIC_LUT3_RGGB = 36,
    GIL_FILTER_DEMOSAIC_LUT3_GRBG = 37,
    GIL_FILTER_MOSAIC_BGGR = 38,
    GIL_FILTER_MOSAIC_GBRG = 39,
    GIL_FILTER_MOSAIC_RGGB = 40,
    GIL_FILTER_MOSAIC_GRBG = 41,
    GIL_FILTER_CONTRAST = 42,
    GIL_FILTER_CONVOLUTION5X5 = 43,
    GIL_FILTER_SWAPCHANNEL = 44,
    GIL_FILTER_SWAPCHANNEL2 = 45,
    GIL_FILTER_SET_RGBA = 46,
    GIL_FILTER_SET_RGB = 47,
    GIL_FILTER_SET_R = 48,
    GIL_FILTER_SET_G = 49,
    GIL_FILTER_SET_B = 50,
    GIL_FILTER_SET_A = 51,
    GIL_FILTER_RAMP_LINEAR = 52,
    GIL_FILTER_RAMP_RADIAL = 53,
    GIL_FILTER_SPRITE = 54,
    GIL_FILTER_SPRITE_LANCZOS = 55,
    // Stereo: the left view is the pipeline image, the right view "bg".
    GIL_FILTER_STEREO_RED_CYAN = 56,
    GIL_FILTER_STEREO_RED_CYAN_GREY = 57,
    GIL_FILTER_STEREO_MATRIX_ANAGLYPH = 58,
    GIL_FILTER_STEREO_YELLOW_BLUE = 59,
    GIL_FILTER_STEREO_YELLOW_BLUE_GREY = 60,
    GIL_FILTER_STEREO_GREEN_MAGENTA = 61,
    GIL_FILTER_STEREO_GREEN_MAGENTA_GREY = 62,
    GIL_FILTER_STEREO_ROW_INTERLEAVE = 63,
    GIL_FILTER_STEREO_AVERAGE = 64,
    GIL_FILTER_STEREO_DIFFERENCE = 65,
    GIL_FILTER_STEREO_OVER_UNDER = 66,
    GIL_FILTER_STEREO_SIDE_BY_SIDE = 67,
    GIL_FILTER_CROP = 68,
    GIL_FILTER_VIGNETTE = 69,
    // Geometry: 70 the planar transform; 71 + 7 * output model + source model
    // (output models 0..4, source models 0..6) the lens projections.
    GIL_FILTER_GEOMETRY = 70,
    GIL_FILTER_GEOMETRY_LAST = 105,
    // The fir family (vertical, then horizontal; 3, 5, 7, 9 taps), called fir
    // by the colour effects; the ids keep the library's prefix.
    GIL_FILTER_FIR_V3 = 106,
    GIL_FILTER_FIR_V5 = 107,
    GIL_FILTER_FIR_V7 = 108,
    GIL_FILTER_FIR_V9 = 109,
    GIL_FILTER_FIR_H3 = 110,
    GIL_FILTER_FIR_H5 = 111,
    GIL_FILTER_FIR_H7 = 112,
    GIL_FILTER_FIR_H9 = 113,
    GIL_FILTER_INTERLEAVE_TO_RGBA = 114,
    GIL_FILTER_INTERLEAVE_FROM_RGBA = 115,
    GIL_FILTER_PLANAR_TO_RGBA = 116,
    GIL_FILTER_PLANAR_FROM_RGBA = 117,
    GIL_FILTER_COMPOSITE = 118,
    GIL_FILTER_NOP = 119,
    GIL_FILTER_SHADER = 120,
    GIL_FILTER_TYPE_COUNT = 121,
};

// How a filter can share a GPU pass with its neighbours.
enum {
    GIL_PASS_POINTWISE = 0,
    GIL_PASS_NEIGHBOURHOOD = 1,
    GIL_PASS_MOVES_PIXELS = 2,
    GIL_PASS_PSEUDO = 3,
    GIL_PASS_TWO_INPUTS = 4,
    GIL_PASS_PLANAR_INPUT = 5,
};

struct gil_program;
typedef struct gil_filter gil_filter;

typedef int (*gil_filter_configure_fn)(gil_filter* f, const char* key, void* value);
typedef int (*gil_filter_prepare_fn)(gil_filter* f, int runmode);
typedef void (*gil_filter_run_fn)(gil_filter* f);
typedef int (*gil_filter_run_ex_fn)(gil_filter* f, int row_begin, int row_end, int col_begin, int col_end);
typedef int (*gil_filter_destroy_fn)(gil_filter* f);
typedef int (*gil_filter_get_size_fn)(gil_filter* f, int* height, int* width);
typedef int (*gil_filter_glsl_indexed_fn)(gil_filter* f, int index, char* buf);
typedef int (*gil_filter_glsl_fn)(gil_filter* f, char* buf);
typedef int (*gil_filter_glsl_uniforms_fn)(gil_filter* f, unsigned program, int index, int* next_unit);

// Size of the text buffer handed to the GLSL writers (terminating zero included).
#define GIL_GLSL_BUFFER_SIZE 10000

struct gil_filter {
    int32_t kind;        // GIL_KIND_FILTER
    int32_t runmode;     // 0 until set, then GIL_RUNMODE_*
    void* state;         // family state, owned
    int32_t type;
    int32_t pass_kind;
    gil_filter_configure_fn configure;
    gil_filter_prepare_fn prepare;
    gil_filter_run_fn run;
    gil_filter_run_ex_fn run_ex;
    gil_filter_destroy_fn destroy;
    gil_filter_get_size_fn get_size;
    gil_image* input;
    gil_image* output;
    gil_image* bg;
    gil_image* mask;
    gil_image* dst_img;
    int32_t in_place;
    int32_t src_image;
    int32_t src_index;
    int32_t enable;
    struct gil_program* program; // program of the pass holding this filter
    int32_t matrix_rotation_location, matrix_scale_location;
    int32_t vertex_position_location, vertex_texcoord_location;
    int32_t width_location, height_location;
    int32_t inv_width_location, inv_height_location;
    int32_t gl_bound;
    gil_filter_glsl_indexed_fn declare_glsl_uniforms;
    gil_filter_glsl_fn declare_glsl_function;
    gil_filter_glsl_indexed_fn invoke_glsl_function;
    gil_filter_glsl_uniforms_fn initialize_glsl_uniforms;
};

// A record with the defaults and the family's callbacks; null only when the
// record itself cannot be allocated. Unknown ids give a record that does nothing.
gil_filter* gil_filter_create(int type);
// Common keys ("enable", "runmode", "input", "output", "bg", "mask",
// "src_image", "src_index", "dst_img"), then the family's own keys.
int gil_filter_configure(gil_filter* f, const char* key, void* value);
int gil_filter_prepare(gil_filter* f, int runmode);
int gil_filter_run(gil_filter* f);
// Runs the band; returns the kernel's own status (0 success, 1 failure).
int gil_filter_run_ex(gil_filter* f, int row_begin, int row_end, int col_begin, int col_end);
int gil_filter_destroy(gil_filter* f);
int gil_filter_get_size(gil_filter* f, int* height, int* width);
// Stores a copy of the member array (members stay owned by the caller).
int gil_filter_composite_add(gil_filter* composite, gil_filter** members, int count);
// The pass kind a fresh filter of the type would have.
int gil_filter_type_pass_kind(int type);

// The 4 x 4 Lanczos tap set (window 3) shared by the resampling filters: taps
// at -1.5, -0.5, 0.5 and 1.5 pixels on each axis, weights[4 * iy + ix] for
// offsets (o[ix], o[iy]); *centre = 1 - their sum, so all 17 add up to 1.
void gil_lanczos4x4_weights(double* centre, double weights[16]);

// The CPU job that the worker pool runs: rows handed out one at a time.
typedef struct gil_row_job {
    gil_filter* filter;
    void* mutex;       // recursive pthread mutex, made on first use
    int32_t next_row;
    int32_t row_count;
    int32_t status;    // OR of the row results of the current pass
} gil_row_job;

// Job function of the worker pool: runs the next band of rows (a 64th of the
// image, 1 to 64 rows); non-zero when no row is left or the band failed (the
// failure is also ORed into job->status).
int gil_filter_run_next_row(void* job, void* payload);

#ifdef __cplusplus
}
#endif
