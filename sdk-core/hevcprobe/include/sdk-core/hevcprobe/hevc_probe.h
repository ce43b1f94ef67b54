#pragma once
// True when libavcodec has an HEVC (H.265) decoder. Asks FFmpeg on every call
// (cheap: a look-up in its built-in codec list); thread-safe.
bool IsHevcDecoderAvailable();
