#pragma once
// The render description that the play list fills: of one output frame
// (TRMediaPlayerPlayListRenderInfoVisual) or of one block of audio
// (TRMediaPlayerPlayListRenderInfoAudible). Either is deleted through this base.
class TRMediaPlayerPlayListRenderInfo {
public:
    virtual ~TRMediaPlayerPlayListRenderInfo() = default;
};
