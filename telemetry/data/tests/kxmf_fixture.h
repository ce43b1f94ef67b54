#pragma once
// Pieces of the importer, source and collection tests: metadata-stream
// entries, raw stream files, data folders with camera profiles, and a data
// file whose streams a test builds by hand.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/platform/file_manager.h"
#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/importer.h"
#include "telemetry/data/simple_file_source.h"
#include "telemetry/data/string_matcher.h"
#include "telemetry/data/telemetry_stream.h"
#include "telemetry_fixture.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/media/media_fixtures.h"

namespace kztelemetry {

using kzmedia::be16;
using kzmedia::be32;

inline std::string kx(const char* key, char type, uint8_t size, uint16_t repeat, const std::string& payload) {
    return kzmedia::kxmfItem(key, type, size, repeat, payload);
}

// A DEVC holding the device's number and name, then the body.
inline std::string device(const std::string& name, const std::string& body) {
    return kzmedia::devcItem(kx("DVID", 'L', 4, 1, be32(7)) + kx("DVNM", 'c', 1, uint16_t(name.size()), name) + body);
}

// A raw metadata-stream file's bytes: an RMRK entry before each sample.
inline std::string rawStream(const std::vector<std::string>& samples) {
    std::string out;
    for (const std::string& s : samples)
        out += kx("RMRK", 'c', 1, 4, "note") + s;
    return out;
}

// The data folder the build installs beside the tests.
inline std::string shippedDataFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files->InstallDirectoryFor(1)->getPath();
}

// A camera profile for the device asking for each text (mapped to "Other").
inline std::string cameraProfile(const std::string& deviceName, const std::vector<std::string>& wanted) {
    std::string mappings;
    for (const std::string& w : wanted)
        mappings += "<ColumnMapping inputColumnText=\"" + w +
                    "\" inputColumnMatchMode=\"Contains\" inputColumnIgnoreCase=\"False\" dataCategory=\"Other\" "
                    "dataType=\"Other\"/>";
    return "<DataProfile version=\"3\" type=\"KXMF\" readOnly=\"True\"><ColumnMappings>" + mappings +
           "</ColumnMappings><DeviceName>" + deviceName + "</DeviceName></DataProfile>";
}

// A data folder with the shipped data types; the manager is started on it.
class CameraDataFolder {
public:
    explicit CameraDataFolder(const std::vector<std::pair<std::string, std::string>>& profiles)
        : m_folder(kztest::readFile(shippedDataFolder() + "/Settings/DataTypes.xml")) {
        for (const auto& [name, text] : profiles)
            m_folder.addProfile(name, text);
        Kinetrax::DataProfileManager::GetInstance().Initialize(m_folder.path());
    }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    const std::string& path() const { return m_folder.path(); }

private:
    DataFolder m_folder;
};

// A data file with hand-made streams; Import does nothing.
class FakeImporter : public Kinetrax::Importer {
public:
    explicit FakeImporter(const std::string& name = "fake")
        : Importer(std::make_shared<Kinetrax::SimpleFileSource>(name, true, Kinetrax::ProgressCallback())) {}
    void Import() override {}
    void AddStream(const std::shared_ptr<Kinetrax::TelemetryStream>& stream) { m_streams.push_back(stream); }
};

// A finished stream: column 0 is the running time; each mapping points a
// column name at a special data type.
inline std::shared_ptr<Kinetrax::TelemetryStream> makeStream(
    const std::vector<std::string>& columns, const std::vector<std::vector<double>>& rows,
    const std::vector<std::pair<std::string, const char*>>& mappings = {}) {
    Kinetrax::DataProfileManager& manager = Kinetrax::DataProfileManager::GetInstance();
    auto stream = std::make_shared<Kinetrax::TelemetryStream>();
    for (const std::string& c : columns)
        stream->AddRawColumn(c);
    for (const auto& r : rows)
        stream->AddRow(r);
    auto map = [&](const std::string& column, const char* key) {
        stream->GetColumnMappings().push_back(std::make_shared<Kinetrax::ColumnMapping>(
            std::make_shared<Kinetrax::StringMatcher>(1, false, column), manager.GetSpecialDataType(key), 10));
    };
    map(columns[0], "RunningTimeSecs");
    for (const auto& [column, key] : mappings)
        map(column, key);
    stream->AddCalculatedColumns();
    stream->MapTimeColumns();
    stream->RunCalculators();
    stream->BuildTimeRanges();
    return stream;
}

}  // namespace kztelemetry
