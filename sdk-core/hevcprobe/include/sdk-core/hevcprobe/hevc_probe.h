#pragma once
// Whether libavcodec has an HEVC (H.265) or an H.264 decoder. Each asks FFmpeg
// on every call (cheap: a look-up in its built-in codec list); thread-safe.
bool isHevcDecoderAvailable();
bool IsH264DecoderAvailable();
