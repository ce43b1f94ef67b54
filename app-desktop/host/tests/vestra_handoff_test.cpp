// Handing media to the older editor: the file list with chapters, the
// hand-off file's bytes, and starting the editor's program.
#include <sys/stat.h>

#include <QSettings>

#include <filesystem>

#include <gtest/gtest.h>

#include "app-desktop/host/vestra_handoff.h"
#include "qt_fixture.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(VestraHandOffTest, ChapteredRecordingsAddTheirChapterFilesThatExist) {
    kztest::TempDir media;
    // KX020042 is left out on purpose to make a gap, and KX010043 belongs to another recording, so
    // it must not turn up in any list.
    for (const char* f : {"KAVX0042.MP4", "KX010042.MP4", "KX030042.MP4", "K0010100.MP4", "K0010101.MP4",
                          "K0010102.MP4", "clip.mov", "KX010043.MP4"})
        kztest::writeFile(media.file(f), "x");
    const QString d = q(media.path()) + "/";
    // item_count includes the first file: 3 asks for chapters 01 and 02, 4 for 01 to 03. For
    // K0010100 the last digits count up instead, to 0101 and 0102. A name of neither form, or a
    // count given as a string, yields just the named file. A file_path that is not a string falls
    // back to path, and entries with neither are passed over. The named file is listed even if it
    // does not exist, as "/c.mp4" shows.
    struct Row {
        QString json;
        QStringList files;
    } rows[] = {
        // KX02 is missing: only the chapters that exist follow the first.
        {"[{\"file_path\":\"" + d + "KAVX0042.MP4\",\"item_count\":3}]", {d + "KAVX0042.MP4", d + "KX010042.MP4"}},
        {"[{\"file_path\":\"" + d + "KAVX0042.MP4\",\"item_count\":4}]",
         {d + "KAVX0042.MP4", d + "KX010042.MP4", d + "KX030042.MP4"}},
        {"[{\"path\":\"" + d + "K0010100.MP4\",\"item_count\":3}]",
         {d + "K0010100.MP4", d + "K0010101.MP4", d + "K0010102.MP4"}},
        {"[{\"file_path\":\"" + d + "KAVX0042.MP4\",\"item_count\":1}]", {d + "KAVX0042.MP4"}},
        {"[{\"file_path\":\"" + d + "clip.mov\",\"item_count\":5}]", {d + "clip.mov"}},
        {"[{\"file_path\":\"" + d + "KAVX0042.MP4\",\"item_count\":\"3\"}]", {d + "KAVX0042.MP4"}},
        {"[{\"file_path\":7,\"path\":\"/a/b.mp4\"},{\"other\":1},\"text\",{\"file_path\":\"/c.mp4\"}]",
         {"/a/b.mp4", "/c.mp4"}},
        {"[]", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(VestraHandOff::fileList(row.json), row.files) << row.json.toStdString();
    // Starts as true, so the false checked below must have been written by fileList. It tells a
    // value that is not a list from an empty list, as both give no files.
    bool isList = true;
    EXPECT_TRUE(VestraHandOff::fileList("{\"file_path\":\"/a.mp4\"}", &isList).isEmpty());
    EXPECT_FALSE(isList);
}

TEST(VestraHandOffTest, ProgramIsJoinedToTheFolderWithASeparator) {
    EXPECT_EQ(VestraHandOff::programPath("/opt/kavex"), "/opt/kavex/Kavex Vestra");
    EXPECT_EQ(VestraHandOff::programPath("/opt/kavex/"), "/opt/kavex/Kavex Vestra");
}

TEST(VestraHandOffTest, HandOffFileIsUtf16WithDoubledBackslashes) {
    // Gives the raw bytes of the units in the machine's own order, two for each, with no byte
    // order mark.
    auto utf16 = [](const std::u16string& s) {
        return QByteArray(reinterpret_cast<const char*>(s.data()), int(s.size() * 2));
    };
    // Each piece except the last is followed by a zero unit. The zeros are added one by one
    // because a string built from a literal stops at its first zero.
    EXPECT_EQ(VestraHandOff::handOffBytes({}), utf16(std::u16string(u"[\r\n") + u'\0' + u"\r\n]"));
    EXPECT_EQ(VestraHandOff::handOffBytes({"C:\\a\\b.mp4", "/c/d.mp4"}),
              utf16(std::u16string(u"[\r\n") + u'\0' + u"\t\"C:\\\\a\\\\b.mp4\"" + u'\0' + u",\r\n" + u'\0' +
                    u"\t\"/c/d.mp4\"" + u'\0' + u"\r\n]"));
    // Four units for the opening and its zero, then tab, quote, "/" and "m" make 8 units, so the
    // accented letter starts at byte 16. The length 4 is given because the expected bytes contain
    // zeros, and the literal is split so that the "d" is not read as part of the hex escape.
    EXPECT_EQ(VestraHandOff::handOffBytes({QString::fromUtf8("/m\xc3\xa9" "dia.mp4")}).mid(16, 4), QByteArray("\xe9\0d\0", 4));
}

class VestraStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        // The install folder's name has a space: arguments must stay one each.
        m_install = m_root.path() + "/Kavex Tools";
        fs::create_directories(m_install);
        const std::string program = m_install + "/" + VestraHandOff::kProgramName;
        // A shell script plays the editor. It writes the argument count before it copies its first
        // argument, so once "received" exists the count is already there.
        kztest::writeFile(program, "#!/bin/sh\necho $# > '" + m_root.file("argc") + "'\ncp \"$1\" '" +
                                       m_root.file("received") + "'\n");
        chmod(program.c_str(), 0755);
    }
    // Makes a new hand-off object for each call and clears the reports first, so m_reports and
    // m_file describe the latest call only.
    VestraHandOff::Result open(const QString& folder, const QString& media) {
        m_reports.clear();
        VestraHandOff::Options options;
        options.installFolder = folder;
        options.tempFolder = q(m_root.path());
        VestraHandOff handOff(
            options,
            [this](const std::string& phase, const std::string& seq, int count) {
                // One report becomes "phase/sequence/count", for example "start/seq-1/2". The
                // sequence is fixed below so that the texts can be compared.
                m_reports.push_back(phase + "/" + seq + "/" + std::to_string(count));
            },
            [] { return std::string("seq-1"); });
        VestraHandOff::Result r = handOff.openVestra(media);
        m_file = handOff.lastHandOffFile();
        return r;
    }
    kztest::TempDir m_root;
    std::string m_install;
    std::vector<std::string> m_reports;
    QString m_file;
};

TEST_F(VestraStartTest, EditorStartsWithTheHandOffFileAsItsOneArgument) {
    ASSERT_EQ(open(q(m_install), "[{\"file_path\":\"/v/a.mp4\"},{\"path\":\"/v/b.mp4\"}]"),
              VestraHandOff::Result::Started);
    EXPECT_EQ(m_reports, (std::vector<std::string>{"start/seq-1/2", "finish/seq-1/2"}));
    // Started does not mean the program has done its work, so the test waits for its output. The
    // copy exists before it is filled, hence the second wait for content.
    ASSERT_TRUE(hosttest::processUntil([&] { return fs::exists(m_root.file("received")); }, 10000));
    hosttest::processUntil([&] { return kztest::readFile(m_root.file("received")).size() > 0; }, 2000);
    EXPECT_EQ(kztest::readFile(m_root.file("argc")), "1\n");
    const QByteArray expected = VestraHandOff::handOffBytes({"/v/a.mp4", "/v/b.mp4"});
    EXPECT_EQ(QByteArray::fromStdString(kztest::readFile(m_root.file("received"))), expected);
    EXPECT_EQ(QByteArray::fromStdString(kztest::readFile(m_file.toStdString())), expected);
    struct stat st {};
    ASSERT_EQ(stat(m_file.toUtf8().constData(), &st), 0);
    // Readable and writable by the owner alone, as the file lists the user's media paths.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VestraStartTest, NothingIsStartedOutsideTheInstalledProgram) {
    kztest::TempDir empty, broken;
    // An executable file the system cannot run.
    const std::string junk = broken.file(VestraHandOff::kProgramName);
    // The length covers two control bytes and 13 characters of text. With no "#!" line or known
    // program format, the system cannot start it.
    kztest::writeFile(junk, std::string("\x01\x02not a program", 15));
    chmod(junk.c_str(), 0755);
    // A value that is not a list ends before any report. A relative folder and a folder without
    // the program are both refused, while the junk file gets as far as a failed start. The last
    // row shows that ".." is accepted when the path still leads to the installed program.
    struct Row {
        QString folder;
        QString media;
        VestraHandOff::Result result;
        std::vector<std::string> reports;
    } rows[] = {
        {q(m_install), "{\"file_path\":\"/v/a.mp4\"}", VestraHandOff::Result::NotAList, {}},
        {"", "[]", VestraHandOff::Result::NotInstalled, {"start/seq-1/0"}},
        // "finish" only after a real start.
        {"Kavex Tools", "[]", VestraHandOff::Result::Refused, {"start/seq-1/0"}},
        {q(empty.path()), "[]", VestraHandOff::Result::Refused, {"start/seq-1/0"}},
        {q(broken.path()), "[]", VestraHandOff::Result::StartFailed, {"start/seq-1/0"}},
        {q(m_install) + "/../Kavex Tools/", "[]", VestraHandOff::Result::Started, {"start/seq-1/0", "finish/seq-1/0"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(open(row.folder, row.media), row.result) << row.folder.toStdString();
        EXPECT_EQ(m_reports, row.reports) << row.folder.toStdString();
    }
    // The one started editor has read its file before the folder goes.
    EXPECT_TRUE(hosttest::processUntil([&] { return fs::exists(m_root.file("received")); }, 10000));
}

TEST_F(VestraStartTest, InstallFolderComesFromTheInstallSpotsSettings) {
    kztest::TempDir user;
    // Points user settings at an empty folder for the whole process, so the real user's settings
    // are neither read nor changed. It has to come before the first QSettings object is made.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, q(user.path()));
    EXPECT_EQ(VestraHandOff::configuredInstallFolder(), "");
    {
        // The inner block ends the object's life, which writes the value to disk before it is read
        // back below.
        QSettings s(QSettings::IniFormat, QSettings::UserScope, "Kavex", "InstallSpots");
        s.setValue("KavexTools", q(m_install));
    }
    EXPECT_EQ(VestraHandOff::configuredInstallFolder(), q(m_install));
    // No folder is passed, so the start can only succeed with the one from the settings.
    ASSERT_EQ(open(QString(), "[]"), VestraHandOff::Result::Started);
}

}  // namespace
