/*
 * Both writers compress the whole picture in memory with TurboJPEG, then pass the compressor, its
 * result code and the buffer to finishJpegFile, which owns them from then on and does all the disk
 * work. Nothing reaches the disk unless compression succeeded.
 */
#include "jpeg_file.h"

#include <turbojpeg.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace mediaservice_detail {

namespace {

// Writes what compress made (under a temporary name, renamed into place) and frees it.
int finishJpegFile(const std::string& path, tjhandle tj, int compressed, unsigned char* jpeg, unsigned long size) {
    tjDestroy(tj);
    if (compressed != 0) {
        tjFree(jpeg);
        return 8;
    }
    // The temporary name only extends the path, so both lie in one folder and the rename need not
    // cross file systems.
    const std::string partial = path + ".part";
    FILE* f = std::fopen(partial.c_str(), "wb");
    int failure = f ? 0 : errno;
    bool ok = f && std::fwrite(jpeg, 1, size, f) == size;
    if (!ok && f) failure = errno;
    // A full disk often shows only when the buffered bytes go out.
    if (f && std::fclose(f) != 0) {
        if (ok) failure = errno;
        ok = false;
    }
    tjFree(jpeg);
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        // With ok still true it was the rename that failed. Its errno is taken before remove,
        // which may overwrite it.
        if (ok) failure = errno;
        std::remove(partial.c_str());
        return failure == ENOSPC || failure == EDQUOT ? kPictureDiskFull : kPictureNotWritten;
    }
    return kPictureWritten;
}

}  // namespace

int writeJpegFile(const std::string& path, const uint8_t* rgb, int width, int height) {
    tjhandle tj = tjInitCompress();
    if (!tj) return 8;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, rgb, width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, TJFLAG_ACCURATEDCT);
    return finishJpegFile(path, tj, rc, jpeg, size);
}

int writeJpegFileFromYuv420(const std::string& path, const uint8_t* const planes[3], const int strides[3], int width,
                            int height) {
    tjhandle tj = tjInitCompress();
    if (!tj) return 8;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const unsigned char* src[3] = {planes[0], planes[1], planes[2]};
    int pitches[3] = {strides[0], strides[1], strides[2]};
    const int rc = tjCompressFromYUVPlanes(tj, src, width, pitches, height, TJSAMP_420, &jpeg, &size, 90,
                                           TJFLAG_ACCURATEDCT);
    return finishJpegFile(path, tj, rc, jpeg, size);
}

int croppedBandHeight(int width, int height) {
    // The height test also keeps the division from a zero divisor. 640x480 is 1.333:1, so 480 *
    // 0.748 = 359.04 gives 359 rows; 1920x1080 is 1.778:1 and keeps its 1080.
    if (height <= 0 || double(width) / double(height) >= 1.35) return height;
    return int(std::lround(height * 0.748));
}

}  // namespace mediaservice_detail
