#pragma once
// "KavexEditMediaMetadata": video, audio and maker metadata of one media
// file, read synchronously, and its orientation. The page reads the
// properties of the last Metadata call on the object Metadata answers.
//
// The orientation slots rewrite files the page names: they act only on a
// regular file (after resolving links) named .jpg, .jpeg, .mp4 or .mov (any
// case) and answer 4 for anything else, leaving it untouched.
//
// Thread-safety: main thread only.
#include <QString>

#include "plugin/kavex_js_interop.h"

class QWebFrame;

class KavexEditQtMediaMetadata : public KavexJSInteropQt {
    Q_OBJECT
    Q_PROPERTY(int num_frames READ num_frames)
    Q_PROPERTY(int frame_scale READ frame_scale)
    Q_PROPERTY(int frame_rate READ frame_rate)
    Q_PROPERTY(int frame_width READ frame_width)
    Q_PROPERTY(int frame_height READ frame_height)
    Q_PROPERTY(int codec_fourcc READ codec_fourcc)
    Q_PROPERTY(int num_streams READ num_streams)
    Q_PROPERTY(int starting_unique_frame_number READ starting_unique_frame_number)
    Q_PROPERTY(int starting_time_code_base READ starting_time_code_base)
    Q_PROPERTY(QString starting_time_code READ starting_time_code)
    Q_PROPERTY(bool starting_time_code_drop_frame READ starting_time_code_drop_frame)
    Q_PROPERTY(int video_encode_format READ video_encode_format)
    Q_PROPERTY(int audio_sample_rate READ audio_sample_rate)
    Q_PROPERTY(int audio_data_format READ audio_data_format)
    Q_PROPERTY(int audio_duration READ audio_duration)
    Q_PROPERTY(int orientation READ orientation)
    Q_PROPERTY(bool video_properties_valid READ video_properties_valid)
    Q_PROPERTY(bool audio_properties_valid READ audio_properties_valid)
    Q_PROPERTY(bool has_kavex_metadata READ has_kavex_metadata)
    Q_PROPERTY(bool file_exists READ file_exists)
    Q_PROPERTY(bool file_format_supported READ file_format_supported)
public:
    explicit KavexEditQtMediaMetadata(QWebFrame* frame);
    ~KavexEditQtMediaMetadata() override;

    // One frame lasts frame_rate / frame_scale seconds.
    int num_frames() const { return m_numFrames; }
    int frame_scale() const { return m_frameScale; }
    int frame_rate() const { return m_frameRate; }
    int frame_width() const { return m_frameWidth; }
    int frame_height() const { return m_frameHeight; }
    int codec_fourcc() const { return m_codecFourcc; }
    int num_streams() const { return m_numStreams; }
    int starting_unique_frame_number() const { return m_startingUniqueFrameNumber; }
    int starting_time_code_base() const { return m_startingTimeCodeBase; }
    QString starting_time_code() const { return m_startingTimeCode; }
    bool starting_time_code_drop_frame() const { return m_startingTimeCodeDropFrame; }
    int video_encode_format() const { return m_videoEncodeFormat; }
    int audio_sample_rate() const { return m_audioSampleRate; }
    int audio_data_format() const { return m_audioDataFormat; }
    int audio_duration() const { return m_audioDuration; }
    int orientation() const { return m_orientation; }
    bool video_properties_valid() const { return m_videoPropertiesValid; }
    bool audio_properties_valid() const { return m_audioPropertiesValid; }
    bool has_kavex_metadata() const { return m_hasKavexMetadata; }
    bool file_exists() const { return m_fileExists; }
    bool file_format_supported() const { return m_fileFormatSupported; }

signals:
    // {"path","num_frames","frame_scale","frame_rate","audio_sample_rate"},
    // in that order, unformatted.
    void MediaMetadataReady(QString jsonResult);

public slots:
    // Never fails: an unreadable file leaves the values zeroed. Answers this.
    QObject* Metadata(QString path);
    // orientation is an Exif code (1 to 8; else 2). A movie named .mp4 keeps
    // its file: only the property changes (0). Else the file's orientation is
    // written: 0, 4 for a path or type refused, 5 when the rewrite fails.
    int SetOrientation(QString path, int orientation);
    // A quarter turn of the file (not for .mp4), then the orientation read
    // back: 0, or the turn's failure (4 refused, 5 rewrite failed).
    int IncreaseOrientation90CW(QString path);
    int IncreaseOrientation90CCW(QString path);

private:
    int turn(const QString& path, bool clockwise);

    int m_numFrames = 0;
    int m_frameScale = 0;
    int m_frameRate = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_codecFourcc = 0;
    int m_numStreams = 0;
    int m_startingUniqueFrameNumber = 0;
    int m_startingTimeCodeBase = 0;
    QString m_startingTimeCode;
    bool m_startingTimeCodeDropFrame = false;
    int m_videoEncodeFormat = 0;
    int m_audioSampleRate = 0;
    int m_audioDataFormat = 0;
    int m_audioDuration = 0;
    int m_orientation = 0;
    bool m_videoPropertiesValid = false;
    bool m_audioPropertiesValid = false;
    bool m_hasKavexMetadata = false;
    bool m_fileExists = false;
    bool m_fileFormatSupported = false;
};
