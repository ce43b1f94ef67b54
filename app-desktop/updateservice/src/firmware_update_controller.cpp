/*
 * Keeps a firmware catalogue up to date, compares connected cameras with it, and downloads and
 * unpacks newer packages. A scheduler task loads the catalogue, a check thread takes devices from
 * a queue and sends their update state, and a download thread takes cameras that need a package,
 * starting only after the cleanup of old versions has ended. Catalogues are shared through
 * reference-counted pointers, so a reader keeps the one it began with while a new one is
 * published. One mutex guards the current catalogue, the stop flag and the downloaded flags, a
 * second the settings, and a third, taken before the others, keeps loading and localising apart.
 * Stopping signals all workers first and only then joins them.
 */
#include "app-desktop/updateservice/firmware_update_controller.h"

#include <climits>
#include <cmath>

#include "app-desktop/updateservice/send_delegate.h"
#include "app-desktop/updateservice/task_scheduler.h"
#include "app-desktop/updateservice/update_config.h"
#include "app-desktop/updateservice/update_folders.h"
#include "firmware_work_queue.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"

using KavexDevice::KXCameraVersion;
using KXMessageBus::DeviceService::KXFirmwareDataMsg;
using KXMessageBus::DeviceService::KXFirmwareInfoMsg;
namespace code = FirmwarePackageCode;

namespace {

// User setting holding the time of the last completed catalogue check; LoadCatalog writes it and
// ShouldDownloadCatalog reads it.
constexpr const char* kCheckTimeKey = "LastFirmwareCatalogCheckTime";
// The catalogue comes from the network and is held in memory: a few hundred
// kilobytes, so a larger answer is refused rather than kept.
constexpr size_t kMaxCatalogBytes = 16u << 20;

// Other spellings, such as "TRUE" or "1", and an unset value count as false.
bool isTrueFlag(const std::string& text) { return text == "true" || text == "True"; }

// How a camera that is not reached over PTP gets its firmware, by its kind and
// first version number; page 0 means no page.
struct UpdateRoute {
    // Both ends of the range belong to it, as they do for the version range below.
    int32_t firstKind, lastKind;
    uint32_t majorFrom, majorTo;  // first version number in [from, to]
    const char* type;
    int page;                     // 1..3: update page A, B or C
};
// The rows do not overlap, so their order does not affect the result. Kind 7 with first number 2
// matches the third row and gets the website with page 3; with first number 3 it matches the
// fourth and gets the card swap without a page.
const UpdateRoute kUpdateRoutes[] = {
    {2, 2, 0, UINT32_MAX, FirmwareUpdateController::kUpdateViaWebsite, 1},
    {3, 6, 0, UINT32_MAX, FirmwareUpdateController::kUpdateViaWebsite, 2},
    {7, 8, 0, 2, FirmwareUpdateController::kUpdateViaWebsite, 3},
    {7, 8, 3, UINT32_MAX, FirmwareUpdateController::kUpdateViaCardSwap, 0},
    {9, 18, 0, UINT32_MAX, FirmwareUpdateController::kUpdateViaCardSwap, 0},
    {19, 22, 0, UINT32_MAX, FirmwareUpdateController::kUpdateViaPtp, 0},
};

// Returns a pointer into the static table, or null for a kind that no row covers, such as 1 or 23.
const UpdateRoute* updateRouteFor(int32_t kind, uint32_t major) {
    for (const UpdateRoute& r : kUpdateRoutes)
        if (kind >= r.firstKind && kind <= r.lastKind && major >= r.majorFrom && major <= r.majorTo) return &r;
    return nullptr;
}

// Starts from "not downloaded, not critical"; DoCheckForFirmwareUpdateAvailable overwrites these
// for a real update. Callers with nothing to offer pass the current version as the latest too.
KXFirmwareInfoMsg firmwareRecord(bool hasUpdate, const std::string& current, const std::string& latest) {
    KXFirmwareInfoMsg record;
    record.setHasUpdate(hasUpdate);
    record.setIsDownloaded(false);
    record.setIsCritical(false);
    record.setCurrentFirmwareVersion(current);
    record.setLatestFirmwareVersion(latest);
    return record;
}

// The card's capacity in whole megabytes, truncated as a C cast would, without its undefined cases.
long wholeMegabytes(double mb) {
    // NaN fails both comparisons below and would reach the cast, so it is dealt with first.
    if (std::isnan(mb)) return 0;
    // With a 64-bit long, LONG_MAX rounds up to 2^63 as a double. The test therefore has to be >=,
    // since 2^63 itself no longer fits a long.
    if (mb >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (mb <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    // The fraction is dropped: 999.9 becomes 999 and 0.4 becomes 0, which the device check reads
    // as no card.
    return static_cast<long>(mb);
}

// The extension is compared exactly, in lower case and without a dot, as getExtension returns it.
bool isFirmwareFileName(const KavexFileURI& entry) {
    const std::string ext = entry->getExtension();
    return ext == "bin" || ext == "img" || ext == "cyfw";
}

}  // namespace

FirmwareUpdateController::FirmwareUpdateController(IUpdateServiceSendDelegate* sendDelegate,
                                                   const UpdateServiceConfig& config, Options options)
    : m_sendDelegate(sendDelegate),
      m_scheduler(options.scheduler),
      m_catalogWait(options.catalogWait),
      m_transfer(config.transfer),
      m_releaseNotesBase(config.firmwareReleaseNotesBase()),
      m_licenseBase(config.firmwareLicenseBase()),
      m_updatePages{config.updatePageA, config.updatePageB, config.updatePageC},
      catalogURL(config.firmwareCatalogUrl()),
      folderStrategy(std::make_shared<FirmwareCatalogStrategyObj>()),
      fileManager(newFileManager()),
      m_freeSpace(std::move(options.freeSpace)),
      catalogDownloader(config.transfer),
      firmwareDownloader(config.transfer) {
    // Only when the options bring no function of their own is free space measured through
    // fileManager. The lambda holds this, so it must not outlive the controller.
    if (!m_freeSpace) m_freeSpace = [this](const KavexFileURI& folder) { return fileManager->freeSpace(folder); };
    // The controller is the progress target of both downloaders, so its one cancel flag ends a
    // catalogue transfer and a package transfer alike.
    catalogDownloader.setProgressTarget(this);
    firmwareDownloader.setProgressTarget(this);
    // Created before the download thread, which keeps a reference to it. None of the three threads
    // runs until Start.
    cleanupThread = std::make_unique<FirmwareCleanupThread>();
    checkThread = std::make_unique<DeviceFirmwareUpdateCheckThread>(*this);
    downloadThread = std::make_unique<DeviceFirmwareDownloadThread>(*this, *cleanupThread);
}

DeviceFirmwareUpdateCheckThread::DeviceFirmwareUpdateCheckThread(FirmwareUpdateController& controller)
    : m_controller(controller),
      m_queue(std::make_unique<FirmwareWorkQueue<FirmwareCheckItem>>()),
      m_start(std::make_unique<FirmwareWorkerStart>()) {
    // Named for /proc and crash dumps: under the default name a dump of this
    // thread would read "gcore_thread", like every other unnamed thread.
    setThreadName("FirmwareCheckThread");
}

DeviceFirmwareUpdateCheckThread::~DeviceFirmwareUpdateCheckThread() { stop(); }

// The thread is started only if m_start allows it, and a failed start is recorded there, because
// stop relies on m_start to decide whether there is a thread to join.
void DeviceFirmwareUpdateCheckThread::startWorker() {
    if (m_start->begin() && start(nullptr) != 0) m_start->failed();
}

void DeviceFirmwareUpdateCheckThread::set(FirmwareCheckItem item) { m_queue->set(std::move(item)); }

// Signals without waiting, so that the controller can tell both workers to end before it blocks on
// either.
void DeviceFirmwareUpdateCheckThread::requestStop() { m_queue->requestStop(); }

void DeviceFirmwareUpdateCheckThread::stop() {
    requestStop();
    if (m_start->end()) join();
}

// Handles one device at a time. A check may wait minutes for the first catalogue, and devices
// queued behind it wait as well.
int DeviceFirmwareUpdateCheckThread::run(void*) {
    FirmwareCheckItem item;
    while (m_queue->take(&item)) {
        KX_LOG_NOISE("DeviceFirmwareUpdateCheckThread::run: Got item on queue\n");
        m_controller.DoCheckForFirmwareUpdateAvailable(item);
    }
    return 0;
}

DeviceFirmwareDownloadThread::DeviceFirmwareDownloadThread(FirmwareUpdateController& controller,
                                                           FirmwareCleanupThread& cleanup)
    : m_controller(controller),
      m_cleanup(cleanup),
      m_queue(std::make_unique<FirmwareWorkQueue<DeviceFirmwareDownloadThreadData>>()),
      m_start(std::make_unique<FirmwareWorkerStart>()) {
    // Named for /proc and crash dumps: under the default name a dump of this
    // thread would read "gcore_thread", like every other unnamed thread.
    setThreadName("FirmwareDownloadThread");
}

DeviceFirmwareDownloadThread::~DeviceFirmwareDownloadThread() { stop(); }

void DeviceFirmwareDownloadThread::startWorker() {
    if (m_start->begin() && start(nullptr) != 0) m_start->failed();
}

// Takes the camera's current version, not the one to fetch; DownloadNewFirmware looks up the
// latest when the item's turn comes.
void DeviceFirmwareDownloadThread::set(DeviceFirmwareDownloadThreadData data) {
    KX_LOG_INFO("%s: Enqueueing firmware %s for download.\n", "DeviceFirmwareDownloadThread::set",
                data.version.GetFirmwareIdentifier().c_str());
    m_queue->set(std::move(data));
}

void DeviceFirmwareDownloadThread::clear() { m_queue->clear(); }

void DeviceFirmwareDownloadThread::requestStop() { m_queue->requestStop(); }

void DeviceFirmwareDownloadThread::stop() {
    requestStop();
    if (m_start->end()) join();
}

int DeviceFirmwareDownloadThread::run(void*) {
    const char* name = "DeviceFirmwareDownloadThread::run";
    KX_LOG_INFO("%s: Starting Download Thread\n", name);
    // Old versions go before any download starts, so a removal never meets a download.
    m_cleanup.join();
    DeviceFirmwareDownloadThreadData data;
    while (m_queue->take(&data)) {
        const KXCameraVersion& version = data.version;
        KX_LOG_INFO("%s: Downloading firmware update for %s\n", name, version.GetVersionNumberString().c_str());
        KXReturnCode rc = m_controller.DownloadNewFirmware(version);
        // A failed package is logged and the loop moves on, so one bad download does not keep the
        // next camera from getting its firmware.
        if (!rc->ok())
            KX_LOG_ERROR("%s: Failed to download firmware update for %s\n%s\n", name,
                         version.GetVersionNumberString().c_str(), rc->toString().c_str());
    }
    return 0;
}

// Stops running transfers first, then takes the scheduler task away, then joins the threads. The
// task's callback holds a bare this, so it must be gone before the members are destroyed.
FirmwareUpdateController::~FirmwareUpdateController() {
    requestStop();
    uint64_t task = 0;
    {
        // The id is taken out under the lock but the task is removed outside it. LoadCatalog takes
        // the same mutex, so holding it here could block both sides if the removal waits for a
        // running callback.
        std::lock_guard<std::mutex> g(m_stateMutex);
        task = m_catalogTask;
        m_catalogTask = 0;
    }
    if (task) TaskScheduler::InstanceOr(m_scheduler).RemoveTask(task);
    Stop();
}

KXReturnCode FirmwareUpdateController::Start() {
    // Runs before the block below because it locks m_stateMutex itself and std::mutex cannot be
    // locked twice by one thread. The debug address also has to be in place before the first
    // catalogue load.
    ReadDebugSettings();
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        // A repeated Start reads the debug settings again but starts no second set of threads.
        if (m_started) return makeReturnCode(0);
        m_started = true;
    }
    // Has to come before the download worker, whose first act is to join this thread so that
    // removal of old versions and downloads do not overlap.
    cleanupThread->start(nullptr);
    checkThread->startWorker();
    downloadThread->startWorker();
    ScheduleCatalogRefresh();
    return makeReturnCode(0);
}

// Returns without joining. It may be called more than once, as the destructor does by way of Stop.
void FirmwareUpdateController::requestStop() {
    {
        // The flag changes under the mutex that waitForCatalog waits with. Otherwise the change
        // could fall between its test of the flag and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> g(m_catalogMutex);
        m_stopping = true;
    }
    m_catalogCond.notify_all();
    AbortDownloads();
    checkThread->requestStop();
    downloadThread->requestStop();
}

// The signal goes to all workers before the first join, so the wait is about as long as the
// slowest one and not the sum of them.
KXReturnCode FirmwareUpdateController::Stop() {
    requestStop();
    checkThread->stop();
    downloadThread->stop();
    cleanupThread->join();
    return makeReturnCode(0);
}

bool FirmwareUpdateController::stopping() const {
    std::lock_guard<std::mutex> g(m_catalogMutex);
    return m_stopping;
}

void FirmwareUpdateController::AbortDownloads() {
    KX_LOG_INFO("Aborting downloads...\n");
    downloadsAborted = true;
    // The queue is emptied before the cancel flag is raised, so that when the running transfer
    // fails the worker does not go on to the cameras that were queued behind it.
    downloadThread->clear();
    cancelRequested = true;
}

// Without a debug file, or with one that cannot be loaded, the settings stay as they are. With
// one, both force flags take the file's value, false if unset, while the address changes only if
// the file gives a usable one.
void FirmwareUpdateController::ReadDebugSettings() {
    DebugSettingFile file(kFirmwareDebugFile);
    if (!file.fileExists()) return;
    std::unique_ptr<DebugSetting> debug = loadDebugSetting(file);
    if (!debug || !debug->hasDocument()) return;
    std::lock_guard<std::mutex> g(m_stateMutex);
    if (std::string url = firmwareDebugAddress(*debug, "FirmwareCatalogURL"); !url.empty()) catalogURL = url;
    m_forceUpdate = isTrueFlag(debug->getString("FirmwareForceUpdate"));
    forceCriticalUpdate = isTrueFlag(debug->getString("FirmwareForceCriticalUpdate"));
}

void FirmwareUpdateController::ScheduleCatalogRefresh() {
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        // Flag and test share one lock, so two simultaneous callers cannot both add a task. The
        // lock is released before AddTask because the callback needs the same mutex.
        if (catalogTaskScheduled) return;
        catalogTaskScheduled = true;
    }
    ScheduledTask task;
    task.kind = ScheduledTask::RunNowAndRepeat;
    task.intervalSeconds = kCatalogRefreshSeconds;
    task.callback = [this] { LoadCatalog(); };
    // Zero stands for "no task": the destructor removes a task only if an id was stored.
    uint64_t id = 0;
    if (TaskScheduler::InstanceOr(m_scheduler).AddTask(task, &id)) {
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_catalogTask = id;
    }
}

std::shared_ptr<const FirmwareCatalog> FirmwareUpdateController::catalog() const { return currentCatalog(); }

// Hands out a counted reference. The caller can go on using this catalogue, and pointers into it,
// after another has been published.
FirmwareUpdateController::CatalogRef FirmwareUpdateController::currentCatalog() const {
    std::lock_guard<std::mutex> g(m_catalogMutex);
    return m_catalog;
}

void FirmwareUpdateController::publishCatalog(CatalogRef catalog) {
    {
        std::lock_guard<std::mutex> g(m_catalogMutex);
        m_catalog = std::move(catalog);
    }
    // Wakes a check that is blocked in waitForCatalog. The lock is released first so that the
    // woken thread can take it at once.
    m_catalogCond.notify_all();
}

std::string FirmwareUpdateController::releaseNoteLanguage() const {
    std::lock_guard<std::mutex> g(m_stateMutex);
    return m_releaseNoteLanguage;
}

void FirmwareUpdateController::setInternetConnected(bool connected) {
    // Read when a check begins; a check already waiting keeps waiting for the catalogue.
    m_internetConnected = connected;
}

FirmwareTextSource FirmwareUpdateController::textSource() const {
    FirmwareTextSource source;
    source.releaseNotesBase = m_releaseNotesBase;
    source.licenseBase = m_licenseBase;
    source.transfer = m_transfer;
    // The source needs a pointer to a non-const target for its downloads; through it a cancel also
    // ends the fetching of localised texts.
    source.stop = const_cast<FirmwareUpdateController*>(this);
    return source;
}

// Localises a copy of the current catalogue and publishes that, because other threads read the
// current texts without a lock. It fetches from the network before returning, so the caller blocks
// for that time.
void FirmwareUpdateController::SetReleaseNoteLanguage(const std::string& language) {
    KX_LOG_INFO("FirmwareUpdateController::%s\n", "SetReleaseNoteLanguage");
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        // Stored before waiting for the work mutex, so a load that is already running can still
        // pick up the new language.
        m_releaseNoteLanguage = language;
    }
    std::lock_guard<std::mutex> work(m_catalogWorkMutex);
    CatalogRef current = currentCatalog();
    // Without a catalogue there is nothing to translate yet; LoadCatalog applies the stored
    // language when it gets one.
    if (!current || stopping()) return;
    std::shared_ptr<FirmwareCatalog> localized;
    {
        // The copy is taken under the lock that guards the is-downloaded flags.
        std::lock_guard<std::mutex> g(m_catalogMutex);
        localized = std::make_shared<FirmwareCatalog>(*current);
    }
    // Runs without m_catalogMutex, so checks can still read the old catalogue during the
    // transfers. The work mutex stays held, so no load can publish a catalogue in the meantime
    // that this one would then replace.
    localized->GetLocalizedLicenseAndReleaseNote(language, textSource());
    publishCatalog(std::move(localized));
}

void FirmwareUpdateController::LoadCatalog() {
    const char* name = "FirmwareUpdateController::LoadCatalog";
    // Held through download, localising and publishing. The lock order is this mutex first, then
    // m_catalogMutex or m_stateMutex for short moments.
    std::lock_guard<std::mutex> work(m_catalogWorkMutex);
    if (stopping()) return;
    KX_LOG_INFO("%s: Checking to see if we need to download the firmware catalog\n", name);
    if (ShouldDownloadCatalog()) {
        KX_LOG_INFO("%s: Need to download a new firmware catalog\n", name);
        const std::string text = DownloadCatalog();
        KX_LOG_INFO("%s: Downloaded catalog size = %llu\n", name, static_cast<unsigned long long>(text.size()));
        KX_LOG_INFO("%s: catalog = %s\n", name, text.c_str());
        // A failed download leaves the catalogue in memory and the stored check time untouched,
        // and sends no device request.
        if (text.empty()) return;
        auto fresh = std::make_shared<FirmwareCatalog>(text);
        const std::string language = releaseNoteLanguage();
        // English needs no fetch here, as the texts that came with the catalogue are used as they
        // are.
        if (!language.empty() && language != "en") {
            const auto started = std::chrono::steady_clock::now();
            fresh->GetLocalizedLicenseAndReleaseNote(language, textSource());
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            KX_LOG_INFO("%s -- GetLocalizedLicenseAndReleaseNote(%s) took %dms\n", name, language.c_str(),
                        static_cast<int>(ms.count()));
        }
        // Published only once the texts are in place, so a waiting check does not see a
        // half-localised catalogue.
        publishCatalog(std::move(fresh));
    }
    // Stopping may have cut short the transfers above, and in that case neither the check time nor
    // the request should go out.
    if (stopping()) return;
    if (KXUserSettings settings = newUserSettings()) settings->SetValueForKey(kCheckTimeKey, makeEventTimestamp());
    KXMessageBus::DeviceService::KXAllDevicesRequestMsg request;
    // Sent as well when the catalogue in memory was still recent and nothing was downloaded.
    m_sendDelegate->Send(&request, 0);
}

bool FirmwareUpdateController::ShouldDownloadCatalog() {
    const char* name = "FirmwareUpdateController::ShouldDownloadCatalog";
    // Tested before the stored time, because the time survives a restart and the catalogue in
    // memory does not: a recent time alone would leave a new process without a catalogue.
    if (!catalog()) {
        KX_LOG_INFO("%s: No firmware catalog in memory, should download = true\n", name);
        return true;
    }
    KXUserSettings settings = newUserSettings();
    if (!settings || !settings->ValueExistsForKey(kCheckTimeKey)) return true;
    // Strictly more than the interval counts as stale, so an age equal to kCatalogRefreshSeconds
    // is still fresh.
    if (secondsBetween(makeEventTimestamp(), settings->ValueForKeyString(kCheckTimeKey)) > kCatalogRefreshSeconds) {
        KX_LOG_INFO("%s: Catalog is stale / too old, should download = true\n", name);
        return true;
    }
    KX_LOG_INFO("%s: Catalog is fresh / recent, should download = false\n", name);
    return false;
}

std::string FirmwareUpdateController::DownloadCatalog() {
    std::string url;
    {
        // The address is copied so that the transfer, which can take long, runs without the
        // settings lock.
        std::lock_guard<std::mutex> g(m_stateMutex);
        url = catalogURL;
    }
    KX_LOG_INFO("%s: Downloading firmware catalog from [%s]...\n", "FirmwareUpdateController::DownloadCatalog",
                url.c_str());
    downloadsAborted = false;
    auto writer = std::make_shared<MemoryDataWriterObj>(kMaxCatalogBytes);
    KXReturnCode rc = catalogDownloader.Download(url, writer);
    // An empty body counts as a failure, since an empty return value is how LoadCatalog recognises
    // one.
    if (rc->ok() && writer->byteCount() > 0) return writer->body();
    if (rc->GetMessage().empty())
        KX_LOG_ERROR("Downloading file %s failed with code %d\n", url.c_str(), rc->GetCode());
    else
        KX_LOG_ERROR("Downloading file %s failed with code %d [%s]\n", url.c_str(), rc->GetCode(),
                     rc->GetMessage().c_str());
    return std::string();
}

// Sorts the device list into those to check, which are queued for the check thread, and those
// lacking information, which are logged once per reason. m_missingInfoWarned is read and replaced
// without a lock, so calls must not overlap.
void FirmwareUpdateController::CheckForFirmwareUpdateAvailable(
    const KXMessageBus::DeviceService::KXConnectedDevicesMsg& devices) {
    const char* name = "FirmwareUpdateController::CheckForFirmwareUpdateAvailable";
    KX_LOG_NOISE("%s\n", name);
    std::map<std::string, std::string> warned;
    for (KXMessageBus::DeviceService::KXDeviceInfo device : devices.getDeviceArray()) {
        const std::vector<std::string> versions = device.getCameraVersionString();
        const long capacity = wholeMegabytes(device.cardInfo().getCapacityMB());
        // A device is checked if it carries no firmware info yet, its first version text is not
        // empty and, where updating needs a card, the card has at least one whole megabyte. With a
        // card required, 0.4 MB counts as 0 and the device is passed over.
        const bool selected = !device.getHasFirmwareInfo() && !versions.empty() && !versions.front().empty() &&
                              (!device.getFWUpdateRequiresCard() || capacity != 0);
        if (!selected) {
            // The device service sends the whole list on every change of any device: the warning is
            // written when this device's reason changes, not once per message (it flooded the log).
            const std::string reason = std::to_string(device.getHasFirmwareInfo() ? 1 : 0) + '\n' +
                                       (versions.empty() ? "" : versions.front()) + '\n' +
                                       std::to_string(capacity);
            const auto last = m_missingInfoWarned.find(device.getDeviceId());
            if (last == m_missingInfoWarned.end() || last->second != reason)
                KX_LOG_WARNING("%s: Device %s is missing firmware info - cannot check for FW update.\n"
                               "HasFirmwareInfo:%d\nCameraVersion:%s\nCardCapacity:%ld\n",
                               name, device.getDeviceId().c_str(), device.getHasFirmwareInfo() ? 1 : 0,
                               versions.empty() ? "" : versions.front().c_str(), capacity);
            // Recorded even when the warning was suppressed; otherwise the reason would be
            // forgotten and the next message would log it again.
            warned[device.getDeviceId()] = reason;
            continue;
        }
        KX_LOG_NOISE("%s: Device %s - checking for FW update.\n", name, device.getDeviceId().c_str());
        FirmwareCheckItem item;
        item.deviceId = device.getDeviceId();
        item.deviceIsPTP = device.getType() == "camera";
        item.friendlyName = device.getFriendlyName();
        item.versions = versions;
        checkThread->set(std::move(item));
    }
    // Devices gone from the list, or now checked, warn again when they next lack the information.
    m_missingInfoWarned = std::move(warned);
}

// Returns null when there is no connection, when a stop is requested or when the time runs out, so
// the caller has to cope with no catalogue.
FirmwareUpdateController::CatalogRef FirmwareUpdateController::waitForCatalog() {
    const char* name = "FirmwareUpdateController::DoCheckForFirmwareUpdateAvailable";
    // The total wait is split into this many cycles: 300 s gives 300000 ms / 150 = 2000 ms each,
    // and a shorter configured wait of 1500 ms gives 10 ms each.
    constexpr int kCycles = 150;
    // 2 s a cycle for the full 300 s; a condition wait in place of a sleep, so
    // a catalogue that arrives, or a stop, ends the wait at once.
    const auto cycle = std::chrono::duration_cast<std::chrono::milliseconds>(m_catalogWait) / kCycles;
    std::unique_lock<std::mutex> lock(m_catalogMutex);
    // Offline, a catalogue that is not there is not waited for, and the check goes on at once
    // without one.
    if (m_catalog || !m_internetConnected.load() || m_stopping) return m_catalog;
    for (int i = 0; i < kCycles && !m_catalog && !m_stopping; ++i) {
        KX_LOG_NOISE("%s: catalog is null - wait cycle %d/150 (2s)\n", name, i);
        // Waiting releases the mutex, which publishCatalog and requestStop need to make their
        // change. The predicate sends a wake-up without cause back to sleep for the rest of the
        // cycle.
        m_catalogCond.wait_for(lock, cycle, [&] { return m_catalog || m_stopping; });
    }
    if (!m_catalog && !m_stopping) KX_LOG_WARNING("%s: Catalog did not download within 5min wait period.\n", name);
    return m_catalog;
}

// Sends up to two messages for a device. The first goes out at once with the current versions and
// no update, because the wait for the catalogue can take minutes; the second carries the result of
// the comparison.
void FirmwareUpdateController::DoCheckForFirmwareUpdateAvailable(const FirmwareCheckItem& item) {
    const char* name = "FirmwareUpdateController::DoCheckForFirmwareUpdateAvailable";
    if (stopping()) return;
    KXFirmwareDataMsg first;
    first.setDeviceId(item.deviceId);
    first.setDeviceIsPTP(item.deviceIsPTP);
    for (const std::string& text : item.versions) {
        KXCameraVersion version;
        version.Parse(text);
        first.addFirmwareInfo(firmwareRecord(false, version.GetVersionNumberString(), version.GetVersionNumberString()));
    }
    if (!item.versions.empty()) m_sendDelegate->Send(&first, 0);
    KX_LOG_INFO("%s: Checking for single camera\n", name);

    // This reference is used for the whole check, so the versions of one device are compared with
    // the same catalogue and the entry pointers below stay valid.
    const CatalogRef catalog = waitForCatalog();
    // The wait also ends on a stop, and then no second message should be sent.
    if (stopping()) return;
    bool forceUpdate = false, forceCritical = false;
    {
        // Copied once, so a change of the debug settings halfway cannot treat two versions of one
        // device differently.
        std::lock_guard<std::mutex> g(m_stateMutex);
        forceUpdate = m_forceUpdate;
        forceCritical = forceCriticalUpdate;
    }
    KXCameraVersion firstVersion;
    if (!item.versions.empty()) firstVersion.Parse(item.versions.front());

    KXFirmwareDataMsg second;
    second.setDeviceId(item.deviceId);
    second.setDeviceIsPTP(item.deviceIsPTP);
    size_t records = 0;
    for (const std::string& text : item.versions) {
        KXCameraVersion version;
        version.Parse(text);
        const std::string numbers = version.GetVersionNumberString();
        const std::optional<KXCameraVersion> latest = latestIn(catalog, version);
        // Reached without a catalogue, for a model it does not list and for a catalogue version
        // that names no camera. The record still goes out and repeats the current version as the
        // latest.
        if (!latest) {
            KX_LOG_WARNING("%s: catalog version for this device %s (model %s - version %s) is null\n", name,
                           item.deviceId.c_str(), version.GetModelCode().c_str(), numbers.c_str());
            second.addFirmwareInfo(firmwareRecord(false, numbers, numbers));
            ++records;
            continue;
        }
        if (forceUpdate) KX_LOG_INFO("%s: DEBUG flag found to force firmware update.\n", name);
        // Compare gives 1 when its argument is the newer version. The debug flag skips this test
        // but not the lookup above, so it offers only what the catalogue holds.
        const bool newer = forceUpdate || version.Compare(*latest) == 1;
        if (!newer) {
            KX_LOG_INFO("%s: NO new firmware available for camera\n", name);
            second.addFirmwareInfo(firmwareRecord(false, numbers, numbers));
            ++records;
            continue;
        }
        KX_LOG_INFO("%s: new firmware available for camera\n", name);
        const bool downloaded = IsFirmwareDownloaded(*latest);
        if (!downloaded) {
            KX_LOG_INFO("%s (SINGLE device): No local firmware files, downlaoding...\n", name);
            // Queued with the camera's own version. The message below does not wait for the
            // download and reports the package as not downloaded.
            downloadThread->set(DeviceFirmwareDownloadThread::DeviceFirmwareDownloadThreadData{version});
        }
        KXFirmwareInfo* entry = catalog->FindEntry(version);
        if (!entry) continue;
        {
            // The entry belongs to a shared catalogue. SetReleaseNoteLanguage copies that
            // catalogue under this same mutex, so the flag must not be written without it.
            std::lock_guard<std::mutex> g(m_catalogMutex);
            entry->IsDownloaded = downloaded;
        }
        KXFirmwareInfoMsg record = firmwareRecord(true, numbers, entry->LatestFirmwareVersion);
        record.setIsDownloaded(downloaded);
        record.setIsCritical(forceCritical || entry->IsCritical);
        record.setReleaseNotes(entry->ReleaseNotes);
        record.setReleaseDate(entry->ReleaseDate);
        record.setLicense(entry->License);
        record.setInstallFootprint(entry->InstallFootprint);
        record.setHasInstallSpace(entry->HasInstallSpace);
        if (item.deviceIsPTP) {
            record.setUpdateType(kUpdateViaPtp);
        } else {
            KX_LOG_INFO("%s: version %s is of kind %d\n", name,
                        item.versions.front().c_str(), static_cast<int>(firstVersion.kind()));
            // Without a matching route the record keeps its update type and address unset.
            if (const UpdateRoute* route = updateRouteFor(firstVersion.kind(), version.major())) {
                record.setUpdateType(route->type);
                // Pages count from 1 and the array from 0, so page 3 reads element 2. The test for
                // 0 comes first, as a route without a page would otherwise index element -1. An
                // unconfigured page adds no address.
                if (route->page > 0 && !m_updatePages[route->page - 1].empty())
                    record.setUpdateURL(m_updatePages[route->page - 1]);
            }
        }
        second.addFirmwareInfo(record);
        ++records;
    }
    // A device without version texts produces no record, and an empty message is not sent.
    if (records > 0) m_sendDelegate->Send(&second, 0);
}

// Works on the catalogue passed in and not the current one, so a caller can take the version and
// the entry from the same catalogue. A missing catalogue and a model it does not list both give
// nullopt.
std::optional<KXCameraVersion> FirmwareUpdateController::latestIn(const CatalogRef& catalog,
                                                                  const KXCameraVersion& camera) const {
    const KXFirmwareInfo* entry = catalog ? catalog->FindEntry(camera) : nullptr;
    if (!entry) {
        KX_LOG_WARNING("%s: catalog not loaded!\n", "FirmwareUpdateController::GetLatestFirmwareAvailableForCamera");
        return std::nullopt;
    }
    KXCameraVersion latest(entry->ModelString, entry->LatestFirmwareVersion);
    // A catalogue version that names no camera is no version to offer.
    if (latest.kind() == 0) return std::nullopt;
    return latest;
}

std::optional<KXCameraVersion> FirmwareUpdateController::GetLatestFirmwareAvailableForCamera(
    const KXCameraVersion& camera) const {
    return latestIn(currentCatalog(), camera);
}

// False also when no catalogue version is known for the camera; the debug force flag plays no part
// here.
bool FirmwareUpdateController::IsNewerFirmwareAvailable(const KXCameraVersion& camera) const {
    const std::optional<KXCameraVersion> latest = GetLatestFirmwareAvailableForCamera(camera);
    return latest && camera.Compare(*latest) == 1;
}

// Model "X1" with version "2.0" gives X1/2.0 below the root folder. If the root, model or version
// is empty the result is an empty address, so no caller works with a path that lacks a level.
KavexFileURI FirmwareUpdateController::versionFolder(const KXCameraVersion& version) const {
    const std::string model = version.GetModelCode();
    const std::string numbers = version.GetVersionNumberString();
    const KavexFileURI base = folderStrategy->GetRootFolder();
    if (model.empty() || numbers.empty() || !base || base->getPath().empty()) return makeFileURI("");
    return base->withChild(model)->withChild(numbers);
}

// True once a file with a firmware extension lies directly in the version's folder. A package
// still being transferred lies one level deeper, in the partial folder, and so does not count.
bool FirmwareUpdateController::IsFirmwareDownloaded(const KXCameraVersion& version) const {
    const KavexFileURI folder = versionFolder(version);
    bool isFolder = false;
    if (fileManager->pathExists(folder, &isFolder) && isFolder) {
        const std::vector<KavexFileURI> entries = fileManager->listFolder(folder);
        if (entries.empty()) return false;
        for (const KavexFileURI& entry : entries) {
            bool entryIsFolder = false;
            if (isFirmwareFileName(entry) && fileManager->pathExists(entry, &entryIsFolder) && !entryIsFolder) {
                KX_LOG_INFO("%s FW FOUND LOCALLY. Will not be downloaded again.\n", folder->getAbsolutePath().c_str());
                return true;
            }
        }
    }
    KX_LOG_INFO("%s FW NOT FOUND LOCALLY. Will begin downloading it.\n", folder->getAbsolutePath().c_str());
    return false;
}

// Fetches into a partial folder, verifies size and SHA-1 against the server and the catalogue, and
// only then unpacks into the version's folder. Runs on the download thread, which logs a failed
// result.
KXReturnCode FirmwareUpdateController::DownloadNewFirmware(const KXCameraVersion& camera) {
    const char* name = "FirmwareUpdateController::DownloadNewFirmware";
    // Held to the end, because entry points into this catalogue and its digest is still needed
    // after the transfer, when a newer catalogue may have been published.
    const CatalogRef current = currentCatalog();
    if (!current) {
        KX_LOG_ERROR("%s: Cannot download firmware, no catalog available\n", name);
        return makeReturnCode(-1, "no catalog available");
    }
    const KXFirmwareInfo* entry = current->FindEntry(camera);
    if (!entry) {
        KX_LOG_ERROR("%s: Cannot download firmware, no info for model in catalog\n", name);
        return makeReturnCode(-1, "no info for model in catalog");
    }
    const std::optional<KXCameraVersion> latest = latestIn(current, camera);
    if (!latest) {
        KX_LOG_ERROR("%s: Cannot download firmware, cannot determine latest firmware version for camera version\n",
                     name);
        return makeReturnCode(-1, "cannot determine latest firmware version");
    }
    // The same camera can be queued more than once before its download is done; later items end
    // here without touching the network.
    if (IsFirmwareDownloaded(*latest)) {
        KX_LOG_INFO("%s: Already downloaded %s. Nothing to do.\n", name, latest->GetFirmwareIdentifier().c_str());
        return makeReturnCode(0);
    }
    const std::string firmwareVersion = latest->GetFirmwareIdentifier();
    // Tells the service's clients how the download ended, with a code that is separate from the
    // one returned to the download thread.
    const auto publish = [&](int32_t error) {
        KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg message;
        message.setFirmwareVersion(firmwareVersion);
        message.setError(error);
        m_sendDelegate->Send(&message, 0);
    };

    const KavexFileManager& fm = *fileManager;
    const std::string url = entry->UpdateURL;
    const std::string fileName = packageFileName(url);
    // The name comes from the catalogue: a plain name or nothing is written. It is
    // checked before any folder is made or old package removed, since a name that
    // is not plain would aim that removal and the writer outside the partial folder.
    if (!isPlainFileName(fileName)) {
        publish(code::kTransferFailed);
        KX_LOG_ERROR("%s: Package address has no plain file name: '%s'\n", name, url.c_str());
        return makeReturnCode(code::kBadFileName, "Package address has no plain file name: " + url);
    }
    const KavexFileURI base = folderStrategy->GetRootFolder();
    if (!base || base->getPath().empty() || camera.GetModelCode().empty() || latest->GetVersionNumberString().empty())
        return makeReturnCode(-1, "No firmware folder for the camera");
    const KavexFileURI modelFolder = base->withChild(camera.GetModelCode());
    // The folder is named after the version to be fetched, not the one the camera runs now.
    const KavexFileURI version = modelFolder->withChild(latest->GetVersionNumberString());
    const KavexFileURI partial = version->withChild(kFirmwarePartialFolder);
    const KavexFileURI package = partial->withChild(fileName);
    // Goes from the outermost folder inwards, so each parent is there before its child. Results
    // are not tested here: if a folder is still missing, opening the package file fails and the
    // download reports it.
    for (const KavexFileURI& folder : {base, modelFolder, version, partial}) {
        bool isFolder = false;
        if (!fm.pathExists(folder, &isFolder)) fm.createFolder(folder);
    }
    // Removes what an earlier attempt left, before free space is measured, so that the leftover
    // does not count against the new package.
    if (fm.pathExists(package)) fm.deletePath(package);

    uint64_t remoteSize = 0;
    // The length is needed ahead of the transfer for the space test and after it to recognise a
    // short file. Passing this lets a cancel end the request too.
    KXReturnCode rc = DownloadHelper::GetRemoteFileSize(url, remoteSize, m_transfer, this);
    if (!rc->ok()) {
        KX_LOG_ERROR("%s: Failed to get firmware remote size\n%s\n", name, rc->toString().c_str());
        return rc;
    }

    // Room for the package and its unpacked files on one volume.
    const float scaled = static_cast<float>(remoteSize) * 2.2f;
    // A package of 100,000,000 bytes needs about 220,000,000. Values near 2^64, about 1.845e19,
    // would make the conversion undefined, so from 1.8e19 on the largest integer is used, which
    // the next test always refuses.
    const uint64_t required = scaled >= 1.8e19f ? UINT64_MAX : static_cast<uint64_t>(scaled);
    const uint64_t available = m_freeSpace(partial);
    // Exactly enough is refused as well, so the volume is not filled to its last byte.
    if (required >= available) {
        KX_LOG_ERROR("%s: Not enough free space for the firmware: %llu bytes required, %llu available\n", name,
                     static_cast<unsigned long long>(required), static_cast<unsigned long long>(available));
        publish(code::kNoSpace);
        return makeReturnCode(code::kSpaceResult, "Not enough free space for the firmware package");
    }

    // The flag true says the destination already is the file, so the writer keeps the checked name
    // and derives none from the address.
    rc = firmwareDownloader.Download(url, std::make_shared<FileDataWriterObj>(package, true));
    if (!rc->ok()) {
        publish(code::kTransferFailed);
        KX_LOG_ERROR("%s: Cannot download firmware.\n%s\n", name, rc->toString().c_str());
        return rc;
    }

    const uint64_t size = fm.fileSize(package);
    const bool sizeMatches = size == remoteSize;
    // The digest is computed only for a file of the right length, which spares reading a large
    // file that has already failed.
    const std::string digest = sizeMatches ? sha1HexOfFile(package->getAbsolutePath()) : std::string();
    // The digest is in lower case, so the catalogue's is lowered to match. An empty digest means
    // the file could not be read; without that test it would equal an empty catalogue value and
    // pass.
    const bool digestMatches = sizeMatches && !digest.empty() && digest == toLower(entry->Sha1);
    if (!digestMatches) publish(code::kMismatch);
    if (!sizeMatches)
        KX_LOG_ERROR("%s: Downloaded %lu bytes but source is %lu bytes. Download failed.\nSource = '%s'\n", name,
                     static_cast<unsigned long>(size), static_cast<unsigned long>(remoteSize), url.c_str());
    if (sizeMatches && !digestMatches)
        KX_LOG_ERROR("%s: SHA-1 of the download is '%s' but the catalogue gives '%s'. Download failed.\nSource = "
                     "'%s'\n",
                     name, digest.c_str(), entry->Sha1.c_str(), url.c_str());
    if (!digestMatches) {
        // The rejected file is removed so that it takes up no space until the next attempt.
        fm.deletePath(package);
        return makeReturnCode(code::kMismatchResult, "Firmware package differs from the catalogue");
    }

    // Unpacks beside the partial folder, directly into the version's folder, which is where
    // IsFirmwareDownloaded looks.
    if (!fm.unzipArchive(package, version)) {
        publish(code::kUnpackFailed);
        KX_LOG_ERROR("%s: Could not Unzip file!\nSource '%s'\nTarget '%s'\n", name,
                     package->getAbsolutePath().c_str(), version->getAbsolutePath().c_str());
        return makeReturnCode(-1, "Could not unpack the firmware package");
    }
    // The package goes first so that the partial folder is empty when its own turn comes.
    if (fm.pathExists(package)) fm.deletePath(package);
    if (fm.pathExists(partial)) fm.deletePath(partial);
    // Sent last, so whoever receives it finds the files unpacked and the package cleared away.
    publish(code::kUnpacked);
    return makeReturnCode(0);
}
