#pragma once
// A plain file read through a standard input file stream, as text or binary.
// It has no sample operations, so the camera-track importer cannot read
// through it (its first data entry fails with "Not implemented for source
// type."). Messages: "File '<path>' not open.", "End of file reached." (after
// the callback heard 100), "Error reading from file '<path>': <system text>"
// (the stream is then released).
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "telemetry/data/telemetry_source.h"

namespace Kinetrax {

class SimpleFileSource : public TelemetrySource {
public:
    SimpleFileSource(const std::string& path, bool binary, ProgressCallback progress);
    ~SimpleFileSource() override;

    std::string GetFileName() const override { return m_path; }
    void Open() override;
    void Close() override;
    uint8_t ReadByte() override;
    void ReadBytes(void* destination, size_t count) override;
    // A last line without a line break is returned too; then the empty result.
    std::shared_ptr<std::string> ReadLine() override;
    void Skip(uint64_t count) override;
    bool IsEndOfFile() override;

private:
    std::ifstream& RequireStream();
    void CheckState();
    void Advance(uint64_t count);

    std::string m_path;
    bool m_binary;
    std::shared_ptr<std::ifstream> m_stream;
    int64_t fileSize = 0;
    int64_t bytesRead = 0;
};

}  // namespace Kinetrax
