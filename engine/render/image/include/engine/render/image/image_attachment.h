#pragma once
// Something a render node attaches to its layer (a codec effect object, a
// mask for the compositor's slice workers): the node, and later its image,
// owns it and destroys it through this destructor.
class TRMediaPlayerImageAttachment {
public:
    virtual ~TRMediaPlayerImageAttachment() = default;
};
