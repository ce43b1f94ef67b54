// Media files, upload items, collections and the upload queue.
#include <gtest/gtest.h>

#include <thread>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "app-desktop/shareservice/upload_queue.h"
#include "quicktime/file_io.h"
#include "testsupport/testsupport.h"

using namespace kxshare;

namespace {

// Checks the state rules of media files, single items and collections, and the order and searches
// of the queue that holds them, without a worker. Files are added to items and items to
// collections; progress, completeness and searches are then read from the top down, while a
// member's state change travels up and is reported by its collection. Callbacks are attached by
// address, so the callback object has to outlive the reports made through it. Most tests set
// states directly and check the result at once, on the same thread.
std::shared_ptr<MediaFile> fileOf(int width, int height, const std::string& format, const std::string& path = {}) {
    auto file = std::make_shared<MediaFile>(kDerivativeType_Video, width, height, 0, format);
    file->setUploadPath(path);
    return file;
}

// The paths go into the item's media record only. The item has no MediaFile until addMediaFile is
// called, which several tests use to check an item without files.
std::shared_ptr<SimpleUploadItem> simpleItem(std::vector<std::string> paths, int destination = 0,
                                             const std::string& zemi = "") {
    return std::make_shared<SimpleUploadItem>(destination, "t", "", "", "", 0,
                                              ShareMediaRecord(std::move(paths), 1, zemi));
}

// Collects status reports as text in the form "state/error id". The callable from holder() points
// back to this log and record() keeps the callable's address, so both must stay in place as long
// as reports can come.
struct StatusLog {
    std::mutex lock;
    std::vector<std::string> calls;
    // Stores only the address of the holder, so a temporary must not be passed.
    UploadCallbacks record(GlobalCallerCallType_uint32_uint32_string& holder) {
        UploadCallbacks callbacks;
        callbacks.status = &holder;
        return callbacks;
    }
    GlobalCallerCallType_uint32_uint32_string holder() {
        return GlobalCallerCallType_uint32_uint32_string([this](uint32_t s, uint32_t e, const std::string& id) {
            std::lock_guard<std::mutex> l(lock);
            calls.push_back(std::to_string(s) + "/" + std::to_string(e) + " " + id);
        });
    }
};

TEST(MediaFileTest, ADuplicateCountsAsUploadedInFull) {
    auto file = fileOf(1920, 1080, "source");
    file->setFileSize(1000);
    file->setBytesUploaded(10);
    StatusLog log;
    auto holder = log.holder();
    file->setCallbacks(log.record(holder));
    // A duplicate means the destination already has the content, so the error is turned into
    // success: the state becomes Uploaded, the error 0, and the byte count rises from 10 to the
    // full 1000.
    file->setState(kMediaFileState_Error, kUploadError_DuplicateRequest);
    EXPECT_EQ(kMediaFileState_Uploaded, file->getState());
    EXPECT_EQ(0, file->getError());
    EXPECT_EQ(1000u, file->getBytesUploaded());
    // Exactly one report, already with the converted state and error 0. The id is empty here,
    // which leaves the blank at the end.
    EXPECT_EQ((std::vector<std::string>{"6/0 "}), log.calls);
}

TEST(MediaFileTest, OpensOnceAndEveryEndStateClosesTheReader) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("clip.mp4"), "0123456789"));
    // A new file object for each end state, so every round starts with no reader open.
    for (int end : {kMediaFileState_Uploaded, kMediaFileState_Cancelled, kMediaFileState_Error}) {
        auto file = fileOf(1920, 1080, "source", dir.file("clip.mp4"));
        ASSERT_EQ(0, file->openForUpload());
        auto reader = file->getUploadFile();
        ASSERT_TRUE(reader && reader->isOpen());
        EXPECT_EQ(10u, file->getFileSize());
        // A second open succeeds but keeps the first reader; a new one would lose the position of
        // an upload under way.
        EXPECT_EQ(0, file->openForUpload());
        EXPECT_EQ(reader, file->getUploadFile());  // not opened again
        // Gives up the test's share, so that no outside holder keeps the reader alive when the end
        // state comes.
        reader.reset();
        // Uploading is not an end state and must leave the reader open.
        file->setState(kMediaFileState_Uploading, 0);
        EXPECT_TRUE(file->isUploadFileOpen());
        file->setState(end, 0);
        EXPECT_FALSE(file->isUploadFileOpen()) << mediaFileStateName(end);
        // Closing when nothing is open is no error.
        EXPECT_EQ(0, file->closeUploadFile());
    }
    // An empty path and a path without a file give the same answer.
    EXPECT_EQ(3, fileOf(1, 1, "source")->openForUpload());
    EXPECT_EQ(3, fileOf(1, 1, "source", dir.file("missing.mp4"))->openForUpload());
}

TEST(MediaFileTest, AReaderInUseIsClosedByItsLastHolder) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("clip.mp4"), "0123456789"));
    auto file = fileOf(1920, 1080, "source", dir.file("clip.mp4"));
    ASSERT_EQ(0, file->openForUpload());
    // A second share of the reader, as an upload in progress would hold.
    auto reading = file->getUploadFile();
    // The end state drops the file's own share only; the reader closes when the last holder lets
    // go.
    file->setState(kMediaFileState_Cancelled, 0);
    // The upload that still reads keeps a working reader.
    ASSERT_TRUE(reading->isOpen());
    char buffer[4];
    uint64_t got = 0;
    // The return value 0 means success, and the count comes through got: the 4-byte buffer is
    // filled from the 10 bytes of the file.
    EXPECT_EQ(0u, reading->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(4u, got);
}

TEST(MediaFileTest, TwinsShareTheDerivativeIdAndTheSkipMark) {
    auto item = simpleItem({"/m/a.mp4"});
    // Twins are files of one item with equal size and equal format label. The next two each differ
    // from first in one of these, size or label, and so must stay untouched.
    auto first = fileOf(1920, 1080, "high_res_proxy_mp4");
    auto twin = fileOf(1920, 1080, "high_res_proxy_mp4");
    auto smaller = fileOf(1280, 720, "high_res_proxy_mp4");
    auto otherLabel = fileOf(1920, 1080, "proxy_mp4");
    for (auto& f : {first, twin, smaller, otherLabel})
        item->addMediaFile(f);
    // The second argument asks for the id to be passed on to the twins.
    first->setDerivativeId("d-1", true);
    first->markSkipUpload(true);
    EXPECT_EQ("d-1", twin->getDerivativeId());
    EXPECT_TRUE(twin->isSkipUpload());
    for (auto& f : {smaller, otherLabel}) {
        EXPECT_EQ("", f->getDerivativeId());
        EXPECT_FALSE(f->isSkipUpload());
    }
    // Without propagation only the file itself changes.
    twin->setDerivativeId("d-2", false);
    EXPECT_EQ("d-1", first->getDerivativeId());
}

TEST(MediaFileTest, AnAuthorisationNeedsLengthUrlAndMethod) {
    auto file = fileOf(1, 1, "source");
    // Each of these three calls leaves out one needed value, and each is ignored without an error.
    file->addUploadAuthorization("", "https://u/1", 1, "PUT");
    file->addUploadAuthorization("10", "", 1, "PUT");
    file->addUploadAuthorization("10", "https://u/1", 1, "");
    EXPECT_EQ(0u, file->getUploadAuthorizationCount());
    file->addUploadAuthorization("10", "https://u/2", 2, "PUT");
    ASSERT_EQ(1u, file->getUploadAuthorizationCount());
    // The ignored calls leave no gap: part 2 stands at index 0, so a part number must not be used
    // as an index.
    EXPECT_EQ("https://u/2", file->getUploadAuthorizations()[0].url);
    EXPECT_EQ(2, file->getUploadAuthorizations()[0].part);
}

TEST(UploadItemTest, CountsProgressAndFilesOverSinglesAndCollections) {
    auto a = simpleItem({"/m/a.mp4"});
    auto b = simpleItem({"/m/b.jpg", "/m/c.jpg"});
    auto a1 = fileOf(1920, 1080, "source", "/up/a1");
    auto a2 = fileOf(1280, 720, "proxy", "/up/a2");
    auto b1 = fileOf(1920, 1080, "source", "/up/b1");
    a->addMediaFile(a1);
    a->addMediaFile(a2);
    b->addMediaFile(b1);
    a1->setFileSize(100);
    a1->setBytesUploaded(40);
    a2->setFileSize(50);
    b1->setFileSize(7);
    b1->setBytesUploaded(7);
    // a1 is given no progress, so a holds one file at 30 and one that was never set.
    a2->setTranscodeProgress(30);
    b1->setTranscodeProgress(80);
    auto collection = std::make_shared<MediaUploadCollection>(0, "c", 0, "", "");
    collection->addItem(a);
    collection->addItem(b);

    // Started at 1 so that a call which leaves them alone, or adds to them, shows in the sums.
    uint64_t done = 1, total = 1;
    // 40 + 0 bytes done of 100 + 50; with b1 the collection below comes to 47 of 157.
    a->getByteCounts(&done, &total);
    EXPECT_EQ(40u, done);
    EXPECT_EQ(150u, total);
    collection->getByteCounts(&done, &total);
    EXPECT_EQ(47u, done);
    EXPECT_EQ(157u, total);
    EXPECT_EQ(30, a->getTranscodeProgress());
    // Neither a mean nor a sum: members at 30 and 80 give 80, and an item without files gives 0.
    EXPECT_EQ(80, collection->getTranscodeProgress());
    EXPECT_EQ(0, simpleItem({"/x"})->getTranscodeProgress());

    EXPECT_EQ(a2, a->findMediaFile("/up/a2"));
    EXPECT_EQ(b1, collection->findMediaFile("/up/b1"));
    EXPECT_EQ(nullptr, collection->findMediaFile("/up/none"));
    // Files come in the order of the items, and within an item in the order they were added.
    EXPECT_EQ((MediaFileList{a1, a2, b1}), collection->getMediaFiles());
    EXPECT_EQ(a, a1->getParentItem());
    EXPECT_EQ(collection, b->getParentCollection());

    // Nothing left to send counts as complete, so an item without files is complete from the
    // start.
    EXPECT_TRUE(simpleItem({"/x"})->isUploadComplete());
    EXPECT_FALSE(collection->isUploadComplete());
    for (auto& f : {a1, a2})
        f->setState(kMediaFileState_Uploaded, 0);
    EXPECT_TRUE(a->isUploadComplete());
    // One unfinished file in one member, here b1, is enough to keep the whole collection
    // incomplete.
    EXPECT_FALSE(collection->isUploadComplete());
    b1->setState(kMediaFileState_Uploaded, 0);
    EXPECT_TRUE(collection->isUploadComplete());
}

TEST(UploadItemTest, FilePathsAndMissingNames) {
    auto item = simpleItem({"/m/a.jpg", "/m/b.jpg"});
    EXPECT_EQ("/m/b.jpg", item->getFilePath(1));
    // An index past the end gives an empty path, not an error.
    EXPECT_EQ("", item->getFilePath(2));
    EXPECT_FALSE(item->isFilenameMissing());
    // An empty path and an empty list of paths both count as a missing name.
    EXPECT_TRUE(simpleItem({""})->isFilenameMissing());
    EXPECT_TRUE(simpleItem({})->isFilenameMissing());
    auto collection = std::make_shared<MediaUploadCollection>(0, "c", 0, "", "");
    collection->addItem(item);
    EXPECT_FALSE(collection->isFilenameMissing());
    // One empty path is enough, even beside a named one, and it marks the whole collection.
    collection->addItem(simpleItem({"", "/m/c.jpg"}));
    EXPECT_TRUE(collection->isFilenameMissing());
    // Two items are held, so index 2 is just past the end and gives null.
    EXPECT_EQ(nullptr, collection->getItem(2));
}

TEST(UploadItemTest, ACollectionReportsTheAggregateOfItsMembers) {
    struct Member {
        int state;
        int error;
    };
    // Unfinished work comes first: Uploading wins over Queued, and Queued over Uploaded. Among
    // finished members a cancellation counts only if another failed or if all were cancelled;
    // beside uploads alone the result stays Uploaded. The error is that of the last failed member
    // in order, neither the highest nor the lowest: 20 then 8 gives 8, 4 then 9 gives 9. An empty
    // collection counts as Uploaded.
    struct Case {
        std::vector<Member> members;
        int state;
        int error;
    } cases[] = {
        {{}, kUploadStatus_Uploaded, 0},
        {{{kUploadStatus_Error, 5}}, kUploadStatus_Error, 5},
        {{{kUploadStatus_Uploaded, 0}, {kUploadStatus_Cancelled, 0}, {kUploadStatus_Uploaded, 0}},
         kUploadStatus_Uploaded, 0},
        {{{kUploadStatus_Uploaded, 0}, {kUploadStatus_Error, 8}}, kUploadStatus_Error, 8},
        // A cancelled member makes the job cancelled; the failure's code stays.
        {{{kUploadStatus_Uploaded, 0}, {kUploadStatus_Error, 20}, {kUploadStatus_Cancelled, 0}},
         kUploadStatus_Cancelled, 20},
        {{{kUploadStatus_Cancelled, 0}, {kUploadStatus_Error, 4}, {kUploadStatus_Error, 9}}, kUploadStatus_Cancelled,
         9},
        {{{kUploadStatus_Error, 20}, {kUploadStatus_Error, 8}}, kUploadStatus_Error, 8},
        // Nothing was shared at all.
        {{{kUploadStatus_Cancelled, 0}, {kUploadStatus_Cancelled, 0}}, kUploadStatus_Cancelled, 0},
        {{{kUploadStatus_Uploaded, 0}, {kUploadStatus_Uploading, 0}, {kUploadStatus_Queued, 0}},
         kUploadStatus_Uploading, 0},
        {{{kUploadStatus_Uploaded, 0}, {kUploadStatus_Queued, 0}}, kUploadStatus_Queued, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto collection = std::make_shared<MediaUploadCollection>(0, "c", 0, "", "");
        collection->setJobId("job-7");
        StatusLog log;
        auto holder = log.holder();
        collection->setCallbacks(log.record(holder));
        std::vector<std::shared_ptr<SimpleUploadItem>> members;
        // All members are added before any state is set, so that each later change is judged
        // against the full collection.
        for (size_t m = 0; m < c.members.size(); ++m) {
            members.push_back(simpleItem({"/m/" + std::to_string(m)}));
            collection->addItem(members.back());
        }
        for (size_t m = 0; m < c.members.size(); ++m)
            members[m]->setState(c.members[m].state, c.members[m].error);
        // Adds one report without a member change; for the empty collection it is the only one.
        collection->updateState();
        EXPECT_EQ(c.state, collection->getState()) << "case " << i;
        EXPECT_EQ(c.error, collection->getLastError()) << "case " << i;
        // Guards the call of back() below, which is undefined on an empty vector.
        ASSERT_FALSE(log.calls.empty());
        EXPECT_EQ(std::to_string(c.state) + "/" + std::to_string(c.error) + " job-7", log.calls.back())
            << "case " << i;
        // One report per member change (and the last recompute), none from the members.
        EXPECT_EQ(c.members.size() + 1, log.calls.size()) << "case " << i;
    }
}

TEST(UploadItemTest, StatusCallbacksMayUseTheSameItemFromAnotherThread) {
    // Holding the item's lock around the report would deadlock here.
    auto single = simpleItem({"/m/a.mp4"});
    auto collection = std::make_shared<MediaUploadCollection>(0, "c", 0, "", "");
    collection->addItem(simpleItem({"/m/b.mp4"}));
    // The single item and the collection go through the same steps, because both must report
    // without holding their lock.
    for (std::shared_ptr<UploadItem> item : {std::shared_ptr<UploadItem>(single), std::shared_ptr<UploadItem>(collection)}) {
        std::vector<int> seen;
        // The item is used from a second thread on purpose: a recursive lock would let the
        // reporting thread in again and hide the fault. The join makes the report wait for that
        // thread.
        GlobalCallerCallType_uint32_uint32_string reader([&](uint32_t, uint32_t, const std::string&) {
            std::thread([&] {
                seen.push_back(item->getState());
                item->setPriority(60);
            }).join();
        });
        UploadCallbacks callbacks;
        callbacks.status = &reader;
        item->setCallbacks(callbacks);
        item->setState(kUploadStatus_Uploading, 0);
        // The new state is already stored when the report goes out, and it is reported once.
        EXPECT_EQ((std::vector<int>{kUploadStatus_Uploading}), seen);
        // The item outlives this round of the loop but reader does not, so its address has to be
        // taken out. The member change after the loop would otherwise report through a dead
        // object.
        item->setCallbacks(UploadCallbacks());
    }
    auto member = collection->getItem(0);
    // The member's change replaces the Uploading state that was set on the collection directly.
    member->setState(kUploadStatus_Uploaded, 0);
    EXPECT_EQ(kUploadStatus_Uploaded, collection->getState());
}

TEST(UploadItemTest, ACallbackMayDropTheLastShareOfItsItem) {
    UploadQueue queue;
    auto item = simpleItem({"/m/a.mp4"});
    // Watches the item without keeping it alive.
    std::weak_ptr<UploadItem> watch = item;
    queue.push(item);
    // The shared pointer is given up below, so the item is then reached through this plain
    // pointer.
    UploadItem* raw = item.get();
    GlobalCallerCallType_uint32_uint32_string remover(
        [&](uint32_t, uint32_t, const std::string&) { queue.take(raw); });
    UploadCallbacks callbacks;
    callbacks.status = &remover;
    item->setCallbacks(callbacks);
    // From here on the queue holds the only share.
    item.reset();
    // The callback takes the item out of the queue and drops the returned share at once. The item
    // must still live until setState has returned, and be gone right after; raw must not be used
    // again.
    raw->setState(kUploadStatus_Uploaded, 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(0u, queue.count());
}

TEST(UploadQueueTest, KeepsArrivalOrderAndFindsItems) {
    UploadQueue queue;
    auto low = simpleItem({"/m/a"}, 0, "zemi-a");
    auto high = simpleItem({"/m/b"}, 0, "zemi-b");
    high->setPriority(100);
    low->setJobId("job-low");
    high->setJobId("job-high");
    queue.push(low);
    queue.push(high);
    // A null item is ignored and takes no place in the list.
    queue.push(nullptr);
    EXPECT_EQ((std::vector<std::shared_ptr<UploadItem>>{low, high}), queue.items());
    // The list's ordering test, which push leaves alone.
    const ItemQueue list;
    // Answers whether the first item may stay ahead of the second: false only if its priority is
    // lower. Equal priorities answer true, which is what keeps arrival order among them.
    EXPECT_FALSE(list.keepsPlace(*low, *high));
    EXPECT_TRUE(list.keepsPlace(*high, *low));
    EXPECT_TRUE(list.keepsPlace(*low, *low));
    // The item after the given one. The last item, an item not in the queue and null all give
    // null.
    EXPECT_EQ(high, queue.next(low.get()));
    EXPECT_EQ(nullptr, queue.next(high.get()));
    EXPECT_EQ(nullptr, queue.next(simpleItem({"/x"}).get()));
    EXPECT_EQ(nullptr, queue.next(nullptr));
    EXPECT_EQ(high, queue.findByJobId("job-high"));
    EXPECT_EQ(nullptr, queue.findByJobId("job-none"));
    // Removes the item and hands its share to the caller, so a second take finds nothing.
    EXPECT_EQ(low, queue.take(low.get()));
    EXPECT_EQ(nullptr, queue.take(low.get()));
    EXPECT_EQ((std::vector<std::shared_ptr<UploadItem>>{high}), queue.items());
    queue.clear();
    EXPECT_EQ(0u, queue.count());
}

TEST(UploadQueueTest, FindsCloudItemsOfTheSameUserInsideCollections) {
    UploadQueue queue;
    // Matches the source and the user sought first but goes to another destination, and stands at
    // the front of the queue, so a search that ignores the destination would return it.
    auto youtube = simpleItem({"/m/a"}, kShareYouTube, "zemi-1");
    youtube->setUserId("ann");
    auto otherUser = simpleItem({"/m/a"}, kShareKavex, "zemi-1");
    otherUser->setUserId("bob");
    auto collection = std::make_shared<MediaUploadCollection>(kShareKavex, "c", 0, "", "");
    auto member = std::make_shared<KavexUploadItem>(kShareKavex, "t", "", "", "", "", 0,
                                                    ShareMediaRecord({"/m/a"}, 1, "zemi-1"));
    member->setUserId("ann");
    // Placed before the matching member, so the search has to go on past the first item of the
    // collection.
    collection->addItem(simpleItem({"/m/b"}, kShareKavex, "zemi-2"));
    collection->addItem(member);
    for (std::shared_ptr<UploadItem> i : {std::shared_ptr<UploadItem>(youtube), std::shared_ptr<UploadItem>(otherUser),
                                          std::shared_ptr<UploadItem>(collection)})
        queue.push(i);
    // The answer is the member itself, not the collection that holds it.
    EXPECT_EQ(member, queue.findCloudItem("zemi-1", "ann"));
    // Found although it is a SimpleUploadItem: the destination decides, not the class.
    EXPECT_EQ(otherUser, queue.findCloudItem("zemi-1", "bob"));
    // Source and user must both match; here the user is unknown, in the next line the source.
    EXPECT_EQ(nullptr, queue.findCloudItem("zemi-1", "cid"));
    EXPECT_EQ(nullptr, queue.findCloudItem("zemi-3", "ann"));
}

}  // namespace
