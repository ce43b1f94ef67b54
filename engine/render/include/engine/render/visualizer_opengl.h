#pragma once
// Video outputs of the player controller. TRMediaPlayerVisualizer is what the
// controller and its presenter threads call; TRMediaPlayerVisualizerOpenGL
// shows engine images through an OpenGL player (2D or a stereo kind) on the
// page's view.
//
// Thread-safety: a visualizer holds no lock of its own. It is drawn and
// presented from one presenter thread; the geometry queries may come from
// another, and the player serialises its surface with its own lock.
#include <cstdint>

#include "engine/render/image/engine_status.h"

class OpenGLPlayer;
struct OpenGLPlayerCreateInfo;
class TRMediaPlayerImage;

class TRMediaPlayerVisualizer {
public:
    virtual ~TRMediaPlayerVisualizer() = default;
    // Shows left (and right, for stereo outputs; null draws left twice).
    virtual TRStatus draw(const TRMediaPlayerImage* left, const TRMediaPlayerImage* right) = 0;
    virtual TRStatus present() = 0;
    virtual TRStatus clear() = 0;
    // A view point to its 0..1 position in a frameWidth x frameHeight frame.
    virtual TRStatus mapViewPointToImage(double viewX, double viewY, uint32_t frameWidth, uint32_t frameHeight,
                                         double pixelAspect, double* x, double* y) = 0;
    virtual TRStatus getViewSize(int32_t* width, int32_t* height) = 0;
    // The size a width x height frame takes, fitted into the view.
    virtual TRStatus getDisplayedSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) = 0;
    // 1: one picture a frame; 2: a left/right pair; else the key of the one
    // image wanted, with 0x100000 as a marker outside the key.
    virtual uint32_t getOutputFlags() = 0;
    virtual bool isPresentDeferred() { return false; }
    virtual TRStatus setPresentDeferred(bool) { return kTRNotSupported; }
    virtual TRStatus setSwapEyes(bool) { return kTRNotSupported; }
    virtual TRStatus setCodecSetting(uint8_t) { return kTRNotSupported; }
    virtual TRStatus show() { return kTRNotSupported; }
    virtual TRStatus hide() { return kTRNotSupported; }
    virtual TRStatus maximize() { return kTRNotSupported; }
    virtual TRStatus minimize() { return kTRNotSupported; }
    virtual TRStatus beginPresenting() { return kTROk; }
    virtual TRStatus endPresenting() { return kTROk; }
};

// The view key a codec setting asks for (bits 16 to 29; 8 when none), with
// the 0x100000 marker when bit 0x40000000 is set.
uint32_t outputKeyForCodecSetting(uint32_t setting);

class TRMediaPlayerVisualizerOpenGL : public TRMediaPlayerVisualizer {
public:
    // Kind 1 2D, 3 passive horizontal, 4 passive vertical, 5 active page
    // flip; null for any other kind or a player that cannot be made.
    static TRMediaPlayerVisualizerOpenGL* create(int kind, const OpenGLPlayerCreateInfo& surface);
    // Over a player made elsewhere (owned from now on; may be null).
    explicit TRMediaPlayerVisualizerOpenGL(OpenGLPlayer* player);
    ~TRMediaPlayerVisualizerOpenGL() override;
    TRMediaPlayerVisualizerOpenGL(const TRMediaPlayerVisualizerOpenGL&) = delete;
    TRMediaPlayerVisualizerOpenGL& operator=(const TRMediaPlayerVisualizerOpenGL&) = delete;

    // Every operation answers 1 without a player and 5 when the player fails.
    TRStatus draw(const TRMediaPlayerImage* left, const TRMediaPlayerImage* right) override;
    TRStatus present() override;
    TRStatus clear() override;
    TRStatus mapViewPointToImage(double viewX, double viewY, uint32_t frameWidth, uint32_t frameHeight,
                                 double pixelAspect, double* x, double* y) override;
    TRStatus getViewSize(int32_t* width, int32_t* height) override;
    TRStatus getDisplayedSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) override;
    uint32_t getOutputFlags() override;
    bool isPresentDeferred() override;
    TRStatus setPresentDeferred(bool deferred) override;
    TRStatus setSwapEyes(bool swap) override;
    TRStatus setCodecSetting(uint8_t value) override;
    TRStatus show() override;
    TRStatus hide() override;
    TRStatus maximize() override;
    TRStatus minimize() override;
    TRStatus beginPresenting() override;
    TRStatus endPresenting() override;

    OpenGLPlayer* player() const { return m_player; }

private:
    OpenGLPlayer* m_player;
};
