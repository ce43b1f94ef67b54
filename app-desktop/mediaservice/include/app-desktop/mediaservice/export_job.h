#pragma once
// Export jobs that the media service hands to the exporter (single pictures,
// picture sets) and to export workers (MP4 transcodes). The job text is built
// as a JSON tree, so a path holding quotes, backslashes or any UTF-8 travels
// as the value it is and never changes the shape of the job.
#include <string>
#include <vector>

#include "sdk-core/messages/export_status.h"
#include "sdk-core/messages/field_table.h"

class HeadlessExportJobber {
public:
    virtual ~HeadlessExportJobber() = default;
    // The template the job is built from; the finished text is what build()
    // answers, sent at once by its callers and held nowhere, as nothing reads it again.
    enum class Template {
        Automatic,             // chosen from the source (see chosenTemplate)
        Mp4,                   // an MP4 transcode
        VideoFrameJpeg,        // one picture of a source that is not a JPEG
        VideoMultiJpeg,        // a set of pictures of a video
        StillJpeg,             // a JPEG source, output wider than 1280
        StillScreennailJpeg,   // a JPEG source, output 1280 wide or less
    };
    enum class Kind { Single = 0, Transcode = 1, MultiFrame = 3 };
    struct CadenceEntry {
        double position;  // 0..1 of the source
        std::string path;
    };

    int height = 240;
    int width = 360;
    int renderMode = 0;  // 0 autodetermine, 1 cpu, 2 opengl, 3 opencl
    double thumbPosition = 0.5;
    std::string sourcePath;
    std::string exportPath;
    Template jobTemplate = Template::Automatic;
    Kind jobKind = Kind::Single;
    std::vector<CadenceEntry> cadenceEntries;  // the outputs of a multi-frame job

    // An empty rotation means none.
    void setRotation(const std::string& rotation) { m_rotation = rotation.empty() ? "none" : rotation; }
    const std::string& rotation() const { return m_rotation; }

    // A JPEG source (".jpg" in any case) takes a still template; anything
    // else, ".jpeg" included, the single-frame video template.
    Template chosenTemplate() const;
    // The job text; empty (and logged) when the source or every output is
    // missing, or a text is not valid UTF-8.
    std::string build() const;

private:
    std::string m_rotation = "none";
};

