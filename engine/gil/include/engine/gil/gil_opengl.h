#pragma once
// OpenGL ES 3 layer over EGL: contexts (off-screen on a hidden pbuffer window,
// or on a native window), textures that mirror gil images and tables, copies
// between CPU memory and textures, shaders and programs. A context is current
// on one thread at a time; texture and copy calls need a current context.
// Contexts made from one another share one EGL display record (reference
// counted) and one share group.
#include "engine/gil/gil_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// A window to draw on. Hidden windows are off-screen pbuffers; a view carries
// the native display and window the embedding program gives.
typedef struct gil_window {
    int32_t hidden;
    int32_t width, height;
    void* native_display; // EGLNativeDisplayType of a view
    uintptr_t native_window;
} gil_window;

typedef struct gil_display gil_display;

typedef struct gil_context {
    int32_t kind;            // GIL_KIND_CONTEXT
    gil_window* window;
    void* dc;                // unused on this platform, kept null
    int32_t egl_major, egl_minor;
    int32_t config_count;
    void* egl_context;
    gil_display* display;
    void* surface;
    int32_t release_dc;
    int32_t destroy_window;  // the record owns its window
    int32_t host_owned;      // egl_context belongs to the embedding program
} gil_context;

typedef struct gil_shader {
    int32_t kind; // GIL_KIND_SHADER
    int32_t type; // 1 vertex, 2 fragment
    uint32_t name;
} gil_shader;

typedef struct gil_program {
    int32_t kind; // GIL_KIND_PROGRAM
    gil_shader* vertex;
    gil_shader* fragment;
    uint32_t name;
} gil_program;

gil_window* gil_opengl_create_hidden_window(void);
// A view over a native window of the embedding program (not owned).
gil_window* gil_opengl_create_view_window(void* native_display, uintptr_t native_window, int width, int height);
void gil_opengl_destroy_window(gil_window* window);

gil_context* gil_opengl_create_context_from_view(gil_window* window, gil_context* share);
gil_context* gil_opengl_create_context_on_dc(gil_window* window, void* dc, gil_context* share);
// A new context sharing objects with share (or a fresh one for null) on a
// hidden window that the context owns.
gil_context* gil_opengl_create_shared_context(gil_context* share);
// A fresh context on a hidden pbuffer window of the embedding program's native
// display (an X11 Display*), so that contexts on that program's windows can
// share with it; null native_display: as gil_opengl_create_shared_context(NULL).
gil_context* gil_opengl_create_shared_context_on_display(void* native_display);
gil_context* gil_opengl_create_context_on_shared(gil_context* share);
// A record over the embedding program's own EGL context and display: deleting
// it never destroys them. The handles are those the embedding program
// published with publishPluginGLContext; this library keeps no registration of
// its own, and the engine's context holder makes its shared context from the
// published pair with gil_opengl_create_context_from_display.
gil_context* gil_opengl_create_context_for_host(void* egl_display, void* egl_context);
// A new context on the published display that shares the published context.
gil_context* gil_opengl_create_context_from_display(void* egl_display, void* egl_context);
int gil_opengl_delete_context(gil_context* context);
// Null releases whatever is current on the calling thread.
int gil_opengl_context_make_current(gil_context* context);
void* gil_opengl_get_context(gil_context* context);
void* gil_opengl_get_display(gil_context* context);
gil_window* gil_opengl_get_wnd(gil_context* context);
int gil_opengl_swap_buffers(gil_context* context);
int gil_opengl_dump_context(gil_context* context);
// Reference count of the context's display record (0 for null).
int gil_opengl_display_refcount(gil_context* context);
// Renderer string of the current context, or "" without one.
const char* gil_opengl_renderer(void);

// Textures and copies (a context must be current).
unsigned gil_opengl_internal_format(const void* object);
unsigned gil_opengl_pixel_format(const void* object);
gil_image* gil_opengl_image_create(const gil_intrinsics* in);
int gil_opengl_image_destroy(gil_image* image);
int gil_opengl_texture_create(void* object);
int gil_opengl_texture_create_planar(gil_image* image);
int gil_opengl_texture_destroy(gil_image* image);
// Deletes the texture of a curve table or 3D lattice and zeroes its name.
int gil_opengl_table_texture_destroy(void* table);
int gil_opengl_copy_cpu_to_gpu(const void* src, void* dst);
int gil_opengl_copy_cpu_to_gpu_planar(const gil_image* src, gil_image* dst);
int gil_opengl_copy_gpu_to_cpu(const gil_image* gpu, gil_image* cpu);

// A holder of a two-channel float image (kind 15) over pixels that the image
// then owns (they must come from a 16-byte aligned allocation); with upload set
// its texture is made and filled (needs a current context). Free with
// gil_opengl_image_unwrap. Null on failure, the pixels then stay the caller's.
typedef struct gil_image_holder {
    gil_image* image;
} gil_image_holder;
gil_image_holder* gil_opengl_image_wrap(int width, int height, int rowstride, void* pixels, int upload);
void gil_opengl_image_unwrap(gil_image_holder* holder);

// Shaders and programs.
gil_shader* gil_opengl_shader_create(int type);
int gil_opengl_shader_string(gil_shader* shader, const char* source);
void gil_opengl_shader_destroy(gil_shader* shader);
gil_program* gil_opengl_program_create(void);
int gil_opengl_program_attach(gil_program* program, gil_shader* shader);
int gil_opengl_program_link(gil_program* program);
// Deletes the program and its shaders (needs the context that made them).
void gil_opengl_program_destroy(gil_program* program);

#ifdef __cplusplus
}
#endif
