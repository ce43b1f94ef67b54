/*
 * Runs the real share worker against doubles that a test controls. WorkerParts puts factories for
 * the destinations, the transcoder and the waits into the worker's options and keeps raw pointers
 * to what they build. A posted request reaches ScriptedDestination, whose preparation turns each
 * source file into a media file according to the plan; files marked for transcoding then stop at
 * FakeTranscoder until the test changes their state. Scripted answers are used up one per call, so
 * they have to be set before the request that should meet them. JobRecorder collects what the job
 * reports back through its callbacks.
 */
#pragma once
// Set-up of the share worker's tests: scripted destinations (preparation,
// completion and collection answers), a fake transcode queue, recorded waits,
// and a recorder of a job's status and progress reports.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/share_service_impl.h"
#include "app-desktop/shareservice/share_transcoder_control.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "fake_share_plugin.h"
#include "testsupport/testsupport.h"

// What the scripted destination makes of each file path of a prepared item.
struct DerivativePlan {
    // Tests write the plan as {transcode, skip}: {true, false} holds a file at the transcoder,
    // {false, true} marks it to be skipped, and the default is a plain image upload.
    bool transcode = false;
    bool skip = false;
    bool video = false;
};

// Tests set scripts and read counters on their own thread while the worker calls the overrides, so
// all state here is reached under m_lock. Holding an upload and counting uploads come from the
// base class.
class ScriptedDestination : public FakeSharePlugin {
public:
    void scriptPrepare(std::vector<int> codes) {
        // assign replaces what is left of an earlier script; it does not append to it.
        std::lock_guard<std::mutex> lock(m_lock);
        m_prepare.assign(codes.begin(), codes.end());
    }
    void scriptComplete(std::vector<int> codes) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_complete.assign(codes.begin(), codes.end());
    }
    void scriptCollection(std::vector<int> codes) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_collection.assign(codes.begin(), codes.end());
    }
    // Per file index; files past the plan are plain uploads.
    void setPlan(std::vector<DerivativePlan> plan) {
        // Unlike the scripts, the plan is not used up: it applies to each later item, and to each
        // member of a collection from index 0 again.
        std::lock_guard<std::mutex> lock(m_lock);
        m_plan = std::move(plan);
    }
    // The hook runs at the start of each preparation, before the answer is taken from the script.
    void onPrepare(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hook = std::move(hook);
    }
    // Holds only jobs whose preparation was answered with 0, in that order, whereas prepareCalls
    // counts the refused ones as well.
    std::vector<std::string> preparedJobs() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_prepared;
    }
    int prepareCalls() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_prepareCalls;
    }
    int completeCalls() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_completeCalls;
    }
    // Counts both ways of creating a collection, refused calls included.
    int collectionCalls() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_collectionCalls;
    }

    int getAndFillDerivativeList(const std::shared_ptr<kxshare::UploadItem>& item, kxshare::MediaFileList* files,
                                 void*) override;
    // The call is counted whatever the answer. An empty script accepts.
    int setUploadComplete(const std::shared_ptr<kxshare::UploadItem>&) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_completeCalls;
        return next(m_complete);
    }
    int createCollection(const std::string& name, const std::string& description, const std::string& tags, int,
                         std::shared_ptr<kxshare::ShareCollection>* collection) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_collectionCalls;
        const int code = next(m_collection);
        // On a refusal, or when the caller passes no place for it, no collection is made and the
        // caller's pointer stays as it was. The scripted code is used up in either case.
        if (code == 0 && collection)
            *collection = std::make_shared<kxshare::ShareCollection>(name, description, tags);
        return code;
    }
    int createCollectionWithMedia(const std::string& name, const std::shared_ptr<kxshare::MediaUploadCollection>&,
                                  std::shared_ptr<kxshare::ShareCollection>* collection) override {
        // Takes its answers from the same script as createCollection, so {5, 0} refuses the first
        // creation and accepts the second, whichever method each one uses.
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_collectionCalls;
        const int code = next(m_collection);
        if (code == 0 && collection) {
            *collection = std::make_shared<kxshare::ShareCollection>(name, "", "");
            (*collection)->setUrl("https://cloud.example/c/" + name);
        }
        return code;
    }

private:
    // Takes the front code, or 0 once the script is empty: {12, 12} gives 12, 12, 0, 0. It changes
    // the queue, so the caller must hold m_lock.
    static int next(std::deque<int>& codes) {
        if (codes.empty())
            return 0;
        const int code = codes.front();
        codes.pop_front();
        return code;
    }
    // Reads m_plan without locking, so the caller must already hold m_lock; the mutex is not
    // recursive.
    void addFiles(const std::shared_ptr<kxshare::SingleUploadItem>& single, kxshare::MediaFileList* files);

    // Mutable so that the const getters can lock it.
    mutable std::mutex m_lock;
    std::deque<int> m_prepare, m_complete, m_collection;
    std::vector<DerivativePlan> m_plan;
    std::function<void()> m_hook;
    std::vector<std::string> m_prepared;
    int m_prepareCalls = 0, m_completeCalls = 0, m_collectionCalls = 0;
};

inline void ScriptedDestination::addFiles(const std::shared_ptr<kxshare::SingleUploadItem>& single,
                                          kxshare::MediaFileList* files) {
    for (size_t i = 0; i < single->getFileCount(); ++i) {
        // Files past the end of the plan get the default. A plan of one entry over three files
        // affects only index 0.
        const DerivativePlan plan = i < m_plan.size() ? m_plan[i] : DerivativePlan();
        auto file = std::make_shared<kxshare::MediaFile>(
            plan.video ? kxshare::kDerivativeType_Video : kxshare::kDerivativeType_Image, 640, 480, 0, "source");
        file->setSourceFileIndex(static_cast<int>(i));
        file->setNeedsTranscode(plan.transcode ? 1 : 0);
        if (plan.skip)
            file->markSkipUpload(false);
        // Each file goes into its own item and into the caller's flat list. A collection of two
        // members with one file each gives a list of two, both with source index 0.
        single->addMediaFile(file);
        files->push_back(file);
    }
}

inline int ScriptedDestination::getAndFillDerivativeList(const std::shared_ptr<kxshare::UploadItem>& item,
                                                         kxshare::MediaFileList* files, void*) {
    // The hook is copied under the lock and run without it, so it may call the script and getter
    // methods of this class without deadlock. As it runs before the script is read, it can still
    // set the answer for this very preparation.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        hook = m_hook;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_prepareCalls;
    // Cleared before the answer is taken, so a refusal returns its code with an empty list and
    // leaves the item without new files.
    files->clear();
    const int code = next(m_prepare);
    if (code != 0)
        return code;
    m_prepared.push_back(item->getJobId());
    // Members of a collection are handled in order, which also fixes the order in which their
    // files appear in the list. An item of neither kind would be answered with 0 and no files.
    if (auto collection = std::dynamic_pointer_cast<kxshare::MediaUploadCollection>(item)) {
        for (size_t m = 0; m < collection->getItemCount(); ++m)
            addFiles(collection->getItem(m), files);
    } else if (auto single = std::dynamic_pointer_cast<kxshare::SingleUploadItem>(item)) {
        addFiles(single, files);
    }
    return 0;
}

// Holds what it is given: nothing moves on until the test moves it.
class FakeTranscoder : public kxshare::ShareTranscoderControl {
public:
    void enqueueTranscode(const std::shared_ptr<kxshare::MediaFile>& file) override {
        std::lock_guard<std::mutex> lock(m_lock);
        enqueued.push_back(file);
    }
    // Records the request and reports success, but does not touch the file's state; a change to
    // Cancelled has to come from the caller.
    bool cancelTranscode(const std::shared_ptr<kxshare::MediaFile>& file) override {
        std::lock_guard<std::mutex> lock(m_lock);
        cancelled.push_back(file);
        return true;
    }
    void deleteTranscode(const std::shared_ptr<kxshare::MediaFile>& file) override {
        std::lock_guard<std::mutex> lock(m_lock);
        deleted.push_back(file);
    }
    void pauseTranscodes() override { ++pauses; }
    void resumeTranscodes() override {
        ++resumes;
        // Counts into an object owned jointly with the test, for tests that look at the number
        // after this transcoder has been destroyed. It is null unless a harness sets it.
        if (resumeCounter)
            ++*resumeCounter;
    }
    std::string currentTranscodeZemi() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return current;
    }
    void terminate() override { terminated = true; }

    // Meant for polling while the worker may still be adding files.
    size_t enqueuedCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        return enqueued.size();
    }

    std::mutex m_lock;
    // Tests read these lists directly, without the lock, so they first wait for enqueuedCount to
    // reach the number they expect.
    std::vector<std::shared_ptr<kxshare::MediaFile>> enqueued, cancelled, deleted;
    std::string current;
    std::atomic<int> pauses{0}, resumes{0};
    std::shared_ptr<std::atomic<int>> resumeCounter;
    std::atomic<bool> terminated{false};
};

// The worker over three scripted destinations and the fake transcoder; waits
// are recorded, never slept.
struct WorkerParts {
    // The factories capture this, so an object of this type must not be copied or moved, and it
    // must outlive the worker built from its options. The derived harnesses ensure the latter by
    // owning the worker as a member, which is destroyed before this base.
    WorkerParts() {
        options.destinations = [this](int kind) {
            auto d = std::make_unique<ScriptedDestination>();
            // The worker owns the destination; this pointer is only a view of it and is valid as
            // long as the worker lives.
            dest[kind] = d.get();
            return d;
        };
        options.transcoder = [this] {
            auto t = std::make_unique<FakeTranscoder>();
            transcoder = t.get();
            return t;
        };
        options.sleeper = [this](int ms) {
            {
                std::lock_guard<std::mutex> lock(sleepLock);
                sleeps.push_back(ms);
            }
            // Called after the lock is released, so the hook may call recordedSleeps itself.
            if (onSleep)
                onSleep();
        };
    }
    std::vector<int> recordedSleeps() {
        std::lock_guard<std::mutex> lock(sleepLock);
        return sleeps;
    }
    // Destinations wait between upload retries through a sleeper of their own, apart from
    // options.sleeper. Replacing it with an empty one avoids real waits, and those waits do not
    // show up in recordedSleeps.
    void quietDestinations(kxshare::ShareServiceImpl& worker) {
        for (int d = 0; d <= 2; ++d)
            worker.destinationInterface(d)->setRetrySleeper([](int) {});
    }

    kxshare::ShareServiceImpl::Options options;
    std::map<int, ScriptedDestination*> dest;
    FakeTranscoder* transcoder = nullptr;
    std::mutex sleepLock;
    std::vector<int> sleeps;
    std::function<void()> onSleep;  // runs after each recorded wait
};

struct WorkerHarness : WorkerParts {
    // Passing false gives a worker whose thread is not started, so a test can set things up first
    // or drive it by hand.
    explicit WorkerHarness(bool startThread = true) {
        worker = std::make_unique<kxshare::ShareServiceImpl>(options);
        // Done before start, so no upload can run into a real retry wait.
        quietDestinations(*worker);
        if (startThread)
            worker->start(nullptr);
    }
    // Stops the worker while the scripted parts and the recorded waits still exist. It is called
    // for a worker that was not started as well.
    ~WorkerHarness() { worker->stop(); }
    std::unique_ptr<kxshare::ShareServiceImpl> worker;
};

// A job's reports, in arrival order. The record lives on in the callbacks'
// copies, so a worker that outlives the recorder still reports safely.
struct JobRecorder {
    struct Record {
        std::mutex m;
        std::vector<std::pair<int, int>> statuses;
        std::vector<std::pair<double, double>> progresses;
    };

    // Both lambdas copy record, so it has to stay declared before status and progress: members are
    // initialised in the order of their declaration.
    JobRecorder()
        : record(std::make_shared<Record>()),
          status([r = record](uint32_t s, uint32_t e, const std::string&) {
              std::lock_guard<std::mutex> lock(r->m);
              r->statuses.push_back({static_cast<int>(s), static_cast<int>(e)});
          }),
          progress([r = record](double done, double total, const std::string&) {
              std::lock_guard<std::mutex> lock(r->m);
              r->progresses.push_back({done, total});
          }) {
        // callbacks points at members of this object, so a copied recorder would still refer to
        // the original's call objects. Pass it by reference or pointer.
        callbacks.status = &status;
        callbacks.progress = &progress;
    }
    std::pair<int, int> last() {
        std::lock_guard<std::mutex> lock(record->m);
        // Before the first report the answer is (-1, -1), which matches no expected pair of state
        // and code.
        return record->statuses.empty() ? std::make_pair(-1, -1) : record->statuses.back();
    }
    bool any() {
        std::lock_guard<std::mutex> lock(record->m);
        return !record->statuses.empty();
    }
    // Looks through all reports so far, where last() sees only the newest. Both numbers must
    // match: an error reported with code 12 is not found by saw(kUploadStatus_Error), whose code
    // defaults to 0.
    bool saw(int state, int error = 0) {
        std::lock_guard<std::mutex> lock(record->m);
        for (const auto& s : record->statuses)
            if (s.first == state && s.second == error)
                return true;
        return false;
    }
    std::vector<std::pair<double, double>> progressReports() {
        std::lock_guard<std::mutex> lock(record->m);
        return record->progresses;
    }

    std::shared_ptr<Record> record;
    GlobalCallerCallType_uint32_uint32_string status;
    GlobalCallerCallType_double_double_string progress;
    UploadCallbacks callbacks;
};

// Small files standing in for media (their metadata cannot be read, which
// never fails an item).
inline std::vector<std::string> makeFiles(const kztest::TempDir& dir, const std::string& stem, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(dir.file(stem + "_" + std::to_string(i) + ".JPG"));
        kztest::writeFile(paths.back(), "bytes of " + paths.back());
    }
    return paths;
}

// The request is created with new and passed straight on to postEvent by the tests, which do not
// delete it. Media type 0 is the one the item log shows as kMediaType_Photo.
inline kxshare::SingleItemShareRequest* singleRequest(int destination, const std::vector<std::string>& files,
                                                      const std::string& zemi, const std::string& jobId,
                                                      int priority = 50, const UploadCallbacks& callbacks = {},
                                                      int mediaType = 0) {
    return new kxshare::SingleItemShareRequest(destination, ShareMediaRecord(files, mediaType, zemi), "title " + jobId,
                                               "description", "activities", "location", "equipment", 1, priority,
                                               jobId, callbacks, "");
}
