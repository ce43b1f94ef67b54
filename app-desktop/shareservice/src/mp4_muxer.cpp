#include "app-desktop/shareservice/mp4_muxer.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/shareservice/media/file_io_factory.h"
#include "quicktime/cgibin_writer.h"
#include "quicktime/movie_file_ops.h"
#include "quicktime/remux_layout.h"
#include "quicktime/remux_sources.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

using namespace TessarinQuickTime64Atom;
using namespace remux;

namespace {

constexpr int kBadArguments = 4;
constexpr int kBadRange = 7;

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

    std::string m_output, m_temporary;
    RemuxProgress m_progress;
    FileIOFactory m_files;
    FileIO m_file, m_av, m_meta;
    StdOutFileWriter m_sink;
    Sources m_src;
};

int Remux::load(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts) {
    MovieAtom av, meta;
    if (!avPath.empty()) {
        if (uint32_t r = av.readFromFile(avPath)) {
            std::printf("Failed to open the audio/video input file %s\n", avPath.c_str());
            return int(r);
        }
        if (m_av.Open(avPath)) return int(kAtomFailure | 1);
    }
    if (uint32_t r = meta.readFromFile(metaPath)) {
        std::printf("Failed to open the metadata input file %s\n", metaPath.c_str());
        return int(r);
    }
    if (m_meta.Open(metaPath)) return int(kAtomFailure | 1);

    if (!avPath.empty()) {
        if (int r = readVideo(av, &m_src.video)) {
            // 6 is also the answer of a run with nothing but user data: the line tells which.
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
    // A timecode alone is no file: its track is set up from the video's size and written beside it.
    // The timecode stays tied to the video: addTimecodeTrack answers 1 without a
    // video track, so setting it up in a run without video would fail the whole
    // re-mux with 0x10001; such a run leaves the timecode out instead.
    if (!m_src.video.present && !m_src.metadata.present) {
        // 6 is also the answer of an unreadable video: the line tells which.
        KX_LOG_ERROR("MP4MuxerCGIBin failed: nothing but user data to write for %s\n", m_output.c_str());
        return kNoProperty;
    }
    return 0;
}

int Remux::run(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts, double extra) {
    m_temporary = createTemporaryFileBeside(m_output);
    if (m_temporary.empty() || m_file.OpenWithMode(m_temporary, 2)) {
        // Logged, not printed: the answer 4 is also that of bad arguments, and
        // the log is where a failed upload tells which it was.
        KX_LOG_ERROR("MP4MuxerCGIBin failed: cannot create %s\n", m_output.c_str());
        return kBadArguments;
    }
    m_sink.setSink(&m_file);
    if (int r = load(avPath, metaPath, parts)) return r;

    // A last sample left out of a track still counts in the total.
    const uint64_t total = progressTotal(m_src);
    ChunkProgress told;
    // Completion is told only once the output is in place.
    if (m_progress)
        told = [this](uint64_t written, uint64_t all) { m_progress(m_output, double(written), double(all)); };
    if (uint32_t r = writeMovie(&m_sink, m_src, extra, Inputs{&m_av, &m_meta}, told, "MP4MuxerCGIBin")) return int(r);
    if (m_file.Close()) return int(kWriterFailure | 1);
    // Without video the output has no video track header to take the matrix.
    if (m_src.video.present) {
        float matrix[9];
        for (int i = 0; i < 9; ++i)
            matrix[i] = float(int32_t(m_src.video.matrix[i]) / ((i % 3 == 2) ? 1073741824.0 : 65536.0));
        if (int r = PatchDisplayMatrix(m_temporary, matrix)) {
            // Its codes are those of the file-level lock and writes, which writing
            // the movie answers too: the line tells that the movie was written whole.
            KX_LOG_ERROR("MP4MuxerCGIBin failed: the display matrix cannot be put into %s\n", m_output.c_str());
            return r;
        }
    }
    if (m_files.RenameFile(m_temporary, m_output)) {
        // A whole output is left under its temporary name: the line names where it was to go.
        KX_LOG_ERROR("MP4MuxerCGIBin failed: cannot move the output into place at %s\n", m_output.c_str());
        return int(kWriterFailure | 3);
    }
    m_temporary.clear();
    if (m_progress) total ? m_progress(m_output, double(total), double(total)) : m_progress(m_output, 1.0, 1.0);
    return 0;
}

}  // namespace

int PatchDisplayMatrix(const std::string& path, const float matrix[9]) {
    double values[9];
    for (int i = 0; i < 9; ++i) values[i] = matrix[i];
    // The file-level patch holds the process-wide movie-file lock while it rewrites.
    return QuickTimeFileSetVideoMatrix(path, values) ? int(kWriterFailure | 3) : 0;
}

int MP4MuxerCGIBin(const std::string& audioVideoPath, const std::string& metadataPath, const std::string& outputPath,
                   const std::set<int>& parts, double startSeconds, double endSeconds, const RemuxProgress& progress,
                   double extraMetadataSeconds) {
    if ((audioVideoPath.empty() && metadataPath.empty()) || outputPath.empty() || parts.empty()) return kBadArguments;
    if (startSeconds != 0.0 || endSeconds != std::numeric_limits<double>::max()) return kBadRange;
    Remux remux(outputPath, progress);
    return remux.run(audioVideoPath, metadataPath, parts, extraMetadataSeconds);
}

}  // namespace kxshare
