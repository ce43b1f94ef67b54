// The entry's construction and copying, its data files, course, GPS precision
// settings, language, frame size and flags.
#include <sys/stat.h>

#include "entry_timing.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_importer.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/input.h"
#include "telemetry/gauges/telemetry_entry_impl.h"

namespace Kinetrax {

namespace {

detail::TimingStatistics& cloneStatistics() {
    static detail::TimingStatistics record("Average duration of 'TelemetryEntryImpl_Clone' over ");
    return record;
}

// Data files are imported from regular files only: a FIFO or a device would
// block or stream forever. A missing file is left to the importer's message.
bool namesOnlyRegularFiles(const std::string& path) {
    // A joined recording is checked part by part: with "a|b", one part that exists and is not a
    // regular file rejects the whole text. stat follows symbolic links, so a link to a regular
    // file passes.
    for (const std::string& part : StringHelper::Split(path, "|")) {
        struct stat info {};
        if (::stat(part.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
    }
    return true;
}

}  // namespace

// Both members refer to one collection. m_collection is declared before m_collections, so it is
// ready when the list is initialised from it.
TelemetryEntryImpl::TelemetryEntryImpl()
    : m_collection(std::make_shared<TelemetryCollection>()), m_collections{m_collection} {}

// Copies under the source's lock, in order: collection, plain fields, gauges, settings, and for a
// deep copy the scaling, which works by index on the gauges and settings already in this entry.
// The new entry's own mutex is not taken, because no other thread can know the entry yet. After
// scaling, only an answer of 1 ends the copy; other answers are let through.
TelemetryEntryImpl::TelemetryEntryImpl(const TelemetryEntryImpl& other, bool deep) {
    try {
        const detail::TickClock::time_point start = detail::TickClock::now();
        std::lock_guard<std::mutex> hold(other.m_lock);
        m_collection = std::make_shared<TelemetryCollection>(*other.m_collection, deep);
        m_collections = {m_collection};
        m_templateName = other.m_templateName;
        m_enabled = other.m_enabled;
        m_width = other.m_width;
        m_height = other.m_height;
        m_language = other.m_language;
        for (const std::shared_ptr<Gauge>& gauge : other.m_gauges) {
            // The shallow copy holds the same gauge objects, so a later change to one shows in
            // both entries.
            if (!deep) {
                m_gauges.push_back(gauge);
                continue;
            }
            auto clone = std::dynamic_pointer_cast<Gauge>(gauge->Clone());
            if (!clone) throw KTException("Gauge clone failed");
            // Carries each input's binding over by position. The loop stops at the shorter list,
            // so neither list is read past its end when the counts differ.
            for (size_t k = 0; k < clone->inputs.size() && k < gauge->inputs.size(); ++k) {
                clone->inputs[k]->dataFileIndex = gauge->inputs[k]->dataFileIndex;
                clone->inputs[k]->column = gauge->inputs[k]->column;
                clone->inputs[k]->dataColumn = gauge->inputs[k]->dataColumn;
            }
            m_gauges.push_back(clone);
        }
        // Pushed in the source's order, which keeps m_gaugeSettings[i] the settings of
        // m_gauges[i].
        for (const std::shared_ptr<GaugeSettings>& settings : other.m_gaugeSettings)
            m_gaugeSettings.push_back(deep ? std::make_shared<GaugeSettings>(*settings) : settings);
        // A copy whose gauge cannot be set up for the new entry is not handed
        // out: the caller would draw a gauge sized for the old one.
        if (deep)
            for (size_t i = 0; i < m_gaugeSettings.size(); ++i)
                if (ScaleGauge(int(i), m_gaugeSettings[i]->scale, true) == 1)
                    throw KTException("Gauge " + std::to_string(i) + " could not be set up for the copy");
        cloneStatistics().Add(start);
    } catch (const std::exception& e) {
        LogMessage(std::string("TelemetryEntryImpl(const TelemetryEntryImpl& other) caught exception: ") + e.what());
        // Leaving the constructor by exception destroys the members built so far, and new releases
        // the memory. CloneTelemetryEntry recognises this type as already logged.
        throw CopyFailed();
    }
}

TelemetryEntryImpl::~TelemetryEntryImpl() = default;

const char* TelemetryEntryImpl::CopyFailed::what() const noexcept { return "the entry could not be copied"; }

// With no files every index is rejected. The caller holds m_lock, so the answer stays true until
// its access to the file is done.
bool TelemetryEntryImpl::hasFile(unsigned int index) const {
    return index < unsigned(m_collection->GetDataFileCount());
}

bool TelemetryEntryImpl::hasGauge(int index) const { return index >= 0 && size_t(index) < m_gauges.size(); }

// Output pointers are checked by every accessor, also where callers always pass
// one: a null one answers 2 instead of crashing the caller's process.
int TelemetryEntryImpl::GetLanguage(std::string* language) {
    if (!language) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *language = m_language;
    return 0;
}

int TelemetryEntryImpl::SetLanguage(const char* language) {
    if (!language) return 2;  // no text: rejected as an argument, not read through null
    std::lock_guard<std::mutex> hold(m_lock);
    m_language = language;
    return 0;
}

int TelemetryEntryImpl::SetGPSPrecisionFiltering(bool on) {
    // No m_lock here: the setting lives in KXMFImporter and is shared by all entries, so one
    // entry's mutex could not order calls made through another.
    KXMFImporter::SetGPSPrecisionFiltering(on);
    return 0;
}

int TelemetryEntryImpl::GetGPSPrecisionFiltering(bool* on) {
    if (!on) return 2;
    *on = KXMFImporter::GetGPSPrecisionFiltering();
    return 0;
}

int TelemetryEntryImpl::SetGPSPrecisionThreshold(double value) {
    KXMFImporter::SetGPSPrecisionThreshold(value);
    return 0;
}

int TelemetryEntryImpl::GetGPSPrecisionThreshold(double* value) {
    if (!value) return 2;
    *value = KXMFImporter::GetGPSPrecisionThreshold();
    return 0;
}

int TelemetryEntryImpl::AddDataFile(const char* path, int* index) {
    if (index) *index = -1;
    if (!path) return 2;  // no text to import: rejected, not read through null
    std::lock_guard<std::mutex> hold(m_lock);
    return addDataFile(path, index);
}

// The step without locking: m_lock is a plain mutex, so code that already holds it has to call
// this form and not AddDataFile.
int TelemetryEntryImpl::addDataFile(const char* path, int* index) {
    return CallGuarded("TelemetryEntryImpl::AddDataFile", 1, [&] {
        const detail::TickClock::time_point start = detail::TickClock::now();
        if (!namesOnlyRegularFiles(path))
            throw KTException(std::string("Not a regular file: '") + path + "'");
        // Order matters: the file's data has to be in the collection before Recalculate works on
        // it, and the inputs are bound last, when the calculated columns can be found as well.
        DataProfileManager::GetInstance().SmartLoadDataFile(path, *m_collection, nullptr);
        m_collection->Recalculate();
        detail::LogDuration("Duration of 'TelemetryEntryImpl_AddDataFile': ", start);
        if (index) *index = m_collection->GetDataFileCount() - 1;
        BindAllGaugeInputs();
        return 0;
    });
}

// Looks up, for each input of gauge i, the collection's column for the input's data type and notes
// it in the mapping stored under the input's name. at() throws when a mapping is missing, where
// operator[] would insert a null pointer for the lines below to write through. An input without a
// matching column keeps the mapping it had.
void TelemetryEntryImpl::BindGaugeInputs(size_t i) {
    const std::shared_ptr<GaugeSettings>& settings = m_gaugeSettings[i];
    for (const std::shared_ptr<Input>& input : m_gauges[i]->inputs) {
        // Every input has its mapping from the moment its template was applied.
        const std::shared_ptr<InputMapping>& mapping = settings->inputMappings.at(input->name);
        const int column = m_collection->GetMappedColumn(input->dataType, true);
        if (column < 0) continue;
        // The mapping holds the column's name, not its number; clearDataFiles undoes both values
        // with -1 and an empty name.
        mapping->dataFileIndex = 0;
        mapping->dataColumn = m_collection->GetColumnName(column);
    }
}

void TelemetryEntryImpl::BindAllGaugeInputs() {
    for (size_t i = 0; i < m_gauges.size(); ++i) BindGaugeInputs(i);
}

int TelemetryEntryImpl::GetDataFileCount(int* count) {
    if (!count) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *count = m_collection->GetDataFileCount();
    return 0;
}

int TelemetryEntryImpl::GetDataFileAt(unsigned int index, char* buffer, unsigned int capacity) {
    if (!buffer) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::GetDataFileAt", 1, [&] {
        return detail::CopyTextResult(m_collection->GetDataFileAt(int(index))->GetFileName(), buffer, capacity);
    });
}

int TelemetryEntryImpl::RemoveDataFileAt(unsigned int index) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::RemoveDataFileAt", 1, [&] {
        m_collection->RemoveDataFileAt(int(index));
        return 0;
    });
}

int TelemetryEntryImpl::ClearDataFiles() {
    std::lock_guard<std::mutex> hold(m_lock);
    return clearDataFiles();
}

int TelemetryEntryImpl::clearDataFiles() {
    return CallGuarded("TelemetryEntryImpl::ClearDataFiles", 1, [&] {
        m_collection->ClearDataFiles();
        // The calculated columns and laps would otherwise still read the
        // streams of the files just released until the next file comes.
        m_collection->Recalculate();
        // The mappings are reset, not erased: BindGaugeInputs looks each one up by input name and
        // throws if it is gone.
        for (const std::shared_ptr<GaugeSettings>& settings : m_gaugeSettings)
            for (auto& entry : settings->inputMappings) {
                entry.second->dataFileIndex = -1;
                entry.second->dataColumn.clear();
            }
        return 0;
    });
}

int TelemetryEntryImpl::GetDataFileGPSPrecisionRatio(unsigned int index, double* ratio) {
    if (!ratio) return 2;
    *ratio = 0;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    // Only files imported by KXMFImporter have a ratio; for another kind the cast gives null and
    // the answer is 2 with ratio at 0. The raw pointer is used under m_lock, while the collection
    // still holds the file.
    const auto* camera = dynamic_cast<const KXMFImporter*>(m_collection->GetDataFileAt(int(index)).get());
    if (!camera) return 2;
    *ratio = camera->GetGPSPrecisionRatio();
    return 0;
}

int TelemetryEntryImpl::GetDataFileSyncOffset(unsigned int index, double* seconds) {
    if (!seconds) return 2;
    *seconds = 0;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    *seconds = m_collection->GetDataFileAt(int(index))->GetSyncOffset();
    return 0;
}

int TelemetryEntryImpl::SetDataFileSyncOffset(unsigned int index, double seconds) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    m_collection->GetDataFileAt(int(index))->SetSyncOffset(seconds);
    return 0;
}

int TelemetryEntryImpl::GetDataFileSyncSet(unsigned int index, bool* set) {
    if (!set) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    // On a rejected index set is left unwritten, unlike the time and offset getters, which store 0
    // first.
    if (!hasFile(index)) return 2;
    *set = m_collection->GetDataFileAt(int(index))->IsSyncSet();
    return 0;
}

int TelemetryEntryImpl::SetDataFileSyncSet(unsigned int index, bool set) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    m_collection->GetDataFileAt(int(index))->SetSyncSet(set);
    return 0;
}

int TelemetryEntryImpl::GetDataFileDuration(unsigned int index, double* start, double* end) {
    if (!start || !end) return 2;
    *start = *end = 0;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    const ImporterPtr file = m_collection->GetDataFileAt(int(index));
    *start = file->GetStartTime();
    *end = file->GetEndTime();
    return 0;
}

int TelemetryEntryImpl::SetDataFileTime(unsigned int index, double value) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    m_collection->SetDataFileTime(int(index), value);
    return 0;
}

int TelemetryEntryImpl::GetDataFileTime(unsigned int index, double* value) {
    if (!value) return 2;
    *value = 0;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    *value = m_collection->GetDataFileTime(int(index));
    return 0;
}

int TelemetryEntryImpl::SetDataFileStartLinePosition(unsigned int index, double seconds) {
    std::lock_guard<std::mutex> hold(m_lock);
    // index only has to name an existing file; setLinePosition ignores it. With two files, index 0
    // and index 1 at the same seconds set the same line.
    if (!hasFile(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::SetDataFileStartLinePosition", 1,
                       [&] { return setLinePosition(index, seconds, true); });
}

int TelemetryEntryImpl::SetDataFileFinishLinePosition(unsigned int index, double seconds) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::SetDataFileFinishLinePosition", 1,
                       [&] { return setLinePosition(index, seconds, false); });
}

// Turns seconds into a row, the row into a position and that into a shared Point. The caller gets
// the row too, so both describe the same sample.
std::shared_ptr<Point> TelemetryEntryImpl::GetPositionAtTime(double seconds, int* row) const {
    *row = m_collection->RowAtTime(seconds);
    const Point at = m_collection->GetPositionAt(*row);
    return Point::Create(at.x, at.y);
}

int TelemetryEntryImpl::setLinePosition(unsigned int, double seconds, bool start) {
    int row = 0;
    // The line is stored in two forms taken from the same row: the point for the lap line and the
    // row number for the open course.
    const std::shared_ptr<Point> point = GetPositionAtTime(seconds, &row);
    if (start) {
        m_collection->SetLapStartPoint(point);
        m_collection->SetOpenCourseStartOffset(row);
    } else {
        m_collection->SetLapEndPoint(point);
        m_collection->SetOpenCourseFinishOffset(row);
    }
    // Point, row and flag are stored before CalculateLaps runs, and the gauges are configured
    // after it, so they are set up with the new laps. The unlocked configureGauges is used because
    // the caller holds m_lock.
    m_collection->SetStartFinishSetInUI(true);
    m_collection->CalculateLaps();
    configureGauges();
    return 0;
}

int TelemetryEntryImpl::SetDataFileClosedCourse(unsigned int index, bool closed) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::SetDataFileClosedCourse", 1, [&] {
        // The flag belongs to the collection, so it is not kept per file; index only has to exist,
        // and an entry without files answers 2.
        m_collection->SetClosedCourse(closed);
        return 0;
    });
}

int TelemetryEntryImpl::GetDataFileClosedCourse(unsigned int index, bool* closed) {
    if (!closed) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasFile(index)) return 2;
    *closed = m_collection->GetClosedCourse();
    return 0;
}

int TelemetryEntryImpl::SetResolution(int width, int height) {
    if (width <= 0 || height <= 0) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    // Passes the current size as the old one: going from the default frame to 3840 x 2160 calls
    // scaleGauges(1920, 1080, 3840, 2160). Zero and negative sizes are refused before that.
    return scaleGauges(m_width, m_height, width, height);
}

int TelemetryEntryImpl::GetResolution(int* width, int* height) {
    if (!width || !height) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *width = m_width;
    *height = m_height;
    return 0;
}

int TelemetryEntryImpl::GetLapTimeRange(int, double* first, double* second) {
    if (!first || !second) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::GetLapTimeRange", 1, [&] {
        // A lap offset serves as a row number here: each output is the time column's value in that
        // row. An error in the second lookup leaves first already written, so the outputs count
        // only with the answer 0.
        const int time = m_collection->GetTimeColumnIndex();
        *first = m_collection->GetValue(m_collection->GetLapOffset(2), time);
        *second = m_collection->GetValue(m_collection->GetLapOffset(3), time);
        return 0;
    });
}

int TelemetryEntryImpl::GetTelemetryCollection(std::shared_ptr<TelemetryCollection>* collection) {
    if (!collection) return 2;
    // The caller shares the live collection, not a copy. m_lock covers only handing over the
    // pointer; later reads through it run outside the lock, and the collection lives on while the
    // caller holds it.
    std::lock_guard<std::mutex> hold(m_lock);
    *collection = m_collection;
    return 0;
}

int TelemetryEntryImpl::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_enabled = enabled;
    return 0;
}

int TelemetryEntryImpl::GetEnabled(bool* enabled) {
    if (!enabled) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *enabled = m_enabled;
    return 0;
}

int TelemetryEntryImpl::GetMaximumSpeed(double* first, double* maximum, double* third) {
    if (!first || !maximum || !third) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::GetMaximumSpeed", 1, [&] {
        const int column = m_collection->GetSpeedColumn();
        // Without a speed column only maximum is written; first and third keep the caller's
        // values.
        if (column < 0) {
            *maximum = -1.0;
            return 1;
        }
        *maximum = m_collection->GetMaximum(column);
        *first = *third = -1.0;
        return 0;
    });
}

int TelemetryEntryImpl::Reserved() { return 0; }

}  // namespace Kinetrax
