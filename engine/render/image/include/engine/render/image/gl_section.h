#pragma once
// The engine's GL section: every GL call of the engine's images runs with the
// shared context's lock held and the context current on the calling thread,
// and leaves no context current behind. The image library cannot reach the
// holder of the shared context (which lives above it), so the holder
// registers these three calls when it is made; until then there is no
// context and images keep no texture, as in CPU mode. No GPU operation of an
// image comes before the holder is made: every stage that makes one asks
// the holder for the run mode first, so the section always finds it.
struct gil_context;

struct TRGLSectionHooks {
    void (*lock)() = nullptr;
    void (*unlock)() = nullptr;
    // The shared context, made on first need; null in CPU mode.
    gil_context* (*acquire)() = nullptr;
};

// Replaces the registered calls; hooks with a missing call clear them.
void registerGLSectionHooks(const TRGLSectionHooks& hooks);

// Holds the GL section for one scope. context() is null when no holder is
// registered or it has no context; nothing is current then.
class TRGLSection {
public:
    TRGLSection();
    ~TRGLSection();
    TRGLSection(const TRGLSection&) = delete;
    TRGLSection& operator=(const TRGLSection&) = delete;
    gil_context* context() const { return m_context; }
    // The shared context even when it could not be made current (null when
    // there is none).
    gil_context* sharedContext() const { return m_shared; }
    // Destroys a texture of the shared context: now when the section is
    // current, at the next section that makes the same context current when
    // it is not, and only its record when the context is gone.
    void destroyTexture(gil_image* texture);

private:
    TRGLSectionHooks m_hooks;
    gil_context* m_context = nullptr;
    gil_context* m_shared = nullptr;
    bool m_locked = false;
};
