/*
 * Tests writing a file that appears under its name only when complete and never replaces one
 * already there. Two forms are covered: a pull form that draws chunks from a reader, and a push
 * form with open(), write() and commit(). Data first goes to a dotted temporary file in the
 * target's folder, so the tests list the folder after each success or failure to see that none is
 * left. Sweeping up abandoned temporaries and storing zeros as holes are checked as well.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/platform/no_replace_writer.h"
#include "testsupport/testsupport.h"

namespace {

using kztest::readFile;
using kztest::writeFile;

// Dotted names are included so that a leftover temporary shows. readdir promises no order, hence
// the sort; a folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* d = dir ? readdir(dir) : nullptr)
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.push_back(d->d_name);
    if (dir)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the text in chunks of at most 4 bytes; runs hook before each chunk.
ChunkReader textReader(const std::string& text, std::function<void(size_t offset)> hook = nullptr) {
    // Held by shared pointer because a ChunkReader may be copied, and copies have to continue at
    // the same position.
    auto offset = std::make_shared<size_t>(0);
    return [=](char* buf, size_t size) -> ssize_t {
        if (hook)
            hook(*offset);
        // At the end n is 0, which tells the writer that the source is finished. "new bytes" comes
        // as 4, 4 and 1 bytes, so the hook sees offsets 0, 4, 8 and 9.
        size_t n = std::min({size, size_t(4), text.size() - *offset});
        std::memcpy(buf, text.data() + *offset, n);
        *offset += n;
        return ssize_t(n);
    };
}

TEST(NoReplaceWriter, WritesInChunksAndReportsProgress) {
    kztest::TempDir dir;
    std::string data;
    // 7 shares no factor with 256, so the data runs through all byte values, zero and line breaks
    // included.
    for (int i = 0; i < 1000; ++i)
        data += char(i * 7);
    ASSERT_TRUE(writeFile(dir.file("source.bin"), data));
    int in = open(dir.file("source.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);

    std::vector<uint64_t> progress;
    NoReplaceWriteOptions options;
    options.expectedSize = data.size();
    options.chunkSize = 300;
    options.progress = [&](uint64_t written) { progress.push_back(written); };
    WriteFileResult r = writeFileNoReplace(dir.file("clip.mp4"), descriptorReader(in), options);
    close(in);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.bytesWritten, data.size());
    EXPECT_EQ(readFile(dir.file("clip.mp4")), data);
    // One report per chunk with the running total: three full chunks of 300 and the last 100
    // bytes.
    EXPECT_EQ(progress, (std::vector<uint64_t>{300, 600, 900, 1000}));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"clip.mp4", "source.bin"}));
}

// Every failure leaves the folder as it was: no new file, no temporary file, and
// a file already under the name keeps its bytes.
TEST(NoReplaceWriter, FailuresLeaveNothingBehind) {
    std::atomic<bool> cancel{false};
    struct Case {
        const char* name;
        std::string source;
        uint64_t expected;
        WriteFileError error;
        bool existing = false;                // the name is taken before the write
        std::function<void(size_t)> hook = nullptr;  // runs before each chunk of the source
        bool failingSource = false;
    };
    // Declared outside the loop because a hook refers to it; each round gives it a new path before
    // the write starts.
    std::string target;
    Case cases[] = {
        {"name taken", "new bytes", 9, WriteFileError::Exists, true},
        {"name taken while writing", "new bytes", 9, WriteFileError::Exists, false,
         [&](size_t offset) {
             // At offset 4 the first chunk has been taken, so the name was free when writing
             // began. Only a check at the moment of publishing can find this file.
             if (offset == 4)
                 writeFile(target, "old bytes");
         }},
        {"short source", "only this", 20, WriteFileError::SizeMismatch},
        {"long source", "more than expected", 8, WriteFileError::SizeMismatch},
        {"cancelled", "0123456789", 10, WriteFileError::Cancelled, false,
         [&](size_t offset) {
             // Raised when the second chunk is asked for, so the write is stopped with part of the
             // data already taken.
             if (offset == 4)
                 cancel = true;
         }},
        {"source fails", "", 10, WriteFileError::ReadFailed, false, nullptr, true},
    };
    for (const Case& c : cases) {
        kztest::TempDir dir;
        target = dir.file("clip.mp4");
        // The flag is shared by all cases; left set, it would cancel every later one.
        cancel = false;
        if (c.existing) {
            ASSERT_TRUE(writeFile(target, "old bytes"));
        }
        NoReplaceWriteOptions options;
        // The short source gives 9 bytes where 20 are expected, the long one 18 where 8 are. Both
        // must end as SizeMismatch, not as a shorter file.
        options.expectedSize = c.expected;
        options.cancel = &cancel;
        ChunkReader source = textReader(c.source, c.hook);
        // A negative count reports a failed read, as opposed to 0 for the end of the data.
        if (c.failingSource)
            source = [](char*, size_t) -> ssize_t { return -1; };
        WriteFileResult r = writeFileNoReplace(target, source, options);
        EXPECT_EQ(r.error, c.error) << c.name << ": " << r.message;
        EXPECT_FALSE(r.message.empty()) << c.name;
        // The file is there either from the start or through the hook, and in both cases it has to
        // be the only name left.
        bool taken = c.existing || c.error == WriteFileError::Exists;
        EXPECT_EQ(namesIn(dir.path()), taken ? std::vector<std::string>{"clip.mp4"} : std::vector<std::string>{})
            << c.name;
        if (taken) {
            EXPECT_EQ(readFile(target), "old bytes") << c.name;
        }
    }

    WriteFileResult r = writeFileNoReplace("/nonexistent-folder/clip.mp4", textReader("x"));
    EXPECT_EQ(r.error, WriteFileError::CreateFailed);
    EXPECT_NE(r.message.find("/nonexistent-folder"), std::string::npos) << r.message;
}

// The push form: what is not committed leaves nothing behind, and a commit that
// finds the name taken (a file that appeared while writing) keeps the other file.
TEST(NoReplaceWriter, PushedChunksArePublishedOnlyByCommit) {
    kztest::TempDir dir;
    const std::string target = dir.file("clip.mp4");
    {
        // Goes out of scope without a commit, so its destructor has to remove the three bytes
        // already written.
        NoReplaceFileWriter abandoned(target);
        ASSERT_TRUE(abandoned.open().ok());
        EXPECT_TRUE(abandoned.write("abc", 3));
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());

    NoReplaceWriteOptions options;
    options.expectedSize = 6;
    NoReplaceFileWriter writer(target, options);
    ASSERT_TRUE(writer.open().ok());
    EXPECT_TRUE(writer.write("abc", 3));
    EXPECT_TRUE(writer.write("def", 3));
    // Six bytes are expected and written, so the seventh is refused. The error then sticks:
    // commit() returns it even though the first six bytes alone would have fitted.
    EXPECT_FALSE(writer.write("g", 1));
    EXPECT_EQ(writer.result().error, WriteFileError::SizeMismatch);
    EXPECT_EQ(writer.commit().error, WriteFileError::SizeMismatch);
    // The writer still exists here, so the temporary file was removed by the failure or the commit
    // and not by the destructor.
    EXPECT_TRUE(namesIn(dir.path()).empty());

    // Given no options and so no expected size, this writer fails for the taken name alone.
    NoReplaceFileWriter late(target);
    ASSERT_TRUE(late.open().ok());
    EXPECT_TRUE(late.write("new", 3));
    ASSERT_TRUE(writeFile(target, "old"));
    EXPECT_EQ(late.commit().error, WriteFileError::Exists);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(readFile(target), "old");

    // A name taken beforehand is already refused by open(), and a write after that fails as well.
    NoReplaceFileWriter taken(target);
    EXPECT_EQ(taken.open().error, WriteFileError::Exists);
    EXPECT_FALSE(taken.write("x", 1));
}

// A temporary file left by a writer that died is removed by the next sweep; the
// file of a writer still at work, other dotted files and what a link leads to stay.
TEST(NoReplaceWriter, ASweepRemovesOnlyTemporariesNoWriterHolds) {
    kztest::TempDir dir, elsewhere;
    const std::string day = dir.file("2024-05-01/Cam 1");
    ASSERT_EQ(kztest::runCommand({"mkdir", "-p", day}).exitCode, 0);
    ASSERT_TRUE(writeFile(day + "/.kavex-part-deadbeef", "left by a killed copy"));
    ASSERT_TRUE(writeFile(dir.file(".kavex-part-old"), "also left"));
    ASSERT_TRUE(writeFile(day + "/.hidden", "keep"));
    ASSERT_TRUE(writeFile(elsewhere.file(".kavex-part-far"), "not below the folder"));
    // A sweep that followed this link would delete a file outside the folder it was given.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), dir.file("link").c_str()), 0);
    NoReplaceFileWriter live(day + "/clip.mp4");
    ASSERT_TRUE(live.open().ok());
    // An uncommitted writer has its temporary file in the same folder as the abandoned one, with
    // the same kind of name, so the name alone cannot decide what to delete.
    ASSERT_TRUE(live.write("abc", 3));
    // The two are the ones ending in "deadbeef" and "old", one in a subfolder and one at the top.
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 2u);
    std::vector<std::string> left = namesIn(day);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], ".hidden");
    // rfind with position 0 matches only at the start, which makes it a prefix test.
    EXPECT_EQ(left[1].rfind(".kavex-part-", 0), 0u) << "the live writer's file stays";
    EXPECT_EQ(namesIn(elsewhere.path()), std::vector<std::string>{".kavex-part-far"});
    // Committing after the sweep shows that the live file was not merely listed but still usable.
    EXPECT_TRUE(live.commit().ok());
    EXPECT_EQ(readFile(day + "/clip.mp4"), "abc");
    EXPECT_EQ(namesIn(day), (std::vector<std::string>{".hidden", "clip.mp4"}));
    EXPECT_EQ(removeStaleTemporaries(dir.file("missing")), 0u);
}

}  // namespace

// Chunks of zeros become holes: the file reads back byte for byte (cmp), in both
// forms, also when it ends on zeros, and a large, mostly empty file takes little room.
TEST(NoReplaceWriter, ZeroChunksAreHolesAndTheFileReadsTheSame) {
    const size_t chunk = 1 << 20;
    std::string bytes(9 * chunk + 123, '\0');
    // The marks put data into the first chunk, the fifth and the last 123 bytes; the other chunks
    // are all zeros.
    for (size_t at : {size_t(0), 4 * chunk + 17, 9 * chunk + 100}) bytes.replace(at, 5, "marks");
    for (const bool endsOnZeros : {false, true}) {
        SCOPED_TRACE(endsOnZeros ? "ends on zeros" : "ends on data");
        // Eight chunks keep two marks and end on three chunks of zeros. A writer that only skips
        // over zeros would leave this file too short, since nothing is written after the gap.
        const std::string source = endsOnZeros ? bytes.substr(0, 8 * chunk) : bytes;
        kztest::TempDir dir;
        const std::string reference = dir.file("reference.bin");
        ASSERT_TRUE(writeFile(reference, source));
        size_t offset = 0;
        const ChunkReader reader = [&](char* buf, size_t size) -> ssize_t {
            const size_t n = std::min(size, source.size() - offset);
            std::memcpy(buf, source.data() + offset, n);
            offset += n;
            return ssize_t(n);
        };
        NoReplaceWriteOptions options;
        options.expectedSize = source.size();
        const std::string pulled = dir.file("pulled.bin");
        ASSERT_TRUE(writeFileNoReplace(pulled, reader, options).ok());
        NoReplaceFileWriter pushed(dir.file("pushed.bin"));
        ASSERT_TRUE(pushed.open().ok());
        // Steps of one chunk give nine full pieces and one of 123 bytes for the longer source, and
        // eight full ones for the shorter.
        for (size_t at = 0; at < source.size(); at += chunk)
            ASSERT_TRUE(pushed.write(source.data() + at, std::min(chunk, source.size() - at)));
        ASSERT_TRUE(pushed.commit().ok());
        for (const std::string& written : {pulled, dir.file("pushed.bin")}) {
            EXPECT_EQ(kztest::runCommand({"cmp", reference, written}).exitCode, 0) << written;
            struct stat st {};
            ASSERT_EQ(stat(written.c_str(), &st), 0);
            EXPECT_EQ(uint64_t(st.st_size), source.size());
            // st_blocks counts units of 512 bytes. Two full chunks and the short tail hold data, a
            // little over 2 MiB, so 3 MiB allows for overhead while a file with its zeros stored
            // would take 8 or 9.
            EXPECT_LT(uint64_t(st.st_blocks) * 512, 3 * chunk) << written << " takes the room of its zeros";
        }
    }
}
