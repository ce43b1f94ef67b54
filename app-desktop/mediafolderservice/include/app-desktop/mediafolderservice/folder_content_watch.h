#pragma once
// What is copied into, moved into or deleted from a watched folder while the service runs: each folder (with
// its sub-folders) is followed through inotify, and once its content has been quiet for a few seconds after a
// change, changed(folder) is called, so that the folder is indexed as a scan would.
//
// A media file that reaches the library by another road (the device service's import into the offload
// folder adds each file it copies) is told through known(): a change made only of such files asks for no
// run, so that those files are not indexed a second time.
//
// Threads: follow() from any thread; changed() on the watch's own thread.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FolderContentWatch {
public:
    struct Options {
        int quietMs = 3000;            // no change for this long: the copy is over
        int retryMs = 10000;           // a folder not there yet (its drive away) is looked for again
        size_t foldersPerRoot = 2000;  // sub-folders followed per watched folder, at most
        // The time the quiet period and the retries are counted in; none: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };
    explicit FolderContentWatch(std::function<void(const std::string&)> changed);
    FolderContentWatch(std::function<void(const std::string&)> changed, Options options);
    ~FolderContentWatch();
    FolderContentWatch(const FolderContentWatch&) = delete;
    FolderContentWatch& operator=(const FolderContentWatch&) = delete;

    // The watched folders, in place of the ones followed so far.
    void follow(const std::vector<std::string>& roots);
    // The library holds this file now (its full path): it needs no run.
    void known(const std::string& path);
    bool running() const { return m_fd >= 0; }

private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        std::string path;
        std::set<std::string> roots;
    };
    // A root's changes since its last run: new media files not known to the library, and anything else.
    struct Change {
        Clock::time_point due;
        std::set<std::string> files;
        bool other = false;
    };
    void run();
    void handle(const char* buffer, size_t length);
    // found (when given) collects the media files already in the folders added.
    void addTree(const std::string& root, const std::string& folder,
                 std::set<std::string>* found = nullptr);  // m_lock held
    bool addFolder(const std::string& root, const std::string& folder);  // m_lock held
    void dropRoot(const std::string& root);                               // m_lock held
    void wake();
    Clock::time_point now() const { return m_options.clock ? m_options.clock() : Clock::now(); }

    std::function<void(const std::string&)> m_changed;
    Options m_options;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::set<std::string> m_roots;
    std::map<int, Watched> m_watches;                  // watch descriptor -> its folder
    std::map<std::string, size_t> m_folderCount;       // root -> folders followed
    std::map<std::string, Change> m_dirty;  // root -> what changed and when it is due
    // Files the library announced lately: one announced before its own event is still known.
    std::set<std::string> m_known;
    std::deque<std::string> m_knownOrder;
    Clock::time_point m_nextRetry;
    std::thread m_thread;
};
