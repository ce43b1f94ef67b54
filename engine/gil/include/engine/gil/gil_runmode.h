#pragma once
// The process-wide run-mode choice (1 CPU, 2 GPU), made once per process by
// whichever selection runs first; later calls return it. Thread-safe.
// The setting KAVEX_GIL_RUNMODE ("cpu", "gpu", "auto") or gil_set_runmode
// fixes the mode without measuring; "auto" counts a software renderer
// (llvmpipe, softpipe, swrast) as no GPU; "measure" times the test pipeline,
// or applies the texture-size rule, on any renderer.
#ifdef __cplusplus
extern "C" {
#endif

int gil_select_runmode(int* has_422_pixels);
int gil_select_runmode_by_texture_size(int width, int height);
// Fixes the mode (1 or 2) and cancels a pending choice; other values: 1.
int gil_set_runmode(int mode);
// True for renderer strings of software rasterisers.
int gil_renderer_is_software(const char* renderer);

#ifdef __cplusplus
}
#endif
