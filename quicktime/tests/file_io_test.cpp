// File access objects, the block-aligned read window and the synchronous reader.
#include <gtest/gtest.h>

#include <cstring>

#include "qt_test_util.h"
#include "quicktime/file_io.h"
#include "quicktime/sync_file_reader.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
    return s;
}

}  // namespace

TEST(FileIO, OpenModes) {
    kztest::TempDir dir;
    const std::string path = dir.file("f.bin");
    FileIO f;
    EXPECT_EQ(f.Open(path), 3u) << "reading needs an existing file";
    EXPECT_EQ(f.OpenWithMode(path, 2), 3u) << "mode 2 opens existing files only";
    EXPECT_FALSE(f.isOpen());
    ASSERT_EQ(f.OpenWithMode(path, 1), 0u);
    EXPECT_TRUE(f.IsWritable());
    EXPECT_FALSE(f.IsReadable());
    ASSERT_EQ(f.Write("hello", 5), 0u);
    uint64_t n = 0;
    char buf[8];
    EXPECT_EQ(f.Read(buf, 1, &n), 3u) << "not open for reading";
    ASSERT_EQ(f.OpenWithMode(path, 0), 0u) << "mode 0 keeps the content";
    uint64_t size = 0;
    ASSERT_EQ(f.GetSize(&size), 0u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(f.OpenReadWrite(path), 3u);
    ASSERT_EQ(f.OpenWithMode(path, 1), 0u) << "mode 1 truncates";
    ASSERT_EQ(f.GetSize(&size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(f.Seek(0, 7), 3u);
    f.Close();
    EXPECT_EQ(f.GetSize(&size), 3u);
}

TEST(FileIO, ShortReadsAndReadBlock) {
    kztest::TempDir dir;
    const std::string path = dir.file("sixty.bin");
    ASSERT_TRUE(qttest::writeBytes(path, pattern(60)));
    FileIO f;
    ASSERT_EQ(f.Open(path), 0u);
    char buf[100];
    uint64_t n = 0;
    EXPECT_EQ(f.ReadAt(buf, 100, &n, 0), 1u);
    EXPECT_EQ(n, 60u);
    EXPECT_EQ(f.ReadAt(buf, 10, &n, 50), 0u);
    EXPECT_EQ(std::string(buf, 10), pattern(60).substr(50));
    EXPECT_EQ(f.ReadBlock(50, 16, buf, &n), -2) << "range runs past the end";
    EXPECT_EQ(f.ReadBlock(0, 16, buf, &n), 0);
    EXPECT_EQ(f.Tell(), 16u);
}

TEST(BlockFileIO, SectorRulesAndDirectFallback) {
    kztest::TempDir dir;
    const std::string path = dir.file("sixty.bin");
    ASSERT_TRUE(qttest::writeBytes(path, pattern(60)));
    // Folders on disk, on tmpfs, and a procfs file, which refuses O_DIRECT outright.
    const std::string shm = "/dev/shm/kz_qt_block_test.bin";
    ASSERT_TRUE(qttest::writeBytes(shm, pattern(60)));
    for (const std::string& p : {path, shm}) {
        SCOPED_TRACE(p);
        BlockFileIO f;
        ASSERT_EQ(f.Open(p), 0u);
        void* mem = nullptr;
        ASSERT_EQ(posix_memalign(&mem, f.memoryAlignment(), 4096), 0);
        uint64_t n = 0;
        EXPECT_EQ(f.ReadAt(mem, f.sectorSize(), &n, 0), 0u) << "stopping in the last sector is the end of file";
        EXPECT_EQ(n, 60u);
        EXPECT_EQ(std::memcmp(mem, pattern(60).data(), 60), 0);
        std::free(mem);
    }
    std::remove(shm.c_str());

    BlockFileIO proc;
    ASSERT_EQ(proc.Open("/proc/self/status"), 0u);
    EXPECT_FALSE(proc.isDirect());
    char text[64] = {};
    uint64_t n = 0;
    EXPECT_EQ(proc.ReadAt(text, 5, &n, 0), 0u);
    EXPECT_EQ(std::string(text, 5), "Name:");

    BlockFileIO w;
    ASSERT_EQ(w.OpenWithMode(dir.file("out.bin"), 1), 0u);
    std::vector<char> data(1000, 'x');
    EXPECT_EQ(w.Write(data.data(), 1000), 2u);
    EXPECT_EQ(w.WriteAt(data.data(), w.sectorSize(), 100), 2u);
    uint64_t size = 1;
    w.GetSize(&size);
    EXPECT_EQ(size, 0u) << "nothing written";
    uint32_t sector = 0;
    EXPECT_EQ(querySectorSize("", &sector), 3u);
    EXPECT_EQ(querySectorSize(dir.file("not/there"), &sector), 0u);
    EXPECT_EQ(sector, 512u);
}

TEST(Writers, SyncAndStdOut) {
    kztest::TempDir dir;
    SyncFileWriter missing(dir.file("no/such/folder/out.mov"));
    EXPECT_EQ(missing.Write("abc", 3), 2u);
    // A writer without its file: the seek fails first (4), and a short write
    // buffer is not looked at before the file (2).
    EXPECT_EQ(missing.WriteAt("abc", 0, 3), 4u);
    uint8_t none[2] = {};
    EXPECT_EQ(missing.Write(MemoryByteWriter(none, sizeof none), 3), 2u);

    SyncFileWriter w(dir.file("out.mov"));
    ASSERT_EQ(w.Write("abcdef", 6), 0u);
    ASSERT_EQ(w.WriteAt("XY", 1, 2), 0u);
    EXPECT_EQ(w.BytesWritten(), 3u);
    uint8_t small[4] = {};
    MemoryByteWriter buffer(small, sizeof small);
    buffer.u16(7);
    EXPECT_EQ(w.Write(buffer, 3), 4u) << "the buffer holds only two bytes";
    w.Close();
    EXPECT_EQ(qttest::fileBytes(dir.file("out.mov")), "aXYdef");

    FileIO sinkFile;
    ASSERT_EQ(sinkFile.OpenWithMode(dir.file("sink.bin"), 1), 0u);
    StdOutFileWriter out;
    out.setSink(&sinkFile);
    ASSERT_EQ(out.Write(pattern(10).data(), 10), 0u);
    ASSERT_EQ(out.Write(pattern(20).data(), 20), 0u);
    EXPECT_EQ(out.BytesWritten(), 30u);
    sinkFile.Close();
    EXPECT_EQ(out.Write("x", 1), 4u) << "a closed sink refuses";
    EXPECT_EQ(out.BytesWritten(), 30u);
}

TEST(DataBuffer, ReadWindowArithmetic) {
    struct Case {
        uint64_t offset, count;
        uint64_t dataOffset, allocated;
    };
    const Case cases[] = {{1000, 16, 488, 512}, {0, 16, 0, 512}, {500, 600, 500, 1536}, {512, 512, 0, 512}};
    for (const Case& c : cases) {
        DataBuffer b;
        ASSERT_EQ(b.setReadWindow(c.count, c.offset, 512), 0u);
        EXPECT_EQ(b.dataOffset, c.dataOffset) << c.offset;
        EXPECT_EQ(b.allocatedLength, c.allocated) << c.offset;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.memory) % 512, 0u);
        EXPECT_EQ(b.length, int64_t(c.count));
    }
    DataBuffer reuse;
    ASSERT_EQ(reuse.setReadWindow(1000, 0, 512), 0u);
    uint8_t* first = reuse.memory;
    ASSERT_EQ(reuse.setReadWindow(16, 100, 512), 0u);
    EXPECT_EQ(reuse.memory, first) << "a block that fits is reused";

    std::vector<uint8_t> mine(64, 7);
    DataBuffer lent;
    ASSERT_EQ(lent.Allocate(64, 0, mine.data()), 0u);
    EXPECT_TRUE(lent.borrowed);
    lent.release();
    EXPECT_EQ(lent.memory, nullptr);
    EXPECT_EQ(mine[0], 7) << "caller memory is never freed";

    DataBuffer huge;
    EXPECT_EQ(huge.setReadWindow(UINT64_MAX - 10, 5, 512), 1u);
}

TEST(SyncFileReader, ReadsRangesAndReportsShortFiles) {
    kztest::TempDir dir;
    const std::string path = dir.file("data.bin");
    const std::string content = pattern(5000);
    ASSERT_TRUE(qttest::writeBytes(path, content));
    SyncFileReader r;
    DataBuffer b;
    EXPECT_EQ(r.Read(b, 0, 16), 1u) << "no file";
    EXPECT_EQ(r.Open(dir.file("missing")), 1u);
    EXPECT_EQ(r.Read(b, 0, 16), 2u) << "after a failed open";
    ASSERT_EQ(r.Open(path), 0u);
    struct Case {
        uint64_t offset, count;
        uint32_t status;
    };
    const Case cases[] = {{1000, 16, 0}, {0, 5000, 0}, {4990, 10, 0}, {4990, 11, 10}, {6000, 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(r.Read(b, c.offset, c.count), c.status);
        if (c.status) continue;
        EXPECT_EQ(r.WaitForRead(b), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes()), c.count), content.substr(c.offset, c.count));
        MemoryByteReader mr = b.reader();
        EXPECT_EQ(mr.size(), int64_t(c.count));
    }
    EXPECT_EQ(r.Close(), 0u);
    EXPECT_EQ(r.Close(), 0u);
    EXPECT_EQ(r.Read(b, 0, 1), 1u);
}
