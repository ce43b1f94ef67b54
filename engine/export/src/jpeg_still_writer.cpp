/*
 * Turns a video frame into a JPEG still with an Exif block and publishes it under its final path.
 * EncodeAndWrite picks the frame through selectStillImage, hands it to writeJpeg and recycles it
 * after success. writeJpeg feeds 8-bit BGRA pixels straight to the compressor or converts other
 * formats to RGB in m_rgb, then runs compressRows on a stream from ExportOutputFile. Committed
 * paths collect in m_written: Cancel and Abort delete those files, while Stop only forgets them,
 * so stills that should stay need Stop before any later Cancel.
 */
#include "engine/export/jpeg_still_writer.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "engine/export/export_paths.h"
#include "engine/import/media_file_utilities.h"
#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"

namespace {

// An APP1 segment's length field counts itself: 65535 - 2 bytes of payload.
constexpr size_t kMaxExifBytes = 65533;

// The manager must stay the first member: the library only keeps a pointer to it, and onJpegError
// casts that pointer back to the whole trap to reach the jump buffer.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// The library requires that an error_exit handler does not return, so this one leaves by jumping
// back to the setjmp in compressRows, which then returns false.
void onJpegError(j_common_ptr info) {
    // The library's default would exit the process.
    longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}

void silenceJpegMessage(j_common_ptr) {}

// Plain C state only between setjmp and the end: a longjmp skips destructors.
// Writes straight into the file: a short write stops the compressor as an error.
bool compressRows(const uint8_t* rgb, J_COLOR_SPACE space, int components, uint32_t width, uint32_t height,
                  size_t rowBytes, bool bottomUp, const uint8_t* exif, size_t exifBytes, FILE* out) {
    jpeg_compress_struct info;
    JpegErrorTrap trap;
    // jpeg_std_error fills in the whole manager, so the two handlers below have to be replaced
    // after it.
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = onJpegError;
    trap.manager.output_message = silenceJpegMessage;
    // Armed before the first compressor call, since a jump is only valid to a point already set.
    // An error in any later step lands here and frees the compressor's memory; the caller still
    // owns the stream.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    // Derives its settings from in_color_space, so that field must be set first. It also resets
    // the quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // No JFIF segment: the Exif APP1 follows the start-of-image marker, the
    // same bytes as cutting the library's JFIF segment out afterwards.
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    // Markers are accepted only between the start of compression and the first scanline.
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, unsigned(exifBytes));
    while (info.next_scanline < info.image_height) {
        // next_scanline counts output rows from the top. For a bottom-up image 4 rows high, output
        // row 0 reads stored row 3 and output row 3 reads stored row 0.
        const uint32_t y = bottomUp ? height - 1 - info.next_scanline : info.next_scanline;
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(y) * rowBytes);
        // This call advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

struct ExifDataDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Writes in whichever integer format the entry already has. A value of 70000 fits a LONG entry but
// makes a SHORT one return false instead of being cut to 16 bits. The Intel order must match the
// one buildStillExif sets on the data, or readers would see swapped bytes.
bool setLong(ExifData* data, int ifd, ExifTag tag, uint32_t value) {
    ExifEntry* e = TRMediaPlayerFileUtilities::getOrCreateExifEntry(data, ifd, tag);
    if (!e || !e->data) return false;
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2 && value <= 0xFFFF)
        exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, ExifShort(value));
    else if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
        exif_set_long(e->data, EXIF_BYTE_ORDER_INTEL, value);
    else
        return false;
    return true;
}

// Builds the entry by hand, with its text taken from the same allocator the entry will use to free
// it. The size and component count are 6: five letters and the terminating zero.
bool addMake(ExifData* data) {
    static const char kMake[] = "Kavex";
    ExifMem* mem = exif_mem_new_default();
    if (!mem) return false;
    ExifEntry* e = exif_entry_new_mem(mem);
    bool ok = false;
    if (e) {
        e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, sizeof kMake));
        if (e->data) {
            std::memcpy(e->data, kMake, sizeof kMake);
            e->size = sizeof kMake;
            e->components = sizeof kMake;
            e->format = EXIF_FORMAT_ASCII;
            e->tag = EXIF_TAG_MAKE;
            exif_content_add_entry(data->ifd[EXIF_IFD_0], e);
            ok = true;
        }
        // The IFD holds its own reference once the entry is added, so dropping the local ones
        // leaves the entry alive for as long as the data.
        exif_entry_unref(e);
    }
    exif_mem_unref(mem);
    return ok;
}

// Overwrites text in place and never grows the entry: a 19-character date needs 20 bytes with its
// terminator, and a smaller entry returns false.
bool setText(ExifData* data, int ifd, ExifTag tag, const std::string& text) {
    ExifEntry* e = TRMediaPlayerFileUtilities::getOrCreateExifEntry(data, ifd, tag);
    if (!e || !e->data || e->format != EXIF_FORMAT_ASCII || e->size < text.size() + 1) return false;
    std::memcpy(e->data, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

// Checks the shape only, not the calendar: "2024:05:17 09:30:00" passes, while "2024-05-17
// 09:30:00" fails at index 4, where a colon is expected.
bool isExifDateTime(const std::string& text) {
    static const char kForm[] = "dddd:dd:dd dd:dd:dd";
    if (text.size() != sizeof kForm - 1) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != kForm[i]) return false;
    return true;
}

// Returns an empty vector when any step fails, which writeJpeg treats as an error. A capture time
// in another form is no failure: the two date tags are just not filled in from it.
std::vector<uint8_t> buildStillExif(int32_t width, int32_t height, const std::string& captureTime) {
    std::unique_ptr<ExifData, ExifDataDeleter> data(exif_data_new());
    if (!data) return {};
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    // Creates the entries the specification requires for compressed images, so the data type and
    // byte order are set before it.
    exif_data_fix(data.get());
    if (!setLong(data.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, uint32_t(width)) ||
        !setLong(data.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, uint32_t(height)) ||
        !setLong(data.get(), EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, 1) ||
        !setLong(data.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1) || !addMake(data.get()))
        return {};
    if (isExifDateTime(captureTime) &&
        (!setText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, captureTime) ||
         !setText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, captureTime)))
        return {};
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &bytes, &size);
    // A save that yields no bytes leaves the pointer null, and the range is then empty.
    std::vector<uint8_t> block(bytes, bytes + (bytes ? size : 0));
    std::free(bytes);
    return block;
}

TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG()
    : m_stillValid(true) {}

TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::~TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG() =
    default;

bool TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::IsValid() {
    return m_stillValid && TRMediaPlayerExporterEncoderFileWriterAbstractedChain::IsValid();
}

TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::Start() {
    return IsValid() ? kTROk : kTRNotValid;
}

// Clearing the list without touching the disk keeps the finished stills, because a later Cancel
// finds nothing to delete.
TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::Stop() {
    if (!IsValid()) return kTRNotValid;
    m_written.clear();
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::Cancel() {
    if (!IsValid()) return kTRNotValid;
    removeWritten();
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::Abort(TRStatus) { return Cancel(); }

// A path that is already gone is passed over, as the result of the removal is not looked at.
// Clearing the list makes a second call do nothing.
void TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::removeWritten() {
    for (const std::string& path : m_written) std::remove(path.c_str());
    m_written.clear();
}

TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::selectStillImage(
    TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerImage** out) {
    if (!IsValid() || !m_shared) return kTRNotValid;
    if (!set) return kTRBadArgument;
    TRStatus state;
    if (!chainState(&state)) return state;
    if (TRStatus s = selectImage(set, true, out)) return s;
    return checkImage(*out);
}

TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::writeJpeg(const TRMediaPlayerImage* image) {
    int32_t width = 0, height = 0, rowBytes = 0, rowOrder = 0, format = 0, depth = 0, alpha = 0;
    if (!image || image->getDimensions(&width, &height) != kTROk) return kTRNotValid;
    image->getFormat(&format);
    image->getBitDepth(&depth);
    image->getAlphaChannels(&alpha);
    const void* pixels = nullptr;
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    if (format == 6 && depth == 8 && alpha == 1) {
        // The compressor reads 8-bit BGRA rows itself (the same colour
        // conversion as from RGB): no copy of the frame.
        void* own = nullptr;
        if (image->getPixels(&own, nullptr) != kTROk || !own || image->getRowBytes(&rowBytes) != kTROk)
            return kTRNotValid;
        pixels = own;
        // The X marks a fourth byte that the compressor skips, so alpha does not reach the JPEG.
        space = JCS_EXT_BGRX;
        components = 4;
    } else {
        // The RGB rows are kept between stills: a large frame's fresh memory
        // costs more than its conversion.
        if (!m_rgb) m_rgb.reset(new (std::nothrow) TRMediaPlayerImage());
        void* converted = nullptr;
        if (!m_rgb || m_rgb->configureSquarePixels(uint32_t(width), uint32_t(height), 2, 8, 0) != kTROk ||
            m_rgb->getPixelsForWriting(&converted, nullptr) != kTROk || !converted ||
            convertImageRows(image, m_rgb.get(), 0, height) != kTROk || m_rgb->getRowBytes(&rowBytes) != kTROk)
            return kTRNotValid;
        pixels = converted;
    }
    // A row order of 2 makes compressRows read from the last stored row up; other values read top
    // down.
    image->getRowOrder(&rowOrder);

    std::string path;
    if (TRStatus s = GetFileName(&path)) return s;
    // The compressor hands over 4 KiB at a time: a large buffer (outliving
    // the file, which is closed first) makes a handful of writes of a 12-MP
    // still instead of a thousand.
    std::vector<char> buffer(size_t(1) << 20);
    ExportOutputFile output(path);
    // Declared after output, so on an early return the stream closes before output is destroyed.
    std::unique_ptr<FILE, FileCloser> file(output.openStream());
    if (!file) return kTRCannotOpen;
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());

    const std::vector<uint8_t> exif = buildStillExif(width, height, m_captureTime);
    // A larger block would not fit in a single APP1 segment. Returning here leaves the output
    // uncommitted.
    if (exif.empty() || exif.size() > kMaxExifBytes) return kTROutOfMemory;
    if (!compressRows(static_cast<const uint8_t*>(pixels), space, components, uint32_t(width), uint32_t(height),
                      size_t(rowBytes), rowOrder == 2, exif.data(), exif.size(), file.get())) {
        output.failed(errno);
        return kTRFailed;
    }
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        output.failed(errno);
        return kTRFailed;
    }
    // release() comes first because a stream may not be closed twice, even if fclose fails. The
    // close has to succeed before the commit, as it can still report a write error.
    if (std::fclose(file.release()) != 0) {
        output.failed(errno);
        return kTRFailed;
    }
    if (output.commit() != 0) return kTRFailed;
    // Recorded only after the commit, so Cancel deletes nothing but stills this writer finished.
    m_written.push_back(path);
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG::EncodeAndWrite(
    TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk, int32_t) {
    TRMediaPlayerImage* image = nullptr;
    TRStatus s = selectStillImage(set, &image);
    if (s != kTROk) return s;
    if ((s = writeJpeg(image)) != kTROk) return s;
    // Reached only on success: after a failure the set and the chunk are left as they were for the
    // caller.
    recycleFrame(set, chunk);
    return kTROk;
}
