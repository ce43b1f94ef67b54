/*
 * Writes encoded video, with or without sound tracks, into a QuickTime movie. One of the two open
 * calls comes first, then samples, then Close, which finishes the movie and commits the file.
 * m_writer builds the container, while m_output owns the file on disk and is created by the opener
 * when m_writer opens a path. A failed open, Discard or destruction drops m_output without a
 * commit.
 */
#include "engine/export/mov_file_writer.h"

#include <unistd.h>

#include <new>

#include "engine/export/encoder.h"
#include "engine/export/export_paths.h"
#include "engine/import/sample_buffer.h"
#include "sdk-core/gcore/logger.h"

namespace {

// Tested before the file is opened, so a depth such as 9 is refused without creating anything.
bool videoDepthTaken(uint32_t bits) { return bits == 8 || bits == 10 || bits == 12 || bits == 13 || bits == 16; }

// The size starts at 0 and negatives are clamped to 0, since -1 converted to uint64_t would become
// a length of about 1.8e19 bytes.
TRQuickTimeWriter::Buffer wrap(TRMediaPlayerSampleBuffer* buffer) {
    int64_t size = 0;
    buffer->getSampleSize(&size);
    return {buffer->data(), uint64_t(size > 0 ? size : 0)};
}

}  // namespace

// A failed allocation leaves m_valid false instead of throwing, and the public calls then return
// kTRNotValid before touching m_writer.
TRMediaPlayerFileWriterMOV::TRMediaPlayerFileWriterMOV() : m_writer(new (std::nothrow) Writer()) {
    m_valid = m_writer != nullptr;
    // Always a new file where the export's check looked, under a temporary name until finished.
    if (m_valid)
        m_writer->fileWriter().setOpener([this](const std::string& path) {
            m_output = std::make_unique<ExportOutputFile>(path);
            // The writer gets a duplicate descriptor, so closing it leaves m_output's own one open
            // for the commit. A result of -1 reports the failure to the writer.
            return m_output->open() < 0 ? -1 : ::dup(m_output->fd());
        });
}

// A movie that was not closed is dropped here, so Close must run first for the file to be kept.
TRMediaPlayerFileWriterMOV::~TRMediaPlayerFileWriterMOV() {
    if (m_valid) Discard();
}

// The writer's own failure lines carry the container's raw result (a file
// write's error or the movie step's code), which the 5 the caller gets hides.
TRStatus TRMediaPlayerFileWriterMOV::failOpen(uint32_t result, const char* step) {
    KX_LOG_ERROR("TRMediaPlayerFileWriterMOV: %s failed (0x%X)\n", step, result);
    // Without this m_output would stay set, and a later Close would try to finish the half-opened
    // movie.
    Discard();
    return kTRFailed;
}

TRStatus TRMediaPlayerFileWriterMOV::Discard() {
    if (!m_valid) return kTRNotValid;
    // The result is ignored because the output is dropped uncommitted either way.
    if (m_writer->isOpen()) m_writer->Finish(0, 0, 0);
    m_output.reset();
    return kTROk;
}

TRStatus TRMediaPlayerFileWriterMOV::OpenVideoOnly(const std::string& path, uint32_t width, uint32_t height,
                                                   uint32_t frameDuration, uint32_t timeScale, uint32_t bitDepth,
                                                   double /*pictureAspectRatio*/, TRMediaPlayerEncoder* videoEncoder) {
    if (!m_valid) return kTRNotValid;
    if (!videoEncoder) return kTRBadArgument;
    if (m_writer->isOpen()) return kTRAlreadySetUp;
    if (!videoDepthTaken(bitDepth)) return kTRBadArgument;
    if (uint32_t r = m_writer->OpenFile(path)) return failOpen(r, "opening the file");
    if (uint32_t r = m_writer->AddVideoTrack(width, height, frameDuration, timeScale, uint16_t(bitDepth),
                                             videoEncoder->GetCodecType(), videoEncoder->GetVendor(),
                                             videoEncoder->GetSampleDescriptionVersion(),
                                             videoEncoder->GetCompressorName()))
        return failOpen(r, "the video track");
    // The duration is in timeScale units: 1001 at a scale of 30000 is about 33.4 ms a frame.
    m_writer->setVideoSampleDuration(frameDuration);
    return kTROk;
}

TRStatus TRMediaPlayerFileWriterMOV::OpenWithAudio(const std::string& path, uint32_t width, uint32_t height,
                                                   uint32_t frameDuration, uint32_t timeScale, uint32_t bitDepth,
                                                   double pictureAspectRatio, TRMediaPlayerEncoder* videoEncoder,
                                                   uint32_t trackCount, uint32_t channelCount, uint32_t sampleRate,
                                                   uint32_t bitsPerSample, uint32_t byteOrder,
                                                   TRMediaPlayerEncoderAudible* audioEncoder) {
    if (!m_valid) return kTRNotValid;
    if (!videoEncoder || !audioEncoder) return kTRBadArgument;
    // Has to be tested here and not left to OpenVideoOnly: its refusal would lead to the Discard
    // below, which would throw away the movie already being written.
    if (m_writer->isOpen()) return kTRAlreadySetUp;
    if (sampleRate != 44100 && sampleRate != 48000) return kTRBadArgument;
    // Zero stands for a sample size the writer does not take.
    if (TRQuickTimeWriter::bytesPerSoundSample(bitsPerSample) == 0) return kTRBadArgument;
    const uint32_t bytesPerSample = TRQuickTimeWriter::bytesPerSoundSample(bitsPerSample);
    // Its own refusals too (a video depth it does not take) are this open's failure.
    if (TRStatus s = OpenVideoOnly(path, width, height, frameDuration, timeScale, bitDepth, pictureAspectRatio,
                                   videoEncoder)) {
        // Covers refusals that return before failOpen. Where failOpen has already discarded,
        // m_output is empty and the second call has nothing left to drop.
        Discard();
        return kTRFailed;
    }
    // A byte order other than 1 or 2 is refused here, once the file exists.
    if (uint32_t r = m_writer->AddSoundTracks(trackCount, uint16_t(channelCount), bytesPerSample,
                                              uint16_t(bitsPerSample), sampleRate, audioEncoder->GetCodecType(),
                                              byteOrder))
        return failOpen(r, "the sound tracks");
    return kTROk;
}

// A failed write is logged and reported but leaves the movie open, so the caller chooses between
// Discard and Close. WriteAudioSamples does the same.
TRStatus TRMediaPlayerFileWriterMOV::WriteVideoSample(TRMediaPlayerSampleBuffer* buffer) {
    if (!m_valid) return kTRNotValid;
    if (!m_writer->isOpen()) return kTRNotAllowed;
    if (!buffer) return kTRBadArgument;
    if (uint32_t r = m_writer->PutVideoSample(wrap(buffer), 0)) {
        KX_LOG_ERROR("TRMediaPlayerFileWriterMOV: a video sample was not written (0x%X)\n", r);
        return kTRFailed;
    }
    return kTROk;
}

TRStatus TRMediaPlayerFileWriterMOV::WriteAudioSamples(TRMediaPlayerSampleBuffer* buffer, uint32_t track,
                                                       uint32_t count) {
    if (!m_valid) return kTRNotValid;
    if (!m_writer->isOpen()) return kTRNotAllowed;
    if (!buffer) return kTRBadArgument;
    if (uint32_t r = m_writer->PutSoundSamples(wrap(buffer), track, count)) {
        KX_LOG_ERROR("TRMediaPlayerFileWriterMOV: sound was not written (0x%X)\n", r);
        return kTRFailed;
    }
    return kTROk;
}

TRStatus TRMediaPlayerFileWriterMOV::Close() {
    if (!m_valid) return kTRNotValid;
    // A second Close, or one after Discard, ends here with success, because both leave m_output
    // empty.
    if (!m_output) return kTROk;  // nothing open
    const uint32_t r = m_writer->Finish(0, 0, 0);
    // Read after Finish, which can itself write, and passed on before the commit so that m_output
    // knows of the error.
    if (const int err = m_writer->fileWriter().writeError()) m_output->failed(err);
    if (r != 0) {
        KX_LOG_ERROR("TRMediaPlayerFileWriterMOV: the file was not finished (0x%X)\n", r);
        m_output.reset();
        return kTRFailed;
    }
    // The commit comes last, once the container is complete, and its result decides what the
    // caller gets.
    const int err = m_output->commit();
    m_output.reset();
    return err == 0 ? kTROk : kTRFailed;
}
