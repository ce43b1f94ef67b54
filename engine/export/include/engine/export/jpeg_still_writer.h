#pragma once
// The single-JPEG writer: every frame it receives becomes one JPEG still at
// the shared state's current file name (the driver names each cadence
// node's file before its frame). The file is start-of-image, an APP1 Exif
// block (make "Kavex", orientation 1, pixel size, sRGB) and baseline data of
// quality 100, without a JFIF segment.
//
// Its Start sets no started flag: the driver names every cadence file while
// the writer runs.
//
// Codes beyond the chain-fed ones: 6 no Exif block (or one over 65533
// bytes), 7 the file cannot be opened, 5 a short write.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/export/chain_fed_writer.h"

class TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG
    : public TRMediaPlayerExporterEncoderFileWriterAbstractedChain {
public:
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG();
    ~TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG() override;

    // Each still is written whole under a temporary name and then given its own. A cancelled or failed
    // export removes the stills it wrote: it leaves nothing.
    TRStatus Stop() override;
    TRStatus Cancel() override;
    TRStatus Abort(TRStatus) override;
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override;
    bool SupportsAudio() override { return false; }
    bool IsValid() override;
    TRStatus Start() override;
    // The still's capture time ("YYYY:MM:DD HH:MM:SS") for its Exif; none when empty.
    void setCaptureTime(const std::string& when) { m_captureTime = when; }

protected:
    // Checks the writer and the set, then selects and checks the frame's
    // image as the writers of stills do.
    TRStatus selectStillImage(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerImage** out);
    // Converts, compresses and writes one image to the current file name.
    TRStatus writeJpeg(const TRMediaPlayerImage* image);
    // Removes the stills this export wrote.
    void removeWritten();

private:
    std::unique_ptr<TRMediaPlayerImage> m_rgb;
    std::vector<std::string> m_written;  // the stills of this export, until it ends
    bool m_stillValid = false;
    std::string m_captureTime;
};

// The Exif block of an exported still (the bytes after the APP1 length: "Exif",
// two zeros, then the TIFF structure), with the capture time as its original and
// digitized times when one is given; empty when libexif cannot build it.
std::vector<uint8_t> buildStillExif(int32_t width, int32_t height, const std::string& captureTime = std::string());
// Whether the text is an Exif date and time, "YYYY:MM:DD HH:MM:SS".
bool isExifDateTime(const std::string& text);

