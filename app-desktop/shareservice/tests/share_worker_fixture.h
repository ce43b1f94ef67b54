#pragma once
// Shared set-up of the share service's tests: media files with real files on
// disk in single items of a given priority, and a destination worker over the
// scripted fake destination.
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/upload_item.h"
#include "fake_share_plugin.h"
#include "testsupport/testsupport.h"

// A destination worker of one kind whose destination is a FakeSharePlugin.
struct FakeWorker {
    explicit FakeWorker(int kind) {
        worker = std::make_unique<kxshare::KXSharePluginInterface>(kind, [this](int) {
            auto fake = std::make_unique<FakeSharePlugin>();
            destination = fake.get();
            return fake;
        });
        // Retries do not wait; the pauses asked for are recorded.
        worker->setRetrySleeper([this](int ms) {
            std::lock_guard<std::mutex> lock(sleepsLock);
            sleeps.push_back(ms);
        });
    }
    std::vector<int> recordedSleeps() {
        std::lock_guard<std::mutex> lock(sleepsLock);
        return sleeps;
    }
    // Queues the files in order, starts the worker and returns once the
    // destination holds the first one's transfer open.
    void startBlockedOnFirst(const std::vector<std::shared_ptr<kxshare::MediaFile>>& files);

    FakeSharePlugin* destination = nullptr;
    std::unique_ptr<kxshare::KXSharePluginInterface> worker;
    std::mutex sleepsLock;
    std::vector<int> sleeps;
};

// A single item of the priority holding one media file whose upload path is a
// small file of its own under folder. The item holds the file; the file only
// knows its item.
struct QueuedFile {
    std::shared_ptr<kxshare::SimpleUploadItem> item;
    std::shared_ptr<kxshare::MediaFile> file;
};

inline QueuedFile makeQueuedFile(const std::string& folder, const std::string& name, int priority = 50,
                                 int destination = 0) {
    const std::string path = folder + "/" + name;
    kztest::writeFile(path, "bytes of " + name);
    QueuedFile q;
    q.item = std::make_shared<kxshare::SimpleUploadItem>(destination, name, "", "", "", 0,
                                                         ShareMediaRecord({path}, 1, "zemi-" + name));
    q.item->setPriority(priority);
    q.file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 0, "source");
    q.file->setUploadPath(path);
    q.item->addMediaFile(q.file);
    return q;
}

inline void enqueue(kxshare::SharePluginInterface& worker, const std::shared_ptr<kxshare::MediaFile>& file) {
    worker.enqueueUpload(file, "title", "", "", "", "", 0, "", "");
}

inline void FakeWorker::startBlockedOnFirst(const std::vector<std::shared_ptr<kxshare::MediaFile>>& files) {
    destination->setBlocking(true);
    for (const auto& file : files)
        enqueue(*worker, file);
    worker->startWorker();
    destination->waitBlocked();
}
