#pragma once
// Hands a media list from the media library page to the older desktop
// editor: the file list (chaptered recordings expanded to their chapter
// files) goes into a hand-off file in the temporary folder, and the editor's
// program, found in its configured install folder, is started with that
// file as its one argument. The program is started by absolute path with an
// argument list, never through a shell. Main thread only.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class VestraHandOff {
public:
    enum class Result {
        NotAList,       // the media text is not a JSON array: nothing happens
        NotInstalled,   // no install folder configured: "start" reported only
        // From here on "start" is reported; "finish" only for Started.
        Refused,        // the install folder or its program is not acceptable
        FileFailed,     // the hand-off file could not be written
        StartFailed,    // the program did not start
        Started,
    };
    static constexpr const char* kProgramName = "Kavex Vestra";

    // phase: "start" (count = files handed over) or "finish"; sequence ties them together.
    using Report = std::function<void(const std::string& phase, const std::string& sequence, int count)>;
    using NewSequence = std::function<std::string()>;

    struct Options {
        // The editor's install folder; null text = read it from the configuration.
        QString installFolder;
        // Where hand-off files go; "" = the user's temporary folder.
        QString tempFolder;
    };

    VestraHandOff(Options options, Report report, NewSequence newSequence);

    Result openVestra(const QString& media);
    // The hand-off file of the last call (empty when none was written).
    const QString& lastHandOffFile() const { return m_lastFile; }

    // The paths of a media list, chapters included; isList false when media is no JSON array.
    static QStringList fileList(const QString& media, bool* isList = nullptr);
    // The hand-off file's bytes (UTF-16 little-endian, no byte-order mark).
    static QByteArray handOffBytes(const QStringList& paths);
    // The configured install folder: key "KavexTools" of the "InstallSpots"
    // settings ($XDG_CONFIG_HOME/Kavex/InstallSpots.ini, else the system's
    // /etc/xdg/Kavex/InstallSpots.ini); "" when neither has it.
    static QString configuredInstallFolder();
    // The editor's program inside its install folder, whether or not the folder ends in "/".
    static QString programPath(const QString& installFolder);
    // Whether openVestra would find a program to start: an absolute install folder (null text:
    // the configured one) holding the editor's executable program file.
    static bool installed(const QString& installFolder);

private:
    // Writes the hand-off file and starts the editor from an install folder.
    Result handOff(const QString& folder, const QStringList& files);
    Options m_options;
    Report m_report;
    NewSequence m_newSequence;
    QString m_lastFile;
};
