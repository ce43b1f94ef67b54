/*
 * Writes files so that new contents appear under the final name only when complete: the bytes go
 * to a randomly named temporary file in the same folder, which is synced and then renamed. A
 * caller runs open(), write() and commit() on the writer, or uses a free function that drives
 * these steps from a ChunkReader. The first error stays in the result, stops further writes and
 * makes commit() remove the temporary file. Where the file system has locks, a lock on each
 * temporary file tells the sweep of leftovers that its writer is still at work.
 */
#include "sdk-core/platform/no_replace_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file_ops.h"

namespace kzplatform {
namespace {

// The temporary file is created in the target's own folder because a rename cannot cross file
// systems. "clip" gives "." and "/clip" gives "/".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A lock on the temporary file through a descriptor of its own, so that it lasts
// past the writing descriptor's close until the file is published or removed. A
// file system without locks gives -2: the file is written unlocked. -1: a sweep
// took the file between its creation and the lock, and another name is needed.
int lockTemporary(const std::string& name) {
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close(), which may change errno.
        const bool swept = errno == EWOULDBLOCK;
        close(fd);
        return swept ? -1 : -2;
    }
    struct stat st;
    // A sweep may have unlinked the file and let go of its lock before flock() succeeded here; a
    // link count of 0 shows that.
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// O_EXCL under a fresh random name, so the mode (less the umask) is the caller's.
int createTemporary(const std::string& folder, unsigned mode, std::string* tmp, int* lockFd) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Only a name clash or a sweep leads to another attempt; other errors return at once with
    // errno kept for the message.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[8];
        if (getrandom(r, sizeof r, 0) != ssize_t(sizeof r))
            return -1;
        std::string name = folder + "/" + kTemporaryPrefix;
        // sizeof counts the closing zero, so the divisor is 62: byte 200 gives index 14, the
        // letter 'o'.
        for (unsigned char c : r)
            name.push_back(kChars[c % (sizeof kChars - 1)]);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            const int lock = lockTemporary(name);
            if (lock == -1) {
                close(fd);  // the sweep that locked it removes it
                continue;
            }
            *lockFd = lock >= 0 ? lock : -1;
            *tmp = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    // Attempts lost to sweeps also end here, so errno is set explicitly for the caller's message.
    errno = EEXIST;
    return -1;
}

// Returns how many files were removed at this level and below. lstat keeps it from following
// symbolic links to folders, and the depth limit bounds the recursion.
size_t sweepFolder(const std::string& folder, int depth) {
    if (depth > 64)
        return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    // Names are collected first, so the folder is closed before anything is deleted or entered,
    // and deep trees do not hold one descriptor per level.
    std::vector<std::string> folders, temporaries;
    const size_t prefix = std::strlen(kTemporaryPrefix);
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + d->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(path);
        else if (S_ISREG(st.st_mode) && std::strncmp(d->d_name, kTemporaryPrefix, prefix) == 0)
            temporaries.push_back(path);
    }
    closedir(dir);
    size_t removed = 0;
    for (const std::string& path : temporaries) {
        // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the lstat.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Where flock is not supported it fails as well, so temporary files there are left alone.
        struct stat held, named;
        // Locked: a live writer's. Otherwise it is removed while locked here, if it is still that file.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino && unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    for (const std::string& sub : folders)
        removed += sweepFolder(sub, depth + 1);
    return removed;
}

// A write may take fewer bytes than asked: if 4 of 10 are taken, the next call offers the other 6.
// On failure errno is left for errnoText().
bool writeAll(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t w = write(fd, data + done, size - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

WriteFileResult failure(WriteFileError error, std::string message, uint64_t written = 0) {
    WriteFileResult r;
    r.error = error;
    r.message = std::move(message);
    r.bytesWritten = written;
    return r;
}

// Call it directly after the failed operation, before another call changes errno.
std::string errnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + strerror(errno);
}

}  // namespace

// Returns 0 or an errno value. commit() relies on EEXIST to tell a taken name from other failures.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system that lacks the flag, ENOSYS from a kernel that lacks the
    // call; other errors are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Without RENAME_NOREPLACE a hard link gives the same guarantee: link() never replaces.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    // If the old name cannot be removed, the new one is withdrawn, so that a reported failure does
    // not leave the file published.
    if (unlink(from.c_str()) != 0) {
        int err = errno;
        unlink(to.c_str());
        return err;
    }
    return 0;
}

WriteFileResult writeThroughTemporary(const std::string& path, const ChunkReader& source,
                                      const NoReplaceWriteOptions& options, bool replace, int exactMode) {
    NoReplaceFileWriter writer(path, options);
    // Set before open(), which uses it to decide whether an existing file is refused.
    writer.m_replace = replace;
    writer.m_exactMode = exactMode;
    WriteFileResult r = writer.open();
    if (!r.ok())
        return r;
    std::vector<char> buf(options.chunkSize ? options.chunkSize : 65536);
    for (;;) {
        if (options.cancel && options.cancel->load()) {
            writer.fail(WriteFileError::Cancelled, "cancelled");
            break;
        }
        ssize_t n = source(buf.data(), buf.size());
        // A count above the buffer size is treated as a failure too, as write() would otherwise
        // read past the buffer.
        if (n < 0 || size_t(n) > buf.size()) {
            writer.fail(WriteFileError::ReadFailed,
                        "the source failed after " + std::to_string(writer.written()) + " bytes");
            break;
        }
        if (n == 0 || !writer.write(buf.data(), size_t(n)))
            break;
    }
    // Also reached after an error: commit() then removes the temporary file and returns the first
    // failure.
    return writer.commit();
}

}  // namespace kzplatform

// The descriptor is borrowed: it is not closed here and must stay open as long as the reader is
// used. Reading starts at its current offset.
ChunkReader descriptorReader(int fd) {
    return [fd](char* buf, size_t size) -> ssize_t {
        for (;;) {
            ssize_t n = read(fd, buf, size);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
}

WriteFileResult writeFileNoReplace(const std::string& path, const ChunkReader& source,
                                   const NoReplaceWriteOptions& options) {
    return kzplatform::writeThroughTemporary(path, source, options, false, -1);
}

WriteFileResult replaceFileContents(const std::string& path, const std::string& bytes, unsigned mode) {
    NoReplaceWriteOptions options;
    options.mode = mode;
    options.expectedSize = bytes.size();
    size_t offset = 0;
    const ChunkReader source = [&](char* buf, size_t size) -> ssize_t {
        // Once all bytes are copied n is 0, which signals the end. With a 65536-byte buffer,
        // 100000 bytes come as 65536, 34464 and 0.
        const size_t n = std::min(size, bytes.size() - offset);
        std::memcpy(buf, bytes.data() + offset, n);
        offset += n;
        return ssize_t(n);
    };
    // The exact mode is applied with fchmod, which the umask does not reduce: under umask 022 a
    // mode of 0666 is created as 0644 and then set to 0666.
    return kzplatform::writeThroughTemporary(path, source, options, true, int(mode & 07777));
}

NoReplaceFileWriter::NoReplaceFileWriter(std::string path, NoReplaceWriteOptions options)
    : m_path(std::move(path)), m_options(std::move(options)) {}

NoReplaceFileWriter::~NoReplaceFileWriter() { abort(); }

// Keeps the first error, since later ones are often just its consequences. The constant false lets
// write() return the call directly.
bool NoReplaceFileWriter::fail(WriteFileError error, std::string message) {
    if (m_result.ok())
        m_result = kzplatform::failure(error, std::move(message), m_written);
    return false;
}

WriteFileResult NoReplaceFileWriter::open() {
    struct stat st;
    m_result = {};
    m_written = 0;
    if (m_path.empty())
        fail(WriteFileError::CreateFailed, "no file name");
    else if (!m_replace && lstat(m_path.c_str(), &st) == 0)
        fail(WriteFileError::Exists, m_path + " already exists");
    else if (m_fd < 0) {
        const std::string folder = kzplatform::folderOf(m_path);
        m_fd = kzplatform::createTemporary(folder, m_options.mode, &m_tmp, &m_lockFd);
        if (m_fd < 0)
            fail(WriteFileError::CreateFailed, kzplatform::errnoText("cannot create a temporary file in", folder));
    }
    return m_result;
}

bool NoReplaceFileWriter::write(const void* data, size_t size) {
    if (!m_result.ok() || m_fd < 0)
        return m_fd < 0 ? fail(WriteFileError::CreateFailed, "the file is not open") : false;
    if (m_options.cancel && m_options.cancel->load())
        return fail(WriteFileError::Cancelled, "cancelled");
    // Checked before any byte is written: with 8 of 10 bytes done, a chunk of 4 is refused whole.
    if (m_options.expectedSize && m_written + size > *m_options.expectedSize)
        return fail(WriteFileError::SizeMismatch,
                    "the source gave more than the expected " + std::to_string(*m_options.expectedSize) + " bytes");
    if (!writeOrSkipZeros(static_cast<const char*>(data), size))
        return fail(WriteFileError::WriteFailed, kzplatform::errnoText("cannot write", m_tmp));
    m_written += size;
    m_result.bytesWritten = m_written;
    if (m_options.progress)
        m_options.progress(m_written);
    return true;
}

// Runs of whole zero blocks are skipped, not written: the file reads the same,
// and a mostly empty file (a 5 GiB video of zeros) takes no room for them.
bool NoReplaceFileWriter::writeOrSkipZeros(const char* data, size_t size) {
    constexpr size_t kBlock = 4096;
    static const char kZeros[kBlock] = {};
    size_t at = 0;
    while (at < size) {
        // Blocks are counted from the start of this chunk, not of the file. Of 10000 zero bytes,
        // 8192 are skipped and the last 1808, less than a block, are written.
        size_t run = at;
        while (run + kBlock <= size && std::memcmp(data + run, kZeros, kBlock) == 0)
            run += kBlock;
        if (run > at) {
            // Moving the offset leaves a hole that reads as zeros, which holds because the
            // temporary file starts empty.
            if (lseek(m_fd, off_t(run - at), SEEK_CUR) == off_t(-1))
                return false;
            at = run;
            continue;
        }
        // The data at this point is a non-zero block or a short tail, so run moves forward at
        // least once and the outer loop always advances.
        while (run < size && !(run + kBlock <= size && std::memcmp(data + run, kZeros, kBlock) == 0))
            run = std::min(size, run + kBlock);
        if (!kzplatform::writeAll(m_fd, data + at, run - at))
            return false;
        at = run;
    }
    return true;
}

WriteFileResult NoReplaceFileWriter::commit() {
    if (m_fd < 0) {
        fail(WriteFileError::CreateFailed, "the file is not open");
        return m_result;
    }
    const bool cancelled = m_options.cancel && m_options.cancel->load();
    if (m_result.ok() && m_options.expectedSize && m_written != *m_options.expectedSize)
        fail(WriteFileError::SizeMismatch, "the source gave " + std::to_string(m_written) + " of the expected " +
                                               std::to_string(*m_options.expectedSize) + " bytes");
    // A file that ends in skipped zeros gets its length.
    if (m_result.ok() && ftruncate(m_fd, off_t(m_written)) != 0)
        fail(WriteFileError::WriteFailed, kzplatform::errnoText("cannot write", m_tmp));
    // Comes after the last write and the ftruncate, both of which can update the modification
    // time. UTIME_OMIT leaves the access time as it is.
    if (m_result.ok() && m_options.modificationTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *m_options.modificationTime};
        if (futimens(m_fd, times) != 0)
            fail(WriteFileError::WriteFailed, kzplatform::errnoText("cannot set the time of", m_tmp));
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file without its contents.
    if (m_result.ok() && fsync(m_fd) != 0)
        fail(WriteFileError::WriteFailed, kzplatform::errnoText("cannot sync", m_tmp));
    {
        // From the last look at the flag until the name is given.
        gcore::AutoLock noCancelNow(m_options.cancelLock);
        // A flag set under the same lock is either seen here, and nothing is published, or set
        // after the name has been given.
        if (m_result.ok() && (cancelled || (m_options.cancel && m_options.cancel->load())))
            fail(WriteFileError::Cancelled, "cancelled");
        if (m_result.ok() && m_exactMode >= 0 && fchmod(m_fd, mode_t(m_exactMode)) != 0)
            fail(WriteFileError::WriteFailed, kzplatform::errnoText("cannot set the mode of", m_tmp));
        // Runs even after an error, so the descriptor is not leaked, but its own failure counts
        // only if there was no earlier one.
        if (close(m_fd) != 0 && m_result.ok())
            fail(WriteFileError::WriteFailed, kzplatform::errnoText("cannot write", m_tmp));
        m_fd = -1;
        if (m_result.ok()) {
            // rename() swaps the name in one step, so a reader opening the path gets either the
            // old file or the complete new one.
            int err = m_replace ? (rename(m_tmp.c_str(), m_path.c_str()) == 0 ? 0 : errno)
                                : kzplatform::renameNoReplace(m_tmp, m_path);
            if (err == EEXIST)
                fail(WriteFileError::Exists, m_path + " already exists");
            else if (err != 0)
                fail(WriteFileError::PublishFailed, "cannot name " + m_path + ": " + strerror(err));
        }
    }
    if (!m_result.ok()) {
        unlink(m_tmp.c_str());
        m_tmp.clear();
        releaseLock();
        return m_result;
    }
    // Cleared so that abort(), which the destructor calls, has no name left to unlink.
    m_tmp.clear();
    releaseLock();
    // The new name is durable only once its folder is synced; some file systems refuse, which costs nothing.
    int dir = ::open(kzplatform::folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return m_result;
}

// Repeated calls, and a call after commit(), find nothing left to do. The file is unlinked before
// its lock is released.
void NoReplaceFileWriter::abort() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tmp.empty()) {
        unlink(m_tmp.c_str());
        m_tmp.clear();
    }
    releaseLock();
}

// Closing the descriptor drops the lock, so this comes after the temporary name is gone.
void NoReplaceFileWriter::releaseLock() {
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
}

// The count includes subfolders; files still locked by a writer are neither removed nor counted.
size_t removeStaleTemporaries(const std::string& folder) {
    return folder.empty() ? 0 : kzplatform::sweepFolder(folder, 0);
}
