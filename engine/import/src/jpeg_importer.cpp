/*
 * Decodes JPEG stills, either the whole picture or the preview embedded in the file, and serves
 * them through a pseudo-synchronous and an asynchronous importer. Both read the sizes when they
 * are built and stay unusable if that fails. Each has a request or stage thread that takes an
 * image from a pool and passes the decode to a second thread through a DecodeJob, whose two events
 * hand the job over and back. The pseudo-synchronous form allows one request at a time,
 * requestFrame followed by waitForFrame. The asynchronous form queues records once started and
 * submits finished images to the renderer.
 */
#include "engine/import/jpeg_importer.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "engine/entries/media_services.h"
#include "engine/import/engine_utilities.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stage/keyed_queue.h"
#include "quicktime/byte_io.h"
#include "quicktime/jpeg_reader.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/sync.h"
#include "sdk-core/gcore/thread.h"

namespace {

// The limit itself still passes: 16384 x 16384 is exactly 268,435,456 pixels, and one more column
// is refused. As 8-bit BGRA such a picture takes 1 GiB.
constexpr uint64_t kJpegMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kJpegMaxFileBytes = uint64_t(512) << 20;
// Counts decodes whose decompression has started, whether or not they finish. Atomic because each
// importer decodes on a thread of its own.
std::atomic<uint64_t> g_jpegDecodes{0};

}  // namespace

namespace trjpeg {
// Zero screennail sizes mean that there is no usable preview. The order of the members matters,
// since the asynchronous importer fills the struct from a braced list.
struct JpegSizes {
    uint32_t width = 0, height = 0, screennailWidth = 0, screennailHeight = 0;
};
}  // namespace trjpeg
using trjpeg::JpegSizes;

namespace {

// Writes to sizes only after the main dimensions have proved to be above zero, so a failed call
// leaves it as it was.
TRStatus readJpegSizes(const std::string& path, JpegSizes* sizes) {
    TessarinQuickTime64Atom::KXMediaFileReaderJPEG reader;
    int32_t width = -1, height = -1;
    if (reader.Open(path) != 0 || reader.GetDimensions(&width, &height) != 0 || width <= 0 || height <= 0)
        return kTRCannotOpen;
    sizes->width = uint32_t(width);
    sizes->height = uint32_t(height);
    // The preview is optional: if it can't be read or has an empty side, the call still succeeds
    // and the screennail sizes keep their zeros.
    int32_t previewWidth = 0, previewHeight = 0;
    if (reader.GetScreennailDimensions(&previewWidth, &previewHeight) == 0 && previewWidth > 0 && previewHeight > 0) {
        sizes->screennailWidth = uint32_t(previewWidth);
        sizes->screennailHeight = uint32_t(previewHeight);
    }
    return kTROk;
}

// Fetches the JPEG stream to decompress: for resolution 6 the preview, which is a JPEG of its own,
// and for any other value the file as it stands. decodeJPEG lets only 1 and 6 get this far.
TRStatus readJpegSource(const std::string& path, int32_t resolution, std::vector<uint8_t>* bytes) {
    if (resolution == 6) {
        TessarinQuickTime64Atom::KXMediaFileReaderJPEG reader;
        if (reader.Open(path) != 0) return kTRCannotOpen;
        const TessarinQuickTime64Atom::ScreennailBuffer* preview = reader.GetScreennail();
        // A file without a preview fails here; there is no fallback to the full picture.
        if (!preview || preview->bytes.empty()) return kTRFailed;
        *bytes = preview->bytes;
        return kTROk;
    }
    uint64_t size = 0;
    // The whole file is read into memory: a file above the limit is refused
    // (7) rather than allocated.
    if (getPathSize(path, &size) != kTROk || size == 0 || size > kJpegMaxFileBytes) return kTRCannotOpen;
    // resize throws when memory runs out, and nothing in decodeWorkerMain would catch it, so it
    // becomes a status here.
    try {
        bytes->resize(size_t(size));
    } catch (...) {
        return kTROutOfMemory;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return kTRCannotOpen;
    const size_t read = std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    // A short read, for instance of a file that shrank after its size was taken, fails instead of
    // passing on a buffer with a tail of zeros.
    return read == bytes->size() ? kTROk : kTRCannotOpen;
}

// The decompressor's error manager: the standard one, whose fatal errors
// write the library's message to the log and jump back to the decode, and
// whose warnings are logged; the warnings that mean picture data was made up
// (a stream cut short or damaged) are noted in patched.
struct JpegErrorTrap {
    // Must stay the first member: the callbacks get only the library's pointer to this manager and
    // cast it to the whole trap.
    jpeg_error_mgr manager;
    // Filled by setjmp in decompressJpeg and valid only while that call is on the stack.
    jmp_buf jump;
    const char* path;
    bool patched;
    // The library's own emit_message, kept so that onJpegMessage can still pass every message on
    // to it.
    void (*standardEmit)(j_common_ptr, int);
};

void onJpegMessage(j_common_ptr info, int level) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
    // libjpeg marks warnings with a negative level; zero and above are trace messages, which say
    // nothing about damage.
    if (level < 0) {
        const int code = info->err->msg_code;
        // Skipped bytes and unusual markers leave the picture whole; these
        // fill what is missing with grey or zeros.
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
            code == JWRN_HUFF_BAD_CODE)
            trap->patched = true;
    }
    // The standard handler counts the warning and decides whether its text is shown; what it shows
    // comes out through logJpegMessage.
    trap->standardEmit(info, level);
}

void logJpegMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    KX_LOG_ERROR("JPEG %s: %s\n", reinterpret_cast<JpegErrorTrap*>(info->err)->path, text);
}

// libjpeg requires that error_exit does not return, as the library can't go on after a fatal
// error.
void onJpegFatal(j_common_ptr info) {
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}

// Plain C state only between setjmp and the end: a longjmp skips destructors.
// bgra: 8-bit BGRA straight into image; otherwise 8-bit RGB into wide8, then
// widened into image as 16-bit RGB.
TRStatus decompressJpeg(const uint8_t* bytes, size_t size, int32_t pixelFormat, int32_t bitDepth,
                        TRMediaPlayerImage* image, TRMediaPlayerImage* wide8, const char* path) {
    jpeg_decompress_struct info;
    JpegErrorTrap trap;
    // jpeg_std_error fills in all the handlers, so the replacements have to come after it, and
    // standardEmit has to be saved before emit_message is overwritten.
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = onJpegFatal;
    trap.manager.output_message = logJpegMessage;
    trap.standardEmit = trap.manager.emit_message;
    trap.manager.emit_message = onJpegMessage;
    trap.path = path;
    trap.patched = false;
    // Set after setjmp and read again after a jump, so it has to be volatile: the value of an
    // ordinary local changed in between would be indeterminate. Null until the malloc, which free
    // accepts.
    uint8_t* volatile row = nullptr;
    // Every fatal library error from here on lands in this branch. The image may already be
    // allocated and partly filled by then; decodeJPEG clears it.
    if (setjmp(trap.jump)) {
        std::free(row);
        jpeg_destroy_decompress(&info);
        return kTRCannotOpen;
    }
    // Comes after setjmp because creating the decompressor can itself raise a fatal error, such as
    // a mismatch of library version or struct size.
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    // The library reads straight from bytes and makes no copy, so the caller's buffer has to
    // outlive the decompression.
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    TRStatus status = kTROk;
    // Read without requiring a picture, so that a stream of tables alone
    // answers 5 (a header without a picture) instead of failing as a
    // library error.
    if (jpeg_read_header(&info, FALSE) != JPEG_HEADER_OK) status = kTRFailed;
    // Seven format numbers (6, 8 and 11 to 15) give the same 8-bit BGRA pixels. Any pair of format
    // and depth outside this and the next line is refused with kTRBadArgument.
    const bool bgra = bitDepth == 8 && (pixelFormat == 6 || pixelFormat == 8 || (pixelFormat >= 11 && pixelFormat <= 15));
    const bool rgb16 = bitDepth == 16 && pixelFormat == 2;
    if (status == kTROk && !bgra && !rgb16) status = kTRBadArgument;
    // A header may claim any size: refused before anything of it is
    // allocated, so bad input answers 7 rather than asking for gigabytes. The
    // library has no message for this refusal: without the line a photo
    // refused for its size would show only as an unreadable file.
    if (status == kTROk && uint64_t(info.image_width) * uint64_t(info.image_height) > kJpegMaxPixels) {
        KX_LOG_ERROR("JPEG %s: %ux%u is too large to decode\n", path, unsigned(info.image_width),
                     unsigned(info.image_height));
        status = kTRCannotOpen;
    }
    if (status == kTROk) {
        // Has to sit between reading the header, which sets default output values, and starting
        // the decompression, which acts on them. The BGRA output of libjpeg-turbo has an opaque
        // alpha. A stream with no conversion to these spaces, such as CMYK, ends as a fatal error
        // and so as kTRCannotOpen.
        info.out_color_space = bgra ? JCS_EXT_BGRA : JCS_EXT_RGB;
        info.out_color_components = bgra ? 4 : 3;
        if (!jpeg_start_decompress(&info)) status = kTRFailed;
    }
    // Where the 8-bit rows go: the caller's image for BGRA, the intermediate one for 16-bit RGB.
    TRMediaPlayerImage* rows = bgra ? image : wide8;
    if (status == kTROk) {
        g_jpegDecodes.fetch_add(1);
        // A BGRA image is allocated as format 6 whichever of the seven numbers was asked for.
        if (rows->allocate(info.output_width, info.output_height, bgra ? 6 : 2, 8, bgra ? 1 : 0, 1.0, 1.0) != kTROk)
            status = kTRFailed;
    }
    int32_t rowBytes = 0;
    void* pixels = nullptr;
    if (status == kTROk && (rows->getRowBytes(&rowBytes) != kTROk || rowBytes <= 0 ||
                            rows->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels))
        status = kTRFailed;
    // Plain malloc rather than a vector, whose destructor a jump would skip. The buffer is as long
    // as a row of the image, which has to hold at least output_width pixels: 400 bytes for 100
    // pixels of BGRA.
    if (status == kTROk && !(row = static_cast<uint8_t*>(std::malloc(size_t(rowBytes))))) status = kTRFailed;
    for (uint8_t* out = static_cast<uint8_t*>(pixels); status == kTROk && info.output_scanline < info.output_height;
         out += rowBytes) {
        JSAMPROW into = row;
        // One row at a time; each successful call moves output_scanline on by one, which is what
        // ends the loop.
        if (jpeg_read_scanlines(&info, &into, 1) != 1) status = kTRFailed;
        else std::memcpy(out, row, size_t(rowBytes));
    }
    // The 8-bit picture is complete at this point. The conversion treats both images as one run of
    // width x height pixels, so it counts on rows without padding between them.
    if (status == kTROk && rgb16) {
        void* target = nullptr;
        void* source = nullptr;
        if (image->allocate(info.output_width, info.output_height, 2, 16, 0, 1.0, 1.0) != kTROk ||
            image->getPixelsForWriting(&target, nullptr) != kTROk || wide8->getPixels(&source, nullptr) != kTROk ||
            !target || !source)
            status = kTRFailed;
        else  // convertToRGB16 is the pixel conversion (convertPixels) under its image operations' name
            status = convertToRGB16(static_cast<uint16_t*>(target), static_cast<const uint8_t*>(source), 2, 2,
                                    uint32_t(size_t(info.output_width) * info.output_height));
    }
    // Reads on to the end of the stream and can still raise warnings, which is why patched is
    // tested only afterwards. After a failure it is left out, and destroying the decompressor is
    // enough.
    if (status == kTROk) jpeg_finish_decompress(&info);
    // A stream the library had to patch (a file cut short is filled with
    // grey) fails: it would otherwise pass as a whole still.
    if (status == kTROk && trap.patched) status = kTRCannotOpen;
    std::free(row);
    jpeg_destroy_decompress(&info);
    return status;
}

TRStatus decodeJpegInto(const std::string& path, int32_t pixelFormat, int32_t bitDepth, int32_t resolution,
                        TRMediaPlayerImage* image) {
    std::vector<uint8_t> source;
    if (TRStatus s = readJpegSource(path, resolution, &source); s != kTROk) return s;
    // Lives in this frame, not in decompressJpeg, so that a jump back into that function can't
    // skip its destructor. It stays unallocated for BGRA.
    TRMediaPlayerImage wide8;
    return decompressJpeg(source.data(), source.size(), pixelFormat, bitDepth, image, &wide8, path.c_str());
}

}  // namespace

// Describes the still as a video of one frame with no time scale or duration. Only the sizes are
// read and nothing is decoded, so a file can pass here and still fail in decodeJPEG.
TRStatus probeJPEG(const std::string& path, VideoFileProperties* p) {
    // A missing record would be written through below.
    if (!p) return kTRBadArgument;
    JpegSizes sizes;
    if (TRStatus s = readJpegSizes(path, &sizes); s != kTROk) return s;
    p->codec = TessarinQuickTime64Atom::fourcc("jpeg");
    p->frameCount = 1;
    p->timeScale = 0;
    p->frameDuration = 0;
    p->width = sizes.width;
    p->height = sizes.height;
    // Both are 0 for a file without a preview, which makes hasReducedImage false.
    p->reducedWidth = sizes.screennailWidth;
    p->reducedHeight = sizes.screennailHeight;
    p->hasReducedImage = sizes.screennailWidth && sizes.screennailHeight;
    p->channelCount = 1;
    p->hasChannelCount = true;
    return kTROk;
}

// Decodes on the calling thread. The decode threads come through here too, after their cache has
// missed. Resolution 1 is the full picture and 6 the preview.
TRStatus decodeJPEG(const std::string& path, int32_t pixelFormat, int32_t bitDepth, int32_t decodeResolution,
                     TRMediaPlayerImage* image) {
    if (!image || (decodeResolution != 1 && decodeResolution != 6)) return kTRBadArgument;
    const TRStatus s = decodeJpegInto(path, pixelFormat, bitDepth, decodeResolution, image);
    // A failure may come halfway through the rows, so the image is emptied rather than left with
    // part of a picture.
    if (s != kTROk) image->clear();
    return s;
}

// Pictures copied from a decode thread's cache are not counted, so asking one importer for the
// same still twice in a row normally adds one, not two.
uint64_t jpegDecodeCount() { return g_jpegDecodes.load(); }

using DecodeJob = TRMediaPlayerImporterJPEGTurboJPEGAsync::DecodeJob;

// Runs jobs one after another until jobRunning is cleared, and keeps a copy of the last picture
// decoded. A still is often asked for once per output frame; with the same path, format, depth and
// resolution the pixels are copied without touching the file.
uint32_t TRMediaPlayerImporterJPEGTurboJPEGAsync::decodeWorkerMain(void* argument) {
    auto* job = static_cast<DecodeJob*>(argument);
    TRMediaPlayerImage cache;
    std::string cachedPath;
    int32_t cachedFormat = 0, cachedDepth = 0, cachedResolution = 0;
    bool haveCache = false;
    while (job->jobRunning.load()) {
        // jobRunning is tested again after the wait because stopDecodeThread clears it and then
        // signals this same event.
        if (job->jobRequestEvent.wait() != 0 || !job->jobRunning.load()) break;
        // A flush does no work. Jobs are taken in turn, so its answer alone tells the sender that
        // the worker is idle.
        if (job->flush) {
            job->flush = false;
            job->jobDoneEvent.signal();
            continue;
        }
        TRStatus s = kTRBadArgument;
        if (job->image) {
            const bool same = haveCache && cachedPath == job->path && cachedFormat == job->pixelFormat &&
                              cachedDepth == job->bitDepth && cachedResolution == job->decodeResolution;
            // If copying from the cache fails, the picture is decoded afresh instead of failing
            // the job.
            if (same && job->image->copyPixelsFrom(&cache) == kTROk) {
                s = kTROk;
            } else {
                s = decodeJPEG(job->path, job->pixelFormat, job->bitDepth, job->decodeResolution, job->image);
                // Dropped before the cache is overwritten: if the decode or the copy fails, the
                // old path and format must not vouch for whatever the cache now holds.
                haveCache = false;
                if (s == kTROk) s = cache.copyPixelsFrom(job->image);
                if (s == kTROk) {
                    cachedPath = job->path;
                    cachedFormat = job->pixelFormat;
                    cachedDepth = job->bitDepth;
                    cachedResolution = job->decodeResolution;
                    haveCache = true;
                }
            }
        }
        // Stored before the signal, since runDecodeJob reads it as soon as it wakes.
        job->result = s;
        job->jobDoneEvent.signal();
    }
    return 0;
}

namespace {

// The decode thread of a request or stage thread; false when its events or
// its thread could not be made. Request, stage and decode threads take the
// engine threads' 1 MiB stacks, not 128 KiB: taking and returning pool
// images can free GL textures, which runs Mesa on the thread.
bool startDecodeThread(DecodeJob* job, TRMediaPlayerThread* thread) {
    if (!job->jobRequestEvent.isInitialised() || !job->jobDoneEvent.isInitialised()) return false;
    return thread->create(&TRMediaPlayerImporterJPEGTurboJPEGAsync::decodeWorkerMain, job, "trmp_jpeg") == 0;
}

// The flag has to be cleared before the signal, or the worker could wake, still see it set and go
// back to waiting while join blocks. If the thread was never made there is nothing to join.
void stopDecodeThread(DecodeJob* job, TRMediaPlayerThread* thread) {
    job->jobRunning = false;
    job->jobRequestEvent.signal();
    if (thread->hasHandle()) thread->join();
}

// Runs one decode on the decode thread and waits for it.
TRStatus runDecodeJob(DecodeJob* job, const std::string& path, int32_t pixelFormat, int32_t bitDepth,
                      int32_t decodeResolution, TRMediaPlayerImage* image) {
    // The job has no lock. Its fields are written only while the worker waits, and the events pass
    // them across, so nothing may touch the job or the image between the signal and the done
    // event.
    job->path = path;
    job->pixelFormat = pixelFormat;
    job->bitDepth = bitDepth;
    job->decodeResolution = decodeResolution;
    job->image = image;
    job->result = kTROk;
    job->jobRequestEvent.signal();
    if (job->jobDoneEvent.wait() != 0) return kTRNotRunning;
    return job->result;
}

}  // namespace

// The pseudo-synchronous importer's request thread and what it shares with the caller.
// The caller signals requestEvent for a request or a flush and the thread
// answers each with doneEvent; busy (under stateLock) marks the one request
// that may be pending. The four sizes (width, height, screennailWidth,
// screennailHeight) are the probe's JpegSizes, kept whole as readJpegSizes
// fills them; the importer stands for the renderer or image manager, as its
// imagePool already chooses between the two.
struct JPEGRequestState {
    // Borrowed from the caller, who has to keep the node alive until waitForFrame has returned.
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo* requestNode = nullptr;
    int32_t pixelFormat = 6, bitDepth = 8, decodeResolution = 1;
    // Filled before the thread starts and not changed afterwards, so it is read without stateLock.
    JpegSizes sizes;
    bool bothViews = false;
    bool flushRequested = false;
    bool running = true;
    // The probed file; a request decodes its node's file.
    std::string path;
    bool busy = false;
    gcore::Mutex stateLock;
    gcore::AutoResetEvent requestEvent;
    gcore::AutoResetEvent doneEvent;
    // The answer to the last request; a flush leaves it alone.
    TRStatus status = kTROk;
    TRMediaPlayerImporter* importer = nullptr;
    // Tells whether the lock and both events could be created; without them open gives up.
    bool made() const { return stateLock.native() && requestEvent.isInitialised() && doneEvent.isInitialised(); }
};

namespace {

// The second (right-eye) image, taken at width x height: a copy of the
// first with the node's key.
TRStatus jpegSecondView(TRMediaPlayerImageManager* pool, TRMediaPlayerImageAsyncPipeline* first, uint32_t width,
                        uint32_t height, const TRMediaPlayerUUID& key, uint32_t frame,
                        TRMediaPlayerImageAsyncPipeline** out) {
    TRStatus s = pool->acquireImageChecked(out, width, height);
    if (s == kTROk) s = (*out)->copyPixelsFrom(first);
    if (s == kTROk) s = (*out)->setIdentifier(key);
    if (s == kTROk) (*out)->frameNumber = frame;
    // On failure the second image is returned to the pool here and the pointer nulled, so the
    // caller has only the first one to give back.
    if (s != kTROk && *out) {
        pool->releaseImage(*out);
        *out = nullptr;
    }
    return s;
}

// Runs on the request thread without stateLock; busy keeps requestFrame from changing the fields
// meanwhile. The acquired images belong to this function until the node takes them at the end, so
// each failure before that returns them to the pool.
TRStatus serveJpegRequest(JPEGRequestState* st, DecodeJob* job) {
    auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(st->requestNode);
    // The cast also turns away a null node. A node that already holds an image is refused, so its
    // images are not replaced.
    if (!node || node->leftEyeImage || node->rightEyeImage) return kTRBadArgument;
    TRMediaPlayerImageManager* pool = nullptr;
    if (TRStatus s = st->importer->imagePool(&pool); s != kTROk) return s;
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    TRMediaPlayerImageAsyncPipeline* second = nullptr;
    // Negative sizes become 0 first; cast directly, -1 would turn into 4294967295.
    const uint32_t width = uint32_t(std::max(0, node->sourceWidth)), height = uint32_t(std::max(0, node->sourceHeight));
    TRStatus s = pool->acquireImageChecked(&first, width, height);
    if (s == kTROk)
        s = runDecodeJob(job, node->fileName, st->pixelFormat, st->bitDepth, st->decodeResolution, first);
    // The left key, as the TRHD and H.26x requests give it: the scaler, the
    // effect stage and the compositor find an image's node by its key.
    if (s == kTROk) s = first->setIdentifier(node->leftEyeGuid);
    if (s == kTROk && st->bothViews)
        s = jpegSecondView(pool, first, width, height, node->rightEyeGuid, node->sourceFrameIndex, &second);
    if (s != kTROk) {
        if (first) pool->releaseImage(first);
        return s;
    }
    node->leftEyeImage.reset(first);
    node->rightEyeImage.reset(second);
    return kTROk;
}

TRStatus jpegReducedScale(const JpegSizes& sizes, uint32_t resolution, double scaleY, double scaleX,
                          double* outScaleY, double* outScaleX) {
    // Missing outputs would be written through below.
    if (!outScaleY || !outScaleX) return kTRBadArgument;
    *outScaleY = scaleY;
    *outScaleX = scaleX;
    if (sizes.screennailWidth && sizes.screennailHeight && resolution == 6) {
        *outScaleY = double(sizes.height) / double(sizes.screennailHeight) * scaleY;
        *outScaleX = double(sizes.width) / double(sizes.screennailWidth) * scaleX;
    }
    return kTROk;
}

}  // namespace

// Answers each request or flush with one doneEvent. The job and the decode thread live in this
// frame, so the decode thread has to be joined before it returns.
uint32_t TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::threadMain(void* argument) {
    auto* st = static_cast<JPEGRequestState*>(argument);
    DecodeJob job;
    TRMediaPlayerThread decodeThread;
    const bool decoding = startDecodeThread(&job, &decodeThread);
    for (;;) {
        st->requestEvent.wait();
        bool flush = false;
        {
            // Held only to read and clear the flags: shutdown and waitForFrame need the same lock
            // while a decode is running.
            gcore::AutoLock hold(st->stateLock);
            if (!st->running) break;
            flush = st->flushRequested;
            st->flushRequested = false;
        }
        if (flush) {
            if (decoding) {
                job.flush = true;
                job.jobRequestEvent.signal();
                job.jobDoneEvent.wait();
            }
            st->doneEvent.signal();
            continue;
        }
        TRStatus s;
        if (!decoding) {
            // Without a decode thread each request is still answered, after a short pause that
            // keeps a caller who retries at once from spinning.
            sleepMilliseconds(100);
            s = kTRNotRunning;
        } else {
            s = serveJpegRequest(st, &job);
        }
        {
            gcore::AutoLock hold(st->stateLock);
            st->status = s;
        }
        st->doneEvent.signal();
    }
    stopDecodeThread(&job, &decodeThread);
    return 0;
}

TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::TRMediaPlayerImporterJPEGTurboJPEGPseudoSync(
    TRMediaPlayerRendererVisualInterface* owner, const std::string& key, const std::string& file)
    : TRMediaPlayerImporterPseudoSync(owner, key, file, 1, 0) {
    open();
}

TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::TRMediaPlayerImporterJPEGTurboJPEGPseudoSync(
    TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* buffers, const std::string& key,
    const std::string& file)
    : TRMediaPlayerImporterPseudoSync(images, buffers, key, file, 1, 0) {
    open();
}

// Sets ready only as the last step, so after an early return the public methods refuse to work and
// the destructor has no thread to join.
void TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::open() {
    if (!TRMediaPlayerImporter::initialized) return;
    auto made = std::make_unique<JPEGRequestState>();
    made->path = fileName;
    if (!made->made() || readJpegSizes(made->path, &made->sizes) != kTROk) return;
    made->importer = this;
    // The thread gets a raw pointer to the state. Moving the unique_ptr afterwards changes the
    // owner, not the address, and if the thread can't be made the state is simply freed.
    if (thread.create(&threadMain, made.get(), "trmp_jpeg_request") != 0) return;
    state = std::move(made);
    ready = true;
}

// The thread uses the state to its last step, so it is joined before the members are destroyed.
TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::~TRMediaPlayerImporterJPEGTurboJPEGPseudoSync() {
    if (!state) return;
    {
        gcore::AutoLock hold(state->stateLock);
        state->running = false;
    }
    state->requestEvent.signal();
    thread.join();
}

// Waits for the request thread to come to rest but does not end it: ready stays set and later
// requests are accepted. Only the destructor stops the thread.
TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::shutdown() {
    if (!ready) return kTRNotValid;
    {
        gcore::AutoLock hold(state->stateLock);
        // A request pending keeps its answer for waitForFrame.
        if (state->busy) return kTROk;
        state->busy = true;
        state->flushRequested = true;
    }
    // The flush is answered once any decode in flight is over. stateLock is
    // let go while waiting: the request thread reads running and
    // flushRequested under it, so holding it across the wait would deadlock.
    // busy keeps requests out meanwhile; one answers 5, as a busy importer does.
    state->requestEvent.signal();
    state->doneEvent.wait();
    gcore::AutoLock hold(state->stateLock);
    state->busy = false;
    return kTROk;
}

bool TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::supportsReducedDecode() const {
    return ready && state->sizes.screennailWidth && state->sizes.screennailHeight;
}

// Only notes the request and wakes the thread; the file is opened later, so a bad path or node
// shows up as the status from waitForFrame. The fourth argument's neighbour without a name is
// ignored.
TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                                    uint32_t pixelFormat, uint32_t, uint32_t bitDepth,
                                                                    uint32_t decodeResolution, bool bothViews) {
    if (!ready) return kTRNotValid;
    gcore::AutoLock hold(state->stateLock);
    if (state->busy) return kTRFailed;
    state->requestNode = node;
    state->pixelFormat = int32_t(pixelFormat);
    state->bitDepth = int32_t(bitDepth);
    state->decodeResolution = int32_t(decodeResolution);
    state->bothViews = bothViews;
    state->requestEvent.signal();
    // Setting this after the signal is fine because stateLock is still held, and the request
    // thread has to take it before it looks at anything.
    state->busy = true;
    return kTROk;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::waitForFrame() {
    if (!ready) return kTRNotValid;
    {
        // Without a request nothing would ever answer.
        gcore::AutoLock hold(state->stateLock);
        if (!state->busy) return kTRBadArgument;
    }
    // Waits without the lock, since the request thread needs it to store the status that releases
    // this wait.
    state->doneEvent.wait();
    gcore::AutoLock hold(state->stateLock);
    // The answer can be collected once; a second call without a new request gets kTRBadArgument.
    state->busy = false;
    return state->status;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::reducedSourceScale(uint32_t resolution, double scaleY,
                                                                          double scaleX, double* outScaleY,
                                                                          double* outScaleX) {
    if (!ready) return kTRNotValid;
    return jpegReducedScale(state->sizes, resolution, scaleY, scaleX, outScaleY, outScaleX);
}

// ---- asynchronous importer ----

namespace {

class TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                            public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension,
                            public TRMediaPlayerAsyncManagerMainThreadDataImageAndSampleBufferManagerExtension {
public:
    explicit TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData(TRMediaPlayerRendererVisualInterface* owner)
        : TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData() {
        renderer = owner;
    }
    TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData(TRMediaPlayerImageManager* images,
                                                          TRMediaPlayerSampleBufferManager* buffers)
        : TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData() {
        imageManager = images;
        sampleBufferManager = buffers;
    }
    // The queue holds plain pointers that submit gave it, so the records not yet served are freed
    // here.
    ~TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData() override {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* request = nullptr;
        while (requests.takeFirst(&request) == kTROk) {
            delete request;
            request = nullptr;
        }
    }
    TRMediaPlayerKeyedQueue<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> requests;
    // Keys whose picture must be dropped even though its record has already left the queue.
    // Guarded by cancelledLock, as cancel writes it and the stage thread reads it.
    std::set<std::string> cancelledKeys;
    gcore::Mutex cancelledLock;
    // Has to stay declared after the queue and the lock: members are initialised in the order of
    // declaration, and this one's value asks both whether they were made.
    bool initialized = false;

private:
    // The base's valid reports it too: the stage starts only thread data
    // that is valid.
    TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData()
        : initialized(requests.isInitialised() && cancelledLock.native() != nullptr) {
        valid = valid && initialized;
    }
};

// Looked up again for each record, because it depends on whether the renderer is set up at that
// moment.
TRStatus jpegAsyncPool(TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData* d, TRMediaPlayerImageManager** pool) {
    *pool = nullptr;
    if (d->renderer) {
        if (!d->renderer->isSetUp()) return kTRNotValid;
        *pool = d->renderer->getImageManager();
    } else {
        *pool = d->imageManager;
    }
    return *pool && (*pool)->isInitialised() ? kTROk : kTRNotValid;
}

// On success the image is handed over; on any other status it is still the caller's to release.
TRStatus jpegToOriginator(TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData* d, TRMediaPlayerImageAsyncPipeline* image) {
    if (!d->renderer || !d->renderer->isSetUp()) return kTRNotValid;
    auto* targets = dynamic_cast<TRMediaPlayerRendererVisualImportTargets*>(d->renderer);
    return targets ? targets->submitImageToOriginator(image) : kTRNotAllowed;
}

// Has no status to return: a record that fails at any step is dropped and its images go back to
// the pool.
void serveJpegRecord(TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData* d, DecodeJob* job,
                     const TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties& record) {
    TRMediaPlayerImageManager* pool = nullptr;
    if (jpegAsyncPool(d, &pool) != kTROk) return;
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    if (pool->acquireImageChecked(&first, 0, 0) != kTROk) return;
    first->setIdentifier(record.leftImageKey);
    if (runDecodeJob(job, record.FileName, record.CSpc, record.BD, record.DecodeRes, first) !=
        kTROk) {
        pool->releaseImage(first);
        return;
    }
    {
        gcore::AutoLock hold(d->cancelledLock);
        // Tested after the decode because a running decode can't be interrupted; a cancel that
        // arrives during it takes effect here.
        const bool cancelled = d->cancelledKeys.count(first->getKey()) > 0;
        d->cancelledKeys.clear();
        if (cancelled) {
            pool->releaseImage(first);
            return;
        }
    }
    if (record.Stereo) {
        TRMediaPlayerImageAsyncPipeline* second = nullptr;
        if (jpegSecondView(pool, first, 0, 0, record.rightImageKey, uint32_t(record.SrcFrameIndex), &second) !=
            kTROk) {
            pool->releaseImage(first);
            return;
        }
        // The second view goes out before the first, so if it is refused, neither has been
        // delivered and both can be released.
        if (jpegToOriginator(d, second) != kTROk) {
            pool->releaseImage(second);
            pool->releaseImage(first);
            return;
        }
    }
    if (jpegToOriginator(d, first) != kTROk) pool->releaseImage(first);
}

}  // namespace

// Only reads the sizes; no thread exists until start is called.
TRMediaPlayerImporterJPEGTurboJPEGAsync::TRMediaPlayerImporterJPEGTurboJPEGAsync(
    TRMediaPlayerRendererVisualInterface* owner, const std::string& key, const std::string& file)
    : TRMediaPlayerImporterAsync(owner, key, file) {
    JpegSizes sizes;
    if (!TRMediaPlayerImporter::initialized || !m_initialized || readJpegSizes(file, &sizes) != kTROk) return;
    width = sizes.width, height = sizes.height;
    screennailWidth = sizes.screennailWidth, screennailHeight = sizes.screennailHeight;
    ready = true;
}

TRMediaPlayerImporterJPEGTurboJPEGAsync::TRMediaPlayerImporterJPEGTurboJPEGAsync(
    TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* buffers, const std::string& key,
    const std::string& file)
    : TRMediaPlayerImporterAsync(images, buffers, key, file) {
    JpegSizes sizes;
    if (!TRMediaPlayerImporter::initialized || !m_initialized || readJpegSizes(file, &sizes) != kTROk) return;
    width = sizes.width, height = sizes.height;
    screennailWidth = sizes.screennailWidth, screennailHeight = sizes.screennailHeight;
    ready = true;
}

// The stage thread must be over before the object goes. The argument has no effect.
TRMediaPlayerImporterJPEGTurboJPEGAsync::~TRMediaPlayerImporterJPEGTurboJPEGAsync() { stop(1); }

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::start() {
    if (!ready) return kTRNotValid;
    // The renderer form, or the two pools.
    if (!renderer && !(imageManager && sampleBufferManager)) return kTROutOfMemory;
    return startStage(
        [&]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            // The nothrow form gives null when memory runs out instead of throwing through
            // startStage.
            if (renderer) return new (std::nothrow) TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData(renderer);
            return new (std::nothrow) TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData(imageManager,
                                                                                             sampleBufferManager);
        },
        &TRMediaPlayerImporterJPEGTurboJPEGAsync::threadMain);
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::stop(int32_t) {
    if (!ready) return kTRNotValid;
    // Always joined: the thread data goes right after.
    return stopStage();
}

// Takes over the request only if it could be queued, and doesn't itself wake the stage thread.
// stageLock covers both the running test and the use of threadData.
TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request) {
    if (!ready) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* d = dynamic_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(threadData);
    if (!d) return kTRNotValid;
    // If the allocation gives null, the constructor doesn't run, so the caller's request has not
    // been moved from.
    auto* copy = new (std::nothrow) TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties(std::move(request));
    if (!copy) return kTROutOfMemory;
    const TRStatus s = d->requests.add(copy);
    if (s != kTROk) {
        // Moves the contents back, so that after a refusal the caller still has the whole request.
        request = std::move(*copy);
        delete copy;
    }
    return s;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::wake(int32_t count) {
    if (!ready) return kTRNotValid;
    return TRMediaPlayerAsyncManager::wake(count);
}

// Works in two steps: records still queued are deleted, then the keys are noted for
// serveJpegRecord, which may be decoding one of them at that moment.
TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::cancel(const std::set<std::string>& keys) {
    if (!ready) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* d = dynamic_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(threadData);
    if (!d) return kTRNotValid;
    for (const std::string& key : keys) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* queued = nullptr;
        // Repeated until nothing is found, since several records may be queued under one key.
        while (d->requests.takeByKey(key, &queued) == kTROk) {
            delete queued;
            queued = nullptr;
        }
    }
    gcore::AutoLock cancelled(d->cancelledLock);
    d->cancelledKeys.insert(keys.begin(), keys.end());
    return kTROk;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::reducedSourceScale(uint32_t resolution, double scaleY,
                                                                     double scaleX, double* outScaleY,
                                                                     double* outScaleX) {
    if (!ready) return kTRNotValid;
    JpegSizes sizes{width, height, screennailWidth, screennailHeight};
    return jpegReducedScale(sizes, resolution, scaleY, scaleX, outScaleY, outScaleX);
}

// Looks at the queue alone: a record already taken out and being decoded is not counted.
bool TRMediaPlayerImporterJPEGTurboJPEGAsync::hasPendingRequests() {
    if (!ready) return false;
    gcore::AutoLock hold(stageLock);
    auto* d = dynamic_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(threadData);
    if (!isRunning() || !d) return false;
    return !d->requests.isInitialised() || d->requests.size() > 0;
}

// Serves at most one record per wake-up, and owns each record it takes from the queue until it
// deletes it.
uint32_t TRMediaPlayerImporterJPEGTurboJPEGAsync::threadMain(void* argument) {
    auto* d = static_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(argument);
    DecodeJob job;
    TRMediaPlayerThread decodeThread;
    const bool decoding = startDecodeThread(&job, &decodeThread);
    while (d->waitForWork()) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* record = nullptr;
        // Finding nothing is normal, as cancel may have removed the record that the wake-up was
        // for.
        if (!d->requests.isInitialised() || d->requests.takeFirst(&record) != kTROk || !record) continue;
        // Without a decode thread the record is dropped after the pause, and no image is delivered
        // for it.
        if (!decoding) sleepMilliseconds(100);
        else serveJpegRecord(d, &job, *record);
        delete record;
    }
    // Has to come before the return, because the decode thread still points at the job in this
    // frame.
    stopDecodeThread(&job, &decodeThread);
    return 0;
}
