/*
 * Turns changes of the mount table into mounted, unmounted and remounted events by comparing
 * successive full reads of it. The kernel monitor or inotify watch only signals that something may
 * have changed; MountEventSource then rereads the table and compares it with the entries it kept.
 * open() has to succeed before readEvents(), because it takes the snapshot for the first
 * comparison. MountEventThread polls the source's descriptor beside an eventfd used for stopping,
 * and runs the callback on its own thread.
 */
#include "sdk-core/platform/mount_events.h"

#include <dirent.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <utility>

#include "sdk-core/gcore/logger.h"

namespace {

// libmount returns 0 only when the option is found, so a parse error counts as absent. It compares
// whole names: "ro" does not match "errors=remount-ro".
bool hasOption(const char* optstr, const char* name) {
    return optstr && mnt_optstr_get_option(optstr, name, nullptr, nullptr) == 0;
}

class MountInfoSource : public MountTableSource {
public:
    explicit MountInfoSource(std::string path) : m_path(std::move(path)) {}

    // On failure *table keeps its old contents, since it is cleared only after the parse has
    // succeeded.
    bool read(std::vector<MountEntry>* table) override {
        libmnt_table* tb = mnt_new_table();
        libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
        if (!tb || !it) {
            KX_LOG_ERROR("MountEvents: out of memory reading %s\n", m_path.c_str());
            // One of the two may be null here; both release calls accept that.
            mnt_unref_table(tb);
            mnt_free_iter(it);
            return false;
        }
        // A line libmount cannot parse fails the whole read rather than
        // vanishing from the table and looking like an unmount.
        mnt_table_set_parser_errcb(tb, [](libmnt_table*, const char* file, int line) {
            KX_LOG_ERROR("MountEvents: bad line %d in %s\n", line, file);
            return -1;
        });
        int rc = mnt_table_parse_file(tb, m_path.c_str());
        if (rc != 0) {
            // A negative rc is a negated errno; a positive one carries no errno and is reported as
            // EINVAL.
            KX_LOG_ERROR("MountEvents: cannot read the mount table %s (%s)\n", m_path.c_str(), strerror(rc < 0 ? -rc : EINVAL));
            mnt_unref_table(tb);
            mnt_free_iter(it);
            return false;
        }
        table->clear();
        libmnt_fs* fs = nullptr;
        while (mnt_table_next_fs(tb, it, &fs) == 0) {
            MountEntry e;
            e.id = mnt_fs_get_id(fs);
            const char* target = mnt_fs_get_target(fs);
            const char* source = mnt_fs_get_source(fs);
            const char* type = mnt_fs_get_fstype(fs);
            const char* vfs = mnt_fs_get_vfs_options(fs);
            const char* sb = mnt_fs_get_fs_options(fs);
            e.target = target ? target : "";
            e.source = source ? source : "";
            e.fsType = type ? type : "";
            // Both option sets are joined so that a change in either makes readEvents() report a
            // remount.
            e.options = std::string(vfs ? vfs : "") + " " + (sb ? sb : "");
            dev_t dev = mnt_fs_get_devno(fs);
            e.major = major(dev);
            e.minor = minor(dev);
            // Either level can forbid writing: a read-only bind mount of a writable file system
            // has "ro" only in its mount options.
            e.readOnly = hasOption(vfs, "ro") || hasOption(sb, "ro");
            table->push_back(std::move(e));
        }
        mnt_free_iter(it);
        mnt_unref_table(tb);
        return true;
    }

private:
    std::string m_path;
};

using MountKey = std::pair<int, std::string>;
// The kernel can reuse a mount ID after an unmount, so the target is part of the key. If ID 40 was
// at /a and is now at /b, that gives an unmount and a mount, not a remount.
MountKey keyOf(const MountEntry& e) { return {e.id, e.target}; }

// A regular file holding "major:minor"; false for anything else.
bool readDeviceNumberFile(const std::string& path, unsigned* maj, unsigned* min) {
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return false;
    char text[64] = {0};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    char tail = 0;
    // The %c catches what follows the numbers: "8:17" converts two fields and leaves tail 0,
    // "8:17\n" converts three, and "8:17x" is refused.
    return std::sscanf(text, "%u:%u%c", maj, min, &tail) >= 2 && (tail == 0 || tail == '\n');
}

MountEvent eventOf(MountEventKind kind, const MountEntry& e, const std::string& uuid) {
    MountEvent ev;
    ev.kind = kind;
    ev.root = e.target;
    ev.source = e.source;
    ev.uuid = uuid;
    ev.readOnly = e.readOnly;
    return ev;
}

}  // namespace

std::unique_ptr<MountTableSource> newMountInfoSource(const std::string& path) {
    return std::make_unique<MountInfoSource>(path);
}

// Each lookup scans the folder afresh and returns the name of the first entry with the wanted
// device number. An unreadable folder or no match gives an empty string.
MountUuidLookup mountUuidFolderLookup(const std::string& folder) {
    return [folder](unsigned maj, unsigned min) -> std::string {
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return "";
        std::string found;
        while (dirent* d = readdir(dir)) {
            if (d->d_name[0] == '.')
                continue;
            struct stat st;
            // stat follows the link, relative ones ("../../sdb1") from the folder.
            const std::string entry = folder + "/" + d->d_name;
            if (stat(entry.c_str(), &st) != 0)
                continue;
            unsigned fileMaj = 0, fileMin = 0;
            // For a device node the number it stands for (st_rdev) counts, not that of the file
            // system holding the node (st_dev).
            const bool match = S_ISBLK(st.st_mode)
                                   ? major(st.st_rdev) == maj && minor(st.st_rdev) == min
                                   : S_ISREG(st.st_mode) && readDeviceNumberFile(entry, &fileMaj, &fileMin) &&
                                         fileMaj == maj && fileMin == min;
            if (match) {
                found = d->d_name;
                break;
            }
        }
        closedir(dir);
        return found;
    };
}

MountEventOptions mountOptionsFromEnvironment() {
    MountEventOptions options;
    // A table given this way also turns the kernel monitor off: changes are then noticed by
    // watching that file. An unset or empty variable keeps the defaults.
    if (const char* table = std::getenv("KAVEX_MOUNTINFO"); table && *table) {
        options.table = newMountInfoSource(table);
        options.watchKernel = false;
        options.watchFile = table;
    }
    if (const char* uuids = std::getenv("KAVEX_DISK_BY_UUID"); uuids && *uuids)
        options.uuid = mountUuidFolderLookup(uuids);
    return options;
}

MountEventSource::MountEventSource(MountEventOptions options) : m_options(std::move(options)) {
    if (!m_options.table)
        m_options.table = newMountInfoSource();
    if (!m_options.uuid)
        m_options.uuid = mountUuidFolderLookup();
}

MountEventSource::~MountEventSource() {
    if (m_monitor)
        mnt_unref_monitor(m_monitor);
    if (m_fileWatch >= 0)
        close(m_fileWatch);
}

// Watches the folder, not the file, because a rename puts a new inode under the name and a watch
// on the old one would miss later changes. Other files written there also wake the reader, which
// then finds no difference.
bool MountEventSource::openFileWatch() {
    const std::string& file = m_options.watchFile;
    const size_t slash = file.find_last_of('/');
    // "table" gives ".", "/table" gives "/" and "/run/x/table" gives "/run/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    m_fileWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Writers replace the table whole (close or rename), so a half-written file is never read.
    if (m_fileWatch < 0 || inotify_add_watch(m_fileWatch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        KX_LOG_ERROR("MountEvents: cannot watch %s: %s\n", file.c_str(), strerror(errno));
        if (m_fileWatch >= 0)
            close(m_fileWatch);
        // Back to -1, so that a later open() tries again and the destructor does not close the
        // descriptor twice.
        m_fileWatch = -1;
        return false;
    }
    return true;
}

// The UUID is looked up when the mount is first seen and kept with it, so an unmount event can
// still carry it after the device has gone.
MountEventSource::Known MountEventSource::remember(const MountEntry& entry) const {
    // Virtual file systems (device major 0) have no UUID to find.
    return Known{entry, entry.major != 0 ? m_options.uuid(entry.major, entry.minor) : std::string()};
}

// The watch starts before the table is read, so a change in between leaves the descriptor ready
// instead of being lost. If the read fails, the watch stays and the next open() reuses it.
bool MountEventSource::open() {
    if (m_open)
        return true;
    if (m_options.watchKernel && !m_monitor) {
        m_monitor = mnt_new_monitor();
        // The descriptor is made here, so that a change right after open() is seen.
        if (!m_monitor || mnt_monitor_enable_kernel(m_monitor, 1) != 0 || mnt_monitor_get_fd(m_monitor) < 0) {
            KX_LOG_ERROR("MountEvents: cannot start the mount-table monitor\n");
            if (m_monitor)
                mnt_unref_monitor(m_monitor);
            m_monitor = nullptr;
            return false;
        }
    } else if (!m_options.watchKernel && !m_options.watchFile.empty() && m_fileWatch < 0 && !openFileWatch()) {
        return false;
    }
    std::vector<MountEntry> table;
    if (!m_options.table->read(&table)) {
        KX_LOG_ERROR("MountEvents: no starting mount table\n");
        return false;
    }
    // Mounts already present become the baseline and produce no events.
    m_known.clear();
    for (const MountEntry& e : table)
        m_known.push_back(remember(e));
    m_open = true;
    return true;
}

// Gives -1 when neither watch is in use, which MountEventThread::start() refuses.
int MountEventSource::fd() const { return m_monitor ? mnt_monitor_get_fd(m_monitor) : m_fileWatch; }

// Appends to *events without clearing it. When the table cannot be read, m_known stays as it was,
// so the next successful call still reports the difference.
bool MountEventSource::readEvents(std::vector<MountEvent>* events) {
    if (!m_open) {
        KX_LOG_ERROR("MountEvents: readEvents before a successful open\n");
        return false;
    }
    // Pending signals are drained before the table is read. The other way round, a change that
    // came after the read could have its signal thrown away and go unnoticed.
    if (m_monitor) {
        const char* file = nullptr;
        int type = 0;
        while (mnt_monitor_next_change(m_monitor, &file, &type) == 0) {
        }
    }
    if (m_fileWatch >= 0) {
        // The contents are discarded; the descriptor is non-blocking, so the loop ends once the
        // queue is empty.
        alignas(inotify_event) char buffer[4096];
        while (read(m_fileWatch, buffer, sizeof buffer) > 0) {
        }
    }
    std::vector<MountEntry> table;
    if (!m_options.table->read(&table))
        return false;

    // These pointers lead into m_known, which therefore must not change until the comparison is
    // done.
    std::map<MountKey, const Known*> before;
    for (const Known& k : m_known)
        before[keyOf(k.entry)] = &k;
    std::map<MountKey, bool> still;
    for (const MountEntry& e : table)
        still[keyOf(e)] = true;

    std::vector<Known> now;
    now.reserve(table.size());
    // Unmounts go first: when ID 41 replaces ID 40 on the same target, the listener hears of the
    // old mount's end before the new one's start.
    for (const Known& k : m_known)
        if (!still.count(keyOf(k.entry)))
            events->push_back(eventOf(MountEventKind::Unmounted, k.entry, k.uuid));
    for (const MountEntry& e : table) {
        auto old = before.find(keyOf(e));
        if (old == before.end()) {
            now.push_back(remember(e));
            events->push_back(eventOf(MountEventKind::Mounted, e, now.back().uuid));
            continue;
        }
        const Known& k = *old->second;
        now.push_back(Known{e, k.uuid});
        if (k.entry.readOnly != e.readOnly || k.entry.options != e.options)
            events->push_back(eventOf(MountEventKind::Remounted, e, k.uuid));
    }
    m_known = std::move(now);
    return true;
}

MountEventThread::MountEventThread(Callback callback, MountEventOptions options)
    : m_callback(std::move(callback)), m_source(std::move(options)) {}

MountEventThread::~MountEventThread() { stop(); }

// The source stays open across stop(), so after a restart the first comparison is with the last
// table read before it.
bool MountEventThread::start() {
    if (m_thread.joinable()) {
        KX_LOG_ERROR("MountEventThread::start while running\n");
        return false;
    }
    if (!m_source.open() || m_source.fd() < 0)
        return false;
    // Must exist before the thread starts, because run() copies the descriptor into its poll set.
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        KX_LOG_ERROR("MountEventThread: eventfd failed: %s\n", strerror(errno));
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

// Must not be called from the callback, as the thread would then join itself. Without a running
// thread it only closes what is left.
void MountEventThread::stop() {
    if (m_thread.joinable()) {
        uint64_t one = 1;
        if (write(m_stopFd, &one, sizeof one) != sizeof one)
            KX_LOG_ERROR("MountEventThread: cannot signal the stop: %s\n", strerror(errno));
        // Joined before the eventfd is closed, so run() never polls a closed descriptor.
        m_thread.join();
    }
    if (m_stopFd >= 0)
        close(m_stopFd);
    m_stopFd = -1;
}

void MountEventThread::run() {
    pollfd fds[2] = {{m_source.fd(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    std::vector<MountEvent> events;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            KX_LOG_ERROR("MountEventThread: poll failed: %s\n", strerror(errno));
            return;
        }
        // Checked first, so a stop wins over table changes that are ready at the same time. The
        // eventfd is never read and thus stays ready.
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            KX_LOG_ERROR("MountEventThread: the mount-table monitor failed\n");
            return;
        }
        if (!fds[0].revents)
            continue;
        events.clear();
        if (!m_source.readEvents(&events))
            continue;
        for (const MountEvent& ev : events) {
            // An exception leaving the thread function would end the process. Catching it for each
            // event also lets the rest of the batch be delivered.
            try {
                m_callback(ev);
            } catch (const std::exception& e) {
                KX_LOG_ERROR("MountEventThread: the event callback threw: %s\n", e.what());
            } catch (...) {
                KX_LOG_ERROR("MountEventThread: the event callback threw\n");
            }
        }
    }
}
