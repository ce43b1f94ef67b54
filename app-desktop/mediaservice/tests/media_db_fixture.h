#pragma once
// Shared set-up of the media database tests: a fresh media.db in a temp dir,
// record builders and the sqlite3 program for reading the file independently.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app-desktop/mediaservice/media_database.h"
#include "testsupport/testsupport.h"

namespace mediatest {

using KavexDatabase::KXMediaServiceDatabase;
using KXMessageBus::KXMsgMediaFilter;
using KXMessageBus::KXSerializableMedia;
using KXMessageBus::KXSerializableThumbnail;

// Output of the sqlite3 program for one statement (the test fails when it does).
inline std::string cli(const std::string& file, const std::string& sql) {
    kztest::CommandResult r = kztest::runCommand({"sqlite3", file, sql});
    EXPECT_EQ(0, r.exitCode) << sql << "\n" << r.output;
    return r.output;
}

inline KXSerializableMedia media(const std::string& zemi, const std::string& file, const std::string& type = "video",
                                 const std::string& created = "2016-05-04T10:00:00", const std::string& parent = "") {
    KXSerializableMedia m;
    m.zemi.set(zemi);
    m.url.set(file);
    m.mediaType.set(type);
    m.creationDate.set(created);
    m.parentZemi.set(parent);
    return m;
}

inline KXSerializableThumbnail thumb(const std::string& url, double position) {
    KXSerializableThumbnail t;
    t.url.set(url);
    t.position.set(position);
    return t;
}

class MediaDb : public ::testing::Test {
protected:
    void SetUp() override { reopen(); }
    void reopen() {
        db.reset();
        db = std::make_unique<KXMediaServiceDatabase>(path);
        ASSERT_TRUE(db->isOpen());
        int rc = db->Initialise();
        ASSERT_EQ(0, rc);
    }
    // Adds a record and returns its new media id.
    int64_t add(KXSerializableMedia m) {
        EXPECT_EQ(0, db->AddMedia(m)) << m.zemi.get();
        KXSerializableMedia back;
        EXPECT_EQ(0, db->GetMediaByZemiOrFilename(m.zemi.get(), back));
        return back.localId.get();
    }
    std::string sql(const std::string& q) { return cli(path, q); }

    kztest::TempDir dir;
    std::string path = dir.file("media.db");
    std::unique_ptr<KXMediaServiceDatabase> db;
};

}  // namespace mediatest
