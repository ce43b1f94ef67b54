#pragma once
// Mount and unmount events from the kernel's mount table. MountEventSource wraps
// libmount's mount-table monitor behind one pollable descriptor; each read
// compares the previous table with the new one (by mount id and mount point) and
// gives one event per mount, unmount or remount. MountEventThread runs a source
// on a thread of its own and calls back once per event there.
//
// Neither class may be shared between threads: a source belongs to the thread
// that polls it; a thread object belongs to the thread that starts and stops it.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

enum class MountEventKind { Mounted, Unmounted, Remounted };

struct MountEvent {
    MountEventKind kind = MountEventKind::Mounted;
    std::string root;    // mount point
    std::string source;  // device or file-system source as the table names it
    std::string uuid;    // file-system UUID of the device; empty when it has none
    bool readOnly = false;
};

// One line of the mount table.
struct MountEntry {
    int id = 0;  // the kernel's mount id
    std::string target;
    std::string source;
    std::string fsType;
    std::string options;  // per-mount and file-system options, as listed
    unsigned major = 0;   // device of the file system; 0 for virtual ones
    unsigned minor = 0;
    bool readOnly = false;
};

// Yields the current mount table. Implementations need not be thread-safe.
class MountTableSource {
public:
    virtual ~MountTableSource() = default;
    // False (and a log line) when the table cannot be read.
    virtual bool read(std::vector<MountEntry>* table) = 0;
};

// The table of a file in /proc/<pid>/mountinfo form, read through libmount.
std::unique_ptr<MountTableSource> newMountInfoSource(const std::string& path = "/proc/self/mountinfo");

// The file-system UUID of a block device by number, or "".
using MountUuidLookup = std::function<std::string(unsigned major, unsigned minor)>;
// Looks in a folder of entries named by UUID (as /dev/disk/by-uuid is) for the
// one whose block device has this number. An entry resolves to the block device
// node, or to a regular file holding "major:minor" (the form of sysfs's "dev"
// attribute), which stands for a device without needing a device node.
MountUuidLookup mountUuidFolderLookup(const std::string& folder = "/dev/disk/by-uuid");

// {} gives the real system's table, monitor and UUID folder.
struct MountEventOptions {
    std::unique_ptr<MountTableSource> table;  // none: /proc/self/mountinfo
    MountUuidLookup uuid;                     // none: /dev/disk/by-uuid
    bool watchKernel = true;                  // false: fd() stays -1 (tables read on demand)...
    // ...unless this names a file: fd() then becomes readable whenever a file of
    // that name is written and closed or renamed into place in its folder (a
    // table kept in a file rather than by the kernel).
    std::string watchFile;
};

// The real system's mount table and UUID folder, unless the environment names
// others: KAVEX_MOUNTINFO a table file in mountinfo form (watched for
// replacements), KAVEX_DISK_BY_UUID a folder in /dev/disk/by-uuid form.
MountEventOptions mountOptionsFromEnvironment();

class MountEventSource {
public:
    explicit MountEventSource(MountEventOptions options = {});
    ~MountEventSource();
    MountEventSource(const MountEventSource&) = delete;
    MountEventSource& operator=(const MountEventSource&) = delete;

    // Starts the kernel monitor and reads the starting table, which gives no
    // events. False (logged) when either fails; the source is then unusable.
    bool open();
    // Becomes readable (POLLIN) when the table may have changed; -1 before open()
    // or without the kernel monitor. Owned by the source.
    int fd() const;
    // Takes the monitor's pending changes, reads the table and appends one event
    // per difference from the previous table to *events. False (logged) when the
    // table cannot be read: the previous table is kept, so nothing is lost or repeated.
    bool readEvents(std::vector<MountEvent>* events);

private:
    // A mount of the previous table; its UUID is looked up once, while the device is there.
    struct Known {
        MountEntry entry;
        std::string uuid;
    };
    Known remember(const MountEntry& entry) const;

    bool openFileWatch();

    MountEventOptions m_options;
    struct libmnt_monitor* m_monitor = nullptr;
    int m_fileWatch = -1;  // inotify descriptor of watchFile's folder
    bool m_open = false;
    std::vector<Known> m_known;
};

// A source polled on its own thread beside a stop eventfd.
class MountEventThread {
public:
    // Called on the watching thread, once per event, in table order.
    using Callback = std::function<void(const MountEvent&)>;

    explicit MountEventThread(Callback callback, MountEventOptions options = {});
    // Stops the thread.
    ~MountEventThread();
    MountEventThread(const MountEventThread&) = delete;
    MountEventThread& operator=(const MountEventThread&) = delete;

    // Opens the source and starts watching; once this returns, every later change
    // is reported. False (logged) when the source cannot open or the thread already runs.
    bool start();
    // Ends the thread promptly and joins it; never call it from the callback.
    void stop();

private:
    void run();

    Callback m_callback;
    MountEventSource m_source;
    int m_stopFd = -1;
    std::thread m_thread;
};
