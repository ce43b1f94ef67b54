#include "app-desktop/host/vestra_handoff.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

#include "sdk-core/gcore/logger.h"

namespace {

// Chapter numbers have two digits; a larger count from a page is cut here.
constexpr int kMaxChapters = 100;

bool allDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > '9') return false;
    return true;
}

// The chapter files after the first of a chaptered recording, those that exist, in order.
QStringList chapterFiles(const QString& path, int itemCount) {
    QStringList out;
    const QFileInfo info(path);
    if (itemCount <= 1 || info.suffix().compare("MP4", Qt::CaseInsensitive) != 0) return out;
    const QString base = info.completeBaseName();
    const QDir folder = info.dir();
    for (int j = 1; j < itemCount; ++j) {
        QString name;
        if (base.startsWith("KAVX")) {
            name = QString("KX%1%2.MP4").arg(j, 2, 10, QChar('0')).arg(base.mid(4, 4));
        } else if (base.startsWith("K") && base.size() >= 8 && allDigits(base.mid(1, 7))) {
            const int group = base.mid(1, 3).toInt();
            const int number = base.mid(4, 4).toInt();
            name = QString("K%1%2.MP4").arg(group, 3, 10, QChar('0')).arg(number + j, 4, 10, QChar('0'));
        } else {
            return out;
        }
        const QString candidate = folder.filePath(name);
        if (QFileInfo(candidate).isFile()) out << candidate;
    }
    return out;
}

}  // namespace

VestraHandOff::VestraHandOff(Options options, Report report, NewSequence newSequence)
    : m_options(std::move(options)), m_report(std::move(report)), m_newSequence(std::move(newSequence)) {}

QStringList VestraHandOff::fileList(const QString& media, bool* isList) {
    const QJsonDocument doc = QJsonDocument::fromJson(media.toUtf8());
    if (isList) *isList = doc.isArray();
    QStringList files;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject item = v.toObject();
        QJsonValue path = item.value("file_path");
        if (!path.isString()) path = item.value("path");
        if (!path.isString()) continue;
        files << path.toString();
        const QJsonValue count = item.value("item_count");
        if (count.isDouble() && count.toDouble() > 1)
            files << chapterFiles(path.toString(), int(std::min(count.toDouble(), double(kMaxChapters))));
    }
    return files;
}

QByteArray VestraHandOff::handOffBytes(const QStringList& paths) {
    QString text = QStringLiteral("[\r\n") + QChar(0);
    for (int i = 0; i < paths.size(); ++i) {
        if (i > 0) text += QStringLiteral(",\r\n") + QChar(0);
        QString escaped = paths.at(i);
        escaped.replace('\\', "\\\\");
        text += "\t\"" + escaped + "\"" + QChar(0);
    }
    text += "\r\n]";
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString VestraHandOff::configuredInstallFolder() {
    // The user's file first, the system-wide one as its fallback.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Kavex", "InstallSpots");
    return settings.value("KavexTools").toString();
}

VestraHandOff::Result VestraHandOff::openVestra(const QString& media) {
    m_lastFile.clear();
    bool isList = false;
    const QStringList files = fileList(media, &isList);
    if (!isList) {
        // Logged: a page sending no list would otherwise fail without a trace.
        KX_LOG_WARNING("VestraHandOff::openVestra: the media list is not a JSON array\n");
        return Result::NotAList;
    }
    const std::string sequence = m_newSequence ? m_newSequence() : std::string();
    if (m_report) m_report("start", sequence, int(files.size()));

    const QString folder = m_options.installFolder.isNull() ? configuredInstallFolder() : m_options.installFolder;
    if (folder.isEmpty()) return Result::NotInstalled;
    // "finish" only after a real start: an editor that never started handed nothing over,
    // and a finish would count it as a hand-off that happened.
    const Result result = handOff(folder, files);
    if (result == Result::Started && m_report) m_report("finish", sequence, int(files.size()));
    return result;
}

VestraHandOff::Result VestraHandOff::handOff(const QString& folder, const QStringList& files) {
    // Only the editor's own program in an absolute install folder is ever started.
    if (!QDir::isAbsolutePath(folder)) {
        KX_LOG_ERROR("VestraHandOff::openVestra failed: the install folder is not an absolute path\n");
        return Result::Refused;
    }
    const QString program = programPath(folder);
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable()) {
        KX_LOG_ERROR("VestraHandOff::openVestra failed: no program \"%s\" in the install folder\n", kProgramName);
        return Result::Refused;
    }

    const QString temp = m_options.tempFolder.isEmpty() ? QDir::tempPath() : m_options.tempFolder;
    QTemporaryFile handOff(QDir(temp).filePath("kavex-vestra-XXXXXX.txt"));
    handOff.setAutoRemove(false);  // the editor reads it after we have gone on
    const QByteArray bytes = handOffBytes(files);
    if (!handOff.open() || handOff.write(bytes) != bytes.size() || !handOff.flush()) {
        // The editor is not started: an empty or partial list would open the wrong media,
        // and a temporary file that failed to open has no name to pass.
        std::fputs("Couldn't open temp file\n", stdout);
        std::fflush(stdout);
        // Also in the log: standard output is seldom kept, and the hand-off would fail without a trace there.
        KX_LOG_ERROR("VestraHandOff::openVestra failed: Couldn't open temp file\n");
        if (!handOff.fileName().isEmpty()) handOff.remove();
        return Result::FileFailed;
    }
    m_lastFile = handOff.fileName();
    handOff.close();

    qint64 pid = 0;
    if (!QProcess::startDetached(program, {m_lastFile}, QDir::currentPath(), &pid)) {
        // A hand-off that would otherwise fail without a trace in the log.
        KX_LOG_ERROR("VestraHandOff::openVestra failed: the older editor did not start\n");
        return Result::StartFailed;
    }
    return Result::Started;
}

bool VestraHandOff::installed(const QString& installFolder) {
    const QString folder = installFolder.isNull() ? configuredInstallFolder() : installFolder;
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
    const QFileInfo program(programPath(folder));
    return program.isFile() && program.isExecutable();
}

QString VestraHandOff::programPath(const QString& installFolder) {
    return QDir(QDir::cleanPath(installFolder)).filePath(kProgramName);
}
