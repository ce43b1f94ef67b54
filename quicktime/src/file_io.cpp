#include "quicktime/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "quicktime/byte_io.h"

namespace TessarinQuickTime64Atom {

bool directIoAlignment(int fd, const std::string& path, uint32_t* offsetAlign, uint32_t* memoryAlign);

uint32_t querySectorSize(const std::string& path, uint32_t* sectorSize) {
    if (path.empty()) return 3;
    if (!sectorSize) return 0;
    uint32_t offsetAlign = 0, memoryAlign = 0;
    std::string probe = path;
    // A file about to be created: ask about its folder.
    if (!directIoAlignment(-1, probe, &offsetAlign, &memoryAlign)) {
        const size_t slash = path.rfind('/');
        probe = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        if (!directIoAlignment(-1, probe, &offsetAlign, &memoryAlign)) offsetAlign = 0;
    }
    *sectorSize = offsetAlign ? offsetAlign : 512;
    return 0;
}

// ---- FileIO ----

FileIO::~FileIO() { FileIO::Close(); }

uint32_t FileIO::openPath(const std::string& path, int accessFlags) {
    Close();
    // The path goes to the system as its bytes: a file name that is not UTF-8 opens like any other.
    if (path.empty()) return 3;
    const int fd = ::open(path.c_str(), accessFlags | m_openFlags | O_CLOEXEC, 0644);
    if (fd < 0) return 3;
    m_fd = fd;
    m_readable = (accessFlags & O_ACCMODE) == O_RDONLY;
    m_writable = (accessFlags & O_ACCMODE) == O_WRONLY;
    return 0;
}

uint32_t FileIO::Open(const std::string& path) { return openPath(path, O_RDONLY); }

uint32_t FileIO::AdoptForWriting(int fd) {
    Close();
    if (fd < 0) return 3;
    m_fd = fd;
    m_writable = true;
    return 0;
}

uint32_t FileIO::OpenWithMode(const std::string& path, int mode) {
    int flags = O_WRONLY;
    if (mode == 0)
        flags |= O_CREAT;
    else if (mode != 2)
        flags |= O_CREAT | O_TRUNC;
    return openPath(path, flags);
}

uint32_t FileIO::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_readable = m_writable = false;
    return 0;
}

uint32_t FileIO::readLoop(void* buffer, uint64_t length, uint64_t* count) {
    uint64_t got = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (got < length) {
        const ssize_t n = ::read(m_fd, p + got, size_t(std::min<uint64_t>(length - got, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += uint64_t(n);
    }
    if (count) *count = got;
    return got == length ? 0 : 1;
}

uint32_t FileIO::writeLoop(const void* buffer, uint64_t length) {
    uint64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < length) {
        const ssize_t n = ::write(m_fd, p + done, size_t(std::min<uint64_t>(length - done, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (m_writeError == 0) m_writeError = n < 0 ? errno : EIO;
            return 1;
        }
        done += uint64_t(n);
    }
    return 0;
}

uint32_t FileIO::Read(void* buffer, uint64_t length, uint64_t* count) {
    if (!m_readable) return 3;
    return readLoop(buffer, length, count);
}

uint32_t FileIO::ReadAt(void* buffer, uint64_t length, uint64_t* count, uint64_t offset) {
    if (!m_readable || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0) return 3;
    return readLoop(buffer, length, count);
}

uint32_t FileIO::Write(const void* buffer, uint64_t length) {
    if (!m_writable) return 3;
    return writeLoop(buffer, length);
}

uint32_t FileIO::WriteAt(const void* buffer, uint64_t length, uint64_t offset) {
    if (!m_writable || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0) return 3;
    return writeLoop(buffer, length);
}

uint64_t FileIO::Tell() {
    if (m_fd < 0) return 0;
    const off_t p = ::lseek(m_fd, 0, SEEK_CUR);
    return p < 0 ? 0 : uint64_t(p);
}

uint32_t FileIO::Seek(int64_t distance, int origin) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (m_fd < 0 || origin < 0 || origin > 2) return 3;
    return ::lseek(m_fd, off_t(distance), kWhence[origin]) < 0 ? 3 : 0;
}

uint32_t FileIO::GetSize(uint64_t* size) {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        if (size) *size = 0;
        return 3;
    }
    if (size) *size = uint64_t(st.st_size);
    return 0;
}

int FileIO::ReadBlock(uint64_t offset, uint64_t length, void* buffer, uint64_t* count) {
    if (ReadAt(buffer, length, count, offset) == 0) return 0;
    uint64_t size = 0;
    GetSize(&size);
    return offset + length >= size ? -2 : -1;
}

// ---- BlockFileIO ----

uint32_t BlockFileIO::openBlock(const std::string& path, bool forWriting, int mode) {
    uint32_t sector = 512;
    if (querySectorSize(path, &sector) == 3) return 3;
    // No system buffering, and writes through to the disk: O_DIRECT and O_DSYNC.
    m_openFlags = O_DIRECT | (forWriting ? O_DSYNC : 0);
    uint32_t s = forWriting ? FileIO::OpenWithMode(path, mode) : FileIO::Open(path);
    if (s == 3 && errno == EINVAL) {
        // The file system refuses direct access (e.g. procfs): use the cache.
        m_openFlags &= ~O_DIRECT;
        s = forWriting ? FileIO::OpenWithMode(path, mode) : FileIO::Open(path);
    }
    if (s) return s;
    uint32_t offsetAlign = 0, memoryAlign = 0;
    if (directIoAlignment(m_fd, path, &offsetAlign, &memoryAlign)) sector = offsetAlign;
    m_sectorSize = sector;
    m_memoryAlignment = std::max<uint32_t>({512, memoryAlign, sector});
    return 0;
}

uint32_t BlockFileIO::Open(const std::string& path) { return openBlock(path, false, 0); }
uint32_t BlockFileIO::OpenWithMode(const std::string& path, int mode) { return openBlock(path, true, mode); }
uint32_t BlockFileIO::OpenReadWrite(const std::string& path) { return 3; }

bool BlockFileIO::isDirect() const { return m_fd >= 0 && (::fcntl(m_fd, F_GETFL) & O_DIRECT) != 0; }

bool BlockFileIO::dropDirect() {
    const int fl = ::fcntl(m_fd, F_GETFL);
    if (fl < 0 || !(fl & O_DIRECT)) return false;
    return ::fcntl(m_fd, F_SETFL, fl & ~O_DIRECT) == 0;
}

uint32_t BlockFileIO::adjustShortRead(uint32_t status, uint64_t length, uint64_t got) const {
    // Stopping inside the last sector is the end of the file, not a failure.
    if (status == 1 && got > 0 && length < got + m_sectorSize) return 0;
    return status;
}

uint32_t BlockFileIO::ReadAt(void* buffer, uint64_t length, uint64_t* count, uint64_t offset) {
    uint64_t got = 0;
    if (!m_readable) {
        if (count) *count = 0;
        return 3;
    }
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) return 3;
    errno = 0;
    uint32_t s = readLoop(buffer, length, &got);
    if (s == 1 && got == 0 && errno == EINVAL && dropDirect()) {
        ::lseek(m_fd, off_t(offset), SEEK_SET);
        s = readLoop(buffer, length, &got);
    }
    if (count) *count = got;
    return adjustShortRead(s, length, got);
}

uint32_t BlockFileIO::Read(void* buffer, uint64_t length, uint64_t* count) {
    uint64_t got = 0;
    if (!m_readable) {
        if (count) *count = 0;
        return 3;
    }
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    errno = 0;
    uint32_t s = readLoop(buffer, length, &got);
    if (s == 1 && got == 0 && errno == EINVAL && dropDirect()) {
        ::lseek(m_fd, at, SEEK_SET);
        s = readLoop(buffer, length, &got);
    }
    if (count) *count = got;
    return adjustShortRead(s, length, got);
}

uint32_t BlockFileIO::Write(const void* buffer, uint64_t length) {
    if (length % m_sectorSize) return 2;
    return FileIO::Write(buffer, length);
}

uint32_t BlockFileIO::WriteAt(const void* buffer, uint64_t length, uint64_t offset) {
    if (length % m_sectorSize || offset % m_sectorSize) return 2;
    return FileIO::WriteAt(buffer, length, offset);
}

// ---- writers ----

uint32_t FileWriter::Write(const MemoryByteWriter& buffer, uint64_t length) {
    if (buffer.position() < length) return 4;
    return Write(buffer.data(), length);
}

uint32_t SyncFileWriter::Write(const void* buffer, uint64_t length) {
    if (!m_file.IsWritable()) return 2;
    if (!buffer && length) return 4;
    return m_file.Write(buffer, length) ? 4 : 0;
}

uint32_t SyncFileWriter::Write(const MemoryByteWriter& buffer, uint64_t length) {
    if (!m_file.IsWritable()) return 2;
    return FileWriter::Write(buffer, length);
}

uint32_t SyncFileWriter::WriteAt(const void* buffer, uint64_t offset, uint64_t length) {
    if (m_file.Seek(int64_t(offset), 0)) return 4;
    return Write(buffer, length);
}

uint32_t StdOutFileWriter::Write(const void* buffer, uint64_t length) {
    if (!buffer && length) return 4;
    uint64_t written = 0;
    if (m_sink) {
        written = m_sink->Write(buffer, length) == 0 ? length : 0;
    } else {
        auto* p = static_cast<const uint8_t*>(buffer);
        while (written < length) {
            const ssize_t n = ::write(STDOUT_FILENO, p + written, size_t(length - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += uint64_t(n);
        }
    }
    m_total += written;
    return written == length ? 0 : 4;
}

}  // namespace TessarinQuickTime64Atom
