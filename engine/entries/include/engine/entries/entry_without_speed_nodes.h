#pragma once
// The speed-node edits of an entry that always plays at its own speed (a
// source whose length its creator sets): each answers 4 and changes nothing.
// A class of its own between the variable-length bases and their audible or
// visual base, so that one set of refusals serves both families; nothing
// reads the class tree by name.
#include <cstdint>

#include "engine/render/image/engine_status.h"

template <class Base>
class TRMediaPlayerPlayListEntryWithoutSpeedNodes : public Base {
public:
    TRStatus insertSpeedNodeAfter(uint32_t) override { return kTRNotAllowed; }
    TRStatus setSpeedNodePosition(uint32_t, double) override { return kTRNotAllowed; }
    TRStatus setSpeedNodeSpeed(uint32_t, double) override { return kTRNotAllowed; }
    TRStatus setSpeedNode(uint32_t, double, double) override { return kTRNotAllowed; }
    TRStatus removeSpeedNode(uint32_t) override { return kTRNotAllowed; }

protected:
    TRMediaPlayerPlayListEntryWithoutSpeedNodes() = default;
    TRMediaPlayerPlayListEntryWithoutSpeedNodes(const TRMediaPlayerPlayListEntryWithoutSpeedNodes&) = default;
    TRMediaPlayerPlayListEntryWithoutSpeedNodes& operator=(const TRMediaPlayerPlayListEntryWithoutSpeedNodes&) =
        default;
};
