/*
 * Serves the picture and sound of an AVI file from the headers and index that parseAviRiff puts
 * into avi. A successful open has to come first; the getters then answer from those headers or
 * with fixed values. Video reads look a frame up in the index and fetch it through the block file
 * in whole sectors. Sound reads continue where the last one ended and seek when another frame is
 * asked for. The track argument of the sound methods is ignored, as one audio stream is kept.
 */
#include "engine/import/avi_file_reader.h"

#include "engine/import/audio_chunk.h"
#include "engine/import/sample_buffer.h"

using namespace TessarinQuickTime64Atom;

TRMediaPlayerAVIFileReader::~TRMediaPlayerAVIFileReader() { avi.close(); }

TRStatus TRMediaPlayerAVIFileReader::open(const std::string& newPath) {
    if (parseAviRiff(avi, newPath) != kAviOk || !avi.file() || !avi.blockFile()) return kTRCannotOpen;
    // readAudio skips its seek when the requested frame equals m_audioPosition, so this counter
    // and the stream's real position must start out together.
    m_audioPosition = 0;
    if (avi.audio.found) avi.audio.seekToStart(avi.file());
    path = newPath;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::close() {
    avi.close();
    return kTROk;
}

bool TRMediaPlayerAVIFileReader::hasVideo() { return avi.video.found; }
bool TRMediaPlayerAVIFileReader::hasAudio() { return avi.audio.found; }

TRStatus TRMediaPlayerAVIFileReader::getCodec(uint32_t* code) {
    if (!code) return kTRBadArgument;
    *code = avi.video.getCodec();
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getFrameSize(uint32_t* width, uint32_t* height) {
    if (width) *width = uint32_t(avi.video.bitmap.width);
    if (height) *height = uint32_t(avi.video.bitmap.height);
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getFrameRate(uint32_t* frameDuration, uint32_t* timeScale) {
    // AVI stores frames per second as rate / scale, so scale is the length of one frame in units
    // of 1/rate second: 1001 and 30000 give about 29.97.
    if (!frameDuration || !timeScale) return kTRCannotOpen;
    *frameDuration = avi.video.header.scale;
    *timeScale = avi.video.header.rate;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getFrameCount(uint32_t* count) {
    if (!count) return kTRBadArgument;
    *count = avi.totalFrames();
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getPixelAspect(uint32_t* horizontal, uint32_t* vertical) {
    if (horizontal) *horizontal = 1;
    if (vertical) *vertical = 1;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::readVideoSample(uint32_t frameIndex, TRMediaPlayerSampleBuffer* buffer) {
    if (!buffer) return kTRBadArgument;
    BlockFileIO* block = avi.blockFile();
    if (!block || avi.video.ensureIndex(avi.file()) != kAviOk) return kTRCannotOpen;
    uint64_t offset = 0;
    uint32_t size = 0;
    if (avi.video.activeIndex().lookup(frameIndex, &offset, &size) != kAviOk) return kTRCannotOpen;
    size &= 0x7FFFFFFF;  // the top bit marks key frames
    // An index entry without bytes gets its own status, so a caller can tell it from a failed
    // read.
    if (size == 0) return kTREmptySample;
    // A damaged index must not make us take memory the file cannot fill.
    uint64_t fileSize = 0;
    // The offset is compared with the file size first; otherwise the unsigned subtraction could
    // wrap and let a bad entry through.
    if (avi.file()->GetSize(&fileSize) || size > kTRMaxVideoSampleBytes || offset > fileSize ||
        size > fileSize - offset)
        return kTRCannotOpen;
    if (buffer->reserveForRead(size, offset, sectorSize) != kTROk) return kTRCannotOpen;
    // The read starts on a sector boundary and covers whole sectors. With 512-byte sectors, offset
    // 1300 and size 1000, inSector is 276 and readLength is 1536, read from file position 1024.
    const uint64_t alignment = sectorSize ? sectorSize : 512;
    const uint64_t inSector = offset % alignment;
    const uint64_t readLength = (size + inSector + alignment - 1) / alignment * alignment;
    // The sample will begin inSector bytes into the storage, so the buffer's own readOffset must
    // agree, and the rounded-up length must fit.
    if (inSector != uint64_t(buffer->readOffset) || readLength > uint64_t(buffer->getCapacity()) || !buffer->storage())
        return kTRCannotOpen;
    uint64_t got = 0;
    // The last sector of the file comes back short; the sample must be whole.
    if (block->ReadAt(buffer->storage(), readLength, &got, offset - inSector) != 0 || got < inSector + size)
        return kTRCannotOpen;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioSampleSize(uint32_t, uint32_t* size) {
    if (size) *size = avi.audio.header.sampleSize;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioBitsPerSample(uint32_t, uint16_t* bits) {
    if (bits) *bits = avi.audio.format.bitsPerSample;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioBytesPerFrame(uint32_t, uint32_t* bytes) {
    if (bytes) *bytes = uint32_t(int16_t(avi.audio.format.channels)) * avi.audio.header.sampleSize;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioChannelCount(uint32_t, uint32_t* channels) {
    if (channels) *channels = uint32_t(int16_t(avi.audio.format.channels));
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioTrackCount(uint32_t* count) {
    if (count) *count = 1;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioSampleRate(uint32_t, uint32_t* rate) {
    // The division is by a value from the file, so a zero scale is refused. The result is a whole
    // number: 192000 / 4 gives 48000.
    if (avi.audio.header.scale == 0) return kTRCannotOpen;
    if (rate) *rate = avi.audio.header.rate / avi.audio.header.scale;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioCodec(uint32_t, uint32_t* code) {
    if (code) *code = avi.audio.header.handler;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioLength(uint32_t, uint64_t* samples) {
    if (samples) *samples = avi.audio.header.length;
    return kTROk;
}

TRStatus TRMediaPlayerAVIFileReader::getAudioByteOrder(uint32_t, int32_t* order) {
    if (order) *order = 1;
    return kTROk;
}

// Fills the chunk with up to frameCount frames from firstFrame. Asking for zero frames still
// configures the chunk and may seek, but ends in kTRCannotOpen because nothing was read.
TRStatus TRMediaPlayerAVIFileReader::readAudio(uint32_t, uint64_t firstFrame, uint32_t frameCount,
                                               TRMediaPlayerAudioChunk* chunk) {
    if (!chunk) return kTRBadArgument;
    uint32_t channels = 0, rate = 0;
    uint16_t bits = 0;
    int32_t order = 0;
    if (TRStatus s = getAudioChannelCount(0, &channels); s != kTROk) return s;
    if (TRStatus s = getAudioSampleRate(0, &rate); s != kTROk) return s;
    if (TRStatus s = getAudioBitsPerSample(0, &bits); s != kTROk) return s;
    if (TRStatus s = getAudioByteOrder(0, &order); s != kTROk) return s;
    // The stream's sample size is the frame size the index reader delivers.
    const uint32_t frameBytes = avi.audio.header.sampleSize;
    // The chunk is laid out before the stream is touched, since readSamples writes straight into
    // its data; a failure here leaves the position unchanged.
    if (TRStatus s = configurePcmChunk(chunk, frameCount, channels, rate, bits, order, frameBytes); s != kTROk)
        return s;

    if (firstFrame != m_audioPosition) {
        ++m_audioSeeks;
        if (avi.audio.seekToSample(avi.file(), firstFrame, frameBytes) != kAviOk) return kTRCannotOpen;
        // The reader stands where the seek put it, whatever the read gives.
        m_audioPosition = firstFrame;
    }
    uint32_t read = 0;
    const uint32_t status = frameCount ? avi.audio.readSamples(chunk->data(), frameCount, frameBytes, &read)
                                       : kAviOk;
    // Advances by what was delivered, not by what was asked, so a following read after a short one
    // still matches the stream.
    m_audioPosition += read;
    if (status != kAviOk && read == 0) return kTRCannotOpen;
    if (read == 0) return kTRCannotOpen;
    // A short read counts as success even if the reader reported an error; the chunk is cut to the
    // frames that arrived.
    if (read < frameCount) chunk->setFrameCount(read);
    return kTROk;
}
