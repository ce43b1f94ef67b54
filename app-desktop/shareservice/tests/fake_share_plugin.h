/*
 * Runs uploads through one private transfer(), whichever of the two upload calls they came from,
 * while the test steers them from another thread. One mutex guards the script, the switches and
 * the counters. One condition variable carries news both ways: to the test that an upload has
 * begun or is blocked, and to the upload that it is released or cancelled. The cancel flag is
 * cleared when an upload begins, so a pause or abort counts only for an upload already running.
 */
#pragma once
// A scripted destination for the destination worker's tests: each upload
// answers the next scripted result (then the default one), optionally after a
// delay, with progress steps, or blocked until released, paused or aborted.
// Like the real destinations it answers 0 to a pause and 15 to an abort.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin.h"
#include "app-desktop/shareservice/share_vocabulary.h"

class FakeSharePlugin : public kxshare::SharePluginImpl {
public:
    // Replaces what is left of an earlier script instead of adding to it.
    void script(std::vector<int> results) {
        std::lock_guard<std::mutex> lock(m_m);
        m_results.assign(results.begin(), results.end());
    }
    void setDefaultResult(int result) {
        std::lock_guard<std::mutex> lock(m_m);
        m_default = result;
    }
    void setDelay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(m_m);
        m_delay = delay;
    }
    // Each upload reports this many progress steps over its file's size.
    void setProgressSteps(int steps) {
        std::lock_guard<std::mutex> lock(m_m);
        m_progressSteps = steps;
    }
    // Passing false lets a blocked upload go on to its scripted result, unlike a pause or an
    // abort. The notify is needed because the upload sleeps on the condition variable and would
    // not notice the change.
    void setBlocking(bool block) {
        std::lock_guard<std::mutex> lock(m_m);
        m_block = block;
        m_cv.notify_all();
    }
    // Waits until an upload is blocked.
    void waitBlocked() {
        // There is no time limit, so blocking must be switched on before the upload gets as far as
        // checking it.
        std::unique_lock<std::mutex> lock(m_m);
        m_cv.wait(lock, [&] { return m_blocked; });
    }
    // Waits until n uploads have begun.
    void waitCalls(int n) {
        // Counts from the construction of the fake: to wait for a second upload, pass 2, not 1.
        std::unique_lock<std::mutex> lock(m_m);
        m_cv.wait(lock, [&] { return static_cast<int>(m_uploads.size()) >= n; });
    }
    int calls() const {
        std::lock_guard<std::mutex> lock(m_m);
        return static_cast<int>(m_uploads.size());
    }
    // The upload paths, one per call, in call order.
    std::vector<std::string> uploads() const {
        std::lock_guard<std::mutex> lock(m_m);
        return m_uploads;
    }
    int pauseCalls() const {
        std::lock_guard<std::mutex> lock(m_m);
        return m_pauseCalls;
    }
    int abortCalls() const {
        std::lock_guard<std::mutex> lock(m_m);
        return m_abortCalls;
    }
    void setDerivativeList(kxshare::MediaFileList files) {
        std::lock_guard<std::mutex> lock(m_m);
        m_derivatives = std::move(files);
    }

    void setCredentials(const std::string&, const std::string&, bool) override {}
    int createCollection(const std::string& name, const std::string& description, const std::string& tags, int,
                         std::shared_ptr<kxshare::ShareCollection>* collection) override {
        if (collection)
            *collection = std::make_shared<kxshare::ShareCollection>(name, description, tags);
        return 0;
    }
    int destroyCollection(const std::string&) override { return 0; }
    int uploadFile(const std::shared_ptr<kxshare::MediaFile>& file, const std::string&, const std::string&,
                   const std::string&, const std::string&, const std::string&, int, const std::string&,
                   const std::string&) override {
        return transfer(file);
    }
    int uploadFileToCollection(const std::shared_ptr<kxshare::ShareCollection>&,
                               const std::shared_ptr<kxshare::MediaFile>& file) override {
        return transfer(file);
    }
    bool abortUpload(const std::shared_ptr<kxshare::MediaFile>&, kxshare::SharePluginPriorityList&) override {
        std::lock_guard<std::mutex> lock(m_m);
        ++m_abortCalls;
        // Takes back an earlier pause, so that an abort following it answers Canceled and not 0.
        m_pausing = false;
        m_cancel = true;
        m_cv.notify_all();
        return true;
    }
    void pauseTransfer() override {
        std::lock_guard<std::mutex> lock(m_m);
        ++m_pauseCalls;
        m_pausing = true;
        m_cancel = true;
        m_cv.notify_all();
    }
    int getAndFillDerivativeList(const std::shared_ptr<kxshare::UploadItem>&, kxshare::MediaFileList* files,
                                 void*) override {
        std::lock_guard<std::mutex> lock(m_m);
        *files = m_derivatives;
        return 0;
    }

private:
    // Records the call, reports progress, sleeps, blocks and then picks the result, in that order.
    // A cancellation is looked at after the sleep and does not shorten it.
    int transfer(const std::shared_ptr<kxshare::MediaFile>& file) {
        std::unique_lock<std::mutex> lock(m_m);
        m_cancel = false;
        m_uploads.push_back(file->getUploadPath());
        m_cv.notify_all();
        // Copied while the lock is held, as the test may change them once it is released.
        const int steps = m_progressSteps;
        const auto delay = m_delay;
        if (steps > 0 || delay.count() > 0) {
            // Progress reports leave this class and the sleep may be long. With the mutex held, a
            // pause, an abort or a read of the counters would have to wait until both are over.
            lock.unlock();
            const uint64_t size = file->getFileSize();
            for (int i = 1; i <= steps; ++i) {
                // Multiplying before dividing makes the last step exact: 1000 bytes in 3 steps
                // report 333, 666 and 1000.
                file->setBytesUploaded(size * i / steps);
                file->reportUploadProgress(size * i / steps);
            }
            if (delay.count() > 0)
                std::this_thread::sleep_for(delay);
            lock.lock();
        }
        if (m_block) {
            m_blocked = true;
            m_cv.notify_all();
            // A cancel that came during the delay already satisfies the condition, so the upload
            // does not hang here.
            m_cv.wait(lock, [&] { return !m_block || m_cancel; });
            m_blocked = false;
        }
        // Comes before the script is read, so a cancelled upload uses up no result and the next
        // upload gets it.
        if (m_cancel)
            return m_pausing.load() ? kxshare::kUploadError_None : kxshare::kUploadError_Canceled;
        if (m_results.empty())
            return m_default;
        const int result = m_results.front();
        m_results.pop_front();
        return result;
    }

    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<int> m_results;
    int m_default = kxshare::kUploadError_None;
    std::chrono::milliseconds m_delay{0};
    int m_progressSteps = 0;
    bool m_block = false;
    bool m_blocked = false;
    bool m_cancel = false;
    int m_pauseCalls = 0;
    int m_abortCalls = 0;
    std::vector<std::string> m_uploads;
    kxshare::MediaFileList m_derivatives;
};
