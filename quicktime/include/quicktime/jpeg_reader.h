#pragma once
// What the system needs from a JPEG still without decoding it: dimensions, Exif
// dates, camera make/model/firmware, GPS position, field-of-view class, the
// maker's APP6 block, the scan position and the preview ("screennail") with its
// own dimensions. Every offset and count in the Exif and MPF data is checked
// against its segment. Not thread-safe.
//
// Results: 0; 2 dimensions before a walk; 4 no memory; 7 a read failed, the file
// ended before the walk did or does not end with its end-of-image marker, an
// invalid marker, another file object attached, or the preview could not be
// read; 9 not supported; 10 Open on a reader that is parsed or has a file; 12
// the preview asked for before a walk; 13 no firmware text to choose the
// preview's form; 14 a second start-of-image; 15 TIFF number not 42; 16 byte
// order neither "II" nor "MM"; 18 no preview. Only a baseline frame gives the
// dimensions.
// The walk's and the Exif parse's messages go to the standard error stream, the
// two GPS reference messages to standard output.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quicktime/file_io.h"
#include "quicktime/media_file_reader.h"

namespace TessarinQuickTime64Atom {

// The still-reader interface.
class KXMediaFileReaderStill : public KXMediaFileReader {
public:
    virtual ~KXMediaFileReaderStill() = default;
    virtual uint32_t Open(const std::string& path) = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t GetDimensions(int32_t* w, int32_t* h) const = 0;
    virtual uint32_t ReservedQuery1() = 0;
    virtual uint32_t GetScreennailDimensions(int32_t* w, int32_t* h) = 0;
    virtual uint32_t ReservedQuery2() = 0;
};

class KXMediaFileReaderJPEG : public KXMediaFileReaderStill {
public:
    KXMediaFileReaderJPEG() = default;
    ~KXMediaFileReaderJPEG() override { Close(); }
    KXMediaFileReaderJPEG(const KXMediaFileReaderJPEG&) = delete;
    KXMediaFileReaderJPEG& operator=(const KXMediaFileReaderJPEG&) = delete;

    uint32_t Open(const std::string& path) override;
    uint32_t Close() override;
    uint32_t GetDimensions(int32_t* w, int32_t* h) const override;
    uint32_t ReservedQuery1() override { return 9; }
    // Loads the preview when needed (18 without one) and walks it once.
    uint32_t GetScreennailDimensions(int32_t* w, int32_t* h) override;
    uint32_t ReservedQuery2() override { return 9; }
    // The preview buffer inside the reader (loaded first when needed; its bytes may be empty).
    virtual const ScreennailBuffer* GetScreennail();
    // A new buffer holding a copy of the preview, freed with FreeBuffer; 18 without one.
    virtual uint32_t CopyScreennail(ScreennailBuffer** out);
    virtual uint32_t FreeBuffer(ScreennailBuffer* buffer);

    // Walks a caller's open file (not owned); 7 when another file is attached.
    uint32_t ParseFile(FileIO* file);
    // Loads the preview, in the form the firmware text says: from the first
    // family's fourth generation on, the second image of the Multi-Picture
    // index that the first APP2 segment holds; before it, the preview split over
    // APP2 segments (at most 1 MiB). 12 before a walk, 13 without a firmware
    // text, 18 without an APP2 segment or a preview.
    uint32_t ReadScreennail();
    // Walks the preview's markers for its dimensions and its own Exif block.
    uint32_t ParseMarkers();
    // The capture date: Exif DateTimeOriginal, else DateTimeDigitized, else
    // DateTime; empty when the file has none of them.
    std::string captureDateText() const;
    // The still's sub-type from the maker note: 0 (none) to 6 (see photoType).
    int32_t getStillSubtype() const { return photoType; }
    // The camera's short name from the model table, else the Exif model text.
    std::string getCameraModelName() const { return modelShortName; }

    int32_t width = -1, height = -1;
    int32_t previewWidth = -1, previewHeight = -1;
    bool makerCamera = false;
    std::string make;
    std::string dateText;                              // Exif DateTime (tag 306)
    std::string dateTimeOriginal, dateTimeDigitized;   // Exif tags 36867 and 36868
    std::string modelName, modelShortName, firmwareText;
    std::vector<uint8_t> description, makerNote, makerBlock;
    int32_t focalLength35mm = 0;
    int32_t fieldOfViewClass = 0;  // 1 wide, 2 medium, 3 narrow
    int32_t orientation = 1;       // Exif Orientation (1 to 8; 1 when absent or out of range)
    bool gpsValid = false;
    double latitude = 0, longitude = 0;
    // From the firmware text ("HD5.01..."): family by its two-letter code, generation
    // digit, two-digit variant; -1 when absent. The model number follows from them.
    int32_t family = -1, generation = -1, variant = -1;
    int32_t modelNumber = 0;
    // Capture settings from the maker note (1-based codes, 0 not set).
    uint32_t settingsWords[2] = {0, 0};
    uint32_t settingsWordCount = 0;
    int32_t photoType = 0, photoInterval = 0, exposureSeconds = 0, whiteBalance = 0, sharpness = 0, isoLimit = 0;
    int32_t settingsCode = 0, settingsFlag = 0;
    bool bit16Flag = false, neutralColour = false, clariskFlag = false;
    double evCompensation = 0;
    bool parsed = false, previewLoaded = false, previewParsed = false;
    // The first scan's entropy-coded data: its offset and its length up to the
    // file's last two bytes. Offsets are 64-bit so that a file past 2 GiB cannot
    // wrap them negative.
    int64_t scanOffset = 0, scanLength = 0;
    int64_t firstApp2Offset = 0;

private:
    uint32_t walk(FileIO& f, uint64_t fileSize);
    uint32_t parseExif(const std::vector<uint8_t>& segment, bool preview);
    void decodeFirmware();
    void decodeModel(const std::string& model);
    uint32_t readSplitScreennail();
    uint32_t readMultiPictureScreennail();
    void decodeSettings();

    FileIO* m_file = nullptr;
    std::unique_ptr<FileIO> m_ownedFile;
};

}  // namespace TessarinQuickTime64Atom
