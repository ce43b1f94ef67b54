// JPEG stills: the scan's first bytes and length, the ImageDescription and a
// MakerNote whose byte 1 (a counter on the maker's cameras) is masked. The
// marker and Exif walk is the still reader's; its results map to ours.
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "quicktime/file_io.h"
#include "quicktime/jpeg_reader.h"
#include "zemi_internal.h"

using TessarinQuickTime64Atom::FileIO;
using TessarinQuickTime64Atom::KXMediaFileReaderJPEG;
using zemi_detail::collectBlock;

namespace {

constexpr uint32_t kScanBytes = 5120;

uint32_t mapJpegResult(uint32_t r) {
    switch (r) {
    case 0: return 0;
    case 4: return kZemiNoMemory;
    case 7: return kZemiJpegShortScan;
    case 8: return 5;
    case 14: return 9;
    case 15: return 11;
    case 16: return 10;
    case 17: return 12;
    default: return kZemiJpegUnreadable;
    }
}

}  // namespace

uint32_t JPEGMediaExtractor::Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    FileIO file;
    if (file.Open(path) != 0) return kZemiJpegUnreadable;
    return ExtractFromFile(&file, out);
}

uint32_t JPEGMediaExtractor::ExtractFromFile(FileIO* file, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    uint64_t fileSize = 0;
    if (!file || file->GetSize(&fileSize) != 0) return kZemiJpegUnreadable;
    KXMediaFileReaderJPEG reader;
    if (uint32_t r = reader.ParseFile(file)) return mapJpegResult(r);
    // No scan at all, or nothing between its start and the file's last two bytes.
    if (reader.scanOffset <= 0 || reader.scanLength <= 0) return kZemiJpegUnreadable;
    const uint64_t scanLength = uint64_t(reader.scanLength);
    const uint64_t want = scanLength < kScanBytes ? scanLength : kScanBytes;
    std::vector<uint8_t> scan(want);
    uint64_t got = 0;
    if (file->ReadAt(scan.data(), want, &got, uint64_t(reader.scanOffset)) != 0 || got < want)
        return kZemiJpegShortScan;

    ZemiDataCollector collector;
    collector.AppendInt32(uint32_t(scanLength));
    if (!reader.description.empty()) collector.AppendBytes(reader.description.data(), reader.description.size());
    if (!reader.makerNote.empty()) {
        std::vector<uint8_t> note = reader.makerNote;
        if (reader.makerCamera && note.size() > 1) note[1] = 0;
        collector.AppendBytes(note.data(), note.size());
    }
    collector.AppendBytes(scan.data(), scan.size());
    return collectBlock(collector, 169, out);
}
