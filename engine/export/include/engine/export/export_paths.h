#pragma once
// Where export jobs may write (checkOutputsAreConfined, export_job.h): the
// suite's data folder (exports, the media cache, share transcodes, music and
// firmware downloads), the temporary folder, and those of the user's pictures
// and videos folders, the offload folder of the settings and the folders the
// media library watches that are media folders (isUserMediaFolder). Read
// afresh on each call.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

std::vector<std::string> defaultExportWriteRoots();

struct stat;

// The real path of a folder as opened now (links resolved through its
// descriptor), with its identity in *st; empty when it cannot be opened as a folder.
std::string openedFolderPath(const std::string& folder, struct stat* st);
// What the confinement check saw of an output's folder (the folder as the job
// names it); called by checkOutputsAreConfined. Thread-safe.
void rememberCheckedExportFolder(const std::string& folder, const struct stat& st);

// Every output of an export is a new file made where the check looked: the
// folder is opened again and must be the one the check saw (device and
// inode), and the file is made in it with openat(O_CREAT | O_EXCL |
// O_NOFOLLOW), so a link or file put in place between check and open is
// neither followed nor replaced. A folder never checked is taken as it is now.
// The descriptor (write only, close on exec), or -1 with errno: EEXIST when
// the name is taken, ESTALE when the folder is no longer the checked one.
int openExportOutput(const std::string& path, unsigned mode = 0666);

// Removes the export temporaries in the folder (not below it) whose writer
// has ended: a killed export's. A temporary that is a companion (below) takes
// the file it stands for along. The folder must be the one the check saw. The
// number of temporaries removed.
size_t removeStaleExportTemporaries(const std::string& folder);

// A second name for the file an export keeps under its own name while it
// writes (a progress file): "." + name + ".part<pid>-<n>" beside it, so that
// once this process has ended without removing it, the next export into the
// folder removes both. The caller holds a lock (flock) on fd while it writes.
// The companion's path, or empty when none could be made.
std::string linkExportCompanion(const std::string& path, int fd);

// An export output that takes its name only when whole: the bytes go to a
// temporary file beside it ("." + name + ".part<pid>-<n>", made by
// openExportOutput and locked while this process writes it), and commit()
// syncs it and gives it the name without replacing anything. A failed or
// cancelled export abandons it (or lets it be destroyed): the temporary goes,
// and nothing is left under the name; what a killed one left is removed by
// the next export into the folder (open()). The first failure is kept (errno:
// ENOSPC for a full disk) and told to noteExportOutputError. One thread at a time.
class ExportOutputFile {
public:
    explicit ExportOutputFile(std::string path);
    ~ExportOutputFile();  // abandons what was not committed
    ExportOutputFile(const ExportOutputFile&) = delete;
    ExportOutputFile& operator=(const ExportOutputFile&) = delete;

    // The temporary's descriptor (write only), or -1 with errno.
    int open();
    int fd() const { return m_fd; }
    // open() as a stdio stream of its own (a copy of the descriptor, closed with the stream);
    // null with errno on failure.
    std::FILE* openStream();
    // Writes all of it (EINTR retried); false with the failure kept.
    bool write(const void* data, size_t size);
    // A write the caller made on fd() failed with err.
    void failed(int err);
    // 0 when the file has its name; else the errno (EEXIST: the name was taken meanwhile) and nothing is left.
    int commit();
    void abandon();
    int error() const { return m_error; }
    const std::string& path() const { return m_path; }
    const std::string& temporary() const { return m_temporary; }

private:
    static constexpr size_t kWritebackBytes = size_t(4) << 20;
    std::string m_path, m_temporary;
    int m_fd = -1;
    int m_error = 0;
    size_t m_unsynced = 0;  // written since the last write-back was started
};

// What made an output of this process's export fail, the first since the last take (an errno, and the
// output's path), so that the program running the job can say why: ENOSPC or EDQUOT, a full disk. Thread-safe.
struct ExportOutputFailure {
    int error = 0;
    std::string path;
};
void noteExportOutputError(int err, const std::string& path);
ExportOutputFailure takeExportOutputFailure();
inline bool isDiskFullError(int err) { return err == ENOSPC || err == EDQUOT; }
