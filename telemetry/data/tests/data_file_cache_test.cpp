/*
 * Tests the cache through which collections share imported recordings, using small files written
 * to a temporary folder. SmartLoadDataFile turns the path into a key, imports on the first request
 * and afterwards hands out the same data file, adding one reference per load. A collection gives
 * its references back when it is destroyed, and SmartUnloadDataFile gives one back directly. The
 * cache belongs to a singleton that outlives each test, so a reference not given back would stay
 * for the rest of the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kxmf_fixture.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_file_source.h"
#include "telemetry/data/kxmf_importer.h"
#include "telemetry/data/telemetry_collection.h"

using Kinetrax::DataProfileManager;
using Kinetrax::TelemetryCollection;
using kztelemetry::kx;

namespace {

// The profile in m_data names the device "Camera" and its ACCL stream, the same names that
// stream() writes into its files; the two have to be changed together.
class DataFileCacheTest : public ::testing::Test {
protected:
    DataFileCacheTest() : m_data({{"camera.xml", kztelemetry::cameraProfile("Camera", {"Camera:ACCL"})}}) {}

    // A raw stream file of `samples` samples with one ACCL row each, valued first, first + 1, ...
    std::string stream(const std::string& name, int samples, int first = 0) {
        std::vector<std::string> all;
        // Each sample carries one big-endian 16-bit value: stream(name, 2, 20) holds 20 and 21.
        // The cast wraps above 65535, so first + samples has to stay below that for the values to
        // read back as given.
        for (int i = 0; i < samples; ++i)
            all.push_back(kztelemetry::device(
                "Camera", kx("ACCL", 's', 2, 1, kztelemetry::be16(uint16_t(first + i)))));
        const std::string path = m_dir.file(name);
        kztest::writeFile(path, kztelemetry::rawStream(all));
        return path;
    }

    // Returns the text of the exception, or "" if the unload worked. In that case the call has
    // really dropped a reference, so it is not a mere query.
    static std::string unloadFailure(const std::string& path) {
        try {
            DataProfileManager::GetInstance().SmartUnloadDataFile(path);
        } catch (const Kinetrax::KTException& e) {
            return e.what();
        }
        return "";
    }

    // Answers 0 for a path that is not cached, which lets the tests ask about files already
    // released.
    static int refs(const std::string& path) { return DataProfileManager::GetInstance().GetDataFileRefCount(path); }

    kztest::TempDir m_dir;
    kztelemetry::CameraDataFolder m_data;
    DataProfileManager& m_manager = DataProfileManager::GetInstance();
};

TEST_F(DataFileCacheTest, EverySpellingOfAPathSharesOneImport) {
    const std::string path = stream("a.kxmf", 3);
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    auto first = std::make_shared<TelemetryCollection>();
    auto second = std::make_shared<TelemetryCollection>();
    auto third = std::make_shared<TelemetryCollection>();
    std::vector<float> heard;
    // A real import reports its progress in steps that end at 100, while a load answered from the
    // cache makes a single call with 1. That difference shows below that the second load did not
    // import again.
    m_manager.SmartLoadDataFile(path, *first, [&](float p) { heard.push_back(p); });
    EXPECT_EQ(heard.back(), 100.0f);
    heard.clear();
    m_manager.SmartLoadDataFile(backslashed, *second, [&](float p) { heard.push_back(p); });
    EXPECT_EQ(heard, std::vector<float>{1.0f});
    // The pointers are compared, not the contents: both collections must hold the very same
    // object.
    EXPECT_EQ(second->GetDataFileAt(0), first->GetDataFileAt(0));
    EXPECT_EQ(refs(path), 2);
    EXPECT_DOUBLE_EQ(second->GetDataFileTime(0), 0) << "the cached file's start";

    char cwd[4096];
    // The working directory is shared by the whole process, so it is saved here and put back once
    // the relative path has been tested.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
    m_manager.SmartLoadDataFile("a.kxmf", *third, nullptr);
    EXPECT_EQ(refs("a.kxmf"), 3) << "a relative path meets the same entry";
    third.reset();
    EXPECT_EQ(refs(path), 2) << "and is released under the same key";
    ASSERT_EQ(chdir(cwd), 0);

    // Each collection gives back its one reference, taking the count from 2 to 0. The entry is
    // then gone, and a further unload is an error, not a silent no-op.
    first.reset();
    second.reset();
    EXPECT_EQ(refs(path), 0);
    EXPECT_EQ(unloadFailure(path), "DataProfileManager::SmartUnloadDataFile() called on an un-cached data file: '" +
                                        path + "'");
    // The message quotes the key and not the argument, so the backslashes appear as slashes.
    EXPECT_EQ(unloadFailure("\\never\\loaded.mp4"),
              "DataProfileManager::SmartUnloadDataFile() called on an un-cached data file: '/never/loaded.mp4'");

    // Another spelling on a case-sensitive file system is another file.
    ASSERT_EQ(symlink(path.c_str(), m_dir.file("A.KXMF").c_str()), 0);
    // The symbolic link is not followed when the key is made: both names lead to the same bytes,
    // yet the collection ends up with two separate data files.
    TelemetryCollection both;
    m_manager.SmartLoadDataFile(path, both, nullptr);
    m_manager.SmartLoadDataFile(m_dir.file("A.KXMF"), both, nullptr);
    EXPECT_NE(both.GetDataFileAt(0), both.GetDataFileAt(1));
}

TEST_F(DataFileCacheTest, LoadsAndUnloadsAreCounted) {
    const std::string path = stream("b.kxmf", 1);
    TelemetryCollection one, two;
    m_manager.SmartLoadDataFile(path, one, nullptr);
    m_manager.SmartLoadDataFile(path, two, nullptr);
    // Unloading by path takes references away from collections that still hold the file. When
    // these two are destroyed, their own unloads are refused, which a destructor must log and not
    // throw.
    m_manager.SmartUnloadDataFile(path);
    m_manager.SmartUnloadDataFile(path);
    EXPECT_EQ(refs(path), 0);
    EXPECT_NE(unloadFailure(path), "");

    // Every kind of path gets the camera-track source over the whole text.
    for (const std::string& p : {std::string("x.MP4"), std::string("noextension"), std::string("y.kxmf|z.mp4")}) {
        // None of these files is created, so making an importer must not depend on the file being
        // there. The path with "|" stays whole as the importer's file name.
        auto importer = m_manager.CreateImporter(p, nullptr);
        ASSERT_TRUE(std::dynamic_pointer_cast<Kinetrax::KXMFImporter>(importer)) << p;
        EXPECT_TRUE(std::dynamic_pointer_cast<Kinetrax::KXMFFileSource>(importer->GetSource())) << p;
        EXPECT_EQ(importer->GetFileName(), p);
    }
}

TEST_F(DataFileCacheTest, AFailedFirstImportLeavesNothingBehind) {
    LogCapture log;
    {
        // The inner block destroys the collection before the log is read. Had the failed load left
        // a data file in it, its destructor would have tried to unload an un-cached path and
        // logged that under ~TelemetryCollection.
        TelemetryCollection collection;
        EXPECT_THROW(m_manager.SmartLoadDataFile(m_dir.file("missing.mp4"), collection, nullptr), Kinetrax::KTException);
        EXPECT_EQ(collection.GetDataFileCount(), 0);
        EXPECT_EQ(refs(m_dir.file("missing.mp4")), 0);
    }
    EXPECT_FALSE(log.contains("~TelemetryCollection"));
}

TEST_F(DataFileCacheTest, RecordingsOfSeveralFilesAndCopies) {
    const std::string a = stream("a.kxmf", 2, 10), b = stream("b.kxmf", 2, 20), c = stream("c.kxmf", 1, 30);
    auto original = std::make_shared<TelemetryCollection>();
    // Paths joined by "|" are imported as one recording with a key of its own. That is why loading
    // b alone further down makes a second entry, with its own count.
    m_manager.SmartLoadDataFile(a + "|" + b, *original, nullptr);
    auto joined = original->GetDataFileAt(0);
    EXPECT_EQ(joined->GetFileName(), a + "|" + b);
    auto accl = joined->GetStreams().at(0);
    // The rows hold 10, 11, 20, 21, so row 2 is the first of the second file. Its time is 2 *
    // 1.001 = 2.002: the clock runs on across the files and does not restart at 0.
    ASSERT_EQ(accl->GetRowCount(), 4);
    EXPECT_EQ(accl->GetValue(2, 1), 20) << "the second file goes on";
    EXPECT_NEAR(accl->GetValue(2, 0), 2 * 1.001, 1e-9);

    m_manager.SmartLoadDataFile(b, *original, nullptr);
    m_manager.SmartLoadDataFile(c, *original, nullptr);
    original->Recalculate();
    for (bool deep : {true, false}) {
        SCOPED_TRACE(deep);
        // Deep or not, a copy shares the cached data files and takes one more reference to each,
        // giving 2. It is destroyed at the end of the pass, so the second pass starts from 1
        // again.
        TelemetryCollection copy(*original, deep);
        EXPECT_EQ(copy.GetDataFileCount(), 3);
        EXPECT_DOUBLE_EQ(copy.GetDataFileTime(2), 0);
        EXPECT_EQ(copy.GetDataFileAt(1), original->GetDataFileAt(1));
        EXPECT_EQ(refs(a + "|" + b), 2);
        EXPECT_EQ(refs(b), 2);
        EXPECT_EQ(refs(c), 2);
        EXPECT_EQ(copy.GetColumnCount(), original->GetColumnCount());
        EXPECT_EQ(copy.GetLapOffsets(), original->GetLapOffsets());
    }

    // An unload the cache refuses is logged; the other files are still released.
    m_manager.SmartUnloadDataFile(b);
    LogCapture log;
    // The unload above took away the only reference to b, though the collection still lists that
    // file. Its destructor therefore meets one refusal among three files, and the zero counts
    // below prove that it did not stop there.
    original.reset();
    EXPECT_TRUE(log.contains("Error in ~TelemetryCollection(): DataProfileManager::SmartUnloadDataFile() called on "
                             "an un-cached data file: '" + b + "'"));
    EXPECT_EQ(refs(c), 0);
    EXPECT_EQ(refs(a + "|" + b), 0);
}

// A collection that a static still holds is released at exit after the data
// layer's own statics: the exit must still end, not wait on a freed cache.
TEST(DataFileCacheExit, ACollectionHeldByAStaticLetsTheProcessExit) {
    // A fresh process, so that the holder below is made before the data layer's statics.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner block removes the temporary folders before the exit, so only the collection is
    // left. std::exit then destroys statics in reverse order of construction, and `held`, made
    // first, goes after the cache. Exit code 3 would mean that the data file was missing, which
    // keeps that failure apart from a crash or a hang.
    EXPECT_EXIT(
        {
            static std::shared_ptr<TelemetryCollection> held;
            {
                kztest::TempDir dir;
                kztelemetry::CameraDataFolder data({{"camera.xml", kztelemetry::cameraProfile("Camera", {"Camera:ACCL"})}});
                const std::string path = dir.file("held.kxmf");
                kztest::writeFile(path, kztelemetry::rawStream({kztelemetry::device(
                                            "Camera", kx("ACCL", 's', 2, 1, kztelemetry::be16(uint16_t(7))))}));
                held = std::make_shared<TelemetryCollection>();
                DataProfileManager::GetInstance().SmartLoadDataFile(path, *held, {});
            }
            std::exit(held->GetDataFileAt(0) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
