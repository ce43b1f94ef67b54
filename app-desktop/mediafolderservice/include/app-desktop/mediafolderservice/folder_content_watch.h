#pragma once
// What is copied into, moved into or deleted from a watched folder while the service runs: each folder (with
// its sub-folders) is followed through inotify, and once its content has been quiet for a few seconds after a
// change, changed(folder) is called, so that the folder is indexed as a scan would.
//
// Threads: follow() from any thread; changed() on the watch's own thread.
#include <atomic>
#include <chrono>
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
    bool running() const { return m_fd >= 0; }

private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        std::string path;
        std::set<std::string> roots;
    };
    void run();
    void handle(const char* buffer, size_t length);
    void addTree(const std::string& root, const std::string& folder);  // m_lock held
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
    std::map<std::string, Clock::time_point> m_dirty;  // root -> when it is due
    Clock::time_point m_nextRetry;
    std::thread m_thread;
};
