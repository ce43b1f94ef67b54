#pragma once
// Per-node image effects of the render pipeline's effect stage: an effect
// property travels with a render node (as one of its attachments) and says
// what to apply; an effect is made from it for one image size and format and
// applies it frame by frame. One thread uses an effect at a time (the effect
// stage holds its lock around all effect work).
#include <cstdint>

#include "engine/render/image/engine_status.h"
#include "engine/render/image/image_attachment.h"

class TRMediaPlayerImage;
class TRMediaPlayerPlayListRenderInfoTimeMapper;

class TRMediaPlayerEffectProperty : public TRMediaPlayerImageAttachment {
public:
    ~TRMediaPlayerEffectProperty() override = default;
    // The effect kind: a four-character code, first character in the top byte.
    virtual uint32_t getTypeTag() const = 0;
};

class TRMediaPlayerEffect {
public:
    virtual ~TRMediaPlayerEffect() = default;
    // Applies the effect from source to destination (same size and format) at
    // the mapper's frame: 0 done, 1 not ready, 2 a missing argument or unlike
    // images, 5 any other failure (the destination's pixels are then undefined).
    virtual TRStatus apply(TRMediaPlayerImage* source, TRMediaPlayerImage* destination,
                           TRMediaPlayerPlayListRenderInfoTimeMapper* mapper) = 0;
    // Whether the effect already stands for the property on that image.
    virtual bool matchesProperty(const TRMediaPlayerImage* image, const TRMediaPlayerEffectProperty* property) = 0;
    virtual bool isCompatible(uint32_t width, uint32_t height, int32_t pixelType, int32_t bits) = 0;
    // Takes newer data from the property; false when the effect must be made anew.
    virtual bool updateProperty(const TRMediaPlayerImage* image, const TRMediaPlayerEffectProperty* property) = 0;
    virtual uint32_t getTypeTag() const = 0;
    virtual bool isReady() const = 0;

    // Written by the effect stage: images passed since this effect was last used,
    // and the render info's effect mode.
    int32_t idleCounter = 0;
    int32_t modeFlag = 0;
};
