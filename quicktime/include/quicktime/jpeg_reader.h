#pragma once
// What the system needs from a JPEG still without decoding it: dimensions, Exif
// date, camera make/model/firmware, GPS position, field-of-view class, the maker's
// APP6 block, the scan position and the Multi-Picture preview. Every offset and
// count in the Exif and MPF data is checked against its segment. Not thread-safe.
//
// Results: 0; 2 dimensions before a walk; 4 no memory; 7 read error or invalid
// marker or truncated file; 9 not supported; 10 already open; 12 preview asked
// before a walk; 14 a second start-of-image; 15 TIFF number not 42; 16 byte order
// neither "II" nor "MM"; 17 no end-of-image; 18 no preview.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quicktime/file_io.h"

namespace TessarinQuickTime64Atom {

struct ScreennailBuffer {
    std::vector<uint8_t> bytes;
};

class KXMediaFileReaderJPEG {
public:
    KXMediaFileReaderJPEG() = default;
    ~KXMediaFileReaderJPEG() { Close(); }
    KXMediaFileReaderJPEG(const KXMediaFileReaderJPEG&) = delete;
    KXMediaFileReaderJPEG& operator=(const KXMediaFileReaderJPEG&) = delete;

    uint32_t Open(const std::string& path);
    // Walks a caller's open file (not owned); 7 when another file is attached.
    uint32_t ParseFile(FileIO* file);
    uint32_t Close();
    uint32_t GetDimensions(int32_t* w, int32_t* h) const;
    uint32_t GetScreennailDimensions(int32_t* w, int32_t* h);
    const ScreennailBuffer* GetScreennail();
    uint32_t CopyScreennail(std::vector<uint8_t>* out);
    // Loads the preview: the second image of the Multi-Picture index, or, without
    // one, the preview split over APP2 segments (at most 1 MiB).
    uint32_t ReadScreennail();
    // Walks the preview's markers for its dimensions.
    uint32_t ParseMarkers();

    int32_t width = -1, height = -1;
    int32_t previewWidth = -1, previewHeight = -1;
    bool makerCamera = false;
    std::string make, dateText, modelName, firmwareText;
    std::vector<uint8_t> description, makerNote, makerBlock;
    int32_t focalLength35mm = 0;
    int32_t fieldOfViewClass = 0;  // 1 wide, 2 medium, 3 narrow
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
    int64_t scanOffset = 0, scanLength = 0;
    int64_t firstApp2Offset = 0;

private:
    uint32_t walk(FileIO& f, uint64_t fileSize);
    uint32_t parseExif(const std::vector<uint8_t>& segment, bool preview);
    void decodeFirmware();
    uint32_t readSplitScreennail();
    void decodeSettings();

    int64_t m_mpfOffset = 0;  // the APP2 segment that holds the Multi-Picture index
    FileIO* m_file = nullptr;
    std::unique_ptr<FileIO> m_ownedFile;
    ScreennailBuffer m_preview;
};

}  // namespace TessarinQuickTime64Atom
