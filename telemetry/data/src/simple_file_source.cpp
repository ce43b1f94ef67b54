/*
 * Reads a file through an ifstream by byte, block or line, and reports progress as a percentage.
 * Open must come first: the reads fetch the stream through RequireStream, which throws when none
 * is open. They use CheckState to turn stream errors and the end of the file into exceptions, and
 * Advance to count what was consumed.
 */
#include "telemetry/data/simple_file_source.h"

#include <cerrno>
#include <limits>

#include "engine_detail.h"
#include "telemetry/data/kt_exception.h"

namespace Kinetrax {

SimpleFileSource::SimpleFileSource(const std::string& path, bool binary, ProgressCallback progress)
    : TelemetrySource(std::move(progress)), m_path(path), m_binary(binary) {}

SimpleFileSource::~SimpleFileSource() { Close(); }

void SimpleFileSource::Open() {
    Close();
    // Cleared so that a failed open does not report an error number left by an earlier call.
    errno = 0;
    m_stream = std::make_shared<std::ifstream>(
        m_path, m_binary ? std::ios_base::in | std::ios_base::binary : std::ios_base::in);
    // Opening again starts over: counting on from the last run would report
    // more than 100 percent.
    bytesRead = 0;
    CheckState();
    // The size serves only the percentage in Advance, so it is measured only when there is a
    // callback, by seeking to the end and back.
    if (HasProgressCallback()) {
        m_stream->seekg(0, std::ios_base::end);
        fileSize = int64_t(m_stream->tellg());
        m_stream->seekg(0, std::ios_base::beg);
        CheckState();
    }
}

void SimpleFileSource::Close() {
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
}

std::ifstream& SimpleFileSource::RequireStream() {
    if (!m_stream)
        throw KTException("File '" + m_path + "' not open.");
    return *m_stream;
}

void SimpleFileSource::CheckState() {
    // The end of the file is tested first because a read past the end usually sets the fail bit
    // too.
    if (m_stream->eof()) {
        ReportFinished();
        throw KTException("End of file reached.");
    }
    if (m_stream->fail()) {
        // Saved before the stream is released, since closing the file may change errno.
        const int error = errno;
        m_stream.reset();
        throw KTException("Error reading from file '" + m_path + "': " + detail::SystemErrorText(error));
    }
}

void SimpleFileSource::Advance(uint64_t count) {
    if (!HasProgressCallback())
        return;
    bytesRead += int64_t(count);
    // 512 of 2048 bytes give 25 percent; an empty file reports 0 instead of dividing by zero.
    ReportProgress(bytesRead > 0 && fileSize > 0 ? float(double(bytesRead) / double(fileSize) * 100.0) : 0.0f);
}

uint8_t SimpleFileSource::ReadByte() {
    std::ifstream& stream = RequireStream();
    const int c = stream.get();
    CheckState();
    Advance(1);
    return uint8_t(c);
}

void SimpleFileSource::ReadBytes(void* destination, size_t count) {
    std::ifstream& stream = RequireStream();
    stream.read(static_cast<char*>(destination), std::streamsize(count));
    // A block cut short by the end of the file throws here, even though the bytes before the end
    // are already in destination.
    CheckState();
    Advance(count);
}

std::shared_ptr<std::string> SimpleFileSource::ReadLine() {
    std::ifstream& stream = RequireStream();
    auto line = std::make_shared<std::string>();
    std::getline(stream, *line);
    // A last line without a newline also reaches the end of the file but has text, so it is still
    // returned. Only an empty result there counts as finished.
    if (IsEndOfFile() && line->empty()) {
        ReportFinished();
        return std::make_shared<std::string>();
    }
    if (!stream.eof())
        CheckState();
    Advance(line->size());
    return line;
}

void SimpleFileSource::Skip(uint64_t count) {
    std::ifstream& stream = RequireStream();
    // streamsize is signed, so a larger count would turn negative in the cast; it is capped first.
    const uint64_t most = uint64_t(std::numeric_limits<std::streamsize>::max());
    stream.ignore(std::streamsize(count < most ? count : most));
    Advance(count);
    CheckState();
}

// The end shows only once a read has run into it: directly after ReadByte returns the last byte
// this is still false.
bool SimpleFileSource::IsEndOfFile() { return !m_stream || m_stream->fail() || m_stream->eof(); }

}  // namespace Kinetrax
