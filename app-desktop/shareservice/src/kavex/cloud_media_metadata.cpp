// What the cloud is told about a medium besides its files: capture date,
// duration and Lumitags, read from the files' metadata only.
#include <cstdlib>
#include <ctime>
#include <new>

#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/media/lumitag_flag.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "sdk-core/gcore/logger.h"
#include "sdk_response.h"

namespace kxshare {

namespace {

constexpr uint32_t kSeconds1904To1970 = 2082844800u;

std::string formatUtc(time_t when, const char* format) {
    struct tm parts {};
    gmtime_r(&when, &parts);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, n);
}

// 0, or 3 without a factory or when the path does not open for reading.
int openForReading(const std::shared_ptr<FileIOFactory>& factory, const std::string& path,
                   std::unique_ptr<TessarinQuickTime64Atom::FileIO>* file) {
    if (!factory)
        return 3;
    *file = factory->Open(path, "r");
    if (!*file || !(*file)->isOpen()) {
        file->reset();
        return 3;
    }
    return 0;
}

std::shared_ptr<FileIOFactory> orDefault(const std::shared_ptr<FileIOFactory>& factory) {
    return factory ? factory : defaultFileIOFactory();
}

// A reader filled from the file's metadata; unfilled (its defaults) when
// the file does not open, which loaded then tells.
std::unique_ptr<KXMediaFileReaderMOV> createNewVideoReader(const std::shared_ptr<FileIOFactory>& factory,
                                                           const std::string& path, bool* loaded = nullptr) {
    static const char* fn = "createNewVideoReader";
    if (loaded)
        *loaded = false;
    std::unique_ptr<KXMediaFileReaderMOV> reader(new (std::nothrow) KXMediaFileReaderMOV());
    if (!reader) {
        KX_LOG_WARNING("%s: Error opening KXMediaFileReaderVideo %s, using default vals\n", fn, path.c_str());
        return nullptr;
    }
    std::unique_ptr<TessarinQuickTime64Atom::FileIO> file;
    if (openForReading(orDefault(factory), path, &file) != 0) {
        KX_LOG_WARNING("%s: Error opening video file %s, using default vals\n", fn, path.c_str());
        return reader;
    }
    const int read = reader->OpenFile(file.get());
    if (loaded)
        *loaded = read == 0;
    // What was read stays in the reader; the file is done with.
    reader->Close();
    file->Close();
    return reader;
}

double durationMs(KXMediaFileReaderMOV& reader) {
    double seconds = 0;
    reader.GetDuration(&seconds);
    return seconds * 1000.0;
}

}  // namespace

std::string currentTimestampUtc() { return formatUtc(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ"); }

std::string utcDateFrom1904(uint32_t seconds1904) {
    const time_t unix = seconds1904 > kSeconds1904To1970 ? static_cast<time_t>(seconds1904 - kSeconds1904To1970) : 0;
    return formatUtc(unix, "%Y-%m-%dT%H:%M:%S");
}

std::string normalizeCaptureDate(const std::string& text) {
    // A missing separator leaves the field before it running to the end of its part.
    const size_t t = text.find('T');
    const std::string datePart = text.substr(0, t);
    const std::string timePart = t == std::string::npos ? text.substr(0, 8) : text.substr(t + 1, 8);
    auto split3 = [](const std::string& part, char sep, int lastWidth, int out[3]) {
        const size_t a = part.find(sep);
        const size_t b = a == std::string::npos ? std::string::npos : part.find(sep, a + 1);
        out[0] = std::atoi(part.substr(0, a).c_str());
        const std::string second = a == std::string::npos ? part : part.substr(a + 1, b == std::string::npos ? b : b - a - 1);
        out[1] = std::atoi(second.c_str());
        const std::string third = b == std::string::npos ? part : part.substr(b + 1);
        out[2] = std::atoi(third.substr(0, lastWidth).c_str());
    };
    int date[3], clock[3];
    split3(datePart, '-', 3, date);
    split3(timePart, ':', 3, clock);
    int year = date[0], month = date[1], day = date[2], hour = clock[0], minute = clock[1], second = clock[2];
    if (day < 1)
        day = 1;
    if (month > 12) {
        month = 12;
        if (day >= 32)
            day = 31;
    }
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12:
            if (day > 31)
                day = 31;
            break;
        case 4: case 6: case 9: case 11:
            if (day > 30)
                day = 30;
            break;
        case 2:
            if (day > 29)
                day = 28;
            break;
        default:
            break;
    }
    if (hour > 23)
        hour = 23;
    if (minute > 59)
        minute = 59;
    if (second > 59)
        second = 59;
    if (year == 0 || month == 0)
        return text;
    char out[96];
    std::snprintf(out, sizeof out, "%d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return out;
}

std::string KavexSharePluginImpl::getCaptureDate(const std::shared_ptr<FileIOFactory>& factory,
                                                 const std::string& path, int mediaType) {
    static const char* fn = "KavexSharePluginImpl::getCaptureDate";
    if (mediaType > kMediaType_PhotoInVideoPhoto || mediaType < 0) {
        KX_LOG_ERROR("%s: Invalid MediaType passed in [%d]!! Check if additional type was added and needs to be "
                     "handled! CreationTime blank..\n",
                     fn, mediaType);
        return "";
    }
    if (isVideoMediaType(mediaType) || mediaType == kMediaType_SessionFile) {
        bool loaded = false;
        std::unique_ptr<KXMediaFileReaderMOV> reader = createNewVideoReader(factory, path, &loaded);
        uint32_t created = 0;
        if (!reader)
            return "";
        // An unread movie's default times are the present, not the capture.
        if (!loaded || reader->GetCreationTime(&created) != 0 || created == 0) {
            KX_LOG_ERROR("%s: VideoReader error, creation date will be blank\n", fn);
            return "";
        }
        return utcDateFrom1904(created);
    }
    std::unique_ptr<TessarinQuickTime64Atom::FileIO> file;
    kxshare::KXMediaFileReaderJPEG reader;
    if (openForReading(orDefault(factory), path, &file) != 0 || reader.ParseFile(file.get()) != 0) {
        KX_LOG_ERROR("%s: JPEG reader error, creation date will be blank\n", fn);
        return "";
    }
    std::string date = reader.dateText;
    reader.Close();
    file->Close();
    while (!date.empty() && date.back() == '\0')
        date.pop_back();
    for (int i = 0, done = 0; i < static_cast<int>(date.size()) && done < 2; ++i)
        if (date[i] == ':') {
            date[i] = '-';
            ++done;
        }
    if (size_t blank = date.find(' '); blank != std::string::npos)
        date[blank] = 'T';
    return normalizeCaptureDate(date);
}

std::string KavexSharePluginImpl::getVideoDuration(const std::shared_ptr<FileIOFactory>& factory,
                                                   const std::vector<std::string>& paths) {
    static const char* fn = "KavexSharePluginImpl::getVideoDuration";
    uint64_t total = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::unique_ptr<KXMediaFileReaderMOV> reader = createNewVideoReader(factory, paths[i]);
        if (!reader) {
            KX_LOG_ERROR("%s: Error opening KXMediaFileReaderVideo on %s to get duration, skipping..\n", fn,
                         paths[i].c_str());
            break;
        }
        const double ms = durationMs(*reader);
        KX_LOG_INFO("%s: video %d duration = %f\n", fn, static_cast<int>(i), ms);
        total += static_cast<uint64_t>(ms);
    }
    const std::string text = std::to_string(total);
    KX_LOG_INFO("%s: total duration computed as %s\n", fn, text.c_str());
    return text;
}

void KavexSharePluginImpl::extractLumitags(const std::shared_ptr<FileIOFactory>& factory,
                                           const std::vector<std::string>& paths, bool isVideo,
                                           std::vector<int32_t>* values) {
    static const char* fn = "KavexSharePluginImpl::extractLumitags";
    values->clear();
    if (!isVideo) {
        for (size_t n = 0; n < paths.size(); ++n) {
            kxshare::KXMediaFileReaderJPEG reader;
            if (reader.Open(paths[n]) == 0 && reader.GetLumitagFlag() == 0 && reader.lumitagFlag() &&
                values->size() < static_cast<size_t>(kMaxLumitags))
                values->push_back(static_cast<int32_t>(n + 1));
            reader.Close();
        }
        return;
    }
    double offset = 0;
    bool warned = false;
    for (const std::string& path : paths) {
        std::unique_ptr<KXMediaFileReaderMOV> reader = createNewVideoReader(factory, path);
        if (!reader) {
            KX_LOG_ERROR("%s: Error opening KXMediaFileReaderVideo on %s to get lumitag tags, skipping..\n", fn,
                         path.c_str());
            return;
        }
        uint32_t count = 0;
        reader->GetLumitagCount(&count);
        KX_LOG_INFO("%s: %d lumitag tags found\n", fn, static_cast<int>(count));
        bool full = false;
        for (uint32_t j = 0; j < count; ++j) {
            if (values->size() >= static_cast<size_t>(kMaxLumitags)) {
                if (!warned)
                    KX_LOG_WARNING("%s: Only 500 lumitag tags max!! Only 500 registered\n", fn);
                warned = full = true;
                break;
            }
            uint32_t time = 0;
            if (reader->GetLumitag(j, &time) != 0) {
                KX_LOG_ERROR("Could not get lumitag tag index %d from file %s\n", static_cast<int>(j), path.c_str());
                break;
            }
            values->push_back(static_cast<int32_t>(time) + static_cast<int32_t>(offset));
        }
        if (full)
            return;
        offset += durationMs(*reader);
    }
}

void KavexSharePluginImpl::uploadLumitags(const std::shared_ptr<KavexUploadItem>& item, bool isVideo) {
    static const char* fn = "KavexSharePluginImpl::uploadLumitags";
    // An upload item carries no Lumitag list of its own (no share request
    // brings one), so the tags are always read from the item's files.
    std::vector<int32_t> values;
    extractLumitags(fileIOFactory(), item->getFilePaths(), isVideo, &values);
    if (values.empty())
        return;
    KX_LOG_INFO("%s: %d registering lumitag tags with Morvane\n", fn, static_cast<int>(values.size()));
    const std::string mediumId = item->getSourceMediumId();
    kxsdk_morvane_media2_moment_create_request request{};
    request.medium_id = mediumId.c_str();
    if (isVideo) {
        request.times = values.data();
        request.num_times = static_cast<int32_t>(values.size());
    } else {
        request.frames = values.data();
        request.num_frames = static_cast<int32_t>(values.size());
    }
    SdkResponse<kxsdk_morvane_media2_moment_create_response> response(
        kxsdk_morvane_media2_moment_create_response_destroy);
    if (kxsdk_morvane_media2_moment_create_v2(session().settings(), &request, response.out()) != 0)
        KX_LOG_ERROR("Could not create %d Lumitag tags for mediumId [%s]\n", static_cast<int>(values.size()),
                     mediumId.c_str());
}

}  // namespace kxshare
