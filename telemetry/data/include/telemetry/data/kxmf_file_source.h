#pragma once
// The source of a camera recording: one file, or several files of one
// recording joined by '|'. In each file it finds the camera's metadata track
// (an MP4/MOV file's track named "Kavex MET" or "Kavex TXT", or a raw
// metadata-stream file) and hands out the track's samples as one continuous
// byte stream: reads and skips run on across samples and files, and sample k
// since Open starts at k x the sample duration (1.001 s unless the track's
// time table says otherwise). One sample is in memory at a time, at most
// 16 MiB; a larger one is logged and skipped alone.
//
// Messages (KTException): "Error opening file '<file>'.", "No metadata in
// '<file>'", "End of file." (after the callback heard 100; the importer's
// normal end), "KXMFFileSource::ReadLine() not supported!".
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/telemetry_source.h"

namespace Kinetrax {

namespace detail {
struct KXMFSampleTables;
}

class KXMFFileSource : public TelemetrySource {
public:
    // Not 64 KiB failing the rest: a sample of a dense sensor stream can exceed
    // 64 KiB, and stopping there lost every later sample of the recording. A
    // sample beyond this bound costs only itself.
    static constexpr uint32_t kMaxSampleSize = 16u << 20;

    KXMFFileSource(const std::string& path, ProgressCallback progress);
    ~KXMFFileSource() override;

    std::string GetFileName() const override { return m_path; }
    void Open() override;
    void Close() override;
    uint8_t ReadByte() override;
    void ReadBytes(void* destination, size_t count) override;
    std::shared_ptr<std::string> ReadLine() override;
    void Skip(uint64_t count) override;
    bool IsEndOfFile() override { return endOfFile; }
    double GetCurrentSampleTime() override { return currentSampleTime; }
    double GetSampleDuration() override { return sampleDuration; }
    uint32_t GetSampleCount() override { return sampleCount; }
    void NextSample() override;

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    void OpenNextFile();
    void ReportFileProgress();

    std::string m_path;
    std::vector<std::string> files;
    int fileIndex = -1;
    double sampleDuration = 1.001;
    double currentSampleTime = 0;
    uint32_t sampleCount = 0;
    uint32_t sampleIndex = 0;
    uint64_t bufferFill = 0;
    uint64_t bufferPosition = 0;
    uint32_t samplesRead = 0;
    bool endOfFile = false;
    std::vector<uint8_t> m_buffer;
    // The open file's sample sizes and offsets; tableCount samples have both.
    std::unique_ptr<detail::KXMFSampleTables> m_tables;
    uint32_t tableCount = 0;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    uint64_t m_fileSize = 0;
};

}  // namespace Kinetrax
