/*
 * Follows folder trees with inotify and calls m_changed with a root once its changes have been
 * quiet for quietMs. follow() sets the roots and their watches; the thread in run() reads events,
 * handle() collects them per root in m_dirty, and run() reports the roots that are due. known()
 * takes back files that were announced elsewhere, so that they cause no report. m_lock guards the
 * state shared by these calls, and a pipe wakes the thread from poll.
 */
#include "app-desktop/mediafolderservice/folder_content_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app-desktop/mediafolderservice/camera_files.h"
#include "sdk-core/gcore/logger.h"

namespace fs = std::filesystem;

namespace contentwatch {

// IN_MODIFY is included so that a long copy keeps postponing its report. IN_ONLYDIR makes adding a
// watch fail on anything but a folder, and IN_EXCL_UNLINK ends events for files already unlinked
// but still open.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MODIFY |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The root "/" stays as it is; "/a//" becomes "/a", so both spellings count as one root.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Hidden folders (caches, the trash, thumbnails) hold no media a user copied in.
bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// A file a run could add to the library; hidden ones are copies in progress.
bool mediaFile(const std::string& name) { return !hidden(name) && isCameraMediaExtension(cameraFileExtension(name)); }

// Announcements remembered for a file whose own event comes after them.
constexpr size_t kKnownKept = 256;

}  // namespace contentwatch

using contentwatch::hidden;
using contentwatch::kEvents;
using contentwatch::mediaFile;

FolderContentWatch::FolderContentWatch(std::function<void(const std::string&)> changed)
    : FolderContentWatch(std::move(changed), Options()) {}

FolderContentWatch::FolderContentWatch(std::function<void(const std::string&)> changed, Options options)
    : m_changed(std::move(changed)), m_options(options) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        KX_LOG_ERROR("FolderContentWatch: no inotify (%d): copies into watched folders need a scan\n", errno);
        if (m_fd >= 0) close(m_fd);
        // A negative m_fd marks the object as inactive: no thread is started and follow() returns
        // at once.
        m_fd = -1;
        return;
    }
    m_nextRetry = now() + std::chrono::milliseconds(m_options.retryMs);
    m_thread = std::thread([this] { run(); });
}

FolderContentWatch::~FolderContentWatch() {
    // The flag has to be set before the wake-up, or the thread could wake, see no stop and go back
    // to waiting.
    m_stop = true;
    wake();
    if (m_thread.joinable()) m_thread.join();
    // Closed only after the join, as the thread polls and reads these descriptors until it ends.
    for (int fd : {m_fd, m_wake[0], m_wake[1]})
        if (fd >= 0) close(fd);
}

void FolderContentWatch::wake() {
    if (m_wake[1] >= 0) {
        const char c = 1;
        // The result can be ignored: if the non-blocking pipe is full, it already holds bytes that
        // will wake the thread.
        [[maybe_unused]] ssize_t n = write(m_wake[1], &c, 1);
    }
}

// Replaces the whole set of roots: missing ones are dropped, new ones added, and those in both
// keep their watches and pending changes. Paths that are not absolute are ignored.
void FolderContentWatch::follow(const std::vector<std::string>& given) {
    if (m_fd < 0) return;
    std::set<std::string> roots;
    for (const std::string& r : given)
        if (!r.empty() && r[0] == '/') roots.insert(contentwatch::withoutTrailingSlash(r));
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_roots.begin(); it != m_roots.end();) {
        // Copied and stepped past first, because dropRoot erases this element from m_roots.
        const std::string root = *it++;
        if (!roots.count(root)) dropRoot(root);
    }
    // A root that does not exist yet stays in m_roots with a count of 0, which makes run() try it
    // again.
    for (const std::string& root : roots)
        if (m_roots.insert(root).second) addTree(root, root);
    wake();
}

bool FolderContentWatch::addFolder(const std::string& root, const std::string& folder) {
    const int wd = inotify_add_watch(m_fd, folder.c_str(), kEvents);
    if (wd < 0) return false;
    // inotify returns the same descriptor for a folder already watched. With the roots /m and
    // /m/a, the folder /m/a has one entry carrying both, and each root counts it once.
    Watched& w = m_watches[wd];
    w.path = folder;
    if (w.roots.insert(root).second) ++m_folderCount[root];
    return true;
}

// Watches the folder and everything below it, using a list instead of recursion. When found is
// given, it receives the media files already there. The caller holds m_lock.
void FolderContentWatch::addTree(const std::string& root, const std::string& folder, std::set<std::string>* found) {
    std::vector<std::string> todo{folder};
    while (!todo.empty()) {
        const std::string next = todo.back();
        todo.pop_back();
        if (m_folderCount[root] >= m_options.foldersPerRoot) {
            KX_LOG_WARNING("FolderContentWatch: %s has more than %zu folders; the rest need a scan\n", root.c_str(),
                           m_options.foldersPerRoot);
            return;
        }
        // The watch is set before the folder is listed: a file arriving in between shows up in the
        // listing, in an event or in both. The other order could miss it.
        if (!addFolder(root, next)) continue;
        std::error_code e;
        for (fs::directory_iterator it(next, fs::directory_options::skip_permission_denied, e), end; !e && it != end;
             it.increment(e)) {
            std::error_code t;
            const std::string name = it->path().filename().string();
            // Links to folders are not followed, which avoids cycles and trees outside the root.
            if (it->is_directory(t) && !it->is_symlink(t) && !hidden(name))
                todo.push_back(it->path().string());
            else if (found && mediaFile(name) && it->is_regular_file(t))
                found->insert(it->path().string());
        }
    }
}

void FolderContentWatch::dropRoot(const std::string& root) {
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        it->second.roots.erase(root);
        // A folder that another root still covers keeps its watch.
        if (it->second.roots.empty()) {
            inotify_rm_watch(m_fd, it->first);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    m_roots.erase(root);
    m_folderCount.erase(root);
    m_dirty.erase(root);
}

// Removes an announced file from the pending changes and remembers it for events still to come.
// With a and b pending, known(a) leaves b and restarts the quiet time; known(b) then drops the
// change, so nothing is reported, unless something else changed too.
void FolderContentWatch::known(const std::string& path) {
    const auto due = now() + std::chrono::milliseconds(m_options.quietMs);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_known.insert(path).second) {
        m_knownOrder.push_back(path);
        if (m_knownOrder.size() > contentwatch::kKnownKept) {
            m_known.erase(m_knownOrder.front());
            m_knownOrder.pop_front();
        }
    }
    for (auto it = m_dirty.begin(); it != m_dirty.end();) {
        Change& c = it->second;
        if (c.files.erase(path) == 0) {
            ++it;
        } else if (c.files.empty() && !c.other) {
            it = m_dirty.erase(it);
        } else {
            // The library is still taking the rest in: its announcements come after their copies.
            c.due = due;
            ++it;
        }
    }
}

void FolderContentWatch::handle(const char* buffer, size_t length) {
    const auto due = now() + std::chrono::milliseconds(m_options.quietMs);
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t at = 0; at + sizeof(inotify_event) <= length;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events vary in length: len covers the name and its padding, and is 0 for an event on the
        // watched folder itself.
        at += sizeof(inotify_event) + e->len;
        // Tested before the lookup, as an overflow event belongs to no watch.
        if (e->mask & IN_Q_OVERFLOW) {
            // Events were lost: every folder is looked at again.
            for (const std::string& root : m_roots) {
                m_dirty[root].due = due;
                m_dirty[root].other = true;
            }
            continue;
        }
        auto it = m_watches.find(e->wd);
        // Events still queued for a watch that dropRoot removed end here.
        if (it == m_watches.end()) continue;
        if (e->mask & IN_IGNORED) {
            // The kernel has ended this watch, as it does when the folder is deleted or its volume
            // unmounted. Once the count reaches 0, run() tries the root again.
            for (const std::string& root : it->second.roots) --m_folderCount[root];
            m_watches.erase(it);
            continue;
        }
        // A copy, because addTree changes m_watches while these roots are being walked.
        const Watched watched = it->second;
        const std::string name = e->len ? std::string(e->name) : std::string();
        const std::string path = watched.path + "/" + name;
        std::set<std::string> found;
        bool other = false;
        if (name.empty()) {
            // The folder itself went or moved.
            other = (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
        } else if (e->mask & IN_ISDIR) {
            if (hidden(name)) continue;
            // Files may have landed in the new folder before its watch existed and then raise no
            // event, so addTree collects them.
            if (e->mask & (IN_CREATE | IN_MOVED_TO))
                for (const std::string& root : watched.roots) addTree(root, path, &found);
            other = (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        } else if (!mediaFile(name)) {
            continue;
        } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
            // A file that came and went before any run needs none; one the library may hold does.
            bool pending = false;
            for (const std::string& root : watched.roots) {
                auto d = m_dirty.find(root);
                if (d == m_dirty.end() || d->second.files.erase(path) == 0) continue;
                pending = true;
                if (d->second.files.empty() && !d->second.other) m_dirty.erase(d);
            }
            other = !pending;
        } else {
            found.insert(path);
        }
        // Paths still remembered by known() cause no change.
        for (auto f = found.begin(); f != found.end();) f = m_known.count(*f) ? found.erase(f) : std::next(f);
        if (!other && found.empty()) continue;
        for (const std::string& root : watched.roots) {
            Change& c = m_dirty[root];
            // Each further event moves the report back. With quietMs at 2000, writes at 0, 1500
            // and 2800 ms lead to a report at about 4800 ms.
            c.due = due;
            c.other = c.other || other;
            c.files.insert(found.begin(), found.end());
        }
    }
}

void FolderContentWatch::run() {
    // Aligned because handle() reads event structures directly out of it.
    alignas(inotify_event) char buffer[16384];
    while (!m_stop) {
        int timeout;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            Clock::time_point next = m_nextRetry;
            for (const auto& d : m_dirty) next = std::min(next, d.second.due);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now()).count();
            // Waits for the earliest due change or retry, at most a minute. The lower bound
            // matters: a negative timeout would make poll wait without end.
            timeout = int(std::max<long long>(0, std::min<long long>(left, 60000)));
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        poll(fds, 2, timeout);
        if (m_stop) break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // Emptied completely, or the next poll would return at once.
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            // Runs without the lock held, since handle() takes it itself and m_lock is not
            // recursive.
            ssize_t n;
            while ((n = read(m_fd, buffer, sizeof buffer)) > 0) handle(buffer, size_t(n));
        }
        std::vector<std::string> due;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const auto at = now();
            for (auto it = m_dirty.begin(); it != m_dirty.end();) {
                if (it->second.due <= at) {
                    due.push_back(it->first);
                    // Erased before the report, so that an event arriving during the callback
                    // starts a new change.
                    it = m_dirty.erase(it);
                } else {
                    ++it;
                }
            }
            // A folder whose drive was away (or that did not exist yet) is followed once it is there.
            if (at >= m_nextRetry) {
                // No file set is passed: media already in a folder that comes back is not reported
                // from here.
                for (const std::string& root : m_roots)
                    if (m_folderCount[root] == 0) addTree(root, root);
                m_nextRetry = at + std::chrono::milliseconds(m_options.retryMs);
            }
        }
        for (const std::string& root : due) {
            KX_LOG_INFO("FolderContentWatch: the content of %s changed\n", root.c_str());
            // Called without the lock, so the callback may use follow() or known(). It must not
            // destroy this object, whose destructor joins this thread.
            m_changed(root);
        }
    }
}
