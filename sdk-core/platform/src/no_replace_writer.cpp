#include "sdk-core/platform/no_replace_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "file_ops.h"

namespace kzplatform {
namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// O_EXCL under a fresh random name, so the mode (less the umask) is the caller's.
int createTemporary(const std::string& folder, unsigned mode, std::string* tmp) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[8];
        if (getrandom(r, sizeof r, 0) != ssize_t(sizeof r))
            return -1;
        std::string name = folder + "/.kavex-part-";
        for (unsigned char c : r)
            name.push_back(kChars[c % (sizeof kChars - 1)]);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *tmp = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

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

std::string errnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + strerror(errno);
}

// Fills the open temporary file from the source and syncs it.
WriteFileResult fill(int out, const std::string& tmp, const ChunkReader& source, const NoReplaceWriteOptions& options) {
    std::vector<char> buf(options.chunkSize ? options.chunkSize : 65536);
    uint64_t written = 0;
    const auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    for (;;) {
        if (cancelled())
            return failure(WriteFileError::Cancelled, "cancelled", written);
        ssize_t n = source(buf.data(), buf.size());
        if (n < 0 || size_t(n) > buf.size())
            return failure(WriteFileError::ReadFailed, "the source failed after " + std::to_string(written) + " bytes",
                           written);
        if (n == 0)
            break;
        if (options.expectedSize && written + uint64_t(n) > *options.expectedSize)
            return failure(WriteFileError::SizeMismatch,
                           "the source gave more than the expected " + std::to_string(*options.expectedSize) + " bytes",
                           written);
        if (!writeAll(out, buf.data(), size_t(n)))
            return failure(WriteFileError::WriteFailed, errnoText("cannot write", tmp), written);
        written += uint64_t(n);
        if (options.progress)
            options.progress(written);
    }
    if (options.expectedSize && written != *options.expectedSize)
        return failure(WriteFileError::SizeMismatch,
                       "the source gave " + std::to_string(written) + " of the expected " +
                           std::to_string(*options.expectedSize) + " bytes",
                       written);
    if (fsync(out) != 0)
        return failure(WriteFileError::WriteFailed, errnoText("cannot sync", tmp), written);
    if (cancelled())
        return failure(WriteFileError::Cancelled, "cancelled", written);
    WriteFileResult ok;
    ok.bytesWritten = written;
    return ok;
}

}  // namespace

int renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Without RENAME_NOREPLACE a hard link gives the same guarantee: link() never replaces.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (unlink(from.c_str()) != 0) {
        int err = errno;
        unlink(to.c_str());
        return err;
    }
    return 0;
}

WriteFileResult writeThroughTemporary(const std::string& path, const ChunkReader& source,
                                      const NoReplaceWriteOptions& options, bool replace, int exactMode) {
    struct stat st;
    if (path.empty())
        return failure(WriteFileError::CreateFailed, "no file name");
    if (!replace && lstat(path.c_str(), &st) == 0)
        return failure(WriteFileError::Exists, path + " already exists");
    const std::string folder = folderOf(path);
    std::string tmp;
    int out = createTemporary(folder, options.mode, &tmp);
    if (out < 0)
        return failure(WriteFileError::CreateFailed, errnoText("cannot create a temporary file in", folder));

    WriteFileResult r = fill(out, tmp, source, options);
    if (r.ok() && exactMode >= 0 && fchmod(out, mode_t(exactMode)) != 0)
        r = failure(WriteFileError::WriteFailed, errnoText("cannot set the mode of", tmp), r.bytesWritten);
    if (close(out) != 0 && r.ok())
        r = failure(WriteFileError::WriteFailed, errnoText("cannot write", tmp), r.bytesWritten);
    if (r.ok()) {
        int err = 0;
        if (replace)
            err = rename(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
        else
            err = renameNoReplace(tmp, path);
        if (err == EEXIST)
            r = failure(WriteFileError::Exists, path + " already exists", r.bytesWritten);
        else if (err != 0)
            r = failure(WriteFileError::PublishFailed, "cannot name " + path + ": " + strerror(err), r.bytesWritten);
    }
    if (!r.ok()) {
        unlink(tmp.c_str());
        return r;
    }
    // The new name is durable only once its folder is synced; some file systems refuse, which costs nothing.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return r;
}

}  // namespace kzplatform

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
