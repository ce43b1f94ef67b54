#pragma once
// Writes a new file that never replaces an existing one: the bytes go to a
// temporary file made with O_EXCL in the target's folder, are checked against the
// expected size and synced, and only then is the file published under its name
// with renameat2(RENAME_NOREPLACE) (link() and unlink() where the file system
// lacks it). Any failure removes the temporary file. Thread-safe: calls share no state.
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "sdk-core/gcore/thread.h"

enum class WriteFileError {
    None,
    Exists,         // the name is taken; nothing was written
    Cancelled,      // the cancel flag was set
    SizeMismatch,   // the source gave fewer or more bytes than expected
    ReadFailed,     // the source reported a failure
    CreateFailed,   // no temporary file could be made in the folder
    WriteFailed,    // writing or syncing the temporary file failed (a full disk)
    PublishFailed,  // the finished file could not be given its name
};

struct WriteFileResult {
    WriteFileError error = WriteFileError::None;
    std::string message;  // what failed and why; empty on success
    uint64_t bytesWritten = 0;
    bool ok() const { return error == WriteFileError::None; }
};

// Fills up to size bytes of buf; returns the count, 0 at the end, -1 on failure.
using ChunkReader = std::function<ssize_t(char* buf, size_t size)>;
// Reads a descriptor (not owned, not closed) from its current offset.
ChunkReader descriptorReader(int fd);

// {} gives the defaults.
struct NoReplaceWriteOptions {
    std::optional<uint64_t> expectedSize;  // none: whatever the source gives
    // After each chunk, with the bytes written so far.
    std::function<void(uint64_t written)> progress;
    const std::atomic<bool>* cancel = nullptr;  // checked before each chunk
    // Held by whoever sets cancel, and by the commit from its last look at the flag
    // until the name is given: once a cancel under it returns, the file is either
    // published already or never will be.
    gcore::Mutex* cancelLock = nullptr;
    unsigned mode = 0666;                       // the process umask applies
    // Given to the file before it is published, so that nobody sees it without
    // it: a copy keeps its source's time.
    std::optional<struct timespec> modificationTime;
    size_t chunkSize = 1 << 20;
};

// The name prefix of the temporary files ("." keeps them out of folder listings).
constexpr const char* kTemporaryPrefix = ".kavex-part-";

// Removes the temporary files below the folder (sub-folders included, links not
// followed) that no writer holds any more: each live writer keeps a lock on its
// temporary file, which ends with the process, so what a killed program left is
// found. The number removed.
size_t removeStaleTemporaries(const std::string& folder);

// Writes the source's bytes to a new file at path.
WriteFileResult writeFileNoReplace(const std::string& path, const ChunkReader& source,
                                   const NoReplaceWriteOptions& options = {});

// Replaces the file's whole contents: the bytes go to a temporary file in its
// folder, created with mode (so a secret is never open to others, even for a
// moment), synced and renamed over the old file. The mode is set exactly,
// without the umask. A failure leaves the old file as it was.
WriteFileResult replaceFileContents(const std::string& path, const std::string& bytes, unsigned mode);

namespace kzplatform {
WriteFileResult writeThroughTemporary(const std::string&, const ChunkReader&, const NoReplaceWriteOptions&, bool, int);
// Gives a finished file its name unless the name is taken: renameat2(RENAME_NOREPLACE),
// else link() and unlink(). 0 or an errno value (EEXIST: taken).
int renameNoReplace(const std::string& from, const std::string& to);
}

// The same writer for a producer that pushes its bytes (a download arriving in
// chunks): open() makes the temporary file, write() appends (the cancel flag is
// checked first, progress reported after), commit() checks the size, syncs and
// publishes. Without a successful commit the temporary file is removed, so a
// failed or abandoned write leaves nothing behind. One thread at a time.
class NoReplaceFileWriter {
public:
    NoReplaceFileWriter(std::string path, NoReplaceWriteOptions options = {});
    ~NoReplaceFileWriter();
    NoReplaceFileWriter(const NoReplaceFileWriter&) = delete;
    NoReplaceFileWriter& operator=(const NoReplaceFileWriter&) = delete;

    // Exists when the name is taken; nothing is made then.
    WriteFileResult open();
    // False once anything failed; result() then says what.
    bool write(const void* data, size_t size);
    WriteFileResult commit();
    // Removes the temporary file; nothing is published.
    void abort();
    const WriteFileResult& result() const { return m_result; }
    uint64_t written() const { return m_written; }

private:
    friend WriteFileResult kzplatform::writeThroughTemporary(const std::string&, const ChunkReader&,
                                                             const NoReplaceWriteOptions&, bool, int);
    bool fail(WriteFileError error, std::string message);
    bool writeOrSkipZeros(const char* data, size_t size);
    void releaseLock();

    std::string m_path;
    NoReplaceWriteOptions m_options;
    bool m_replace = false;  // the platform's own copy publishes over an existing file
    int m_exactMode = -1;    // >= 0: set with fchmod (no umask)
    int m_fd = -1;
    int m_lockFd = -1;  // holds the temporary file's lock until it is published or removed
    std::string m_tmp;
    uint64_t m_written = 0;
    WriteFileResult m_result;
};
