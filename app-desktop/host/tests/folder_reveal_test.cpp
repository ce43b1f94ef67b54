// Showing a file in the file manager over a private session bus, and the
// hand-over of exported-file lists.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QUrl>

#include <thread>

#include <gtest/gtest.h>

#include "app-desktop/host/folder_reveal.h"
#include "app-desktop/host/kx_application.h"
#include "app-desktop/host/media_intake.h"
#include "qt_fixture.h"
#include "testsupport/testsupport.h"

extern char** environ;

// A file manager on the bus: records ShowItems, or refuses it.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    bool refuse = false;
public slots:
    // Qt derives the bus signature from these parameter types, a string list and a string, so
    // changing them changes the method callers find.
    void ShowItems(const QStringList& uris, const QString&) {
        if (refuse) sendErrorReply(QDBusError::Failed, "no window");
        else shown << uris;
    }
};

namespace {

// Each test gets its own dbus-daemon, so the file manager's well-known name can be claimed and
// released without touching the user's session bus.
class FolderRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        const std::string out = m_dir.file("bus.out");
        // With --nofork the daemon stays the direct child, so m_daemon is the process to signal
        // and reap. It prints its address to descriptor 1, which the file action below sends to
        // bus.out.
        const char* argv[] = {"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                              "--print-address=1", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&m_daemon, argv[0], &fa, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; i < 500 && m_address.isEmpty(); ++i) {
            // The file may be read while the daemon is still writing; only a newline shows that
            // the address is complete.
            std::string text = kztest::readFile(out);
            if (text.find('\n') != std::string::npos) m_address = QString::fromStdString(text.substr(0, text.find('\n')));
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(m_address.isEmpty());
    }
    void TearDown() override {
        // Qt keeps a named connection open after the test's QDBusConnection objects are gone,
        // until it is disconnected by name. These names must match those used in connectToBus.
        QDBusConnection::disconnectFromBus("kavex-test-fm");
        QDBusConnection::disconnectFromBus("kavex-test-client");
        // The guard matters because kill with -1, the initial value, would signal every process
        // this user may signal.
        if (m_daemon > 0) {
            ::kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
        }
    }
    kztest::TempDir m_dir;
    pid_t m_daemon = -1;
    QString m_address;
};

TEST_F(FolderRevealTest, FileManagerShowsTheItemAndOtherwiseTheFolderOpensWithoutAShell) {
    ASSERT_TRUE(kztest::writeFile(m_dir.file("clip one.mp4"), "x"));
    const QString file = QString::fromStdString(m_dir.file("clip one.mp4"));
    const QString folder = QString::fromStdString(m_dir.path());

    // Two connection names give two separate bus clients, so the call really passes through the
    // daemon.
    QDBusConnection fmBus = QDBusConnection::connectToBus(m_address, "kavex-test-fm");
    QDBusConnection client = QDBusConnection::connectToBus(m_address, "kavex-test-client");
    ASSERT_TRUE(fmBus.isConnected() && client.isConnected());
    FakeFileManager fm;
    ASSERT_TRUE(fmBus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fmBus.registerService("org.freedesktop.FileManager1"));

    QStringList started;
    // Records the command instead of running it. Arguments are joined with "|", so a folder split
    // into two would show up as "a|b".
    FolderReveal reveal(client, [&](const QString& program, const QStringList& args) {
        started << program + " " + args.join("|");
        return true;
    });
    EXPECT_FALSE(reveal.showInFolder(QString::fromStdString(m_dir.file("missing.mp4"))));
    EXPECT_FALSE(reveal.showInFolder(""));

    ASSERT_TRUE(reveal.showInFolder(file));
    // The fake's slot runs in this thread's event loop, so events have to be processed before the
    // call can show up.
    ASSERT_TRUE(hosttest::processUntil([&] { return !fm.shown.isEmpty(); }, 5000));
    EXPECT_EQ(fm.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    // The list has not been cleared since the start, so this also covers the missing file and the
    // empty path.
    EXPECT_TRUE(started.isEmpty());

    fm.refuse = true;
    ASSERT_TRUE(reveal.showInFolder(file));
    // The refusal comes back as an error reply after showInFolder has returned true, so the
    // fallback needs the event loop as well.
    ASSERT_TRUE(hosttest::processUntil([&] { return !started.isEmpty(); }, 5000));
    EXPECT_EQ(started, QStringList{"xdg-open " + folder});

    fmBus.unregisterService("org.freedesktop.FileManager1");
    started.clear();
    ASSERT_TRUE(reveal.showInFolder(file));
    // No events are processed in between: with nobody owning the name, the folder has to be opened
    // before showInFolder returns.
    EXPECT_EQ(started, QStringList{"xdg-open " + folder});
}

TEST(ExportListTest, ListedFileIsHandedOverAndTheListDeleted) {
    hosttest::qtApp();
    kztest::TempDir dir;
    std::vector<std::string> published;
    std::string payload;
    ExportIntake queue([&](const std::string& topic, const std::string& p) {
        published.push_back(topic);
        payload = p;
        return true;
    });
    queue.setMediaServiceReady(true);
    // What the host's window does with what it is handed.
    struct HostIntake : KXMediaIntake {
        ExportIntake* queue;
        bool addExportedMedia(QString path) override { return queue->addExportedMedia(path.toStdString()); }
    } intake;
    // The pointer is unset until here, so this has to come before the first takeExportList.
    intake.queue = &queue;
    // The first row shows that the case of the ending does not matter, the second has good
    // contents under the wrong ending, and the third has the right ending but no ExportedFiles
    // key.
    struct Row {
        const char* name;
        const char* contents;
        bool taken;
    } rows[] = {
        {"a.KxSc", "[General]\nExportedFiles=/videos/export one.mp4\n", true},
        {"b.txt", "[General]\nExportedFiles=/videos/b.mp4\n", false},
        {"c.kxsc", "[General]\nOther=1\n", false},
    };
    for (const auto& row : rows) {
        const std::string path = dir.file(row.name);
        ASSERT_TRUE(kztest::writeFile(path, row.contents));
        EXPECT_EQ(KXApplication::takeExportList(QString::fromStdString(path), intake), row.taken) << row.name;
        // The list is deleted only when it was taken; a refused file stays on disk.
        EXPECT_EQ(QFile::exists(QString::fromStdString(path)), !row.taken) << row.name;
    }
    // Compares the whole record over all three rows, so the two refused files must have published
    // nothing.
    EXPECT_EQ(published, std::vector<std::string>{"kavex/media/command/mediaadd"});
    EXPECT_NE(payload.find("/videos/export one.mp4"), std::string::npos) << payload;
}

}  // namespace

#include "folder_reveal_test.moc"
