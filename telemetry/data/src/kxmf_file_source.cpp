/*
 * Presents the samples of one or more files as a single continuous run of bytes. Open starts at
 * the first file; the read and skip methods then call NextSample whenever the buffer is used up,
 * and NextSample moves on to the next file when the current one has no samples left. The end of
 * the last file is reported by an exception, with endOfFile already set.
 */
#include "telemetry/data/kxmf_file_source.h"

#include <algorithm>
#include <cstring>

#include "kxmf_sample_tables.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

KXMFFileSource::KXMFFileSource(const std::string& path, ProgressCallback progress)
    : TelemetrySource(std::move(progress)),
      m_path(path),
      files(StringHelper::Split(path, std::string(1, Names::kFileListSeparator))),
      m_tables(new detail::KXMFSampleTables) {}

KXMFFileSource::~KXMFFileSource() = default;

void KXMFFileSource::Open() {
    // OpenNextFile increments the index before using it, so -1 leads to file 0. samplesRead is
    // reset only here: it runs on across files and so keeps sample times increasing.
    fileIndex = -1;
    currentSampleTime = 0;
    sampleCount = 0;
    sampleIndex = 0;
    bufferFill = 0;
    bufferPosition = 0;
    samplesRead = 0;
    endOfFile = false;
    Close();
    try {
        OpenNextFile();
    } catch (...) {
        Close();
        throw;
    }
}

void KXMFFileSource::Close() { m_file.reset(); }

void KXMFFileSource::OpenNextFile() {
    sampleCount = 0;
    sampleIndex = 0;
    bufferFill = 0;
    bufferPosition = 0;
    tableCount = 0;
    *m_tables = detail::KXMFSampleTables();
    Close();
    ++fileIndex;
    if (fileIndex >= int(files.size())) {
        ReportFinished();
        // Set before the throw, so that a caller catching the exception can tell the normal end
        // from a read error.
        endOfFile = true;
        throw KTException("End of file.");
    }
    const std::string& name = files[size_t(fileIndex)];
    m_file.reset(std::fopen(name.c_str(), "rb"));
    if (!m_file)
        throw KTException("Error opening file '" + name + "'.");
    // If the size can't be found it stays 0, and NextSample then treats every offset as past the
    // end and reads nothing.
    m_fileSize = 0;
    if (fseeko(m_file.get(), 0, SEEK_END) == 0) {
        const off_t end = ftello(m_file.get());
        m_fileSize = end > 0 ? uint64_t(end) : 0;
    }
    detail::ScanKXMFFile(m_file.get(), m_fileSize, m_tables.get(), &sampleDuration);
    tableCount = m_tables->Count();
    sampleCount = tableCount;
    if (sampleCount == 0)
        throw KTException("No metadata in '" + name + "'");
    ReportFileProgress();
}

void KXMFFileSource::ReportFileProgress() {
    const float share = 100.0f / float(files.size());
    // Each file gets an equal share. With 4 files, sample 50 of 100 in the second one gives 25 +
    // 0.5 * 25 = 37.5.
    float progress = float(fileIndex) * share;
    if (sampleIndex > 0 && sampleCount > 0)
        progress += float(sampleIndex) / float(sampleCount) * share;
    ReportProgress(progress);
}

void KXMFFileSource::NextSample() {
    for (;;) {
        if (sampleIndex >= sampleCount)
            OpenNextFile();
        const uint32_t size = m_tables->SizeAt(sampleIndex);
        if (size > kMaxSampleSize) {
            // Only this sample is lost; its slot on the time axis stays.
            LogMessage("Sample [" + std::to_string(sampleIndex) + "] size too big [" + std::to_string(size) +
                       "] in file '" + files[size_t(fileIndex)] + "'");
            ++sampleIndex;
            ++samplesRead;
            continue;
        }
        const uint64_t offset = m_tables->sampleOffsets[sampleIndex];
        // Never more than the file still holds past the offset.
        const size_t wanted = offset < m_fileSize ? size_t(std::min<uint64_t>(size, m_fileSize - offset)) : 0;
        // The buffer only grows: it ends as large as the largest sample read.
        if (m_buffer.size() < wanted)
            m_buffer.resize(wanted);
        bufferFill = 0;
        if (wanted > 0 && fseeko(m_file.get(), off_t(offset), SEEK_SET) == 0)
            bufferFill = std::fread(m_buffer.data(), 1, wanted, m_file.get());
        ReportFileProgress();
        // Taken before the counter moves on, so the first sample starts at 0 and, at 1.001 s per
        // sample, the third at 2.002.
        currentSampleTime = double(samplesRead) * sampleDuration;
        ++sampleIndex;
        ++samplesRead;
        bufferPosition = 0;
        return;
    }
}

uint8_t KXMFFileSource::ReadByte() {
    if (bufferPosition >= bufferFill) {
        uint8_t byte = 0;
        // The new sample may be empty, so the byte is fetched through ReadBytes, which keeps
        // loading until there is one.
        NextSample();
        ReadBytes(&byte, 1);
        return byte;
    }
    return m_buffer[size_t(bufferPosition++)];
}

void KXMFFileSource::ReadBytes(void* destination, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        // A read may cross samples: with 5 bytes left and 8 wanted, 5 are copied, the next sample
        // is loaded and 3 more follow.
        if (bufferPosition >= bufferFill) {
            NextSample();
            continue;
        }
        const size_t n = std::min<size_t>(count, size_t(bufferFill - bufferPosition));
        std::memcpy(out, m_buffer.data() + bufferPosition, n);
        out += n;
        count -= n;
        bufferPosition += n;
    }
}

std::shared_ptr<std::string> KXMFFileSource::ReadLine() { throw KTException("KXMFFileSource::ReadLine() not supported!"); }

void KXMFFileSource::Skip(uint64_t count) {
    for (;;) {
        const uint64_t left = bufferFill - bufferPosition;
        // Skipping exactly what is left stays in this sample, so the next one is loaded, and its
        // time becomes current, only when more bytes are needed.
        if (count <= left) {
            bufferPosition += count;
            return;
        }
        count -= left;
        NextSample();
    }
}

}  // namespace Kinetrax
