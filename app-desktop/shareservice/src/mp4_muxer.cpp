#include "app-desktop/shareservice/mp4_muxer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/shareservice/media/file_io_factory.h"
#include "cgibin_writer.h"
#include "remux_layout.h"
#include "remux_sources.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

using namespace TessarinQuickTime64Atom;
using namespace remux;

namespace {

constexpr int kBadArguments = 4;
constexpr int kBadRange = 7;
constexpr uint32_t kNoFit = kWriterFailure | 3;
constexpr uint32_t kReserve = 1024;  // room left between the movie atom and the data
constexpr uint64_t kSlack = 64 * 1024;  // more room than this is given back

// A new, empty file beside the output; it becomes the output by rename.
std::string createTemporaryFile(const std::string& output) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = output.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "." + name + ".part" + std::to_string(getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

class Remux {
public:
    Remux(const std::string& output, const RemuxProgress& progress) : m_output(output), m_progress(progress) {}
    ~Remux() {
        m_file.Close();
        if (!m_temporary.empty()) m_files.DeleteFile(m_temporary);
    }

    int run(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts, double extra);

private:
    int load(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts);
    uint32_t copySample(FileIO& from, const Sample& s, CGIBinWriter& w);

    std::string m_output, m_temporary;
    RemuxProgress m_progress;
    FileIOFactory m_files;
    FileIO m_file, m_av, m_meta;
    StdOutFileWriter m_sink;
    Sources m_src;
    std::vector<uint8_t> m_buffer;
};

int Remux::load(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts) {
    MovieAtom av, meta;
    if (!avPath.empty()) {
        if (uint32_t r = av.readFromFile(avPath)) {
            KX_LOG_ERROR("MP4MuxerCGIBin: Failed to open the audio/video input file %s\n", avPath.c_str());
            return int(r);
        }
        if (m_av.Open(avPath)) return int(kAtomFailure | 1);
    }
    if (uint32_t r = meta.readFromFile(metaPath)) {
        KX_LOG_ERROR("MP4MuxerCGIBin: Failed to open the metadata input file %s\n", metaPath.c_str());
        return int(r);
    }
    if (m_meta.Open(metaPath)) return int(kAtomFailure | 1);

    if (!avPath.empty()) {
        if (int r = readVideo(av, &m_src.video)) {
            KX_LOG_ERROR("MP4MuxerCGIBin failed: the video of %s cannot be read (%d)\n", avPath.c_str(), r);
            return r;
        }
        if (int r = readAudio(av, &m_src.audio)) return r;
        KXMediaFileReaderMOV reader;
        int maker = 0;
        if (reader.Open(avPath) == 0 && reader.IsMakerContent(&maker) == 0 && maker) {
            m_src.video.setup.compressorName = "Kavex AVC encoder";
            m_src.video.setup.handlerName = "Kavex AVC";
        }
    }
    if (parts.count(kRemuxMetadataTrack))
        if (uint32_t r = readMetadataTrack(meta, &m_src.metadata)) return int(r);
    if (parts.count(kRemuxTimecode))
        if (uint32_t r = readTimecode(meta, m_meta, &m_src.timecode)) return int(r);
    if (parts.count(kRemuxUserData) && meta.UserData) {
        m_src.userData = *meta.UserData;
        m_src.userDataPresent = true;
    }
    if (!m_src.video.present && !m_src.metadata.present) {
        KX_LOG_ERROR("MP4MuxerCGIBin failed: nothing but user data to write for %s\n", m_output.c_str());
        return kNoProperty;
    }
    return 0;
}

int Remux::run(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts, double extra) {
    m_temporary = createTemporaryFile(m_output);
    if (m_temporary.empty() || m_file.OpenWithMode(m_temporary, 2)) {
        KX_LOG_ERROR("MP4MuxerCGIBin failed: cannot create %s\n", m_output.c_str());
        return kBadArguments;
    }
    m_sink.setSink(&m_file);
    if (int r = load(avPath, metaPath, parts)) return r;

    uint64_t estimate = 0;
    if (uint32_t r = estimateMovieSize(m_src, extra, &estimate)) return int(r);
    const std::vector<Chunk> plan = planChunks(m_src);
    uint64_t dataLength = m_src.timecode.present && m_src.video.present ? 4 : 0, total = 0;
    for (const auto* list : {&m_src.video.samples, &m_src.audio.samples, &m_src.metadata.samples}) {
        for (const Sample& s : *list) dataLength += s.size;
        total += list->size();
    }

    // The estimate is the first guess only: the movie atom as built is measured
    // against the space ahead of the data, and the data moves back when it does
    // not fit (or forward when far more was kept than needed).
    uint64_t dataStart = estimate + kReserve;
    std::unique_ptr<CGIBinWriter> writer;
    for (int attempt = 0;; ++attempt) {
        writer.reset(new CGIBinWriter(&m_sink));
        if (uint32_t r = setupTracks(*writer, m_src)) return int(r);
        if (uint32_t r = addPlannedSamples(*writer, m_src, plan, dataStart)) return int(r);
        if (uint32_t r = attachAndFinish(*writer, m_src, extra)) return int(r);
        const uint64_t header = writer->HeaderBytes(dataLength);
        const bool fits = header == dataStart || header + 8 <= dataStart;
        if (fits && dataStart - header <= kSlack) break;
        if (attempt == 3) {
            if (fits) break;
            KX_LOG_ERROR("MP4MuxerCGIBin failed: the movie atom of %s does not fit ahead of its data\n",
                         m_output.c_str());
            return int(kNoFit);
        }
        KX_LOG_NOISE("MP4MuxerCGIBin: movie atom takes %llu bytes, %llu reserved; moving the data\n",
                     (unsigned long long)header, (unsigned long long)dataStart);
        dataStart = header + kReserve;
    }
    if (uint32_t r = writer->WriteMovie(dataLength, dataStart)) return int(r);
    if (m_src.timecode.present && m_src.video.present) {
        const uint32_t n = m_src.timecode.frameNumber;
        const uint8_t bytes[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        if (uint32_t r = writer->WriteSample(bytes, 4)) return int(r);
    }

    uint64_t written = 0;
    for (const Chunk& c : plan) {
        for (uint32_t i : c.video)
            if (uint32_t r = copySample(m_av, m_src.video.samples[i], *writer)) return int(r);
        for (uint32_t i : c.audio)
            if (uint32_t r = copySample(m_av, m_src.audio.samples[i], *writer)) return int(r);
        for (uint32_t i : c.metadata)
            if (uint32_t r = copySample(m_meta, m_src.metadata.samples[i], *writer)) return int(r);
        written += c.video.size() + c.audio.size() + c.metadata.size();
        // Completion is told only once the output is in place.
        if (m_progress && written < total) m_progress(m_output, double(written), double(total));
    }
    if (uint32_t r = writer->Close()) return int(r);
    if (m_file.Close()) return int(kWriterFailure | 1);
    if (m_files.RenameFile(m_temporary, m_output)) {
        KX_LOG_ERROR("MP4MuxerCGIBin failed: cannot move the output into place at %s\n", m_output.c_str());
        return int(kWriterFailure | 3);
    }
    m_temporary.clear();
    if (m_progress) total ? m_progress(m_output, double(total), double(total)) : m_progress(m_output, 1.0, 1.0);
    return 0;
}

uint32_t Remux::copySample(FileIO& from, const Sample& s, CGIBinWriter& w) {
    if (m_buffer.size() < s.size) {
        try {
            m_buffer.resize(s.size);
        } catch (const std::bad_alloc&) {
            return kAtomFailure | 7;
        }
    }
    uint64_t got = 0;
    if (uint32_t r = from.ReadAt(m_buffer.data(), s.size, &got, s.offset)) return kAtomFailure | r;
    if (got != s.size) return kAtomFailure | 1;
    return w.WriteSample(m_buffer.data(), s.size);
}

}  // namespace

int MP4MuxerCGIBin(const std::string& audioVideoPath, const std::string& metadataPath, const std::string& outputPath,
                   const std::set<int>& parts, double startSeconds, double endSeconds, const RemuxProgress& progress,
                   double extraMetadataSeconds) {
    if ((audioVideoPath.empty() && metadataPath.empty()) || outputPath.empty() || parts.empty()) return kBadArguments;
    if (startSeconds != 0.0 || endSeconds != std::numeric_limits<double>::max()) return kBadRange;
    Remux remux(outputPath, progress);
    return remux.run(audioVideoPath, metadataPath, parts, extraMetadataSeconds);
}

}  // namespace kxshare
