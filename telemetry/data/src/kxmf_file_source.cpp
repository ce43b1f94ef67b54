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
      m_files(StringHelper::Split(path, std::string(1, Names::kFileListSeparator))),
      m_tables(new detail::KXMFSampleTables) {}

KXMFFileSource::~KXMFFileSource() = default;

void KXMFFileSource::Open() {
    m_fileIndex = -1;
    m_currentSampleTime = 0;
    m_sampleCount = 0;
    m_sampleIndex = 0;
    m_buffer.clear();
    m_bufferPosition = 0;
    m_samplesRead = 0;
    m_endOfFile = false;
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
    m_sampleCount = 0;
    m_sampleIndex = 0;
    m_buffer.clear();
    m_bufferPosition = 0;
    *m_tables = detail::KXMFSampleTables();
    Close();
    ++m_fileIndex;
    if (m_fileIndex >= int(m_files.size())) {
        ReportFinished();
        m_endOfFile = true;
        throw KTException("End of file.");
    }
    const std::string& name = m_files[size_t(m_fileIndex)];
    m_file.reset(std::fopen(name.c_str(), "rb"));
    if (!m_file)
        throw KTException("Error opening file '" + name + "'.");
    m_fileSize = 0;
    if (fseeko(m_file.get(), 0, SEEK_END) == 0) {
        const off_t end = ftello(m_file.get());
        m_fileSize = end > 0 ? uint64_t(end) : 0;
    }
    detail::ScanKXMFFile(m_file.get(), m_fileSize, m_tables.get(), &m_sampleDuration);
    m_sampleCount = m_tables->Count();
    if (m_sampleCount == 0)
        throw KTException("No metadata in '" + name + "'");
    ReportFileProgress();
}

void KXMFFileSource::ReportFileProgress() {
    const float share = 100.0f / float(m_files.size());
    float progress = float(m_fileIndex) * share;
    if (m_sampleIndex > 0 && m_sampleCount > 0)
        progress += float(m_sampleIndex) / float(m_sampleCount) * share;
    ReportProgress(progress);
}

void KXMFFileSource::NextSample() {
    for (;;) {
        if (m_sampleIndex >= m_sampleCount)
            OpenNextFile();
        const uint32_t size = m_tables->SizeAt(m_sampleIndex);
        if (size > kMaxSampleSize) {
            // Only this sample is lost; its slot on the time axis stays.
            LogMessage("Sample [" + std::to_string(m_sampleIndex) + "] size too big [" + std::to_string(size) +
                       "] in file '" + m_files[size_t(m_fileIndex)] + "'");
            ++m_sampleIndex;
            ++m_samplesRead;
            continue;
        }
        const uint64_t offset = m_tables->offsets[m_sampleIndex];
        // Never more than the file still holds past the offset.
        const size_t wanted = offset < m_fileSize ? size_t(std::min<uint64_t>(size, m_fileSize - offset)) : 0;
        m_buffer.resize(wanted);
        size_t got = 0;
        if (wanted > 0 && fseeko(m_file.get(), off_t(offset), SEEK_SET) == 0)
            got = std::fread(m_buffer.data(), 1, wanted, m_file.get());
        m_buffer.resize(got);
        ReportFileProgress();
        m_currentSampleTime = double(m_samplesRead) * m_sampleDuration;
        ++m_sampleIndex;
        ++m_samplesRead;
        m_bufferPosition = 0;
        return;
    }
}

uint8_t KXMFFileSource::ReadByte() {
    if (m_bufferPosition >= m_buffer.size()) {
        uint8_t byte = 0;
        NextSample();
        ReadBytes(&byte, 1);
        return byte;
    }
    return m_buffer[size_t(m_bufferPosition++)];
}

void KXMFFileSource::ReadBytes(void* destination, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        if (m_bufferPosition >= m_buffer.size()) {
            NextSample();
            continue;
        }
        const size_t n = std::min<size_t>(count, size_t(m_buffer.size() - m_bufferPosition));
        std::memcpy(out, m_buffer.data() + m_bufferPosition, n);
        out += n;
        count -= n;
        m_bufferPosition += n;
    }
}

std::shared_ptr<std::string> KXMFFileSource::ReadLine() { throw KTException("KXMFFileSource::ReadLine() not supported!"); }

void KXMFFileSource::Skip(uint64_t count) {
    for (;;) {
        const uint64_t left = m_buffer.size() - m_bufferPosition;
        if (count <= left) {
            m_bufferPosition += count;
            return;
        }
        count -= left;
        NextSample();
    }
}

}  // namespace Kinetrax
