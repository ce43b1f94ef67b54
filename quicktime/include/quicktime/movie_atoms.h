#pragma once
// The movie structure: movie, track and media atoms with their headers, edit lists
// and track references. Containers keep children they do not model (in file order)
// and write them back; version-1 headers keep their 64-bit times and durations.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/media_info.h"
#include "quicktime/user_data.h"

namespace TessarinQuickTime64Atom {

// Identity display matrix: a, b, u, c, d, v, x, y, w (16.16, u v w 2.30).
constexpr uint32_t kIdentityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

class MovieHeaderAtom : public QuickTimeAtomStandardToModificationTime {
public:
    MovieHeaderAtom();
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<MovieHeaderAtom>(*this); }

    uint32_t TimeScale = 0;
    uint64_t Duration = 0;
    uint32_t PreferredRate = 0x00010000;
    uint16_t PreferredVolume = 0x0100;
    uint8_t Reserved[10] = {};
    uint32_t Matrix[9];
    uint32_t PreviewTime = 0;
    uint32_t PreviewDuration = 0;
    uint32_t PosterTime = 0;
    uint32_t SelectionTime = 0;
    uint32_t SelectionDuration = 0;
    uint32_t CurrentTime = 0;
    uint32_t NextTrackNumber = 1;

protected:
    uint64_t payloadSize() const override { return isLongForm() ? 112 : 100; }
};

class TrackHeaderAtom : public QuickTimeAtomStandardToModificationTime {
public:
    explicit TrackHeaderAtom(uint32_t trackId = 0);
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<TrackHeaderAtom>(*this); }
    // Place of the matrix inside the atom, for patching it in a file.
    uint32_t matrixFieldOffset() const { return m_headerLength + (isLongForm() ? 52 : 40); }

    uint32_t TrackID;
    uint32_t Reserved1 = 0;
    uint64_t Duration = 0;
    uint64_t Reserved2 = 0;
    int16_t Layer = 0;
    int16_t AlternateGroup = 0;
    uint16_t Volume = 0x0100;
    uint16_t Reserved3 = 0;
    uint32_t Matrix[9];
    uint32_t Width = 0;   // 16.16
    uint32_t Height = 0;  // 16.16

protected:
    uint64_t payloadSize() const override { return isLongForm() ? 96 : 84; }
};

class MediaHeaderAtom : public QuickTimeAtomStandardToModificationTime {
public:
    MediaHeaderAtom() : QuickTimeAtomStandardToModificationTime(fourcc("mdhd")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<MediaHeaderAtom>(*this); }

    uint32_t TimeScale = 0;
    uint64_t Duration = 0;
    uint16_t Language = 0;
    uint16_t Quality = 0;

protected:
    uint64_t payloadSize() const override { return isLongForm() ? 36 : 24; }
};

// "elst". Version 1 entries carry a 64-bit duration and media time: read as
// 12 bytes, each entry would take its fields from the wrong bytes and the list
// would be written back shorter than it was read.
class EditListAtom : public QuickTimeAtomStandardToFlags {
public:
    struct EditListTableEntry {
        uint64_t TrackDuration = 0;  // movie time scale
        int64_t MediaTime = 0;       // media time scale; -1 = empty edit
        uint32_t MediaRate = 0x00010000;
    };
    EditListAtom() : QuickTimeAtomStandardToFlags(fourcc("elst")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<EditListAtom>(*this); }

    uint32_t NumberOfEntries = 0;
    std::vector<EditListTableEntry> Entries;

protected:
    uint64_t payloadSize() const override { return 8 + entryBytes() * Entries.size(); }
    uint64_t entryBytes() const { return Version == 1 ? 20 : 12; }
};

class EditAtom : public QuickTimeAtom {
public:
    EditAtom() : QuickTimeAtom(fourcc("edts")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<EditAtom>(*this); }
    // The single edit at media rate 1, making the edit list when missing; 8
    // when the list holds an edit already. The re-mux spells it AddEdit: one
    // class, one name, and the movie writer's definition (and its 8) holds.
    uint32_t addEdit(uint64_t trackDuration, int64_t mediaTime = 0);
    CopyPtr<EditListAtom> EditList;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override { return (EditList ? EditList->GetSize() : 0) + Layout.extraSize(); }
};

class TrackReferenceAtom : public QuickTimeAtom {
public:
    // A reference kind (its type, e.g. "tmcd") and the referenced track IDs.
    class TrackReferenceTypeAtom : public QuickTimeAtom {
    public:
        explicit TrackReferenceTypeAtom(uint32_t type = fourcc("tmcd")) : QuickTimeAtom(type) {}
        AtomStatus Read(MemoryByteReader& r) override;
        AtomStatus Write(MemoryByteWriter& w) override;
        void Dump(std::string& text, int indent) const override;
        std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<TrackReferenceTypeAtom>(*this); }
        std::vector<uint32_t> TrackIDs;

    protected:
        uint64_t payloadSize() const override { return 4 * uint64_t(TrackIDs.size()) + m_tail.size(); }

    private:
        std::vector<uint8_t> m_tail;  // 1 to 3 bytes that do not make an ID, kept as read
    };

    TrackReferenceAtom() : QuickTimeAtom(fourcc("tref")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<TrackReferenceAtom>(*this); }
    std::vector<TrackReferenceTypeAtom> References;
    // Appends the ID to the list of that reference type (made when missing).
    uint32_t addReference(uint32_t type, uint32_t trackId);
    // The index-th ID over all lists in order; 1 past the last.
    uint32_t getReference(size_t index, uint32_t* type, uint32_t* trackId) const;

protected:
    uint64_t payloadSize() const override;
};

class MediaAtom : public QuickTimeAtom {
public:
    MediaAtom() : QuickTimeAtom(fourcc("mdia")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<MediaAtom>(*this); }
    // The handler subtype ("vide", "soun", ...), 0 without a handler.
    uint32_t handlerSubtype() const { return HandlerReference ? HandlerReference->ComponentSubtype : 0; }
    // Hand a codec configuration to the first video (sound) sample description,
    // making the media information, its sample table and the description where
    // missing; 2 when the media is of another kind.
    uint32_t SetAVCConfiguration(const AVCCAtom& config);
    uint32_t SetSoundCompression(const GenericSoundCompressionAtom& config);

    MediaHeaderAtom MediaHeader;
    CopyPtr<HandlerReferenceAtom> HandlerReference;
    CopyPtr<MediaInformationAtom> MediaInformation;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override;
};

class TrackAtom : public QuickTimeAtom {
public:
    TrackAtom() : QuickTimeAtom(fourcc("trak")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<TrackAtom>(*this); }
    // Media time of the first edit: 0 (time 0) without an edit atom, 2 (time 0) when
    // the edit atom has no list, 1 (time 0) for an empty list or a null output.
    uint32_t GetEditMediaTime(int64_t* time) const;
    // Frame duration = media duration / sample count, and the media time scale; 2
    // without media information or samples.
    uint32_t GetFrameDurationAndTimeScale(uint32_t* frameDuration, uint32_t* timeScale) const;

    // The track's durations and its single edit. Video: the media lasts sample
    // duration x sample count; a non-zero start in seconds becomes the edit's
    // media time and shortens the track (10 without sample table). Timecode (8
    // unless the media is "tmcd" or its edit list has content; 10 without
    // time-to-sample table): one sample of the duration; the edit counts in the
    // movie's time scale when one is given. Metadata: one edit of the track
    // duration, with the media time when it is not zero.
    uint32_t SetVideoDuration(uint32_t sampleDuration, uint32_t timeScale, double startSeconds);
    uint32_t SetTimecodeDuration(uint32_t duration, uint32_t timeScale, uint32_t movieTimeScale = 0);
    uint32_t SetMetadataDuration(uint64_t duration, uint32_t timeScale, int64_t mediaTime);

    TrackHeaderAtom TrackHeader;
    MediaAtom Media;
    CopyPtr<EditAtom> Edit;
    CopyPtr<TrackReferenceAtom> TrackReference;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override;
};

// Top-level atoms only a writer needs.
class FtypAtom : public QuickTimeAtom {
public:
    FtypAtom() : QuickTimeAtom(fourcc("ftyp")) {}
    AtomStatus Write(MemoryByteWriter& w) override;
    KX_QT_CLONE(FtypAtom)
    uint32_t MajorBrand = fourcc("qt  ");
    uint32_t MinorVersion = 1;
    std::vector<uint32_t> CompatibleBrands = {fourcc("qt  "), 0, 0, 0};

protected:
    uint64_t payloadSize() const override { return 8 + 4 * uint64_t(CompatibleBrands.size()); }
};

class WideAtom : public QuickTimeAtom {
public:
    WideAtom() : QuickTimeAtom(fourcc("wide")) {}
    KX_QT_CLONE(WideAtom)
};

class FreeAtom : public QuickTimeAtom {
public:
    explicit FreeAtom(uint64_t payload = 0) : QuickTimeAtom(fourcc("free")), PayloadLength(payload) {}
    AtomStatus Write(MemoryByteWriter& w) override;
    // Header, payload length, then one blank per payload byte, 25 to a line.
    void Dump(std::string& text, int indent) const override;
    KX_QT_CLONE(FreeAtom)
    uint64_t PayloadLength;

protected:
    uint64_t payloadSize() const override { return PayloadLength; }
};

// The header of the media data atom; its size (header included) is set by the writer.
class MdatAtomPrefix : public QuickTimeAtom {
public:
    MdatAtomPrefix() : QuickTimeAtom(fourcc("mdat")) {}
    // 12 when the size was never set.
    AtomStatus Write(MemoryByteWriter& w) override;
    uint64_t GetSize() const override { return MdatSize > 0xFFFFFFFFULL ? 16 : 8; }
    KX_QT_CLONE(MdatAtomPrefix)
    uint64_t MdatSize = 0;
};

class MovieAtom : public QuickTimeAtom {
public:
    MovieAtom() : QuickTimeAtom(fourcc("moov")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<MovieAtom>(*this); }

    // Reads the movie atom of a file; 0, or the reader's or parse status | 0x10000.
    uint32_t readFromFile(const std::string& path);
    // Bounds every track's sample table by the bytes of the file it came from
    // (see SampleTableAtom::setDataLimit); loaders call it after a parse.
    void setDataLimit(uint64_t bytes);
    // Serialises the whole atom into a new byte vector; 0 or 5.
    uint32_t writeToBytes(std::vector<uint8_t>& out);
    // The n-th track (0-based) whose handler subtype is the given one; null when none.
    TrackAtom* findTrack(uint32_t handlerSubtype, size_t n = 0);
    const TrackAtom* findTrack(uint32_t handlerSubtype, size_t n = 0) const;

    // Track lookups: 0, or 1 when there is no such track or the output is null.
    // The metadata readers know the sound-track look-up as the player's file
    // reader's findAudioTracks; the movie atom that owns the tracks keeps it under
    // this name, so readers built on the atom library alone can use it.
    uint32_t findSoundTrack(size_t n, size_t* index) const;
    uint32_t findMetadataTrack(size_t n, size_t* index) const;
    // Index of the track the first video track references as "tmcd"; 2 when none.
    uint32_t GetTimecodeTrackIndex(size_t* index) const;
    // Ranks among metadata tracks of those whose handler name contains the text.
    uint32_t FindMetadataTracksByHandlerName(const std::string& text, std::vector<size_t>* ranks) const;
    uint32_t GetSoundTrackCount(uint32_t* count) const;
    // Sample lookups on the first video track, the n-th sound or metadata track;
    // 2 without such a track or its media information.
    uint32_t LookupVideoSample(uint32_t sample, uint64_t* offset, uint32_t* size) const;
    uint32_t GetSoundChunk(size_t n, uint32_t chunk, uint64_t* offset, uint64_t* bytes, uint32_t* firstSample = nullptr,
                           std::vector<uint32_t>* sizes = nullptr) const;
    uint32_t GetMetadataSample(size_t n, uint32_t sample, uint64_t* offset, uint32_t* size) const;
    // The n-th sound track's rate in Hz.
    uint32_t GetSoundSampleRate(size_t n, double* rate) const;
    // Media time of the first edit of the first video track: 0 (time 0) without an
    // edit atom, 2 (time 0) when the edit atom has no list, 1 (time 0) for an empty list.
    uint32_t GetVideoEditMediaTime(int64_t* time) const;
    uint32_t GetVideoDimensions(uint32_t* width, uint32_t* height) const;
    // The first video track's description and media values; 2 without them.
    const VideoSampleDescription* videoDescription() const;
    uint32_t GetVideoDataFormat(uint32_t* format) const;
    uint32_t GetVideoMediaDuration(uint64_t* duration) const;
    // Frame duration = media duration / sample count, and the media time scale.
    uint32_t GetVideoFrameDurationAndTimeScale(uint32_t* frameDuration, uint32_t* timeScale) const;
    // "avcC" and other extension payloads of the first video or sound description.
    uint32_t GetVideoExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const;
    uint32_t GetSoundExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const;
    uint32_t GetSoundDataFormat(size_t n, uint32_t* format) const;
    uint32_t LookupSoundSample(size_t n, uint32_t sample, uint64_t* offset, uint32_t* size) const;
    // The first video track's display matrix, and its place relative to the movie
    // atom's first byte (2 when the header was not read from a file).
    uint32_t GetVideoMatrix(uint32_t matrix[9]) const;
    uint32_t GetVideoMatrixOffset(uint64_t* offset) const;

    // The first video track's tables, copied out and replaced; 0 and nothing done
    // without a video track.
    uint32_t GetVideoSyncSamples(std::set<uint32_t>* samples) const;
    uint32_t SetVideoSyncSamples(const std::vector<uint32_t>& samples);
    uint32_t GetVideoCompositionOffsets(std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>* entries) const;
    uint32_t SetVideoCompositionOffsets(const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& entries);
    uint32_t GetVideoSampleDependencies(std::vector<uint8_t>* bytes) const;
    uint32_t SetVideoSampleDependencies(const std::vector<uint8_t>& bytes);
    uint32_t GetVideoTimeToSample(std::vector<TimeToSampleAtom::TimeToSampleTableEntry>* entries) const;
    uint32_t SetVideoTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& entries);
    // The first video track's description values; 2 without a video track.
    uint32_t GetVideoColorParameterType(uint32_t* type) const;
    uint32_t SetVideoColorParameterType(uint32_t type);
    uint32_t GetVideoPixelAspect(uint32_t* horizontal, uint32_t* vertical) const;
    uint32_t GetVideoSampleCount(uint32_t* count) const;
    // 10 when the track's media information is not a video one; 2 without its description.
    uint32_t GetVideoVendor(uint32_t* vendor) const;
    uint32_t GetVideoDescriptionVersion(uint16_t* version) const;
    // Fills 32 bytes: zeros, then the name (at most 31 characters).
    uint32_t GetVideoCompressorName(char name[32]) const;
    uint32_t GetVideoDepth(uint16_t* depth) const;
    // The n-th sound track's uncompressed-sound chunk lookup; 1 without that track.
    uint32_t LookupSoundPcmSampleChunk(size_t n, uint32_t sample, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                       uint64_t* offsetInChunk, uint32_t* bytesPerFrame) const;

    // A metadata track ("meta", "kxmd" description) named by its handler; 1 when a
    // track with that handler name exists.
    uint32_t AddMetadataTrack(const std::string& handlerName, size_t* rank = nullptr);
    // One chunk holding one sample; 1 without that metadata track, 10 when a table step fails.
    uint32_t addMetadataSample(size_t rank, uint64_t chunkOffset, uint32_t size, uint32_t duration);
    // Durations and the single edit of a metadata track; 2 without that track.
    uint32_t setMetadataEditRange(size_t rank, uint32_t frameDuration, uint32_t timeScale, double startSeconds);

    // Building a movie to write (statuses: 1 bad argument or a second video track;
    // 2 the needed track is missing; 8 wrong kind or a table with content already;
    // 10 a table step failed or the media is of another kind; 13 time scale 0).
    uint32_t addVideoTrack(uint32_t width, uint32_t height, uint32_t horizontalSpacing, uint32_t verticalSpacing,
                           uint16_t depth, uint32_t format, uint32_t vendor, uint16_t version,
                           const std::string& compressorName, const std::string& handlerName = "");
    // Formats "lpcm", "fl32", "in24", "sowt", "twos" (with a "wave" atom) and "mp4a".
    uint32_t addSoundTrack(uint16_t channels, uint32_t bytesPerPacket, uint16_t bitsPerSample, uint32_t sampleRate,
                           uint32_t format, uint16_t endian, size_t* rank = nullptr);
    // A timecode track that the video track references.
    uint32_t addTimecodeTrack(uint32_t timeScale, uint32_t frameDuration, uint8_t framesPerSecond, uint32_t width,
                              uint32_t height, int32_t verticalOffset);
    uint32_t addVideoSamples(uint64_t chunkOffset, const std::vector<uint32_t>& sizes, uint32_t duration);
    // Uncompressed sound: count samples of size 1 and duration 1.
    uint32_t addSoundSamples(size_t rank, uint64_t chunkOffset, uint32_t count);
    uint32_t addSoundPackets(size_t rank, uint64_t chunkOffset, const std::vector<uint32_t>& sizes, uint32_t duration);
    uint32_t addTimecodeSample(uint64_t chunkOffset, uint32_t size);
    uint32_t setTimecodeDuration(uint32_t timeScale, uint32_t duration);
    // Spelled SetTimecodeName by the re-mux: one class, one name, the writer's holds.
    uint32_t setTimecodeName(const std::string& text);
    // Set or clear bit 0 (drop-frame counting) of the timecode description's flags.
    uint32_t setTimecodeDropFrame();
    uint32_t clearTimecodeDropFrame();
    uint32_t setVideoEditRange(uint32_t frameDuration, uint32_t timeScale, double startSeconds);
    // Gives every sound track with samples its duration and edit; drops the others.
    uint32_t conformSoundTracks(double startSeconds);
    // Spelled SetUserData by the re-mux: one class, one name, the writer's holds.
    uint32_t setUserData(const UserDataAtom& userData);
    uint32_t setVideoConfiguration(const AVCCAtom& config);
    uint32_t setSoundConfiguration(const GenericSoundCompressionAtom& config);

    MovieHeaderAtom MovieHeader;
    std::vector<TrackAtom> Tracks;
    CopyPtr<UserDataAtom> UserData;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override;

private:
    AtomStatus readChildren(MemoryByteReader& r);
};

}  // namespace TessarinQuickTime64Atom
