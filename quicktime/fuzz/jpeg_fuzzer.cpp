// libFuzzer target over the JPEG still reader: markers, Exif, GPS and the
// Multi-Picture preview of any input must stay inside the file and its segments.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quicktime/jpeg_reader.h"

using namespace TessarinQuickTime64Atom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/dev/shm/kz_jpeg_fuzz_" + std::to_string(getpid()) + ".jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The full walk the media service makes: the file, the preview and the
    // preview's own markers and Exif block.
    KXMediaFileReaderJPEG r;
    r.Open(path);
    int32_t w = 0, h = 0;
    r.GetDimensions(&w, &h);
    r.captureDateText();
    ScreennailBuffer* preview = nullptr;
    r.CopyScreennail(&preview);
    r.FreeBuffer(preview);
    r.GetScreennailDimensions(&w, &h);
    r.ParseMarkers();
    r.Close();
    // The same file walked again through a caller's file object.
    FileIO file;
    if (file.Open(path) == 0) {
        KXMediaFileReaderJPEG again;
        again.ParseFile(&file);
        again.ReadScreennail();
    }
    return 0;
}
