/*
 * Asks libavcodec for a decoder by codec id; a null answer means none.
 */
#include "sdk-core/hevcprobe/hevc_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

bool isHevcDecoderAvailable() { return avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr; }

bool IsH264DecoderAvailable() { return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr; }
