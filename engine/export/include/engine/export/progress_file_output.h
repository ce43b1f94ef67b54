#pragma once
// The progress file of an export job: a progress listener that rewrites one
// small file with the latest percentage ("%3d\n", 0 to 100) on every report.
// The path "null" writes nothing; a file that cannot be made is skipped and
// the export goes on. The file is made new at the first report, as every
// export output (openExportOutput), and kept open: copies share it. Called on
// the export thread (or the job's own thread for jobs that finish without
// rendering); thread-safe.
#include <memory>
#include <string>

#include "engine/render/renderinfo/listeners.h"

class NormalizedExportProgressFileOutput : public GlobalCallerCallType_double_Procedure {
public:
    explicit NormalizedExportProgressFileOutput(const std::string& path);

    void invoke() override;
    NormalizedExportProgressFileOutput* copy() const override { return new NormalizedExportProgressFileOutput(*this); }
    const std::string& path() const { return m_path; }
    // A failed or cancelled export leaves no progress file: the one it made goes, and none is made after.
    void discard();

    // The percentage written for a fraction: truncated toward zero, at most 100.
    static int percentOf(double fraction);

protected:
    NormalizedExportProgressFileOutput(const NormalizedExportProgressFileOutput&) = default;

private:
    struct File;
    std::string m_path;
    std::shared_ptr<File> m_file;
};
