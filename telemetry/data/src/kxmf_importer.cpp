/*
 * Reads tagged binary entries from a telemetry source and builds one stream per device and key
 * that a profile asks for. ReadEntries walks the entries and keeps the device name, scales, units
 * and types as state for the data entries after them; ReadDataEntry picks or creates the stream,
 * and ReadRows decodes the payload into rows. Once reading is done, Import drops imprecise GPS
 * rows and runs the calculators on each stream.
 */
#include "telemetry/data/kxmf_importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sdk-core/platform/text_utils.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_column.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_data_profile.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/string_matcher.h"
#include "telemetry/data/telemetry_stream.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kHeaderSize = 8;
constexpr int kDateTextSize = 16;

// Packs four characters with the first in the highest byte, the same order in which bigEndian
// reads a key from the header. "DEVC" becomes 0x44455643. The array size of 5 admits only four
// characters and the terminator.
constexpr uint32_t keyOf(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

std::string keyText(uint32_t key) {
    return std::string{char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
}

// Bytes per value of a type character: 0 for '?' (each channel has its own
// type), -1 for a character that is no type.
int valueWidth(char type) {
    switch (type) {
    case 'b': case 'c': case 'u': case 'x': case 'B': case 'U':
        return 1;
    case 's': case 'S':
        return 2;
    case 'l': case 'L': case 'F': case 'H': case 'f': case 'q':
        return 4;
    case 'j': case 'J': case 'd': case 'Q':
        return 8;
    case '?':
        return 0;
    default:
        return -1;
    }
}

// Types whose values can be read as numbers ('U' and '?' have no value of their own).
bool isNumberType(char type) { return type != 'U' && type != '?' && valueWidth(type) > 0; }

// Takes at most 8 bytes. The bytes 0x12 0x34 give 0x1234 on any host, whatever its own byte order.
uint64_t bigEndian(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

double decodeValue(char type, const uint8_t* p) {
    const uint64_t raw = bigEndian(p, valueWidth(type));
    switch (type) {
    case 'b': case 'c': case 'u': case 'x':
        // The value arrives unsigned, and the cast to the signed type of the same width restores
        // its sign. For 's' below, the raw value 0xFFFE becomes -2.
        return double(int8_t(raw));
    case 'B':
        return double(uint8_t(raw));
    case 's':
        return double(int16_t(raw));
    case 'S':
        return double(uint16_t(raw));
    case 'l':
        return double(int32_t(raw));
    case 'L': case 'F': case 'H':
        return double(uint32_t(raw));
    case 'f': {
        const uint32_t bits = uint32_t(raw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    case 'q':
        // Fixed point with 16 fraction bits: 0x00018000 is 98304, and 98304 / 65536 = 1.5. Type
        // 'Q' works the same way with 32 fraction bits.
        return double(int32_t(raw)) / 65536.0;
    case 'j':
        return double(int64_t(raw));
    case 'J':
        return double(raw);
    case 'd': {
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    case 'Q':
        return double(int64_t(raw)) / 4294967296.0;
    default:
        return kNaN;
    }
}

std::string unknownTypeText(char type) { return std::string("Unknown value type encountered: '") + type + "'"; }

// The bytes up to the first NUL.
std::string cutAtNul(const std::vector<uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

void checkTextEntry(const char* name, char type, uint8_t structSize) {
    if (type != 'c')
        throw KTException(std::string(name) + " type should be '" + "c" + "'!");
    if (structSize != 1)
        throw KTException(std::string(name) + " struct size should be 1!");
}

// True when the profile asks for the stream key: a calculator input or a
// mapping's matcher text starts with it.
bool profileWants(const KXMFDataProfile& profile, const std::string& streamKey) {
    // One match is enough. Calculator inputs are compared with case, while each mapping follows
    // the case setting of its own matcher.
    for (const std::shared_ptr<Calculator>& calculator : profile.GetCalculators())
        if (calculator)
            for (const std::string& input : calculator->GetRequiredInputColumns())
                if (StringHelper::StartsWith(input, streamKey))
                    return true;
    for (const ColumnMappingPtr& mapping : profile.GetColumnMappings()) {
        if (!mapping || !mapping->GetMatcher())
            continue;
        const StringMatcher& matcher = *mapping->GetMatcher();
        if (matcher.GetIgnoreCase() ? StringHelper::IgnoreCaseStartsWith(matcher.GetText(), streamKey)
                                    : StringHelper::StartsWith(matcher.GetText(), streamKey))
            return true;
    }
    return false;
}

const KXMFDataProfile* profileForDevice(const std::string& deviceName) {
    // The first profile with exactly this device name wins. The returned pointer does not own the
    // profile, and it is null when none matches.
    for (const DataProfilePtr& profile : DataProfileManager::GetInstance().GetProfiles()) {
        const auto* kxmf = dynamic_cast<const KXMFDataProfile*>(profile.get());
        if (kxmf && kxmf->GetDeviceName() == deviceName)
            return kxmf;
    }
    return nullptr;
}

}  // namespace

// Shared by all importers and atomic, so the settings can be changed while another thread imports.
std::atomic<bool> KXMFImporter::gpsPrecisionFiltering{true};
std::atomic<double> KXMFImporter::gpsPrecisionThreshold{1000.0};

KXMFImporter::KXMFImporter(TelemetrySourcePtr source) : Importer(std::move(source)) {}

KXMFImporter::~KXMFImporter() = default;

void KXMFImporter::SetGPSPrecisionFiltering(bool on) { gpsPrecisionFiltering = on; }
bool KXMFImporter::GetGPSPrecisionFiltering() { return gpsPrecisionFiltering; }
void KXMFImporter::SetGPSPrecisionThreshold(double threshold) { gpsPrecisionThreshold = threshold; }
double KXMFImporter::GetGPSPrecisionThreshold() { return gpsPrecisionThreshold; }

void KXMFImporter::ResetStream() {
    // Scales, units and types describe only the stream they were read in; left in place, they
    // would be applied to the next stream's channels.
    scales.clear();
    units.clear();
    complexTypes.clear();
}

void KXMFImporter::ResetDevice() {
    deviceName.clear();
    ResetStream();
}

void KXMFImporter::Import() {
    ResetDevice();
    gotData = false;
    TelemetrySource& source = *m_source;
    try {
        source.Open();
        try {
            ReadEntries();
        } catch (const std::exception& e) {
            // Running out of data is how reading normally ends, so an exception at the end of the
            // input is not an error. Any other one fails the import only if no row has been added
            // yet.
            if (!source.IsEndOfFile()) {
                if (!gotData)
                    throw;
                LogMessage(std::string("Errors encountered reading file, but got some data: ") + e.what());
            }
        }
        source.Close();
    } catch (const std::exception& e) {
        LogMessage(std::string("Error loading KXMF data: ") + e.what());
        source.Close();
        throw KTException("Could not load KXMF data.");
    }
    try {
        // Filtering comes before the calculators run, so removed positions do not enter the
        // calculated columns.
        if (gpsPrecisionFiltering)
            FilterGpsPrecision();
        for (const std::shared_ptr<TelemetryStream>& stream : m_streams) {
            stream->AddCalculatedColumns();
            stream->MapTimeColumns();
            stream->RunCalculators();
            stream->BuildTimeRanges();
        }
    } catch (...) {
        source.Close();
        throw;
    }
}

// Reads entry after entry until the source runs out, which shows up as an exception from a read or
// a skip and is passed on to Import.
void KXMFImporter::ReadEntries() {
    TelemetrySource& source = *m_source;
    while (!source.IsEndOfFile()) {
        try {
            // The header holds a 4-byte key, a type character, the struct size and a 2-byte repeat
            // count, high byte first.
            uint8_t header[kHeaderSize];
            source.ReadBytes(header, sizeof header);
            const uint32_t key = uint32_t(bigEndian(header, 4));
            char type = char(header[4]);
            const uint8_t structSize = header[5];
            const uint16_t repeat = uint16_t(header[6] << 8 | header[7]);
            // Forces the text date type for this key, so that ReadRows parses the payload as a
            // date whatever type the header gives.
            if (key == keyOf("GPSU") && type != 'U')
                type = 'U';
            // Struct size 12 repeated 3 times makes a payload of 36 bytes. The 64-bit type leaves
            // room for the largest product, 255 * 65535.
            const uint64_t length = uint64_t(structSize) * repeat;
            // Payload bytes read so far; the rest (and the padding) is passed over,
            // so a special key never reads into the next entry.
            uint64_t consumed = 0;

            if (key == keyOf("DEVC")) {
                // The payload of this entry, like that of STRM, is itself a series of entries. It
                // is not skipped, so the loop reads the nested entries next.
                ResetDevice();
                continue;
            }
            if (key == keyOf("STRM")) {
                ResetStream();
                continue;
            }
            // The value itself is not used: only type and size are checked, and the payload is
            // passed over below.
            if (key == keyOf("DVID")) {
                if (type != 'L')
                    throw KTException(std::string("DVID type should be '") + "L" + "'!");
                if (structSize != 4)
                    throw KTException("DVID struct size should be 4!");
            } else if (key == keyOf("DVNM")) {
                checkTextEntry("DVNM", type, structSize);
                std::vector<uint8_t> name(repeat);
                source.ReadBytes(name.data(), name.size());
                consumed = name.size();
                deviceName = cutAtNul(name);
            } else if (key == keyOf("RMRK")) {
                checkTextEntry("REMK", type, structSize);
            } else if (key == keyOf("STNM")) {
                checkTextEntry("STNM", type, structSize);
            } else if (key == keyOf("SCAL")) {
                scales.clear();
                const int width = valueWidth(type);
                for (uint16_t i = 0; i < repeat; ++i) {
                    // A value that does not fit in the payload is not read.
                    if (isNumberType(type) && consumed + uint64_t(width) <= length) {
                        scales.push_back(ReadValue(type));
                        consumed += uint64_t(width);
                    } else {
                        if (!isNumberType(type))
                            LogMessage(unknownTypeText(type));
                        scales.push_back(kNaN);
                    }
                }
            } else if (key == keyOf("UNIT")) {
                units.clear();
                std::vector<uint8_t> text(structSize);
                for (uint16_t i = 0; i < repeat; ++i) {
                    source.ReadBytes(text.data(), text.size());
                    units.push_back(cutAtNul(text));
                }
                consumed = length;
            } else if (key == keyOf("TYPE")) {
                std::vector<uint8_t> types(size_t(std::min<uint64_t>(repeat, length)));
                source.ReadBytes(types.data(), types.size());
                consumed = types.size();
                // One type character per channel, used by the next data entry whose own type is
                // '?'.
                complexTypes = cutAtNul(types);
            } else if (key == keyOf("TSMP") || key == keyOf("TICK") || key == keyOf("TOCK") ||
                       key == keyOf("STMP")) {
                if (!isNumberType(type))
                    LogMessage(unknownTypeText(type));
            } else if (ReadDataEntry(key, type, structSize, repeat)) {
                consumed = length;
            }
            if (length > consumed)
                source.Skip(length - consumed);
            // Entries are padded to a multiple of 4 bytes, and the length does not include the
            // padding. A payload of 6 bytes is followed by 2 more; one of 8 by none.
            if (length % 4 != 0)
                source.Skip(4 - length % 4);
        } catch (const std::exception& e) {
            if (source.IsEndOfFile())
                throw;
            LogMessage(std::string("Error reading KXMF data, going to try next sample: ") + e.what());
            // After an error the position within the sample can't be relied on to be an entry
            // boundary. The rest of the sample is given up and reading starts again at the next
            // one, without any device state.
            ResetDevice();
            source.NextSample();
        }
    }
}

bool KXMFImporter::ReadDataEntry(uint32_t key, char type, uint8_t structSize, uint16_t repeat) {
    TelemetrySource& source = *m_source;
    source.GetSampleCount();
    const std::string streamKey = deviceName + ":" + keyText(key);
    const int width = valueWidth(type);
    if (width < 0 && structSize != 0)
        throw KTException(unknownTypeText(type));
    // An entry without payload holds no sample. Taking its repeat count would
    // add up to 65535 rows of nothing per entry (a damaged track could fill the
    // memory with them), and a complex one would read its channels from the
    // next entry.
    if (structSize == 0 || width < 0)
        return false;
    // A struct holds one value per channel: 20 bytes of the 4-byte type 'l' make 5 channels.
    // Complex entries take the count from the TYPE entry instead, and a date text is a single
    // channel.
    int channels = width > 0 ? structSize / width : 0;
    if (type == '?') {
        channels = int(complexTypes.size());
        if (channels == 0)
            return false;
    }
    if (type == 'U')
        channels = 1;

    auto found = streamInfos.find(streamKey);
    if (found == streamInfos.end()) {
        const KXMFDataProfile* profile = profileForDevice(deviceName);
        if (!profile)
            return false;
        if (!profileWants(*profile, streamKey)) {
            // An unwanted key is remembered without a stream, so later entries return at the
            // stream test below and the profiles are not searched again.
            auto info = std::make_shared<StreamInfo>();
            info->fourCC = key;
            streamInfos.emplace(streamKey, info);
            return false;
        }
        std::shared_ptr<TelemetryStream> stream = CreateStream(streamKey, key, *profile, channels);
        ReadRows(*stream, type, structSize, repeat, channels);
        return true;
    }
    StreamInfo& info = *found->second;
    if (!info.stream)
        return false;
    const double sampleTime = source.GetCurrentSampleTime();
    // Only one entry per key is taken from each sample. A second one would get the same start
    // time, and its rows would overlap those already added. CreateStream notes the time too, so
    // this also holds for the sample that creates the stream.
    if (info.lastSampleTime == sampleTime)
        return false;
    info.lastSampleTime = sampleTime;
    // The extra column is the time. A stream's width is fixed when it is created, so an entry with
    // another channel count is passed over; its types are dropped here because ReadRows, which
    // normally clears them, does not run.
    if (info.stream->GetColumnCount() != channels + 1) {
        complexTypes.clear();
        return false;
    }
    ReadRows(*info.stream, type, structSize, repeat, channels);
    return true;
}

std::shared_ptr<TelemetryStream> KXMFImporter::CreateStream(const std::string& streamKey, uint32_t key,
                                                            const KXMFDataProfile& profile, int channels) {
    DataProfileManager& manager = DataProfileManager::GetInstance();
    auto stream = std::make_shared<TelemetryStream>();
    m_streams.push_back(stream);
    stream->SetName(streamKey);
    const std::string timeName = streamKey + "[Time]";
    // This mapping goes in ahead of the profile's own and ties the stream's time column to the
    // running time type. Its text has to equal the name given to the first raw column below.
    stream->GetColumnMappings().push_back(std::make_shared<ColumnMapping>(
        std::make_shared<StringMatcher>(1, false, timeName), manager.GetSpecialDataType(Names::kRunningTimeSecs), 0));
    stream->SetAutoSyncOffset(profile.GetAutoSyncOffset());
    for (const std::shared_ptr<Calculator>& calculator : profile.GetCalculators())
        if (calculator)
            stream->GetCalculators().push_back(calculator->Clone());
    for (const ColumnMappingPtr& mapping : profile.GetColumnMappings())
        if (mapping)
            stream->GetColumnMappings().push_back(std::make_shared<ColumnMapping>(*mapping));

    auto info = std::make_shared<StreamInfo>();
    info->fourCC = key;
    info->lastSampleTime = m_source->GetCurrentSampleTime();
    info->stream = stream;
    // Registered before any row is read, so the next entry with this key finds the stream instead
    // of creating a second one.
    streamInfos.emplace(streamKey, info);

    stream->AddRawColumn(timeName);
    for (int i = 0; i < channels; ++i) {
        std::string name = streamKey + "[" + intToString(i) + "]";
        if (!units.empty())
            name += " (" + units[std::min(size_t(i), units.size() - 1)] + ")";
        stream->AddRawColumn(StringHelper::Trim(StringHelper::StripNonAscii(name)));
    }
    // A starting value only; ReadRows replaces it when the first row of the stream holds a
    // readable date.
    stream->SetStartDateTime(std::make_shared<DateTime>(1970, 1, 1));
    return stream;
}

// The type must be a number type, which the caller checks first: the width of an unknown type is
// -1 and would turn into a huge byte count. Eight bytes hold the widest value.
double KXMFImporter::ReadValue(char type) {
    uint8_t bytes[8];
    const int width = valueWidth(type);
    m_source->ReadBytes(bytes, size_t(width));
    return decodeValue(type, bytes);
}

void KXMFImporter::ReadRows(TelemetryStream& stream, char type, uint8_t structSize, uint16_t repeat, int channels) {
    TelemetrySource& source = *m_source;
    const double start = source.GetCurrentSampleTime();
    const double duration = source.GetSampleDuration();
    // Kept for FilterGpsPrecision, which uses it as the length of the time window around a poor
    // fix.
    m_sampleDuration = duration;
    std::vector<double> row(size_t(channels) + 1);
    // One recorded sample at a time: each channel decodes from its bytes.
    std::vector<uint8_t> sample(structSize);
    for (uint16_t r = 0; r < repeat; ++r) {
        // Rows are spread evenly over the sample: 10 rows in 1.001 s lie 0.1001 s apart, so row 3
        // is at start + 0.3003. A repeat count of 0 never gets here, so the division is defined.
        row[0] = start + r * (duration / repeat);
        const bool dateText = type == 'U' && structSize >= kDateTextSize;
        // A short date reads nothing; its bytes are passed over.
        if (type == 'U' && !dateText)
            source.Skip(structSize);
        else
            source.ReadBytes(sample.data(), sample.size());
        uint32_t consumed = 0;
        bool failed = false;
        for (int j = 0; j < channels; ++j) {
            const char channelType =
                type == '?' ? complexTypes[std::min(size_t(j), complexTypes.size() - 1)] : type;
            double value = kNaN;
            if (failed || (type == 'U' && !dateText)) {
            } else if (type == 'U') {
                int f[7];
                // The pattern covers 12 digits, a point and 3 digits, which is the 16 characters
                // of kDateTextSize. All seven fields must convert, or the value stays NaN. The
                // two-digit year counts from 2000.
                if (std::sscanf(cutAtNul(sample).c_str(), "%02d%02d%02d%02d%02d%02d.%03d", &f[0], &f[1], &f[2], &f[3],
                                &f[4], &f[5], &f[6]) == 7) {
                    auto date = std::make_shared<DateTime>(f[0] + 2000, f[1], f[2], f[3], f[4], f[5], f[6]);
                    // Only the first row can set the stream's start; later rows hold the seconds
                    // passed since it.
                    if (stream.GetRowCount() == 0) {
                        stream.SetStartDateTime(date);
                        value = 0;
                    } else if (stream.GetStartDateTime()) {
                        value = date->Subtract(*stream.GetStartDateTime()).getTotalSeconds();
                    }
                }
            } else if (isNumberType(channelType)) {
                const uint32_t width = uint32_t(valueWidth(channelType));
                // Channels the struct size does not hold stay NaN: never read into the next entry.
                if (consumed + width <= structSize) {
                    value = decodeValue(channelType, sample.data() + consumed);
                    // Channels may differ in width, so the offset grows by each one's own: with
                    // types L, s, f they start at bytes 0, 4 and 6.
                    consumed += width;
                    if (!std::isnan(value) && value != 0 && !scales.empty()) {
                        // The last scale covers all further channels, so a single one serves them
                        // all. A raw 377 with scale 100 becomes 3.77; a scale of 0 leaves the raw
                        // value as it is.
                        const double scale = scales[std::min(size_t(j), scales.size() - 1)];
                        if (scale != 0)
                            value /= scale;
                    }
                }
            } else {
                // The rest of this sample's channels are NaN.
                LogMessage(unknownTypeText(channelType));
                // Without a known width, the position of the following channels can't be worked
                // out.
                failed = true;
            }
            row[size_t(j) + 1] = value;
        }
        stream.AddRow(row);
        // Set as soon as one row is stored; from then on Import keeps the data even if a later
        // entry fails.
        gotData = true;
    }
    // Types serve one entry only, so each complex entry needs a TYPE entry before it.
    complexTypes.clear();
}

void KXMFImporter::FilterGpsPrecision() {
    std::shared_ptr<TelemetryStream> precision, position;
    for (const std::shared_ptr<TelemetryStream>& stream : m_streams) {
        if (stream->GetColumnCount() < 2)
            continue;
        // The precision stream is known by its first value column, the position stream by its time
        // column. The search ends once both are found, and without both nothing is filtered.
        if (stream->GetColumns()[1]->GetName().find("GPSP[0]") != std::string::npos)
            precision = stream;
        else if (stream->GetColumns()[0]->GetName().find("GPS5[Time]") != std::string::npos)
            position = stream;
        if (precision && position)
            break;
    }
    if (!precision || !position)
        return;
    // Read once, so that a change made during the pass can't split it between two thresholds.
    const double threshold = gpsPrecisionThreshold;
    int removed = 0;
    // Not reset for each precision row: both streams are walked once, which relies on their times
    // increasing.
    int j = 0;
    for (int k = 0; k < precision->GetRowCount() && j < position->GetRowCount(); ++k) {
        // A value equal to the threshold already counts as poor, and so does NaN, because this
        // comparison is false for it.
        if (precision->GetValue(k, 1) < threshold)
            continue;
        // The flagged fix's own sample: every position row in [p, p + duration).
        // Not the rows whose whole second equals p: the camera's samples last
        // 1.001 s, so flagged times are no whole seconds after the first and
        // that rule would keep every poor fix.
        const double p = precision->GetValue(k, 0);
        while (j < position->GetRowCount()) {
            const double g = position->GetValue(j, 0);
            if (g < p) {
                ++j;
            } else if (g < p + m_sampleDuration) {
                // The next row moves into position j, so j must not advance here. For p = 2.002
                // and a duration of 1.001, rows from 2.002 up to but not including 3.003 are
                // removed.
                position->DeleteRow(j);
                ++removed;
            } else {
                break;
            }
        }
    }
    // The map's fit and the library's GPS bounds come from these statistics: only what was kept counts.
    if (removed > 0)
        position->RebuildStatistics();
    const int rows = precision->GetRowCount();
    // Compares the number of precision rows with that number plus the removed position rows: 100
    // rows and 25 removed give 100 / 125 = 0.8. It is 1 when nothing was removed and 0 when there
    // are no precision rows.
    gpsPrecisionRatio = rows == 0 ? 0 : removed == 0 ? 1.0 : double(rows) / double(rows + removed);
}

}  // namespace Kinetrax
