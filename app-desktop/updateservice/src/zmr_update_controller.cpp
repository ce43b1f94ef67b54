/*
 * Finds a newer desktop version, downloads its installer, checks the signature and starts it.
 * CheckForUpdate asks the server for the version, then installs or offers an installer already on
 * disk, offers a download, or starts one; user replies rejoin this path through the response
 * handlers. One ZMRUpdaterThread at a time runs DownloadUpdate, controlled by m_runLock and
 * m_runActive, while m_stateMutex guards versions, language, addresses and overrides. Cancelling
 * works by flags: m_abortRequested is tested between steps, cancelRequested ends the installer
 * transfer, and m_quitWatch ends the shorter transfers at shutdown.
 */
#include "app-desktop/updateservice/zmr_update_controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "app-desktop/analyticsservice/analytics_platform_info.h"
#include "app-desktop/updateservice/installer_signature.h"
#include "app-desktop/updateservice/send_delegate.h"
#include "app-desktop/updateservice/update_config.h"
#include "app-desktop/updateservice/update_files.h"
#include "app-desktop/updateservice/update_folders.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/analytics.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/service/process_executor.h"

using KXMessageBus::KXMsgAlertCTAWithAlertId;

namespace {

constexpr const char* kControllerDebugFile = "com.kavex.update.json";
constexpr int64_t kMinimumInstallerBytes = 1000;
// The version answer is a short text, a signature a few hundred bytes.
constexpr size_t kMaxVersionAnswerBytes = 64 * 1024;
constexpr size_t kSignatureAnswerBytes = 4096;

// Three spellings count as true. Other texts, such as "1" or "yes", count as false.
bool isTrueText(const std::string& text) { return text == "true" || text == "True" || text == "TRUE"; }

// The progress alert takes 32-bit numbers, so a larger value is held at the limit and does not
// wrap round: 3000000000 becomes 2147483647.
int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

// The steady clock does not jump when the system time is set, so the interval between progress
// alerts keeps its length.
int64_t steadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The file is readable and writable for the user alone when it is newly made. O_NOFOLLOW makes the
// open fail if the last part of the path is a symbolic link, so the bytes cannot land in a file
// elsewhere. A short write counts as a failure.
bool writePrivateFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close comes first in the expression so that it runs even after a failed write. With the
    // operands swapped, a failed write would leave the descriptor open.
    ok = close(fd) == 0 && ok;
    return ok;
}

}  // namespace

// "de_DE" gives "de", while an empty text, a single letter or "../x" gives "en". The case of the
// letters is kept.
std::string languageCodeOf(const std::string& uiLanguage) {
    // Only letters pass: the code names the release-notes file and goes unencoded into the
    // version-check query, where "../" would leave the update folder and "&x" add a parameter.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (uiLanguage.size() < 2 || !letter(uiLanguage[0]) || !letter(uiLanguage[1])) return "en";
    return uiLanguage.substr(0, 2);
}

// The download run's thread: holds its lock while the run lasts.
class ZMRUpdaterThread : public gcore::Thread {
public:
    // The controller is borrowed. It owns this thread object and joins it in waitForRun before it
    // is destroyed, so it outlasts the run.
    explicit ZMRUpdaterThread(ZMRUpdateController* controller) : m_controller(controller) {
        setThreadName("ZMRUpdaterThread");
    }
    int run(void*) override {
        gcore::AutoLock lock(m_lock);
        m_controller->DownloadUpdate();
        return 0;
    }

private:
    ZMRUpdateController* m_controller;
    gcore::Mutex m_lock;
};

ZMRUpdateController::ZMRUpdateController(IUpdateServiceSendDelegate* sendDelegate,
                                         Kavex::Analytics::Desktop::AnalyticsInterface* analytics,
                                         const UpdateServiceConfig& config)
    : m_sendDelegate(sendDelegate),
      m_analytics(analytics),
      m_alerts(sendDelegate),
      m_transfer(config.transfer),
      m_publicKey(config.installerPublicKey),
      m_clock(steadySeconds),
      m_baseUrl(config.installerBaseUrl()),
      m_versionCheckUrl(config.versionCheckUrl()),
      m_fileManager(newFileManager()),
      m_installerFolder(std::make_unique<UpdateFolderHelper>(std::make_shared<UpdateFolderZMRStrategyObj>())),
      m_releaseNotesFolder(
          std::make_unique<UpdateFolderHelper>(std::make_shared<UpdateFolderZMRReleaseNotesStrategyObj>())),
      m_platformInfo(std::make_unique<AnalyticsPlatformInfo>()) {
    // Sent with the prompt, install and cancel reports, which ties together those that come from
    // one controller. Analytics may be null, so the file manager is the second source of the id.
    m_instanceId = m_analytics ? m_analytics->newUuidText() : m_fileManager->newGuidString();
    // The key is examined once, here. A problem found stays in m_keyProblem and makes
    // CheckForUpdate return before it sends a request.
    usableInstallerKey(m_publicKey, &m_keyProblem);
}

// The join has to happen in the body: members are destroyed after it, and the updater thread uses
// them until its run ends.
ZMRUpdateController::~ZMRUpdateController() {
    requestStop();
    waitForRun();
}

// A stop is final, unlike an abort. Later checks and replies clear m_abortRequested, and
// StartDownload clears cancelRequested, but no method here clears m_stopping or the flag in
// m_quitWatch. That is why CheckForUpdate and StartDownload test m_stopping as well.
void ZMRUpdateController::requestStop() {
    m_stopping = true;
    m_abortRequested = true;
    cancelRequested = true;
    m_quitWatch.cancelRequested = true;
}

void ZMRUpdateController::waitForRun() {
    std::unique_ptr<ZMRUpdaterThread> updater;
    {
        gcore::AutoLock g(m_runLock);
        // The thread is taken out under the lock and joined outside it. DownloadUpdate locks
        // m_runLock to set up its helper, so a join with the lock held could leave each thread
        // waiting for the other.
        updater = std::move(m_updater);
    }
    if (updater) updater->join();
}

// Reads overrides from a debug file when there is one. A key that is absent leaves its field
// unchanged, so a value read in an earlier check stays in force.
void ZMRUpdateController::SetDebug() {
    const char* name = "ZMRUpdateController::SetDebug";
    KX_LOG_INFO("%s - Looking for debug file\n", name);
    DebugSettingFile file(kControllerDebugFile);
    if (!file.fileExists()) {
        KX_LOG_INFO("%s - Debug file not found\n", name);
        return;
    }
    std::unique_ptr<DebugSetting> debug = loadDebugSetting(file);
    if (!debug || !debug->hasDocument()) {
        KX_LOG_INFO("Could not parse debug file com.kavex.update.json!\n");
        return;
    }
    std::lock_guard<std::mutex> g(m_stateMutex);
    // Runs under the lock taken above. A value that is not an https address is logged and dropped,
    // and the address in use until then stays.
    auto httpsOverride = [&](const char* key, std::string* field, const char* label) {
        const std::string value = debug->getString(key);
        if (value.empty()) return;
        if (!DownloadHelper::isHttpsUrl(value)) {
            KX_LOG_ERROR("%s - %s %s is not an https address; ignored\n", name, key, value.c_str());
            return;
        }
        *field = value;
        KX_LOG_INFO("%s - %s set to %s\n", name, label, value.c_str());
    };
    httpsOverride("BaseUrlPC", &m_baseUrl, "BaseURL");
    httpsOverride("VersionCheckUrl", &m_versionCheckUrl, "VersionCheckUrl");
    if (std::string os = debug->getString("OSVersion"); !os.empty()) {
        m_osVersionOverride = os;
        KX_LOG_INFO("%s - Overriding os version - set to %s\n", name, os.c_str());
    }
    // ForceUpdate wins when both keys are present, since ZDAVersion is looked at in the other
    // branch.
    if (isTrueText(debug->getString("ForceUpdate"))) {
        m_overrideVersion.Parse("0.0.0.0");
        KX_LOG_INFO("%s - Overriding application version - set to %s\n", name, m_overrideVersion.ToString().c_str());
    } else if (std::string v = debug->getString("ZDAVersion"); !v.empty()) {
        m_overrideVersion.Parse(v);
        KX_LOG_INFO("%s - Overriding application version - set to %s\n", name, m_overrideVersion.ToString().c_str());
    }
    if (std::string language = debug->getString("Language"); !language.empty()) {
        // Reduced to a two-letter code as the UI language is: the language names the
        // release-notes file, so "../" must not reach it (it gives "en").
        m_languageOverride = languageCodeOf(language);
        KX_LOG_INFO("%s - Overriding application language - set to %s\n", name, m_languageOverride.c_str());
    }
    // ForceDownload skips the question before the download, and ForceInstall the one before the
    // installation. Neither skips the signature check in InstallUpdate.
    if (isTrueText(debug->getString("ForceDownload"))) {
        m_forceDownload = true;
        KX_LOG_INFO("%s - Forcing download\n", name);
    }
    if (isTrueText(debug->getString("ForceInstall"))) {
        m_forceInstall = true;
        KX_LOG_INFO("%s - Forcing installation\n", name);
    }
}

// Adds a slash when the base address does not end in one, so both ways of writing the setting give
// the same result. It locks m_stateMutex, so a caller must not hold that mutex.
std::string ZMRUpdateController::downloadUrl(const std::string& fileName) const {
    std::lock_guard<std::mutex> g(m_stateMutex);
    if (m_baseUrl.empty()) return std::string();
    return m_baseUrl + (m_baseUrl.back() == '/' ? "" : "/") + fileName;
}

void ZMRUpdateController::CheckForUpdate(const std::string& currentVersion, const std::string& language,
                                         bool autoUpdate) {
    if (m_stopping) return;
    if (!m_keyProblem.empty()) {
        KX_LOG_ERROR("%s - no desktop update is offered: %s\n", "ZMRUpdateController::CheckForUpdate",
                     m_keyProblem.c_str());
        return;
    }
    // A new check cancels an earlier abort. A stop cannot be undone this way, because m_stopping
    // has been tested above.
    m_abortRequested = false;
    // Has to run before the block below, which chooses between the given values and the overrides.
    // SetDebug takes m_stateMutex itself, so it cannot be called inside that block.
    SetDebug();
    KXVersionNumbers local, server;
    std::string checkLanguage;
    bool forceInstall = false, forceDownload = false;
    {
        // The values needed later are copied out so that the mutex is free during the network
        // requests, which may take long and whose helper methods lock it themselves.
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_autoUpdate = autoUpdate;
        // The given language is reduced too: it names the release-notes file.
        m_language = m_languageOverride.empty() ? languageCodeOf(language) : m_languageOverride;
        // An override that is still unknown means none was given, so the version passed by the
        // caller counts.
        if (m_overrideVersion.isUnknown())
            m_localVersion.Parse(currentVersion);
        else
            m_localVersion = m_overrideVersion;
        local = m_localVersion;
        checkLanguage = m_language;
        forceInstall = m_forceInstall;
        forceDownload = m_forceDownload;
    }
    // Builds its query from m_localVersion and m_language, so both must be stored by now.
    server = GetServerVersion();
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_serverVersion = server;
    }
    if (m_abortRequested) return;
    KX_LOG_INFO("Server version is %s, local version is %s\n", server.ToString().c_str(), local.ToString().c_str());
    // Equal versions end the check, and so does a lower one on the server: nothing is downgraded.
    if (!(local < server)) return;

    // The written form of the parsed version names folder, file and address, not the raw answer of
    // the server. CleanupPreviousInstallers later recognises the folder by that same form.
    const std::string v = server.ToString();
    const KavexFileURI final = m_installerFolder->GetFinalPath(v);
    // An installer already at its final path is not downloaded again, and size and free space are
    // not looked at. Its signature is checked when it is installed.
    if (!final->getPath().empty() && m_fileManager->pathExists(final)) {
        if (forceInstall) {
            if (!m_abortRequested) InstallUpdate(server, true);
        } else {
            PromptInstall(v, GetReleaseNotes(v));
        }
        return;
    }

    const std::string url = downloadUrl(UpdateFolderZMRStrategyObj().GetFileName(v));
    uint64_t size = 0;
    // Asked before the user sees an offer, so that no download is offered for a file the server
    // does not have.
    KXReturnCode rc = GetRemoteFileSize(url, size);
    if (!rc->ok()) {
        KX_LOG_ERROR("%s\n", rc->GetMessage().c_str());
        return;
    }
    if (size == 0) {
        KX_LOG_ERROR("URL '%s' either does not exist or is 0 bytes!\n", url.c_str());
        return;
    }
    if (m_abortRequested) return;
    // Compared with the installer size alone; free space exactly equal to it is enough.
    const uint64_t available = m_fileManager->freeSpace(m_installerFolder->GetRootFolder());
    if (available < size) {
        // Printed whole: an installer or a free space above 2 GiB would not fit "%d".
        KX_LOG_INFO("Need %llu space. Available is %llu.\n", static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(available));
        return;
    }
    // Either setting starts the download without asking. Otherwise the notes are fetched first
    // because the offer carries them, and the download waits for OnDownloadResponse.
    if (!autoUpdate && !forceDownload)
        PromptDownload(v, GetReleaseNotes(v));
    else
        StartDownload(v);
}

KXVersionNumbers ZMRUpdateController::GetServerVersion() {
    std::string os, local, language, checkUrl;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        os = m_osVersionOverride.empty() ? m_platformInfo->getOsVersion() : m_osVersionOverride;
        local = m_localVersion.ToString();
        language = m_language;
        checkUrl = m_versionCheckUrl;
    }
    // An address ending in "check/" becomes "check", so that the query follows as
    // "check?os=linux". One slash is removed.
    if (!checkUrl.empty() && checkUrl.back() == '/') checkUrl.pop_back();
    // Encoded: the OS text and the debug overrides must not add parameters or change the address.
    const std::string url = checkUrl + "?os=linux&osVersion=" + percentEncode(os) + "&zdaVersion=" +
                            percentEncode(local) + "&zdaLanguage=" + percentEncode(language);
    KX_LOG_INFO("Checking for update: Target url = %s\n", url.c_str());
    DownloadHelper helper(m_transfer);
    // m_quitWatch is used and not this object, because cancelRequested may still be set from an
    // aborted download until StartDownload clears it. A check made after an abort would then see
    // the old flag.
    helper.setProgressTarget(&m_quitWatch);
    auto writer = std::make_shared<MemoryDataWriterObj>(kMaxVersionAnswerBytes);
    KXReturnCode rc = helper.Download(url, writer);
    KXVersionNumbers version;
    // The caller is given a version into which nothing was parsed. It gets no separate error, so
    // the log holds the cause.
    if (!rc->ok()) {
        KX_LOG_ERROR("Error downloading version txt.\nError is: %d\nMessage: %s\n", rc->GetCode(),
                     rc->GetMessage().c_str());
        return version;
    }
    version.Parse(writer->body());
    return version;
}

// Reduces the outcome to two failures: not found and zero length become kNotFound, and other codes
// become kTransferFailed. The first result is attached to the new one, which keeps the cause.
KXReturnCode ZMRUpdateController::GetRemoteFileSize(const std::string& url, uint64_t& size) {
    KXReturnCode rc = DownloadHelper::GetRemoteFileSize(url, size, m_transfer, &m_quitWatch);
    KX_LOG_INFO("%s: target URL %s, size = %ld\n", "ZMRUpdateController::GetRemoteFileSize", url.c_str(),
                static_cast<long>(size));
    if (rc->ok()) return rc;
    if (rc->GetCode() == DownloadCode::kNotFound || rc->GetCode() == DownloadCode::kZeroLength) {
        KX_LOG_INFO("Could not get file size! Error %s\n", rc->GetMessage().c_str());
        return makeReturnCode(DownloadCode::kNotFound, "Could not get remote file size!", rc);
    }
    KX_LOG_INFO("Could not get server file size for %s! Error code %d\nMessage: %s\n", url.c_str(), rc->GetCode(),
                rc->GetMessage().c_str());
    return makeReturnCode(DownloadCode::kTransferFailed, "Failed getting remote file size", rc);
}

void ZMRUpdateController::StartDownload(const std::string& version) {
    gcore::AutoLock g(m_runLock);
    // A request made during a run is dropped, not queued, so two runs cannot write the same
    // partial file.
    if (m_stopping || m_runActive) return;
    // Joining with the lock held is possible here because m_runActive is false: the old run has
    // left DownloadUpdate and will not ask for m_runLock again. The join is needed before the
    // finished thread object is replaced.
    if (m_updater) m_updater->join();
    {
        std::lock_guard<std::mutex> s(m_stateMutex);
        // The text may come from an alert reply, so it is parsed and written out again before it
        // becomes part of a path or an address.
        m_serverVersion.Parse(version);
        m_runVersion = m_serverVersion.ToString();
    }
    // An earlier abort leaves this set, and it would end the new transfer.
    cancelRequested = false;
    // Set before the thread starts. Set afterwards, it could overwrite the false that a very short
    // run had already stored, and later downloads would be refused.
    m_runActive = true;
    m_updater = std::make_unique<ZMRUpdaterThread>(this);
    if (m_updater->start(nullptr) != 0) {
        KX_LOG_ERROR("ZMRUpdateController::StartDownload: no updater thread\n");
        m_updater.reset();
        m_runActive = false;
    }
}

void ZMRUpdateController::DownloadUpdate() {
    // Clears m_runActive on each way out of the method, early returns included. Left set, it would
    // make StartDownload drop later requests.
    struct RunEnd {
        std::atomic<bool>* active;
        ~RunEnd() { *active = false; }
    } runEnd{&m_runActive};
    if (m_abortRequested) return;
    // Needs no lock: StartDownload writes m_runVersion before this thread starts and does not
    // touch it again while m_runActive is set.
    const std::string v = m_runVersion;
    const KavexFileURI partial = m_installerFolder->GetPartialPath(v);
    const KavexFileURI final = m_installerFolder->GetFinalPath(v);
    const std::string url = downloadUrl(UpdateFolderZMRStrategyObj().GetFileName(v));
    // The partial path is empty whenever the final one is, so one test covers both.
    if (partial->getPath().empty()) return;

    KX_LOG_INFO("Partial file for version %s ", v.c_str());
    makePrivateFolder(partial->getParent()->getAbsolutePath());
    if (m_fileManager->pathExists(partial)) {
        KX_LOG_INFO(" EXISTS - deleting!\n");
        // What is left of an earlier attempt is deleted and not continued, so the new file cannot
        // mix bytes from two attempts. If that fails, the run ends before an alert is shown.
        if (m_fileManager->deletePath(partial) != 0) {
            KX_LOG_ERROR("Unable to delete partial download file %s!\n", partial->getAbsolutePath().c_str());
            return;
        }
    } else {
        KX_LOG_INFO(" NOT FOUND\n");
    }

    DownloadHelper* helper = nullptr;
    {
        // The pointer is replaced under the lock because AbortDownload looks at it from another
        // thread. The transfer itself uses the plain pointer with the lock released, so an abort
        // does not have to wait for it.
        gcore::AutoLock g(m_runLock);
        m_downloadHelper = std::make_unique<DownloadHelper>(m_transfer);
        m_downloadHelper->setProgressTarget(this);
        helper = m_downloadHelper.get();
    }
    KX_LOG_INFO("Downloading update %s (URL = '%s') - Destination = '%s'\n", v.c_str(), url.c_str(),
                partial->getAbsolutePath().c_str());
    // The id must be stored before the transfer starts, since the progress callback and the
    // closing alert both refer to it.
    m_downloadAlertId = ShowDownloadingAlert(v);
    // No real percentage is -1, so even 0 percent counts as a change. The time starts now, so the
    // first progress alert comes after two seconds at the earliest.
    m_lastPercent = -1;
    m_lastProgressTime = m_clock();

    KXReturnCode rc = helper->Download(url, std::make_shared<FileDataWriterObj>(partial, true));
    // An abort ends here as well, since the progress callback returns 1 to break off the transfer.
    // The partial file stays and is deleted by the next run for this version.
    if (!rc->ok()) {
        KX_LOG_INFO("Error downloading update %s! Code = %d\n", v.c_str(), rc->GetCode());
        ShowDownloadEndedAlert(v);
        return;
    }
    ShowDownloadEndedAlert(v);
    const uint64_t size = m_fileManager->fileSize(partial);
    KX_LOG_INFO("Downloaded file %s is %ld bytes\n", partial->getAbsolutePath().c_str(), static_cast<long>(size));
    // Only the floor applies: the signature check at install time vouches for the bytes.
    if (size < static_cast<uint64_t>(kMinimumInstallerBytes)) {
        // A file of 999 bytes ends here and one of 1000 goes on. The partial file stays, and the
        // reply to the alert can start the download again through OnRetryResponse.
        KX_LOG_WARNING("Server file size for %s is reported as %d. This is not meeting minimum requirement of being "
                       "greater than 1000 bytes.\n",
                       url.c_str(), static_cast<int>(size));
        ShowDownloadFailedAlert(v);
        return;
    }
    // Without a signature the run goes on with an empty string and no signature file is written.
    // The decision about the installer falls in InstallUpdate.
    const std::string signature = fetchSignature(url);
    if (m_abortRequested) return;
    KX_LOG_INFO("Download completed for version %s - moving partial file to final:\nPartial = %s\nFinal = %s\n",
                v.c_str(), partial->getAbsolutePath().c_str(), final->getAbsolutePath().c_str());
    const KavexFileURI signatureFile = makeFileURI(final->getPath() + ".sig");
    // A signature from an earlier download is removed before the installer is moved into place, so
    // the new installer does not stand beside a signature made for other bytes.
    m_fileManager->deletePath(signatureFile);
    if (m_fileManager->moveFile(partial, final) != 0) {
        KX_LOG_INFO("ERROR: Could not move file!\nSource '%s'\nTarget '%s'\nError Code: %d\n",
                    partial->getAbsolutePath().c_str(), final->getAbsolutePath().c_str(), -1);
        return;
    }
    if (!signature.empty() && !writePrivateFile(signatureFile->getAbsolutePath(), signature))
        KX_LOG_ERROR("Could not store the signature %s\n", signatureFile->getAbsolutePath().c_str());
    if (!m_abortRequested) FinishDownload(v);
}

// The signature lies on the server under the installer's address with ".sig" added. A user's abort
// does not cut this short transfer off; the caller tests m_abortRequested straight after it.
std::string ZMRUpdateController::fetchSignature(const std::string& installerUrl) {
    DownloadHelper helper(m_transfer);
    helper.setProgressTarget(&m_quitWatch);
    auto writer = std::make_shared<MemoryDataWriterObj>(kSignatureAnswerBytes);
    KXReturnCode rc = helper.Download(installerUrl + ".sig", writer);
    if (!rc->ok()) {
        KX_LOG_WARNING("No signature for %s: %s\n", installerUrl.c_str(), rc->toString().c_str());
        return std::string();
    }
    return writer->body();
}

// DownloadUpdate has just put an installer in the folder of the given version, and that folder
// stays because a version is not lower than itself. Installer, signature and release notes of an
// older version share one folder and so go together.
void ZMRUpdateController::CleanupPreviousInstallers(const std::string& version) {
    KX_LOG_INFO("Cleaning up previous downloaded installers\n");
    KXVersionNumbers current;
    current.Parse(version);
    std::unique_ptr<KavexFileManager> fm(newFileManager());
    const KavexFileURI root = m_installerFolder->GetRootFolder();
    for (const std::string& id : m_installerFolder->ListIds()) {
        KX_LOG_INFO("Local version found: %s\n", id.c_str());
        KXVersionNumbers local;
        local.Parse(id);
        if (!(local < current) || local.ToString() != id) continue;
        const KavexFileURI folder = root->withChild(id);
        for (const KavexFileURI& entry : fm->listFolder(folder))
            if (fm->deletePath(entry) != 0)
                KX_LOG_ERROR("Could not remove file %s\n", entry->getAbsolutePath().c_str());
        if (fm->deletePath(folder) != 0) KX_LOG_INFO("Could not remove folder %s!\n", folder->getAbsolutePath().c_str());
    }
}

// Runs on the updater thread while m_runActive is still set, so a download asked for during the
// clean-up, the notes fetch or the install is dropped.
void ZMRUpdateController::FinishDownload(const std::string& version) {
    CleanupPreviousInstallers(version);
    bool forceInstall = false;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        forceInstall = m_forceInstall;
    }
    if (forceInstall) {
        KXVersionNumbers v;
        v.Parse(version);
        if (!m_abortRequested) InstallUpdate(v, true);
        return;
    }
    PromptInstall(version, GetReleaseNotes(version));
}

// Locks m_stateMutex twice, for the language and for the result. In between, downloadUrl locks it
// itself and the fetch may wait for the network.
std::string ZMRUpdateController::GetReleaseNotes(const std::string& version) {
    ReleaseNotesSource source;
    source.version = version;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        source.language = m_language;
    }
    source.archiveUrl = downloadUrl(UpdateFolderZMRReleaseNotesStrategyObj().GetFileName(version));
    source.transfer = m_transfer;
    source.stop = &m_quitWatch;
    std::string notes = fetchReleaseNotes(*m_releaseNotesFolder, source);
    std::lock_guard<std::mutex> g(m_stateMutex);
    m_releaseNotes = notes;
    return notes;
}

void ZMRUpdateController::PromptDownload(const std::string& version, const std::string& notes) {
    reportPrompt("prompted_software_update_available_for_download", version);
    m_alerts.offerDownload(version, notes);
}

void ZMRUpdateController::PromptInstall(const std::string& version, const std::string& notes) {
    reportPrompt("prompted_software_update_available_for_install", version);
    m_alerts.offerInstall(version, notes);
}

// The origin text tells the download prompt from the install prompt. Without analytics the prompt
// is shown and nothing is reported.
void ZMRUpdateController::reportPrompt(const char* origin, const std::string& version) {
    std::string local;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        local = m_localVersion.ToString();
    }
    if (m_analytics) m_analytics->reportSoftwareUpdatePrompt(origin, m_instanceId, local, version);
}

void ZMRUpdateController::InstallUpdate(const KXVersionNumbers& version, bool automatic) {
    const std::string v = version.ToString();
    KX_LOG_INFO("Installing update %s\n", v.c_str());
    std::string local;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_serverVersion = version;
        local = m_localVersion.ToString();
    }
    const KavexFileURI path = m_installerFolder->GetFinalPath(v);
    if (path->getPath().empty()) return;
    const KavexFileURI signatureFile = makeFileURI(path->getPath() + ".sig");
    const std::string root = m_installerFolder->GetRootFolder()->getAbsolutePath();
    // The installer is named relative to the root, for example "5.1.0/" and the file name, which
    // is the layout GetFinalPath builds.
    const InstallerCheck check = verifyInstaller(root, v + "/" + path->getFileName(),
                                                 signatureFile->getAbsolutePath(), m_publicKey);
    if (!check.ok) {
        KX_LOG_ERROR("Installer %s refused: %s; deleting it\n", path->getAbsolutePath().c_str(), check.reason.c_str());
        // Both files go, so the next check finds no installer at the final path and downloads it
        // afresh. Left in place, the refused file would be offered again.
        m_fileManager->deletePath(path);
        m_fileManager->deletePath(signatureFile);
        return;
    }
    // Reported after the signature check, so a refused installer does not count as a started
    // installation.
    if (m_analytics) {
        m_analytics->reportSoftwareUpdateStart(
            automatic ? "software_update_install_auto" : "software_update_install_manual", m_instanceId, local, v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Sent before the launch, so it records that the installer is about to be started and says
    // nothing of how the installation ends.
    if (m_analytics) m_analytics->reportSoftwareUpdateFinish(makeEventTimestamp());

    KX_LOG_INFO("Executing command '%s'\n", path->getAbsolutePath().c_str());
    KXProcessExecutor executor(path->getAbsolutePath(), {""});
    executor.setWaitMode(2);
    executor.setLaunchMechanism(1);
    int launchCode = 0;
    executor.launch(&launchCode);

    // The application is asked to quit after the launch call. A refused installer returns earlier,
    // so the application then keeps running.
    KXMessageBus::ZMR::KXMsgRequestAppQuit quit;
    if (m_sendDelegate) m_sendDelegate->Send(&quit, 0);
}

int ZMRUpdateController::DownloadProgressCallback(int64_t total, int64_t now, int64_t, int64_t, double, double) {
    // A result other than 0 tells the transfer to end, which is how an abort reaches a download in
    // progress.
    if (m_abortRequested) return 1;
    // 50 of 200 bytes give 25. With an unknown total the division is avoided and the percentage
    // stays 0.
    const int32_t percent = total > 0 ? static_cast<int32_t>(static_cast<double>(now) / total * 100.0) : 0;
    const int64_t t = m_clock();
    // Both a new percentage and two seconds are needed. After 25 percent at second 10, 26 percent
    // at second 11 is skipped and 27 percent at second 12 is sent. With an unknown total, a single
    // report of 0 percent goes out.
    if (percent == m_lastPercent || t - m_lastProgressTime < 2) return 0;
    m_lastPercent = percent;
    m_lastProgressTime = t;
    KX_LOG_INFO("%s - download percentage %d\n", "ZMRUpdateController::DownloadProgressCallback", percent);
    m_alerts.downloadProgress(m_downloadAlertId, m_runVersion, clampToInt32(now), clampToInt32(total));
    return 0;
}

// Sets flags and reports, but does not wait for the run to end. The version request, the signature
// and the release notes are not cut off, because they watch m_quitWatch.
void ZMRUpdateController::AbortDownload() {
    KX_LOG_INFO("%s - signalling to prepare for shutdown\n", "ZMRUpdateController::AbortDownload");
    m_abortRequested = true;
    if (m_analytics) m_analytics->reportSoftwareUpdateCancelStart("software_update_canceled", m_instanceId);
    bool haveHelper = false;
    {
        gcore::AutoLock g(m_runLock);
        // The answer is copied so that the lock is released before the analytics calls.
        haveHelper = m_downloadHelper != nullptr;
    }
    if (haveHelper) {
        cancelRequested = true;
        if (m_analytics) m_analytics->reportSoftwareUpdateCancelFinish("software_update_canceled", m_instanceId);
    } else if (m_analytics) {
        m_analytics->reportSoftwareUpdateCancelError(m_instanceId, "No download helper");
    }
}

uint64_t ZMRUpdateController::ShowDownloadingAlert(const std::string& version) {
    return m_alerts.downloadStarted(version);
}

void ZMRUpdateController::ShowDownloadEndedAlert(const std::string& version) {
    m_alerts.downloadEnded(m_downloadAlertId, version);
}

void ZMRUpdateController::ShowDownloadFailedAlert(const std::string& version) { m_alerts.downloadTooSmall(version); }

void ZMRUpdateController::CompleteAlert(uint64_t id, const std::string& code) { m_alerts.complete(id, code); }

void ZMRUpdateController::closeAlert(const KXMsgAlertCTAWithAlertId& reply, const char* code) {
    CompleteAlert(static_cast<uint64_t>(reply.getAlertUUId()), code);
}

// The context of the offer brings the version back as its title, so the download is for the
// version the user was shown, even if a later check has found another.
void ZMRUpdateController::OnDownloadResponse(const std::string& topic, const KXMsgAlertCTAWithAlertId& reply) {
    if (topic == KXMessageBus::UpdateService::kDownloadYesRow.replyTopic) {
        KXMessageBus::UpdateService::ReleaseNotesContext context;
        context.deserialize(reply.getContext());
        if (context.getTitle().empty()) return;
        // Agreeing to a download cancels an earlier abort; with the flag still set, DownloadUpdate
        // would return at once. StartDownload still refuses after a stop.
        m_abortRequested = false;
        StartDownload(context.getTitle());
    }
    closeAlert(reply, DesktopUpdateAlert::kDownloadOffer);
}

void ZMRUpdateController::OnInstallResponse(const std::string& topic, const KXMsgAlertCTAWithAlertId& reply) {
    // The offer is closed before the installation, which pauses, launches the installer and asks
    // the application to quit.
    closeAlert(reply, DesktopUpdateAlert::kInstallOffer);
    if (topic != KXMessageBus::UpdateService::kInstallYesRow.replyTopic) return;
    KXMessageBus::UpdateService::ReleaseNotesContext context;
    context.deserialize(reply.getContext());
    // An install reply does not clear m_abortRequested. After an abort, a new check or a download
    // or retry reply has to clear it first.
    if (context.getTitle().empty() || m_abortRequested) return;
    KXVersionNumbers version;
    version.Parse(context.getTitle());
    InstallUpdate(version, false);
}

// The context is the bare version text here, not a ReleaseNotesContext as in the two offers.
void ZMRUpdateController::OnRetryResponse(const std::string& topic, const KXMsgAlertCTAWithAlertId& reply) {
    if (topic == KXMessageBus::UpdateService::kRetryRow.replyTopic) {
        if (reply.getContext().empty()) return;
        m_abortRequested = false;
        StartDownload(reply.getContext());
    }
    closeAlert(reply, DesktopUpdateAlert::kDownloadTooSmall);
}

// The reply is not needed, as there is one download at most. The alert of that download is closed
// by DownloadUpdate when the transfer ends.
void ZMRUpdateController::OnAbortResponse(const std::string&, const KXMsgAlertCTAWithAlertId&) { AbortDownload(); }
