#pragma once
// The OpenGL players: they put engine frames (openglplayer::Image) on a view
// of the page's OpenGL widget. OpenGLPlayer is the base of every kind (view
// surface, sizes, pixel aspect, presenting, the frame clock);
// OpenGLPlayerStandard2D draws one picture fitted into the view with black
// bars; the stereo kinds check left/right pairs and stacked frames and
// present.
//
// Players draw only over a view: a player made without one is never valid,
// and the window operations answer false. Every operation of a player that
// is not valid answers false.
//
// Thread-safety: drawing and presenting run on one thread (the engine's
// playback thread); the view's makeCurrent takes the engine's GL lock, held
// from the start of a frame to its end. The frame clock's tick count and
// frame event may be used from any thread.
#include <stdint.h>

#include <vector>

#include "engine/render/lib-openglplayer/image.h"
#include "engine/render/lib-openglplayer/opaque_platform_context.h"
#include "sdk-core/gcore/sync.h"

// What a player is made over; only the view is used on this platform.
struct OpenGLPlayerCreateInfo {
    void* instance = nullptr;
    void* window = nullptr;
    OpenGLOpaquePlatformContext* view = nullptr;
};

// The pixel format a window surface would ask for (a view brings its own).
struct OpenGLPlayerPixelFormatRequest {
    uint16_t size = 40;
    uint16_t version = 1;
    uint32_t flags = 0;  // 0x1 double buffer, 0x2 stereo, 0x4 draw to window, 0x20 OpenGL
    uint8_t pixelType = 0;  // 0 RGBA
    uint8_t colorBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
};

struct OpenGLPlayerConfig {
    int glMajor = 1;
    int glMinor = 2;
    OpenGLPlayerPixelFormatRequest pixelFormat;
};

OpenGLPlayerConfig makeConfigStandard2D();
OpenGLPlayerConfig makeConfigActivePageFlip3D();
OpenGLPlayerConfig makeConfigPassiveInterlaced3D();

// The players' version rule: a null text fails, and so does a text whose
// first character is the major digit and whose third is a digit below the
// minor one ("1.1" against 1.2). "OpenGL ES 3.2" passes: it starts with no digit.
bool openGLVersionMeets(const char* version, int major, int minor);

// The periodic timers behind the frame clock. The default runs each timer on
// a gcore::PeriodicTimer; tests put in one they fire themselves.
class OpenGLPlayerTimerService {
public:
    using Callback = void (*)(void* user);
    virtual ~OpenGLPlayerTimerService() = default;
    // The id (never 0) of a timer calling callback(user) every periodMs; 0
    // when none could be started.
    virtual uint32_t startPeriodic(unsigned periodMs, Callback callback, void* user) = 0;
    // Once it returns, the timer's callback does not run any more.
    virtual void kill(uint32_t id) = 0;
};
OpenGLPlayerTimerService* defaultOpenGLPlayerTimerService();

// The drawing surface of a player: the view and its lock, held by the
// calling thread from makeCurrent (when it succeeds) to doneCurrent.
class OpenGLPlayerSurface {
public:
    explicit OpenGLPlayerSurface(const OpenGLPlayerCreateInfo* info);
    OpenGLPlayerSurface(const OpenGLPlayerSurface&) = delete;
    OpenGLPlayerSurface& operator=(const OpenGLPlayerSurface&) = delete;

    bool isReady() const { return m_ready; }
    OpenGLOpaquePlatformContext* view() const { return m_view; }
    bool makeCurrent();
    bool doneCurrent();
    bool swapBuffers();
    bool getSize(int* width, int* height);
    // Top, left, bottom, right. No window on this platform: false (true
    // without writing for a null output).
    bool getWindowRect(int32_t* rect);
    // Own-window surfaces only; a view owns none.
    bool ownsWindow() const { return false; }
    void setWindowOption(int option) { m_windowOption = option; }
    int windowOption() const { return m_windowOption; }

private:
    OpenGLOpaquePlatformContext* m_view = nullptr;
    bool m_ready = false;
    gcore::Mutex m_lock;
    int m_windowOption = 1;
};

class OpenGLPlayer {
public:
    virtual ~OpenGLPlayer();
    OpenGLPlayer(const OpenGLPlayer&) = delete;
    OpenGLPlayer& operator=(const OpenGLPlayer&) = delete;

    // Draws one picture (2D; the right image is ignored) or checks and
    // presents a pair (stereo kinds; right may be null).
    virtual bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) = 0;
    // One image holding both eyes, one above the other (stereo kinds).
    virtual bool showStackedStereoFrame(const openglplayer::Image* image);
    // 1 2D, 3 passive horizontal, 4 passive vertical, 5 active page flip.
    virtual int kind() const = 0;
    // Flushes and, when swap on present is set, swaps.
    virtual bool present();
    // Clears the view to black, then as present.
    virtual bool clear();
    // The size a w x h picture takes when fitted into the view.
    virtual bool fitSize(int width, int height, int* outWidth, int* outHeight);
    // Both above 0; a refused pair keeps the old values.
    virtual bool setPixelAspect(double x, double y);
    virtual bool getPixelAspect(double* x, double* y);
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    virtual bool isEnabled() const { return m_enabled; }
    virtual void setSizeWarningShown(bool shown) { m_sizeWarningShown = shown; }
    virtual bool sizeWarningShown() const { return m_sizeWarningShown; }
    virtual bool setSwapOnPresent(bool swap) {
        m_swapOnPresent = swap;
        return true;
    }
    virtual bool swapOnPresent() const { return m_swapOnPresent; }
    virtual bool isValid() const { return m_valid; }
    virtual bool showWindow();
    virtual bool hideWindow();
    virtual bool maximizeWindow();
    virtual bool minimizeWindow();
    virtual bool moveWindow(int32_t top, int32_t left, int32_t bottom, int32_t right);
    virtual bool getViewSize(int* width, int* height);
    virtual bool getWindowRect(int32_t* rect);
    virtual bool setWindowOption(int option);
    virtual bool reservedFlag() const { return false; }
    virtual bool getMaxTextureSize(int* size);
    // A view point to the position (0..1 over the picture) in a w x h frame
    // whose pixels are squeeze times wider than high, fitted into the view.
    virtual bool viewToImage(double x, double y, uint32_t width, uint32_t height, double squeeze, double* u,
                             double* v);
    // A periodic timer of round(1000 / fps) ms that counts a tick and sets
    // the frame event each period.
    virtual bool startFrameClock(double framesPerSecond);
    // Stops the timer and wakes a waiter.
    virtual bool stopFrameClock();
    virtual bool waitFrameTick();
    virtual bool signalFrameTick();
    // Hands out the ticks counted since the last call and sets the count to 0.
    virtual bool takeTickCount(int* count);
    virtual bool addTick();
    virtual bool resetTickCount();
    // The 2D player's check of a stacked stereo frame (nothing is drawn).
    virtual bool checkStackedStereoFrame(const openglplayer::Image* image);
    // Deletes the player's GL objects from the calling thread's view context;
    // the next frame makes them again.
    virtual void releaseGLResources();

    // Swaps the view's buffers (the visualizer's present).
    bool presentSurface();
    const OpenGLPlayerSurface& surface() const { return m_surface; }
    // Written directly by the visualizer; the page-flip player exchanges the
    // eyes of every pair while it is set.
    bool swapEyes = false;
    // Null restores the default service. Set while the frame clock is stopped.
    void setTimerService(OpenGLPlayerTimerService* service);
    // Overrides the maximum texture size read from GL (for checks and tests).
    void setMaxTextureSize(int size) { m_maxTextureSize = size; }
    uint32_t frameClockTimer() const { return m_timerId; }
    // Live players of the process.
    static int liveCount();

protected:
    OpenGLPlayer(const OpenGLPlayerCreateInfo* info, const OpenGLPlayerConfig& config);

    // Makes the view current and sets the viewport to its size; on false
    // nothing stays current.
    bool beginFrame();
    // Flushes, swaps when swap on present is set and releases the context.
    bool endFrame();
    void releaseContext() { m_surface.doneCurrent(); }
    // Logs a pending GL error with the step's message.
    static void checkGLError(const char* step);
    // The size warning, once per player.
    void warnSize(uint32_t attempt);

    // The pictures of a frame and the pixel aspect they are shown with.
    struct Eyes {
        const openglplayer::Image* left = nullptr;
        const openglplayer::Image* right = nullptr;
        double aspectX = 1.0;
        double aspectY = 1.0;
    };
    // The stereo kinds' pair check after beginFrame; false releases the context.
    bool checkPair(const openglplayer::Image* left, const openglplayer::Image* right, Eyes* eyes);
    // The stacked check after beginFrame: fullHeight is the 2D player's size
    // rule. The eyes wrap the halves (first rows: left eye). False releases.
    bool checkStacked(const openglplayer::Image* image, bool fullHeight, openglplayer::Image* leftEye,
                      openglplayer::Image* rightEye, Eyes* eyes);
    // Where a stereo kind would draw its eyes; the kinds here only check and
    // present.
    virtual void drawEyes(const Eyes&) {}

    OpenGLPlayerSurface m_surface;
    int m_viewportWidth = 0;
    int m_viewportHeight = 0;
    double m_aspectX = 1.0;
    double m_aspectY = 1.0;
    int m_maxTextureSize = 0;

private:
    static void frameClockTick(void* self);
    void countTick();

    bool m_valid = false;
    uint32_t m_baseTexture = 0;
    uint32_t m_baseTextureGeometry[4] = {0, 0, 0, 0};
    uint32_t m_unpackBuffer = 0;
    bool m_pixelBuffers = false;
    bool m_counted = false;
    int m_tickCount = 0;
    gcore::Mutex m_tickLock;
    bool m_sizeWarningShown = false;
    bool m_enabled = true;
    bool m_swapOnPresent = true;
    gcore::AutoResetEvent m_frameEvent;
    uint32_t m_timerId = 0;
    OpenGLPlayerTimerService* m_timers = nullptr;
};

class OpenGLPlayerStandard2D : public OpenGLPlayer {
public:
    explicit OpenGLPlayerStandard2D(const OpenGLPlayerCreateInfo* info);
    ~OpenGLPlayerStandard2D() override;
    bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) override;
    int kind() const override { return 1; }
    bool checkStackedStereoFrame(const openglplayer::Image* image) override;
    void releaseGLResources() override;

private:
    void createGLObjects();
    void deleteGLObjects();
    // Binds the picture's texture to unit 0, uploading its pixels when it has
    // none; false when its type cannot be shown. exact: the picture lands on
    // the view's pixels one to one, where nearest sampling gives the same
    // pixels as linear for less work.
    bool selectTexture(const openglplayer::Image& image, bool exact, bool* swapRedBlue);
    // A blue-first picture shown one to one (or at exactly half its size,
    // halved on the CPU first) at (x, y) of the view is copied there (a blit,
    // which the software renderer does as a copy) instead of drawn: the same
    // pixels for far less work per frame. False when it cannot be, with
    // nothing drawn.
    bool copyPicture(const openglplayer::Image& image, bool halved, int x, int y, int viewWidth, int viewHeight);

    uint32_t m_program = 0;
    int32_t m_samplerLocation = -1;
    int32_t m_swapLocation = -1;
    uint32_t m_texture = 0;
    uint32_t m_vertexArray = 0;
    uint32_t m_positionBuffer = 0;
    uint32_t m_texCoordBuffer = 0;
    uint32_t m_indexBuffer = 0;
    bool m_glObjectsCreated = false;
    bool m_canCopy = false;          // blue-first textures, so a blit keeps the colours
    uint32_t m_copyTexture = 0;      // the picture for the copy, blue-first
    uint32_t m_copyFramebuffer = 0;  // reads m_copyTexture
    uint32_t m_copyWidth = 0;
    uint32_t m_copyHeight = 0;
    std::vector<uint8_t> m_halved;   // a picture shown at half its size, halved
    uint8_t* m_narrowed = nullptr;  // 8-bit copy of deeper pixels for upload
    size_t m_narrowedBytes = 0;
};

// The standard player kind (2) whose shown view follows an explicit codec
// setting: a 32-bit value whose bits 16 to 30 name a stereo view. The
// visualizer asks a player for it by type; no player of this system has it,
// so the visualizer treats the kind as unavailable.
class OpenGLPlayerStandard2DExplicitCodecSetting {
public:
    virtual ~OpenGLPlayerStandard2DExplicitCodecSetting() = default;
    virtual uint32_t getExplicitCodecSetting() const = 0;
    virtual void setExplicitCodecSetting(uint32_t setting) = 0;
};

class OpenGLPlayerActivePageFlip3D : public OpenGLPlayer {
public:
    explicit OpenGLPlayerActivePageFlip3D(const OpenGLPlayerCreateInfo* info);
    bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) override;
    bool showStackedStereoFrame(const openglplayer::Image* image) override;
    int kind() const override { return 5; }
};

// Abstract: each interlacing direction gives its own showFrame and kind.
class OpenGLPlayerPassiveInterlaced3D : public OpenGLPlayer {
public:
    bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) override = 0;
    bool showStackedStereoFrame(const openglplayer::Image* image) override;
    int kind() const override = 0;
    int orientation() const { return m_orientation; }

protected:
    // 0 horizontal, 1 vertical; any other value fails every frame.
    OpenGLPlayerPassiveInterlaced3D(const OpenGLPlayerCreateInfo* info, int orientation);
    // The pair check, then the window and orientation steps, and present.
    bool showPassivePair(const openglplayer::Image* left, const openglplayer::Image* right);

private:
    // The window and orientation steps, then present.
    bool finishPassive(const Eyes& eyes);
    int m_orientation;
};

class OpenGLPlayerPassiveInterlacedHorizontal3D : public OpenGLPlayerPassiveInterlaced3D {
public:
    explicit OpenGLPlayerPassiveInterlacedHorizontal3D(const OpenGLPlayerCreateInfo* info)
        : OpenGLPlayerPassiveInterlaced3D(info, 0) {}
    bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) override;
    int kind() const override { return 3; }
};

class OpenGLPlayerPassiveInterlacedVertical3D : public OpenGLPlayerPassiveInterlaced3D {
public:
    explicit OpenGLPlayerPassiveInterlacedVertical3D(const OpenGLPlayerCreateInfo* info)
        : OpenGLPlayerPassiveInterlaced3D(info, 1) {}
    bool showFrame(const openglplayer::Image* left, const openglplayer::Image* right) override;
    int kind() const override { return 4; }
};

// Each makes its kind and returns it (the caller owns it) when it is valid,
// else null.
OpenGLPlayer* createOpenGLPlayerStandard2D(const OpenGLPlayerCreateInfo& info);
OpenGLPlayer* createOpenGLPlayerActivePageFlip3D(const OpenGLPlayerCreateInfo& info);
OpenGLPlayer* createOpenGLPlayerPassiveInterlacedHorizontal3D(const OpenGLPlayerCreateInfo& info);
OpenGLPlayer* createOpenGLPlayerPassiveInterlacedVertical3D(const OpenGLPlayerCreateInfo& info);
