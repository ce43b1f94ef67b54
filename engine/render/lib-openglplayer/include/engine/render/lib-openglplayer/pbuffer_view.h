#pragma once
// A view over an off-screen EGL pbuffer (RGBA8, OpenGL ES 3): players draw
// into it without a window, for tests, benchmarks and headless rendering.
// Its context may share objects with another context on the same display
// (the engine's shared context), so textures made there draw here.
//
// Thread-safety: as any view, current on one thread at a time; the lock hooks
// (the engine's GL lock) are taken by makeCurrent and released by doneCurrent.
#include <cstdint>
#include <vector>

#include "engine/render/lib-openglplayer/opaque_platform_context.h"

struct OpenGLViewLockHooks {
    void (*lock)(void* arg) = nullptr;
    void (*unlock)(void* arg) = nullptr;
    void* arg = nullptr;
};

class OpenGLPbufferView : public OpenGLOpaquePlatformContext {
public:
    // eglDisplay null: the surfaceless platform's display (never terminated
    // here, since other contexts of the process live on it). shareContext may
    // be null.
    OpenGLPbufferView(int width, int height, void* eglDisplay = nullptr, void* shareContext = nullptr,
                      const OpenGLViewLockHooks& hooks = {});
    ~OpenGLPbufferView() override;
    OpenGLPbufferView(const OpenGLPbufferView&) = delete;
    OpenGLPbufferView& operator=(const OpenGLPbufferView&) = delete;

    bool isReady() const { return m_surface != nullptr; }

    int makeCurrent() override;
    int doneCurrent() override;
    int swapBuffers() override;
    bool getSize(int* width, int* height) override;
    // A new size makes a new pbuffer (its contents are lost).
    void setGeometry(int x, int y, int width, int height) override;
    void setVisible(bool visible) override { m_visible = visible; }
    void beforeDraw() override { ++m_drawHooks; }
    void afterDraw() override { ++m_drawHooks; }

    // The drawing area's RGBA bytes, top row first; empty on failure.
    std::vector<uint8_t> readPixels();
    int swapCount() const { return m_swaps; }
    int drawHookCount() const { return m_drawHooks; }

private:
    bool makeSurface();

    void* m_display = nullptr;
    void* m_config = nullptr;
    void* m_context = nullptr;
    void* m_surface = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_depth = 0;  // makeCurrent nesting on the current thread
    int m_swaps = 0;
    int m_drawHooks = 0;
    bool m_visible = true;
    OpenGLViewLockHooks m_hooks;
};
