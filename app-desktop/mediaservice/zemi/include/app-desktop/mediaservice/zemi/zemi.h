#pragma once
// The unique media identifier ("zemi"): 32 lowercase hex digits of a 128-bit
// hash over a short byte sequence that a per-format extractor collects from
// the file's structure (header values, sample sizes, the first bytes of a few
// samples). The byte rules are part of the identifier: two copies of one file
// must give the same text, from one release to the next.
//
// No shared state: build a ZEMICalculator per use; calculations may run on
// any thread at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TessarinQuickTime64Atom {
class FileIO;
class MovieAtom;
}  // namespace TessarinQuickTime64Atom

// Result codes of ZEMICalculator::Calculate; the identifier is empty for all but kOk.
enum ZemiResult : uint32_t {
    kZemiOk = 0,
    kZemiNoBlock = 1,
    kZemiNoOutput = 2,
    kZemiUnknownExtension = 3,
    kZemiNoExtension = 4,
    kZemiJpegShortScan = 6,
    kZemiNoMemory = 7,
    kZemiJpegUnreadable = 8,
    kZemiNoVideo = 13,
    kZemiNoMovie = 18,
    kZemiOpenFailed = 20,
    kZemiSoundUnreadable = 21,
    kZemiNoMetadataTrack = 22,
};

// The collected bytes, allocated at their final length and zero-filled first.
struct UniqueDataBlock {
    std::vector<uint8_t> data;
};

class ZemiDataCollector {
public:
    void AppendInt32(uint32_t value);  // big-endian
    void AppendBytes(const uint8_t* data, size_t length);
    size_t totalLength() const;
    void CopyTo(uint8_t* destination) const;

private:
    std::vector<std::vector<uint8_t>> m_pieces;
};

class HashAlgorithm {
public:
    virtual ~HashAlgorithm() = default;
    virtual std::string Hash(const uint8_t* data, size_t length) const = 0;
};

// CityHash128 v1.1 (the 1.0 releases differ); low half then high half, each
// as 16 hex digits.
class CityHash : public HashAlgorithm {
public:
    std::string Hash(const uint8_t* data, size_t length) const override;
};

class MediaUniqueDataExtractor {
public:
    explicit MediaUniqueDataExtractor(const std::string& extension);
    virtual ~MediaUniqueDataExtractor() = default;
    MediaUniqueDataExtractor(const MediaUniqueDataExtractor&) = delete;
    MediaUniqueDataExtractor& operator=(const MediaUniqueDataExtractor&) = delete;

    const std::string& extension() const { return m_extension; }
    // Collects the identifying bytes of an open file; out is reset first.
    virtual uint32_t ExtractFromFile(TessarinQuickTime64Atom::FileIO* file, std::unique_ptr<UniqueDataBlock>* out) = 0;
    virtual uint32_t Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) = 0;

private:
    std::string m_extension;  // upper-cased
};

class MP4MediaExtractor : public MediaUniqueDataExtractor {
public:
    using MediaUniqueDataExtractor::MediaUniqueDataExtractor;
    uint32_t ExtractFromFile(TessarinQuickTime64Atom::FileIO* file, std::unique_ptr<UniqueDataBlock>* out) override;
    uint32_t Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) override;
    uint32_t CollectUniqueData(const TessarinQuickTime64Atom::MovieAtom& movie, TessarinQuickTime64Atom::FileIO* file,
                               std::unique_ptr<UniqueDataBlock>* out);
};

class SessionFileMediaExtractor : public MediaUniqueDataExtractor {
public:
    using MediaUniqueDataExtractor::MediaUniqueDataExtractor;
    uint32_t ExtractFromFile(TessarinQuickTime64Atom::FileIO* file, std::unique_ptr<UniqueDataBlock>* out) override;
    uint32_t Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) override;
    uint32_t CollectUniqueData(const TessarinQuickTime64Atom::MovieAtom& movie, TessarinQuickTime64Atom::FileIO* file,
                               std::unique_ptr<UniqueDataBlock>* out);
};

class JPEGMediaExtractor : public MediaUniqueDataExtractor {
public:
    using MediaUniqueDataExtractor::MediaUniqueDataExtractor;
    uint32_t ExtractFromFile(TessarinQuickTime64Atom::FileIO* file, std::unique_ptr<UniqueDataBlock>* out) override;
    uint32_t Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) override;
};

class ZEMICalculator {
public:
    // Registers ".MP4", ".LRV", ".TRV", ".MOV", ".JPG", ".JPEG", ".THM", ".SES".
    ZEMICalculator();
    ~ZEMICalculator();
    ZEMICalculator(const ZEMICalculator&) = delete;
    ZEMICalculator& operator=(const ZEMICalculator&) = delete;

    uint32_t Calculate(const std::string& path, std::string* zemi);
    // Replaces an extractor of the same extension; takes ownership.
    void RegisterExtractor(std::unique_ptr<MediaUniqueDataExtractor> extractor);
    MediaUniqueDataExtractor* FindExtractor(const std::string& extension) const;
    uint32_t HashData(const UniqueDataBlock* block, std::string* zemi) const;

private:
    std::vector<std::unique_ptr<MediaUniqueDataExtractor>> m_extractors;
    std::unique_ptr<HashAlgorithm> m_hash;
};

// Maps a reader/parse failure (already or-ed with 0x10000 where it came from
// the atom library) to the identifier's result code.
uint32_t mapZemiFailure(uint32_t code);
