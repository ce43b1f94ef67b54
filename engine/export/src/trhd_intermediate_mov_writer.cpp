/*
 * Builds a component-fed writer from a TRHD video encoder, an uncompressed audio encoder and a MOV
 * container, all made in the constructor. If one of them cannot be allocated or is not valid,
 * nothing is installed and the writer is not marked valid.
 */
#include "engine/export/trhd_intermediate_mov_writer.h"

#include <memory>
#include <new>

#include "engine/export/encoder_pcm.h"
#include "engine/export/mov_file_writer.h"

TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV::TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV(
    uint32_t quality) {
    std::unique_ptr<TRMediaPlayerEncoderTRHD> video(new (std::nothrow) TRMediaPlayerEncoderTRHD(quality, this));
    std::unique_ptr<TRMediaPlayerEncoderAudibleUncompressed> audio(new (std::nothrow)
                                                                       TRMediaPlayerEncoderAudibleUncompressed(this));
    std::unique_ptr<TRMediaPlayerFileWriterMOV> container(new (std::nothrow) TRMediaPlayerFileWriterMOV());
    if (!video || !video->IsValid() || !audio || !audio->IsValid() || !container || !container->IsValid()) return;
    // The pointer is read before the move because installComponents takes ownership. It is stored
    // only on success, when the encoder is known to live in the writer.
    TRMediaPlayerEncoderTRHD* kept = video.get();
    m_valid = installComponents(std::move(video), std::move(audio), std::move(container)) == kTROk;
    if (m_valid) m_video = kept;
}

TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV::~TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV() {
    Stop();
}

void TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV::setCoreCountQuery(
    TRMediaPlayerEncoderTRHD::CoreCountQuery query) {
    if (m_video) m_video->setCoreCountQuery(query);
}
